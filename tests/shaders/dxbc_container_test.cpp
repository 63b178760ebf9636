// The shader tool's DXBC handling: checksums of small containers (expected values computed by a
// separate implementation and typed in), the layout checks, and the model 5 chunk tag.
#include "tools/shader_compiler/dxbc_container.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kModel5PixelToken = 0x00000050;
constexpr std::uint32_t kModel4PixelToken = 0x00000040;

void putLe32(Bytes& c, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) c.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

// One chunk of data_size bytes at offset 36: the version token, then bytes (7 i + 3) mod 256.
// The stored checksum is left zero.
Bytes container(std::uint32_t data_size, const char* tag = "SHDR", std::uint32_t token = kModel5PixelToken) {
  Bytes c(44 + data_size, 0);
  std::memcpy(c.data(), "DXBC", 4);
  putLe32(c, 20, 1);
  putLe32(c, 24, static_cast<std::uint32_t>(c.size()));
  putLe32(c, 28, 1);
  putLe32(c, 32, 36);
  std::memcpy(&c[36], tag, 4);
  putLe32(c, 40, data_size);
  putLe32(c, 44, token);
  for (std::size_t i = 4; i < data_size; ++i) c[44 + i] = static_cast<std::uint8_t>(7 * i + 3);
  return c;
}

std::string checksumHex(const Bytes& c) {
  std::uint8_t sum[kDxbcChecksumSize];
  dxbcChecksum(c.data(), c.size(), sum);
  std::string s;
  for (std::uint8_t b : sum) s += "0123456789abcdef"[b >> 4], s += "0123456789abcdef"[b & 15];
  return s;
}

void storeChecksum(Bytes& c) {
  std::uint8_t sum[kDxbcChecksumSize];
  dxbcChecksum(c.data(), c.size(), sum);
  std::memcpy(&c[kDxbcChecksumOffset], sum, sizeof sum);
}

TEST(DxbcContainerTest, ChecksumCoversEveryFormOfTheLastBlock) {
  struct Case {
    std::uint32_t data_size;
    std::size_t rest;  // hashed bytes past the last whole 64-byte block
    const char* checksum;
  };
  const Case cases[] = {
      {8, 32, "1fab0bd69f9131afe077b552d8b38690"},    // count, rest and trailer share a block
      {31, 55, "11981ce27e8e3a07baac6753a6ecf7b5"},   // longest rest that shares the final block
      {32, 56, "539605aeb65848fdf9b46428a5d564a7"},   // shortest rest that needs a block of its own
      {40, 0, "71dfb473027461251c3b1eb4a1a48311"},    // no rest: the final block is count and trailer
      {100, 60, "aad8801fcca87cf6ac99481727690b33"},
  };
  for (const Case& c : cases) {
    const Bytes bytes = container(c.data_size);
    ASSERT_EQ((bytes.size() - kDxbcHashedFrom) % 64, c.rest);
    EXPECT_EQ(checksumHex(bytes), c.checksum) << "data size " << c.data_size;
  }
}

TEST(DxbcContainerTest, ChecksumIgnoresTheBytesBeforeTheVersion) {
  Bytes c = container(8);
  const std::string before = checksumHex(c);
  std::memset(&c[4], 0xab, 16);
  EXPECT_EQ(checksumHex(c), before);
}

TEST(DxbcContainerTest, LayoutChecksNameEachFault) {
  struct Case {
    const char* name;
    void (*spoil)(Bytes&);
    DxbcError expected;
  };
  const Case cases[] = {
      {"intact", [](Bytes&) {}, DxbcError::None},
      {"magic", [](Bytes& c) { c[0] = 'x'; }, DxbcError::NotAContainer},
      {"version", [](Bytes& c) { putLe32(c, 20, 2); }, DxbcError::NotAContainer},
      {"shorter than its header", [](Bytes& c) { c.resize(31); }, DxbcError::NotAContainer},
      {"total size", [](Bytes& c) { putLe32(c, 24, 4096); }, DxbcError::SizeMismatch},
      {"truncated", [](Bytes& c) { c.pop_back(); }, DxbcError::SizeMismatch},
      {"chunk count", [](Bytes& c) { putLe32(c, 28, kDxbcMaxChunks + 1); }, DxbcError::TooManyChunks},
      {"offsets past the end", [](Bytes& c) { putLe32(c, 28, 12); }, DxbcError::ChunkOutOfBounds},
      {"offset past the end", [](Bytes& c) { putLe32(c, 32, 0xfffffff0u); }, DxbcError::ChunkOutOfBounds},
      {"offset into the header", [](Bytes& c) { putLe32(c, 32, 8); }, DxbcError::ChunkOutOfBounds},
      {"chunk size", [](Bytes& c) { putLe32(c, 40, le32(&c[40]) + 1); }, DxbcError::ChunkOutOfBounds},
      {"chunk size wraps", [](Bytes& c) { putLe32(c, 40, 0xffffffffu); }, DxbcError::ChunkOutOfBounds},
      {"one data byte", [](Bytes& c) { c[50] ^= 1; }, DxbcError::ChecksumMismatch},
  };
  for (const Case& k : cases) {
    Bytes c = container(32);
    storeChecksum(c);
    k.spoil(c);
    EXPECT_EQ(checkDxbcContainer(c.data(), c.size()), k.expected) << k.name;
  }
}

TEST(DxbcContainerTest, Model5CodeIsTaggedShexAndTheChecksumRedone) {
  Bytes c = container(40);
  storeChecksum(c);
  const Bytes before = c;
  ASSERT_EQ(tagShaderChunkForModel(c.data(), c.size()), DxbcError::None);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&c[36]), 4), "SHEX");
  EXPECT_NE(checksumHex(c), checksumHex(before));
  EXPECT_EQ(checkDxbcContainer(c.data(), c.size()), DxbcError::None);
  for (std::size_t i = kDxbcHashedFrom; i < c.size(); ++i) {
    if (i < 36 || i >= 40) {
      EXPECT_EQ(c[i], before[i]) << "byte " << i;
    }
  }
}

TEST(DxbcContainerTest, Model4CodeKeepsItsShdrTag) {
  Bytes c = container(40, "SHDR", kModel4PixelToken);
  storeChecksum(c);
  const Bytes before = c;
  ASSERT_EQ(tagShaderChunkForModel(c.data(), c.size()), DxbcError::None);
  EXPECT_TRUE(c == before);
}

TEST(DxbcContainerTest, ContainerWithoutShaderChunkIsAnError) {
  Bytes c = container(40, "STAT");
  storeChecksum(c);
  EXPECT_EQ(tagShaderChunkForModel(c.data(), c.size()), DxbcError::NoShaderChunk);
}

}  // namespace
