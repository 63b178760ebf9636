// Chunks from horizon frame to scene: disk cache, fetch and digest check, queues, instantiation
// with its skip policy, unload with compaction and remap, and the table limits.
#include "world/chunk_stream.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/camera_settings.h"
#include "runtime/frame.h"
#include "runtime/update_frame.h"
#include "support/log_capture.h"
#include "world/chunk_queue.h"
#include "world/chunk_slots.h"
#include "world/scene.h"
#include "world/world_fixture.h"

namespace {

const Bytes kSpawnChunk = chunkBody({1}, {{0, 0}});

bool logged(const std::vector<std::string>& lines, const std::string& text) {
  return std::count(lines.begin(), lines.end(), text) == 1;
}

struct ChunkStreamTest : ::testing::Test, WorldFixture {
  void SetUp() override { clearLogRing(); }

  void serveChunk(ChunkId id, const Bytes& body) {
    serve(std::string(chunkUrlPath(id).view()), body);
  }
  std::string cachePath(ChunkId id) { return std::string(chunkCachePath(kTestCacheDir, id).value().view()); }

  // ensureChunk and then the initial build, as start-up does.
  void load(ChunkId id, const Bytes& body) {
    serveChunk(id, body);
    ASSERT_TRUE(ensureChunk(*session, id, horizonDigest(body)).ok());
    ASSERT_TRUE(buildInitialWorld(*session).ok());
  }
};

}  // namespace

TEST_F(ChunkStreamTest, DownloadedChunkIsCachedQueuedAndLoaded) {
  load({0, 0, 0}, kSpawnChunk);
  EXPECT_EQ(files.files.at(cachePath({0, 0, 0})), kSpawnChunk);
  EXPECT_EQ(files.made_dirs, std::vector<std::string>{kTestCacheDir});
  EXPECT_TRUE(anyChunkLoaded(session->chunk_slots));
  EXPECT_TRUE(session->scene_dirty);
  EXPECT_EQ(session->scene.object_count, 1u);
  EXPECT_EQ(session->scene.vertices.size(), 3u);
  EXPECT_TRUE(logged(drainLogLines(), "chunk loaded (0,0,0)"));

  // Listed again while loaded: no file access, no request, no line.
  const std::size_t reads = files.reads.size(), requests = http.requests.size();
  ASSERT_TRUE(ensureChunk(*session, {0, 0, 0}, horizonDigest(kSpawnChunk)).ok());
  EXPECT_EQ(files.reads.size(), reads);
  EXPECT_EQ(http.requests.size(), requests);
  EXPECT_TRUE(drainLogLines().empty());
}

TEST_F(ChunkStreamTest, CacheHitWithTrailingBytesNeedsNoDownloadAndNoWrite) {
  Bytes cached = kSpawnChunk;
  cached.push_back(0xEE);
  cached.push_back(0xFF);
  files.files[cachePath({1, 0, 0})] = cached;
  ASSERT_TRUE(ensureChunk(*session, {1, 0, 0}, horizonDigest(kSpawnChunk)).ok());
  EXPECT_EQ(requestsFor("/chunk/1_0_0"), 0u);
  EXPECT_TRUE(files.writes.empty());
  EXPECT_EQ(session->chunk_queues.pending_count, 1u);
}

TEST_F(ChunkStreamTest, StaleOrBrokenCacheFileIsReplacedByTheDownload) {
  const Bytes stale = chunkBody({1}, {{0, 5000}});
  const Bytes cases[] = {stale, Bytes{}, Bytes(10, 0x47)};
  for (const Bytes& bad : cases) {
    files.files[cachePath({0, 0, 1})] = bad;
    serveChunk({0, 0, 1}, kSpawnChunk);
    session->chunk_queues.pending_count = 0;
    ASSERT_TRUE(ensureChunk(*session, {0, 0, 1}, horizonDigest(kSpawnChunk)).ok());
    EXPECT_EQ(files.files.at(cachePath({0, 0, 1})), kSpawnChunk);
    EXPECT_EQ(session->chunk_queues.pending_count, 1u);
  }
  EXPECT_EQ(requestsFor("/chunk/0_0_1"), 3u);
  EXPECT_TRUE(drainLogLines().empty());
}

// A cache file cut short or damaged in its header, outside the digested bytes, still matches the
// horizon digest but does not parse: it is a miss, downloaded once and replaced.
TEST_F(ChunkStreamTest, CachedBodyThatDoesNotParseIsDownloadedAgain) {
  struct Damage {
    std::size_t offset;
    std::uint8_t value;
  };
  const Damage damages[] = {{0, 'X'}, {12, 7}, {14, 0}};  // magic, version, the header's own digest
  const ChunkId id{2, 0, 0};
  for (const Damage& d : damages) {
    Bytes damaged = kSpawnChunk;
    damaged[d.offset] = d.value;
    ASSERT_EQ(horizonDigest(damaged), horizonDigest(kSpawnChunk));
    files.files[cachePath(id)] = damaged;
    serveChunk(id, kSpawnChunk);
    session->chunk_queues.pending_count = 0;
    const std::size_t requests = requestsFor("/chunk/2_0_0");
    ASSERT_TRUE(ensureChunk(*session, id, horizonDigest(kSpawnChunk)).ok());
    EXPECT_EQ(requestsFor("/chunk/2_0_0"), requests + 1);
    EXPECT_EQ(files.files.at(cachePath(id)), kSpawnChunk);
    EXPECT_EQ(session->chunk_queues.pending_count, 1u);
    EXPECT_TRUE(drainLogLines().empty());
  }

  // The server's body is just as damaged: downloaded once, cached, skipped.
  Bytes damaged = kSpawnChunk;
  damaged[0] = 'X';
  files.files[cachePath(id)] = damaged;
  serveChunk(id, damaged);
  session->chunk_queues.pending_count = 0;
  const std::size_t requests = requestsFor("/chunk/2_0_0");
  ASSERT_TRUE(ensureChunk(*session, id, horizonDigest(kSpawnChunk)).ok());
  EXPECT_EQ(requestsFor("/chunk/2_0_0"), requests + 1);
  EXPECT_EQ(session->chunk_queues.pending_count, 0u);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"chunk skipped id=(2,0,0) err=ChunkEnqueueFailed"});

  // A sound cached body that meets a full queue is skipped without a download.
  files.files[cachePath(id)] = kSpawnChunk;
  session->chunk_queues.pending_count = kChunkQueueCapacity;
  ASSERT_TRUE(ensureChunk(*session, id, horizonDigest(kSpawnChunk)).ok());
  EXPECT_EQ(requestsFor("/chunk/2_0_0"), requests + 1);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"chunk skipped id=(2,0,0) err=ChunkEnqueueFailed"});
}

TEST_F(ChunkStreamTest, BodyFailuresAreLoggedAndSkipped) {
  Bytes no_magic = kSpawnChunk;
  no_magic[0] = 'X';  // the digest still matches; the parse fails
  struct Case {
    std::optional<Bytes> served;
    std::uint32_t expected;
    std::vector<std::string> lines;
    bool cached;
  };
  const Case cases[] = {
      {std::nullopt, 1, {"chunk fetch failed id=(3,0,-2)", "chunk skipped id=(3,0,-2) err=ChunkFetchFailed"}, false},
      {Bytes{}, 1, {"chunk fetch failed id=(3,0,-2)", "chunk skipped id=(3,0,-2) err=ChunkFetchFailed"}, false},
      {kSpawnChunk, 0,
       {"chunk hash failed expected=0x00000000 len=" + std::to_string(kSpawnChunk.size()),
        "chunk skipped id=(3,0,-2) err=ChunkHashFailed"},
       false},
      {no_magic, horizonDigest(no_magic), {"chunk skipped id=(3,0,-2) err=ChunkEnqueueFailed"}, true},
  };
  for (const Case& c : cases) {
    files.files.clear();
    serve("/chunk/3_0_-2", c.served);
    ASSERT_TRUE(ensureChunk(*session, {3, 0, -2}, c.expected).ok());
    EXPECT_EQ(drainLogLines(), c.lines);
    EXPECT_EQ(session->chunk_queues.pending_count, 0u);
    EXPECT_EQ(files.files.count(cachePath({3, 0, -2})), c.cached ? 1u : 0u);
  }
}

TEST_F(ChunkStreamTest, FailedCacheWriteIsOnlyLogged) {
  files.fail_writes = true;
  serveChunk({0, 0, 0}, kSpawnChunk);
  ASSERT_TRUE(ensureChunk(*session, {0, 0, 0}, horizonDigest(kSpawnChunk)).ok());
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"chunk cache write failed id=(0,0,0)"});
  EXPECT_EQ(session->chunk_queues.pending_count, 1u);
}

TEST(ChunkNameTest, NamesAndPaths) {
  char name[kChunkNameCapacity];
  const ChunkId id{-1, 0, -32768};
  EXPECT_EQ(std::string_view(name, formatChunkId(id, name)), "-1_0_-32768");
  EXPECT_EQ(chunkUrlPath(id).view(), "/chunk/-1_0_-32768");
  EXPECT_EQ(chunkCachePath("c:\\game\\cache\\chunk", id).value().view(), "c:\\game\\cache\\chunk\\-1_0_-32768.chunk");
  const std::string long_dir(250, 'd');  // 250 + "\" + "0_0_0.chunk" + terminator does not fit 260
  EXPECT_EQ(chunkCachePath(long_dir, {0, 0, 0}).error(), ClientError::PathTooLong);
  EXPECT_TRUE(chunkCachePath(std::string(247, 'd'), {0, 0, 0}).ok());
}

TEST_F(ChunkStreamTest, SkippedChunkRemovesItsObjectsAndLogsOnce) {
  load({0, 0, 0}, kSpawnChunk);
  drainLogLines();
  // Prefab 3 cannot be fetched: the first instance's object is removed again.
  const Bytes broken = chunkBody({1, 3}, {{0, 0}, {1, 0}});
  load({1, 0, 0}, broken);
  EXPECT_EQ(drainLogLines(), (std::vector<std::string>{"prefab fetch failed id=3",
                                                       "chunk skipped id=(1,0,0) err=PrefabFetchFailed"}));
  EXPECT_EQ(session->scene.object_count, 1u);
  EXPECT_EQ(session->chunk_slots.count, 1u);
  EXPECT_EQ(session->mesh_cache.count, 1u);  // what the attempt cached stays
}

TEST_F(ChunkStreamTest, SkippableErrorsDuringInstantiation) {
  struct Case {
    const char* what;
    std::string path;
    std::optional<Bytes> body;
    std::string skip_line;
  };
  const Case cases[] = {
      {"mesh", "/mesh/room", std::nullopt, "chunk skipped id=(0,0,0) err=MeshFetchFailed"},
      {"material", "/material/red", std::nullopt, "chunk skipped id=(0,0,0) err=MaterialFetchFailed"},
      {"bad material", "/material/red", Bytes(35, 1), "chunk skipped id=(0,0,0) err=MaterialLoadFailed"},
      {"bad mesh", "/mesh/room", Bytes(30, 1), "chunk skipped id=(0,0,0) err=MeshParseFailed"},
  };
  for (const Case& c : cases) {
    WorldFixture fresh;
    clearLogRing();
    fresh.serve(c.path, c.body);
    fresh.serve("/chunk/0_0_0", kSpawnChunk);
    ASSERT_TRUE(ensureChunk(*fresh.session, {0, 0, 0}, horizonDigest(kSpawnChunk)).ok()) << c.what;
    ASSERT_TRUE(instantiateNextChunk(*fresh.session).ok()) << c.what;
    const std::vector<std::string> lines = drainLogLines();
    EXPECT_TRUE(logged(lines, c.skip_line)) << c.what;
    EXPECT_FALSE(anyChunkLoaded(fresh.session->chunk_slots)) << c.what;
    EXPECT_EQ(fresh.session->scene.object_count, 0u) << c.what;
    EXPECT_FALSE(fresh.session->scene_dirty) << c.what;
  }
}

TEST_F(ChunkStreamTest, SeventeenthPartFailsWithChunkInstancesFull) {
  std::vector<TestPrefabPart> parts(10, TestPrefabPart{0, 1});
  serve("/prefab/spawn", prefabBody(parts));
  load({0, 0, 0}, chunkBody({1}, {{0, 0}, {0, 1000}}));
  EXPECT_TRUE(logged(drainLogLines(), "chunk skipped id=(0,0,0) err=ChunkInstancesFull"));
  EXPECT_EQ(session->scene.object_count, 0u);
  EXPECT_FALSE(anyChunkLoaded(session->chunk_slots));
}

TEST_F(ChunkStreamTest, NinthDistinctMeshEndsChunkWork) {
  std::vector<TestPrefabPart> parts;
  for (std::uint16_t id = 4; id < 13; ++id) parts.push_back({0, id});
  serve("/mesh/", meshBody(3, {}));
  serve("/prefab/spawn", prefabBody(parts));
  serveChunk({0, 0, 0}, kSpawnChunk);
  ASSERT_TRUE(ensureChunk(*session, {0, 0, 0}, horizonDigest(kSpawnChunk)).ok());
  const Status status = buildInitialWorld(*session);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ClientError::ObjectCacheFull);
  EXPECT_EQ(session->scene.object_count, 0u);
  const std::vector<std::string> lines = drainLogLines();
  EXPECT_TRUE(logged(lines, "object cache full count=8"));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("chunk skipped", 0) == 0; }), 0);
}

// A full scene is not a skippable error: chunk work ends, and one line says which chunk and why.
TEST_F(ChunkStreamTest, FullSceneEndsChunkWorkWithOneLineNamingTheChunk) {
  std::vector<TestInstance> sixteen;
  for (std::int32_t i = 0; i < 16; ++i) sixteen.push_back({0, i * 1000});
  load({0, 0, 0}, chunkBody({1}, sixteen));
  ASSERT_EQ(session->scene.object_count, 16u);
  drainLogLines();
  serveChunk({1, 0, -2}, kSpawnChunk);
  ASSERT_TRUE(ensureChunk(*session, {1, 0, -2}, horizonDigest(kSpawnChunk)).ok());
  const Status status = instantiateNextChunk(*session);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ClientError::ArenaFull);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"chunk instance failed id=(1,0,-2) err=ArenaFull"});
  EXPECT_EQ(session->scene.object_count, 16u);
  EXPECT_EQ(session->chunk_slots.count, 1u);
}

TEST_F(ChunkStreamTest, UnloadCompactsTheSceneAndRemapsEveryHolder) {
  load({0, 0, 0}, chunkBody({1}, {{0, 0}, {0, 1000}}));  // objects 0, 1
  load({1, 0, 0}, chunkBody({1}, {{0, 0}, {0, 2000}, {0, 3000}}));  // objects 2, 3, 4
  // An entity object made after both chunks.
  const std::uint32_t entity = addSceneObject(session->scene, 0, Matrix4{}).value();
  session->entity_table.slots[3].object = entity;
  session->entity_table.slots[3].instantiated = true;
  session->scene_dirty = false;
  drainLogLines();

  unloadChunk(*session, {0, 0, 0});
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"chunk unloaded (0,0,0)"});
  EXPECT_EQ(session->scene.object_count, 4u);
  ASSERT_EQ(session->chunk_slots.count, 1u);
  const ChunkSlot& b = session->chunk_slots.slots[0];
  EXPECT_TRUE(chunkIdEquals(b.id, {1, 0, 0}));
  ASSERT_EQ(b.object_count, 3u);
  EXPECT_EQ(b.objects[0], 0u);
  EXPECT_EQ(b.objects[2], 2u);
  EXPECT_EQ(session->entity_table.slots[3].object, 3u);
  EXPECT_FLOAT_EQ(session->scene.object_matrix[0].m[12], 64.0f);  // B's first instance

  unloadChunk(*session, {1, 0, 0});
  EXPECT_EQ(session->scene.object_count, 1u);
  EXPECT_EQ(session->entity_table.slots[3].object, 0u);
  EXPECT_FALSE(anyChunkLoaded(session->chunk_slots));

  unloadChunk(*session, {1, 0, 0});  // not loaded: nothing
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"chunk unloaded (1,0,0)"});
}

TEST_F(ChunkStreamTest, QueueAndSlotLimits) {
  // 32 chunks queue; the 33rd is skipped but its body stays cached.
  for (std::int16_t x = 0; x < 33; ++x) {
    serveChunk({x, 0, 0}, kSpawnChunk);
    ASSERT_TRUE(ensureChunk(*session, {x, 0, 0}, horizonDigest(kSpawnChunk)).ok());
  }
  EXPECT_EQ(session->chunk_queues.pending_count, kChunkQueueCapacity);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"chunk skipped id=(32,0,0) err=ChunkEnqueueFailed"});
  EXPECT_EQ(files.files.count(cachePath({32, 0, 0})), 1u);

  // One chunk per step, in queue order.
  ASSERT_TRUE(instantiateNextChunk(*session).ok());
  EXPECT_EQ(session->chunk_slots.count, 1u);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"chunk loaded (0,0,0)"});

  // The rest at once: 9 slots fill up, every later chunk is skipped with ChunkSlotsFull.
  ASSERT_TRUE(buildInitialWorld(*session).ok());
  EXPECT_EQ(session->chunk_slots.count, kMaxLoadedChunks);
  EXPECT_EQ(session->chunk_queues.pending_count, 0u);
  const std::vector<std::string> lines = drainLogLines();
  EXPECT_TRUE(logged(lines, "chunk loaded (8,0,0)"));
  EXPECT_TRUE(logged(lines, "chunk skipped id=(9,0,0) err=ChunkSlotsFull"));
  EXPECT_TRUE(logged(lines, "chunk skipped id=(31,0,0) err=ChunkSlotsFull"));
}

TEST_F(ChunkStreamTest, ChunkQueuedTwiceIsInstantiatedOnce) {
  serveChunk({0, 0, 0}, kSpawnChunk);
  ASSERT_TRUE(ensureChunk(*session, {0, 0, 0}, horizonDigest(kSpawnChunk)).ok());
  ASSERT_TRUE(ensureChunk(*session, {0, 0, 0}, horizonDigest(kSpawnChunk)).ok());
  EXPECT_EQ(session->chunk_queues.pending_count, 2u);
  ASSERT_TRUE(buildInitialWorld(*session).ok());
  EXPECT_EQ(session->chunk_slots.count, 1u);
  EXPECT_EQ(session->scene.object_count, 1u);
  EXPECT_EQ(requestsFor("/prefab/spawn"), 1u);
}

TEST_F(ChunkStreamTest, MeshCacheHitsAndMaterialsPerPart) {
  serve("/mesh/framed_mirror", meshBody(6, {{0, 3, 2}, {3, 3, 2}}));
  serve("/prefab/spawn", prefabBody({{0, 1}, {0, 2}, {0, 1}, {1, 2}, {2, 7}}));
  load({0, 0, 0}, kSpawnChunk);
  EXPECT_EQ(session->scene.object_count, 3u);   // kinds 1 and 2 place nothing
  EXPECT_EQ(session->scene.materials.count, 3u);  // one per part, the same material twice included
  EXPECT_EQ(requestsFor("/mesh/room"), 1u);
  EXPECT_EQ(session->mesh_cache.entries[0].use_count, 2u);
  EXPECT_EQ(session->scene.draw_count, 4u);
}

TEST_F(ChunkStreamTest, UpdateHandsTheVerticesOverOnceWhileTheWorldIsReady) {
  session->tcp_transport.receive = [](void*, SocketHandle*, std::span<std::uint8_t>) {
    return TcpReceiveResult{TcpReceiveResult::Kind::nothing, 0};
  };
  session->tcp_connection.socket = 1;
  FrameInput frame;
  FrameOutput output;
  session->scene_dirty = true;  // no chunk yet: nothing is handed over and the flag stays
  ASSERT_TRUE(updateFrame(*session, kDefaultCameraSettings, frame, output).ok());
  EXPECT_EQ(output.vertices, nullptr);
  EXPECT_TRUE(session->scene_dirty);

  serveChunk({0, 0, 0}, kSpawnChunk);
  ASSERT_TRUE(ensureChunk(*session, {0, 0, 0}, horizonDigest(kSpawnChunk)).ok());
  ASSERT_TRUE(updateFrame(*session, kDefaultCameraSettings, frame, output).ok());  // the chunk step loads it
  EXPECT_EQ(output.vertices, session->scene.vertices.data());
  EXPECT_EQ(output.vertex_count, 3u);
  EXPECT_FALSE(session->scene_dirty);
  EXPECT_EQ(session->scene.draw_count, 1u);
  ASSERT_TRUE(updateFrame(*session, kDefaultCameraSettings, frame, output).ok());
  EXPECT_EQ(output.vertices, nullptr);
}
