// Dynamic entities' objects: made, moved, frozen and removed with the 16 slots; index remaps.
#include "world/entity_objects.h"

#include <gtest/gtest.h>

#include "content/chunk_format.h"
#include "session/welcome.h"
#include "support/log_capture.h"
#include "world/avatar.h"
#include "world/chunk_slots.h"
#include "world/mesh_cache.h"
#include "world/world_fixture.h"

namespace {

struct EntityObjectsTest : ::testing::Test, WorldFixture {
  void SetUp() override {
    clearLogRing();
    serve("/mesh/avatar", meshBody(6, {{0, 6, 2}}));
    serve("/prefab/avatar", prefabBody({{0, 3}}));
  }
  EntitySlot& slot(std::size_t i) { return session->entity_table.slots[i]; }
  void activate(std::size_t i, std::uint32_t entity_id, std::uint16_t mesh_id, Vector3 position) {
    slot(i) = EntitySlot{.entity_id = entity_id, .position = position, .mesh_id = mesh_id,
                         .state = EntitySlotState::active};
  }
  const Matrix4& worldOf(std::uint32_t object) const { return session->scene.object_matrix[object]; }
  // An object of mesh 1 whose matrix carries a tag in its x translation.
  std::uint32_t taggedObject(float tag) {
    Matrix4 m{};
    m.m[12] = tag;
    return addSceneObject(session->scene, loadMeshIntoScene(*session, 1, 0).value(), m).value();
  }
};

}  // namespace

TEST_F(EntityObjectsTest, SpawnMoveFreezeAndDespawn) {
  session->local_entity_id = 99;
  rememberEntityAppearance(*session, 42, 9);
  activate(1, 42, 0, {5.0f, 1.65f, 6.0f});  // mesh 0 is shown with mesh 3
  activate(4, 43, 3, {8.0f, 1.65f, 9.0f});
  activate(5, 99, 3, {1.0f, 1.65f, 1.0f});  // the local player's own entity

  ASSERT_TRUE(updateDynamicEntities(*session).ok());
  EXPECT_EQ(requestsFor("/mesh/avatar"), 1u);
  EXPECT_EQ(session->scene.object_count, 2u);
  EXPECT_TRUE(session->scene_dirty);
  ASSERT_TRUE(slot(1).instantiated);
  ASSERT_TRUE(slot(4).instantiated);
  EXPECT_FALSE(slot(5).instantiated);
  EXPECT_EQ(worldOf(slot(1).object).m[12], 5.0f);
  EXPECT_NEAR(worldOf(slot(1).object).m[13], 0.825f, 1e-5f);
  EXPECT_EQ(session->scene.object_override_material[slot(1).object], session->appearance_materials[9].material_slot);
  EXPECT_EQ(session->scene.object_has_override[slot(4).object], 0);  // no remembered appearance

  // Active: follows the slot, without marking the vertices changed.
  session->scene_dirty = false;
  slot(1).position = Vector3{20.0f, 3.65f, 6.0f};
  ASSERT_TRUE(updateDynamicEntities(*session).ok());
  EXPECT_EQ(worldOf(slot(1).object).m[12], 20.0f);
  EXPECT_NEAR(worldOf(slot(1).object).m[13], 2.825f, 1e-5f);
  EXPECT_FALSE(session->scene_dirty);

  // Stale: stays where it was last placed.
  slot(1).state = EntitySlotState::stale;
  slot(1).position = Vector3{30.0f, 1.65f, 6.0f};
  ASSERT_TRUE(updateDynamicEntities(*session).ok());
  EXPECT_EQ(worldOf(slot(1).object).m[12], 20.0f);

  // Free: removed; the other entity's object index follows the compaction.
  slot(1).state = EntitySlotState::free;
  ASSERT_TRUE(updateDynamicEntities(*session).ok());
  EXPECT_FALSE(slot(1).instantiated);
  EXPECT_EQ(session->scene.object_count, 1u);
  EXPECT_EQ(slot(4).object, 0u);
  EXPECT_EQ(worldOf(0).m[12], 8.0f);
  EXPECT_TRUE(session->scene_dirty);
  EXPECT_EQ(requestsFor("/mesh/avatar"), 1u);
}

TEST_F(EntityObjectsTest, FreedObjectCompactsAndEveryHolderIsRemapped) {
  // 0-3 chunk A, 4 slot 0, 5 slot 2, 6 the avatar, 7 chunk B.
  for (int i = 0; i < 8; ++i) taggedObject(static_cast<float>(i));
  ChunkSlotTable& chunks = session->chunk_slots;
  chunks.count = 2;
  chunks.slots[0] = ChunkSlot{.object_count = 4, .objects = {0, 1, 2, 3}, .id = {0, 0, 0}, .loaded = true};
  chunks.slots[1] = ChunkSlot{.object_count = 1, .objects = {7}, .id = {1, 0, 0}, .loaded = true};
  slot(0) = EntitySlot{.entity_id = 10, .object = 4, .state = EntitySlotState::stale, .instantiated = true};
  slot(2) = EntitySlot{.entity_id = 11, .object = 5, .state = EntitySlotState::free, .instantiated = true};
  session->avatar_object = 6;
  session->avatar_instantiated = true;

  ASSERT_TRUE(updateDynamicEntities(*session).ok());
  EXPECT_EQ(session->scene.object_count, 7u);
  EXPECT_EQ(session->avatar_object, 5u);
  EXPECT_EQ(chunks.slots[1].objects[0], 6u);
  EXPECT_EQ(slot(0).object, 4u);
  for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(chunks.slots[0].objects[i], i);
  EXPECT_EQ(worldOf(session->avatar_object).m[12], 6.0f);
  EXPECT_EQ(worldOf(chunks.slots[1].objects[0]).m[12], 7.0f);
  EXPECT_EQ(session->scene.draw_count, 7u);
}

TEST_F(EntityObjectsTest, ChunkUnloadKeepsAvatarAndEntityObjectsInStep) {
  const ChunkPaletteEntry palette[] = {{kSpawnPrefabId, 0}};
  const ChunkInstance instances[] = {{.x_mm = 0}, {.x_mm = 1000}};
  ASSERT_EQ(instantiateChunk(*session, {0, 0, 0}, palette, instances).value(), ChunkOutcome::made);
  session->avatar_prefab_id = kAvatarPrefabId;
  ASSERT_TRUE(ensureAvatar(*session).ok());  // object 2
  activate(6, 42, 3, {5.0f, 1.65f, 5.0f});
  ASSERT_TRUE(updateDynamicEntities(*session).ok());  // object 3
  ASSERT_EQ(slot(6).object, 3u);

  unloadChunk(*session, {0, 0, 0});
  EXPECT_EQ(session->scene.object_count, 2u);
  EXPECT_EQ(session->avatar_object, 0u);
  EXPECT_EQ(slot(6).object, 1u);

  session->player.position = Vector3{-7.0f, 1.65f, 0.0f};
  updateAvatarTransform(*session);
  slot(6).position = Vector3{12.0f, 1.65f, 5.0f};
  ASSERT_TRUE(updateDynamicEntities(*session).ok());
  EXPECT_EQ(worldOf(0).m[12], -7.0f);
  EXPECT_EQ(worldOf(1).m[12], 12.0f);
}

TEST_F(EntityObjectsTest, FailuresEndTheStepWithTheirErrors) {
  activate(0, 42, 2, {});  // mesh 2 ("framed_mirror") is not served
  EXPECT_EQ(updateDynamicEntities(*session).error(), ClientError::MeshFetchFailed);
  EXPECT_FALSE(slot(0).instantiated);

  slot(0).mesh_id = 1;
  while (session->scene.object_count < kMaxSceneObjects) taggedObject(0.0f);
  const Status full = updateDynamicEntities(*session);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), ClientError::ArenaFull);
  EXPECT_TRUE(logContains(drainLogLines(), "dynamic entity instance failed entity=42 err=ArenaFull"));
  EXPECT_FALSE(slot(0).instantiated);
}
