// Loading meshes into the scene through the mesh cache, and materials into the material table.
#include "world/mesh_cache.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "content/material_load.h"
#include "support/log_capture.h"
#include "world/chunk_slots.h"
#include "world/chunk_stream.h"
#include "world/scene.h"
#include "world/world_fixture.h"

namespace {

struct MeshCacheTest : ::testing::Test, WorldFixture {
  void SetUp() override { clearLogRing(); }
};

}  // namespace

TEST_F(MeshCacheTest, SecondRequestIsAHitWhateverItsDigest) {
  ASSERT_EQ(loadMeshIntoScene(*session, 1, 0).value(), 0u);
  ASSERT_EQ(loadMeshIntoScene(*session, 1, 0x12345678).value(), 0u);
  EXPECT_EQ(requestsFor("/mesh/room"), 1u);
  EXPECT_EQ(requestsFor("/material/red"), 1u);
  EXPECT_EQ(session->mesh_cache.count, 1u);
  EXPECT_EQ(session->mesh_cache.entries[0].use_count, 2u);
  EXPECT_EQ(session->mesh_cache.entries[0].mesh_id, 1u);
}

TEST_F(MeshCacheTest, FailedLoadsCacheNothingAndKeepTheirMaterials) {
  struct Case {
    const char* what;
    Bytes mesh;
    std::uint32_t expected;
    ClientError error;
    std::string line;
    std::uint32_t materials_added;
  };
  const Bytes three_parts = meshBody(9, {{0, 3, 2}, {3, 3, 3}, {6, 3, 2}});  // material 3 is missing
  const Bytes no_vertices = meshBody(0, {{0, 0, 2}});
  const Case cases[] = {
      {"second material missing", three_parts, 0, ClientError::MaterialFetchFailed, "material fetch failed id=3", 1},
      {"parts without vertices", no_vertices, 0, ClientError::MeshParseFailed,
       "mesh load to scene failed id=1 err=MeshParseFailed", 1},
      {"expected digest differs", meshBody(3, {{0, 3, 2}}), 1, ClientError::MeshHashFailed, "", 0},
  };
  for (const Case& c : cases) {
    WorldFixture fresh;
    clearLogRing();
    fresh.serve("/mesh/room", c.mesh);
    for (int attempt = 1; attempt <= 2; ++attempt) {
      const Result<std::uint32_t> loaded = loadMeshIntoScene(*fresh.session, 1, c.expected);
      ASSERT_FALSE(loaded.ok()) << c.what;
      EXPECT_EQ(loaded.error(), c.error) << c.what;
      EXPECT_EQ(fresh.session->scene.materials.count, c.materials_added * attempt) << c.what;
    }
    EXPECT_EQ(fresh.session->mesh_cache.count, 0u) << c.what;
    EXPECT_EQ(fresh.requestsFor("/mesh/room"), 2u) << c.what;
    const std::vector<std::string> lines = drainLogLines();
    if (!c.line.empty()) {
      EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 2) << c.what;
    }
    if (c.materials_added == 0) {
      EXPECT_EQ(fresh.requestsFor("/material/red"), 0u) << c.what;
    }
  }
}

TEST_F(MeshCacheTest, NinthDistinctMeshIsRefused) {
  serve("/mesh/", meshBody(3, {}));  // ids without a name share one path
  for (std::uint16_t id = 4; id < 12; ++id) ASSERT_TRUE(loadMeshIntoScene(*session, id, 0).ok()) << id;
  const Result<std::uint32_t> ninth = loadMeshIntoScene(*session, 12, 0);
  ASSERT_FALSE(ninth.ok());
  EXPECT_EQ(ninth.error(), ClientError::ObjectCacheFull);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"object cache full count=8"});
  EXPECT_TRUE(loadMeshIntoScene(*session, 7, 0).ok());
}

TEST_F(MeshCacheTest, MaterialLoading) {
  const Bytes good = materialBody(0.75f);
  Bytes long_body = good;
  long_body.push_back(0);
  Bytes wrong_hash = good;
  wrong_hash[16] ^= 1;
  const Bytes bad_bodies[] = {Bytes(good.begin(), good.end() - 1), long_body, wrong_hash, Bytes(19, 0)};
  for (const Bytes& bad : bad_bodies) {
    const Result<std::uint32_t> slot = loadSceneMaterial(*session, bad);
    ASSERT_FALSE(slot.ok());
    EXPECT_EQ(slot.error(), ClientError::MaterialLoadFailed);
    EXPECT_EQ(drainLogLines(), std::vector<std::string>{"material load failed len=" + std::to_string(bad.size())});
  }
  EXPECT_EQ(session->scene.materials.count, 0u);
  // The same body twice takes two slots, with its colour and the white texture.
  EXPECT_EQ(loadSceneMaterial(*session, good).value(), 0u);
  EXPECT_EQ(loadSceneMaterial(*session, good).value(), 1u);
  EXPECT_EQ(session->scene.materials.tints[1].red, 0.75f);
  EXPECT_EQ(session->scene.materials.texture_indices[1], kWhiteTextureIndex);
  while (session->scene.materials.count < kMaxMaterials) ASSERT_TRUE(loadSceneMaterial(*session, good).ok());
  EXPECT_EQ(loadSceneMaterial(*session, good).error(), ClientError::MaterialLoadFailed);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"material load failed len=36"});
}

// Every unloaded chunk lowers by one the count of every in-use entry above 0, whether or not the
// chunk used that mesh; a count of 0 stays 0.
TEST_F(MeshCacheTest, ChunkUnloadLowersEveryUseCount) {
  serve("/mesh/framed_mirror", meshBody(3, {{0, 3, 2}}));
  serve("/prefab/avatar", prefabBody({{0, 2}}));  // prefab 3 places mesh 2
  const auto load = [&](ChunkId id, const Bytes& body) {
    serve(std::string(chunkUrlPath(id).view()), body);
    ASSERT_TRUE(ensureChunk(*session, id, horizonDigest(body)).ok());
    ASSERT_TRUE(buildInitialWorld(*session).ok());
  };
  load({0, 0, 0}, chunkBody({1}, {{0, 0}, {0, 1000}, {0, 2000}}));  // mesh 1 three times
  load({1, 0, 0}, chunkBody({3}, {{0, 0}}));                        // mesh 2 once
  load({2, 0, 0}, chunkBody({}, {}));                               // no mesh at all
  const MeshCache& cache = session->mesh_cache;
  ASSERT_EQ(cache.count, 2u);
  ASSERT_EQ(cache.entries[0].mesh_id, 1u);
  ASSERT_EQ(cache.entries[1].mesh_id, 2u);
  const auto counts = [&] { return std::vector<std::uint32_t>{cache.entries[0].use_count, cache.entries[1].use_count}; };
  EXPECT_EQ(counts(), (std::vector<std::uint32_t>{3, 1}));

  unloadChunk(*session, {2, 0, 0});  // used neither mesh
  EXPECT_EQ(counts(), (std::vector<std::uint32_t>{2, 0}));
  unloadChunk(*session, {1, 0, 0});
  EXPECT_EQ(counts(), (std::vector<std::uint32_t>{1, 0}));
  unloadChunk(*session, {7, 0, 0});  // not loaded: nothing changes
  EXPECT_EQ(counts(), (std::vector<std::uint32_t>{1, 0}));
  unloadChunk(*session, {0, 0, 0});
  EXPECT_EQ(counts(), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_TRUE(cache.entries[0].in_use && cache.entries[1].in_use);  // never evicted
}
