// The edges of a chunk body at the ensureChunk level: header counts the client cannot hold, and a
// cache file longer than the 4096-byte body buffer.
#include <gtest/gtest.h>

#include <cstdio>

#include "content/chunk_format.h"
#include "support/log_capture.h"
#include "world/chunk_queue.h"
#include "world/chunk_slots.h"
#include "world/chunk_stream.h"
#include "world/world_fixture.h"

namespace {

const Bytes kSpawnChunk = chunkBody({1}, {{0, 0}});

// A chunk whose header announces the given counts and whose bytes hold that many records (palette
// entries of prefab 1, instances of entry 0), sealed like a valid body.
Bytes chunkWithCounts(std::uint32_t palette_count, std::uint32_t instance_count) {
  Bytes b = chunkBody({}, {});
  b[18] = static_cast<std::uint8_t>(instance_count);
  b[19] = static_cast<std::uint8_t>(instance_count >> 8);
  b[20] = static_cast<std::uint8_t>(palette_count);
  for (std::uint32_t i = 0; i < palette_count; ++i) {
    putU16(b, 1);
    putU32(b, 0);
  }
  for (std::uint32_t i = 0; i < instance_count; ++i) {
    b.push_back(0);
    b.insert(b.end(), 20, 0);
  }
  patchU32(b, 14, fnvOf(b, 22, b.size()));
  return b;
}

// The digest of the whole declared body, as a server that ignores the limits would send it.
std::uint32_t declaredDigest(const Bytes& body, std::uint32_t palette_count, std::uint32_t instance_count) {
  return fnvOf(body, 22, 22 + palette_count * 6 + instance_count * 21);
}

struct ChunkBodyLimitsTest : ::testing::Test, WorldFixture {
  void SetUp() override { clearLogRing(); }
  std::string cachePath(ChunkId id) { return std::string(chunkCachePath(kTestCacheDir, id).value().view()); }
};

}  // namespace

TEST_F(ChunkBodyLimitsTest, CountsAboveSixteenOrSixtyFourFailTheDigestCheck) {
  struct Case {
    std::uint32_t palette, instances;
    bool held;
  } cases[] = {
      {16, 64, true}, {17, 1, false}, {1, 65, false}, {17, 65, false}, {255, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.palette << " palette entries, " << c.instances << " instances");
    const ChunkId id{2, 0, 7};
    const Bytes body = chunkWithCounts(c.palette, c.instances);
    ASSERT_LE(body.size(), kChunkBodyCapacity);
    serve(std::string(chunkUrlPath(id).view()), body);
    files.files.clear();
    session->chunk_queues.pending_count = 0;
    const std::uint32_t expected = declaredDigest(body, c.palette, c.instances);

    ASSERT_TRUE(ensureChunk(*session, id, expected).ok());  // skipped, never an error of the client
    const std::vector<std::string> lines = drainLogLines();
    if (c.held) {
      EXPECT_TRUE(lines.empty());
      EXPECT_EQ(session->chunk_queues.pending_count, 1u);
      EXPECT_EQ(files.files.count(cachePath(id)), 1u);
      continue;
    }
    char hex[16];
    std::snprintf(hex, sizeof(hex), "0x%08x", expected);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "chunk hash failed expected=" + std::string(hex) + " len=" + std::to_string(body.size()),
                         "chunk skipped id=(2,0,7) err=ChunkHashFailed"}));
    EXPECT_EQ(session->chunk_queues.pending_count, 0u);
    EXPECT_EQ(files.files.count(cachePath(id)), 0u);  // nothing cached
  }
}

TEST_F(ChunkBodyLimitsTest, CacheFileLongerThanTheBufferIsReadInPart) {
  // A matching declared body at the front: a hit on the first 4096 bytes, no GET, no rewrite.
  Bytes long_file = kSpawnChunk;
  long_file.resize(kChunkBodyCapacity + 904, 0xEE);
  files.files[cachePath({1, 0, 0})] = long_file;
  ASSERT_TRUE(ensureChunk(*session, {1, 0, 0}, horizonDigest(kSpawnChunk)).ok());
  EXPECT_EQ(requestsFor("/chunk/1_0_0"), 0u);
  EXPECT_TRUE(files.writes.empty());
  ASSERT_EQ(session->chunk_queues.pending_count, 1u);
  EXPECT_TRUE(chunkIdEquals(session->chunk_queues.pending[0].id, {1, 0, 0}));
  EXPECT_EQ(session->chunk_queues.pending[0].instance_count, 1u);
  EXPECT_TRUE(drainLogLines().empty());

  // A long file that does not match is a silent miss; the download replaces it whole.
  const Bytes stale = chunkBody({1}, {{0, 5000}});
  Bytes long_stale = stale;
  long_stale.resize(kChunkBodyCapacity * 2, 0xEE);
  files.files[cachePath({0, 0, 1})] = long_stale;
  serve("/chunk/0_0_1", kSpawnChunk);
  ASSERT_TRUE(ensureChunk(*session, {0, 0, 1}, horizonDigest(kSpawnChunk)).ok());
  EXPECT_EQ(requestsFor("/chunk/0_0_1"), 1u);
  EXPECT_EQ(files.files.at(cachePath({0, 0, 1})), kSpawnChunk);
  EXPECT_EQ(session->chunk_queues.pending_count, 2u);
  EXPECT_TRUE(drainLogLines().empty());
}
