// The chunk body: parse results and errors in check order, palette index bounds, and the size of
// the declared body that both digests cover.
#include "content/chunk_format.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "content/format_fixtures.h"

namespace {

constexpr std::size_t kVersionOffset = 12;
constexpr std::size_t kHashOffset = 14;
constexpr std::size_t kInstanceCountOffset = 18;
constexpr std::size_t kPaletteCountOffset = 20;

// A chunk with palette_count zero entries and one instance per palette index given, digest sealed.
Bytes chunkBody(std::uint8_t palette_count, const std::vector<std::uint8_t>& instance_indices) {
  Bytes body(kThreeEntryChunkBody.begin(), kThreeEntryChunkBody.begin() + 22);
  putU16Le(body, kInstanceCountOffset, static_cast<std::uint16_t>(instance_indices.size()));
  body[kPaletteCountOffset] = palette_count;
  body.resize(22 + std::size_t{palette_count} * 6, 0);
  for (std::uint8_t index : instance_indices) {
    body.push_back(index);
    body.resize(body.size() + 20, 0);
  }
  sealDigest(body, kHashOffset, 22, body.size());
  return body;
}

struct ChunkArrays {
  std::array<ChunkPaletteEntry, kMaxChunkPaletteEntries> palette{};
  std::array<ChunkInstance, kMaxChunkInstances> instances{};
  Result<ParsedChunk> parse(const Bytes& body) { return parseChunk(body, palette, instances); }
};

TEST(ChunkParseTest, ReadsEveryFieldOfTheFixtureAndIgnoresTrailingBytes) {
  ChunkArrays arrays;
  const Result<ParsedChunk> parsed = arrays.parse(withTrailing(kThreeEntryChunkBody, 4));
  ASSERT_TRUE(parsed.ok());
  const ParsedChunk& c = parsed.value();
  EXPECT_EQ(c.header.version, 2);
  EXPECT_EQ(c.header.hash, fnv1a32(view(kThreeEntryChunkBody).subspan(22)));
  EXPECT_EQ(c.header.instance_count, 2);
  EXPECT_EQ(c.header.palette_count, 3);
  EXPECT_EQ(c.header.reserved, 0x5A);
  ASSERT_EQ(c.palette.size(), 3u);
  EXPECT_EQ(c.palette[0].prefab_id, 1);
  EXPECT_EQ(c.palette[0].prefab_hash, 0xAABBCCDDu);
  EXPECT_EQ(c.palette[1].prefab_id, 3);
  EXPECT_EQ(c.palette[1].prefab_hash, 0u);
  EXPECT_EQ(c.palette[2].prefab_hash, 0x01020304u);
  ASSERT_EQ(c.instances.size(), 2u);
  const ChunkInstance& a = c.instances[0];
  EXPECT_EQ(a.palette_index, 2);
  EXPECT_EQ(a.pitch_cdeg, -4500);
  EXPECT_EQ(a.yaw_cdeg, 9000);
  EXPECT_EQ(a.reserved_a, -1);
  EXPECT_EQ(a.x_mm, -1500);
  EXPECT_EQ(a.y_mm, 0);
  EXPECT_EQ(a.z_mm, 64000);
  EXPECT_EQ(a.reserved_b, 0xFFFF);
  EXPECT_EQ(c.instances[1].yaw_cdeg, -18000);
  EXPECT_EQ(c.instances[1].y_mm, -2);
}

TEST(ChunkParseTest, EmptyChunkHasTheDigestOfNoBytes) {
  ChunkArrays arrays;
  const Bytes body = chunkBody(0, {});
  ASSERT_EQ(body.size(), 22u);
  const Result<ParsedChunk> parsed = arrays.parse(body);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().header.hash, 0x811C9DC5u);
  EXPECT_TRUE(parsed.value().instances.empty());
}

TEST(ChunkParseTest, ErrorsInCheckOrder) {
  const Bytes short_header(kThreeEntryChunkBody.begin(), kThreeEntryChunkBody.begin() + 21);
  Bytes eleventh_byte_and_version = kThreeEntryChunkBody;
  eleventh_byte_and_version[10] = '!';
  putU16Le(eleventh_byte_and_version, kVersionOffset, 1);
  Bytes version1 = kThreeEntryChunkBody;
  putU16Le(version1, kVersionOffset, 1);
  Bytes palette17 = kThreeEntryChunkBody;  // far too short for 17 entries: the count comes first
  palette17[kPaletteCountOffset] = 17;
  Bytes instances65 = withTrailing(chunkBody(1, std::vector<std::uint8_t>(64, 0)), 21);
  putU16Le(instances65, kInstanceCountOffset, 65);
  const Bytes short_instances(kThreeEntryChunkBody.begin(), kThreeEntryChunkBody.end() - 1);
  Bytes wrong_hash = kThreeEntryChunkBody;
  wrong_hash[kHashOffset] ^= 0x10;
  const Bytes index_3_of_3 = chunkBody(3, {2, 3});
  const Bytes no_palette = chunkBody(0, {0});
  struct Case {
    const char* name;
    const Bytes& body;
    ClientError error;
  };
  const Case cases[] = {
      {"21 bytes", short_header, ClientError::TruncatedBody},
      {"magic before version", eleventh_byte_and_version, ClientError::InvalidMagic},
      {"version 1", version1, ClientError::UnsupportedFormatVersion},
      {"17 palette entries, whatever the length", palette17, ClientError::BodyTooLarge},
      {"65 instances, whatever the length", instances65, ClientError::BodyTooLarge},
      {"one byte short of the instances", short_instances, ClientError::TruncatedBody},
      {"wrong digest", wrong_hash, ClientError::HashMismatch},
      {"palette index 3 of 3", index_3_of_3, ClientError::TruncatedBody},
      {"an instance with no palette", no_palette, ClientError::TruncatedBody},
  };
  ChunkArrays arrays;
  for (const Case& c : cases) {
    const Result<ParsedChunk> parsed = arrays.parse(c.body);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(errorName(parsed.error()), errorName(c.error)) << c.name;
  }
}

TEST(ChunkParseTest, FullTablesAndSmallerCallerArrays) {
  ChunkArrays arrays;
  const Bytes full = chunkBody(16, std::vector<std::uint8_t>(64, 15));
  EXPECT_EQ(full.size(), 22u + 1440u);
  const Result<ParsedChunk> parsed = arrays.parse(full);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().instances.size(), 64u);
  std::array<ChunkPaletteEntry, 2> two{};
  const Result<ParsedChunk> small = parseChunk(kThreeEntryChunkBody, two, arrays.instances);
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small.error(), ClientError::BodyTooLarge);
}

TEST(ChunkParseTest, DeclaredBodySize) {
  EXPECT_EQ(chunkBodySize(16, 64), 1440u);
  EXPECT_EQ(chunkBodySize(0, 0), 0u);
  EXPECT_EQ(chunkBodySize(255, 65535), 255u * 6 + 65535u * 21);
  EXPECT_FALSE(readChunkHeader(view(kThreeEntryChunkBody).first(21)).has_value());
  EXPECT_FALSE(readChunkPaletteEntry(view(kThreeEntryChunkBody).subspan(22, 5)).has_value());
  EXPECT_FALSE(readChunkInstance(view(kThreeEntryChunkBody).subspan(40, 20)).has_value());
  EXPECT_TRUE(readChunkInstance(view(kThreeEntryChunkBody).subspan(40, 21)).has_value());
}

}  // namespace
