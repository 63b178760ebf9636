// The compiled shader files beside the executable carry their model 5 code in an "SHEX" chunk and
// a valid DXBC checksum. The checksum is recomputed here by a second implementation (the whole
// message padded up front, MD5's constants derived from the sine function), which is first checked
// against RFC 1321's digests and against the checksums Wine's own compiler writes.
#include <d3dcompiler.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/win_test_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Digest = std::array<std::uint8_t, 16>;

std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24); }
void putLe32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// MD5's compression over a message already padded to whole 64-byte blocks.
Digest md5OfPadded(const Bytes& padded) {
  std::uint32_t k[64];
  for (int i = 0; i < 64; ++i) k[i] = static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
  static const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  std::uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (std::size_t block = 0; block < padded.size(); block += 64) {
    std::uint32_t v[4] = {h[0], h[1], h[2], h[3]};  // a, b, c, d
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t b = v[1], c = v[2], d = v[3];
      const int round = i / 16;
      const std::uint32_t f = round == 0 ? (b & c) | (~b & d)
                              : round == 1 ? (b & d) | (c & ~d)
                              : round == 2 ? b ^ c ^ d
                                           : c ^ (b | ~d);
      const int word = round == 0 ? i : round == 1 ? (1 + 5 * i) & 15 : round == 2 ? (5 + 3 * i) & 15 : (7 * i) & 15;
      const std::uint32_t x = v[0] + f + k[i] + le32(&padded[block + 4 * word]);
      const int s = kShift[round][i & 3];
      const std::uint32_t rotated = (x << s) | (x >> (32 - s));
      v[0] = d, v[3] = c, v[2] = b, v[1] = b + rotated;
    }
    for (int j = 0; j < 4; ++j) h[j] += v[j];
  }
  Digest out;
  for (int j = 0; j < 16; ++j) out[j] = static_cast<std::uint8_t>(h[j / 4] >> (8 * (j % 4)));
  return out;
}

// RFC 1321 MD5: 0x80, zeros to 56 mod 64, then the 64-bit bit count.
Digest md5(const std::string& text) {
  Bytes padded(text.begin(), text.end());
  padded.push_back(0x80);
  while (padded.size() % 64 != 56) padded.push_back(0);
  putLe32(padded, static_cast<std::uint32_t>(text.size() * 8));
  putLe32(padded, 0);
  return md5OfPadded(padded);
}

// DXBC checksum of a container: bytes 20 on, hashed whole blocks first; the last partial block
// gets 0x80 and zeros; the bit count goes first in the final block and (bits >> 2) | 1 last.
// A rest of 56 bytes or more leaves no room, so the count and trailer then take a block alone.
Digest dxbcChecksum(const Bytes& container) {
  const Bytes data(container.begin() + 20, container.end());
  const std::uint32_t bits = static_cast<std::uint32_t>(data.size() * 8);
  const std::size_t whole = data.size() / 64 * 64;
  const std::size_t rest = data.size() - whole;
  Bytes padded(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(whole));
  if (rest >= 56) {
    padded.insert(padded.end(), data.begin() + static_cast<std::ptrdiff_t>(whole), data.end());
    padded.push_back(0x80);
    padded.resize(whole + 64, 0);
    putLe32(padded, bits);
  } else {
    putLe32(padded, bits);
    padded.insert(padded.end(), data.begin() + static_cast<std::ptrdiff_t>(whole), data.end());
    padded.push_back(0x80);
  }
  padded.resize(padded.size() / 64 * 64 + 60, 0);
  putLe32(padded, (bits >> 2) | 1);
  return md5OfPadded(padded);
}

Digest storedChecksum(const Bytes& container) {
  Digest d;
  std::memcpy(d.data(), container.data() + 4, d.size());
  return d;
}

std::string hex(const Digest& d) {
  std::string s;
  for (std::uint8_t b : d) s += "0123456789abcdef"[b >> 4], s += "0123456789abcdef"[b & 15];
  return s;
}

struct ChunkTags {
  std::vector<std::string> tags;
  std::size_t shader_chunk = 0;  // offset of the shader chunk's header, 0 when none
};

ChunkTags chunkTags(const Bytes& container) {
  ChunkTags out;
  const std::uint32_t count = le32(&container[28]);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = le32(&container[32 + 4 * i]);
    const std::string tag(reinterpret_cast<const char*>(&container[at]), 4);
    out.tags.push_back(tag);
    if (tag == "SHEX" || tag == "SHDR") out.shader_chunk = at;
  }
  return out;
}

struct ShaderCase {
  const char* source;
  const char* target;
  const char* file;
};
constexpr ShaderCase kShaders[] = {
    {"mesh_vertex.hlsl", "vs_5_0", "mesh_vertex.cso"},
    {"mesh_pixel.hlsl", "ps_5_0", "mesh_pixel.cso"},
};

Bytes shaderFile(const char* name) {
  std::string dir = GAME_EXE_PATH;
  dir = dir.substr(0, dir.find_last_of('/') + 1);
  const std::string bytes = readFile(windowsPathOf(dir + name));
  return {bytes.begin(), bytes.end()};
}

// The container exactly as Wine's D3DCompile returns it, with the shader tool's flags.
Bytes compileUntouched(const ShaderCase& shader) {
  const std::string path = std::string(GAME_SOURCE_DIR) + "/shaders/" + shader.source;
  const std::string source = readFile(windowsPathOf(path));
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  const HRESULT hr = D3DCompile(source.data(), source.size(), shader.source, nullptr, nullptr, "main",
                                shader.target, D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
  if (errors != nullptr) errors->Release();
  if (FAILED(hr) || code == nullptr) return {};
  const auto* p = static_cast<const std::uint8_t*>(code->GetBufferPointer());
  Bytes out(p, p + code->GetBufferSize());
  code->Release();
  return out;
}

TEST(ShaderFilesTest, ChecksumMd5CoreGivesTheRfc1321Digests) {
  EXPECT_EQ(hex(md5("")), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(hex(md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hex(md5("12345678901234567890123456789012345678901234567890123456789012345678901234567890")),
            "57edf4a22be3c955ac49da2e2107b67a");
}

// Checks this file's checksum against the compiler's own, on containers whose last partial block
// takes both final-block forms (the vertex shader's rest is 56 bytes, the pixel shader's 32).
TEST(ShaderFilesTest, ChecksumAgreesWithWhatWinesCompilerWrites) {
  bool short_rest = false, long_rest = false;
  for (const ShaderCase& shader : kShaders) {
    SCOPED_TRACE(shader.source);
    const Bytes untouched = compileUntouched(shader);
    ASSERT_GT(untouched.size(), 32u);
    EXPECT_EQ(hex(dxbcChecksum(untouched)), hex(storedChecksum(untouched)));
    ((untouched.size() - 20) % 64 >= 56 ? long_rest : short_rest) = true;
  }
  EXPECT_TRUE(short_rest && long_rest) << "the shaders no longer cover both final-block forms";
}

TEST(ShaderFilesTest, ShaderFilesCarryModel5CodeInAnShexChunk) {
  for (const ShaderCase& shader : kShaders) {
    SCOPED_TRACE(shader.file);
    const Bytes cso = shaderFile(shader.file);
    ASSERT_GT(cso.size(), 32u);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(cso.data()), 4), "DXBC");
    const ChunkTags chunks = chunkTags(cso);
    EXPECT_EQ(std::count(chunks.tags.begin(), chunks.tags.end(), "SHEX"), 1);
    EXPECT_EQ(std::count(chunks.tags.begin(), chunks.tags.end(), "SHDR"), 0);
    ASSERT_NE(chunks.shader_chunk, 0u);
    EXPECT_EQ((le32(&cso[chunks.shader_chunk + 8]) >> 4) & 15, 5u) << "version token of the code";
  }
}

TEST(ShaderFilesTest, ShaderFilesHaveAValidChecksum) {
  for (const ShaderCase& shader : kShaders) {
    SCOPED_TRACE(shader.file);
    const Bytes cso = shaderFile(shader.file);
    ASSERT_GT(cso.size(), 32u);
    EXPECT_EQ(hex(dxbcChecksum(cso)), hex(storedChecksum(cso)));
  }
}

// Apart from the checksum and the chunk tag, the files are byte for byte what the compiler made.
TEST(ShaderFilesTest, ShaderFilesDifferFromTheCompilersOutputOnlyInTagAndChecksum) {
  for (const ShaderCase& shader : kShaders) {
    SCOPED_TRACE(shader.file);
    Bytes cso = shaderFile(shader.file);
    Bytes untouched = compileUntouched(shader);
    ASSERT_EQ(cso.size(), untouched.size());
    const std::size_t tag_at = chunkTags(cso).shader_chunk;
    ASSERT_NE(tag_at, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&untouched[tag_at]), 4), "SHDR");
    for (Bytes* b : {&cso, &untouched}) {
      std::memset(b->data() + 4, 0, 16);
      std::memset(b->data() + tag_at, 0, 4);
    }
    EXPECT_TRUE(cso == untouched);
  }
}

}  // namespace
