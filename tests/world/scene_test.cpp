// The scene store: prototype concatenation, objects and draw items, overrides, compaction.
#include "world/scene.h"

#include <gtest/gtest.h>

#include "world/world_fixture.h"

namespace {

MeshPrototype prototypeOf(Arena& arena, std::uint32_t vertex_count, std::vector<DrawRange> ranges) {
  std::vector<MeshVertex> vertices(vertex_count);
  for (std::uint32_t i = 0; i < vertex_count; ++i) vertices[i].position.x = static_cast<float>(i);
  Result<MeshPrototype> p = copyMeshToArena(arena, vertices, ranges);
  EXPECT_TRUE(p.ok());
  return p.value();
}

Scene freshScene(Arena& arena) {
  Result<Scene> scene = buildScene(arena);
  EXPECT_TRUE(scene.ok());
  return scene.value();
}

}  // namespace

TEST(SceneTest, AppendRebasesOnlyTheNewPrototypesRanges) {
  TestArena arena;
  Scene scene = freshScene(arena);
  EXPECT_EQ(appendMeshPrototype(scene, arena, prototypeOf(arena, 10, {{0, 10, 1}})).value(), 0u);
  EXPECT_EQ(appendMeshPrototype(scene, arena, prototypeOf(arena, 12, {{0, 6, 2}, {6, 6, 3}})).value(), 1u);
  // A mesh whose only part starts after two unused vertices keeps pointing at its own vertices.
  EXPECT_EQ(appendMeshPrototype(scene, arena, prototypeOf(arena, 5, {{2, 3, 4}})).value(), 2u);
  ASSERT_EQ(scene.vertices.size(), 27u);
  EXPECT_EQ(scene.prototypes[0].ranges[0].first_vertex, 0u);
  EXPECT_EQ(scene.prototypes[1].ranges[0].first_vertex, 10u);
  EXPECT_EQ(scene.prototypes[1].ranges[1].first_vertex, 16u);
  EXPECT_EQ(scene.prototypes[1].ranges[1].material_slot, 3u);
  EXPECT_EQ(scene.prototypes[2].ranges[0].first_vertex, 24u);
  EXPECT_EQ(scene.vertices[24].position.x, 2.0f);  // vertex 2 of the third mesh
  EXPECT_EQ(scene.vertices[10].position.x, 0.0f);
}

TEST(SceneTest, ObjectsDrawItemsAndTheirLimits) {
  TestArena arena;
  Scene scene = freshScene(arena);
  const std::uint32_t three = appendMeshPrototype(scene, arena, prototypeOf(arena, 9, {{0, 3, 0}, {3, 3, 1}, {6, 3, 2}})).value();
  const std::uint32_t one = appendMeshPrototype(scene, arena, prototypeOf(arena, 3, {{0, 3, 0}})).value();
  for (std::uint32_t i = 0; i < 10; ++i) ASSERT_EQ(addSceneObject(scene, three, Matrix4{}).value(), i);
  EXPECT_EQ(scene.draw_count, 30u);
  // Three more items do not fit: nothing changes, not even the object count.
  const Result<std::uint32_t> full = addSceneObject(scene, three, Matrix4{});
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), ClientError::ArenaFull);
  EXPECT_EQ(scene.object_count, 10u);
  EXPECT_EQ(scene.draw_count, 30u);
  for (std::uint32_t i = 10; i < 12; ++i) ASSERT_TRUE(addSceneObject(scene, one, Matrix4{}).ok());
  EXPECT_EQ(scene.draw_count, 32u);
  const Result<std::uint32_t> no_items = addSceneObject(scene, one, Matrix4{});
  EXPECT_FALSE(no_items.ok());
  EXPECT_EQ(scene.object_count, 12u);
}

TEST(SceneTest, OverrideSurvivesRebuildAndCompactionRemaps) {
  TestArena arena;
  Scene scene = freshScene(arena);
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(addMaterial(scene, MaterialColor{}, 0).ok());
  const std::uint32_t two = appendMeshPrototype(scene, arena, prototypeOf(arena, 6, {{0, 3, 1}, {3, 3, 2}})).value();
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(addSceneObject(scene, two, Matrix4{}).ok());
  setObjectMaterial(scene, 2, 5);
  rebuildDrawItems(scene);
  EXPECT_EQ(scene.draw_material_slot[4], 5u);
  EXPECT_EQ(scene.draw_material_slot[5], 5u);
  EXPECT_EQ(scene.draw_material_slot[6], 1u);

  ObjectRemovalFlags remove{};
  remove[1] = remove[3] = true;
  ObjectRemap remap{};
  compactScene(scene, remove, remap);
  const std::uint32_t expected_remap[5] = {0, 0, 1, 0, 2};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(remap[i], expected_remap[i]) << i;
  EXPECT_EQ(scene.object_count, 3u);
  ASSERT_EQ(scene.draw_count, 6u);
  const std::uint32_t objects[6] = {0, 0, 1, 1, 2, 2};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(scene.draw_object[i], objects[i]) << i;
  EXPECT_EQ(scene.draw_material_slot[2], 5u);  // the overridden object, now object 1
  rebuildDrawItems(scene);
  EXPECT_EQ(scene.draw_material_slot[3], 5u);
  EXPECT_EQ(scene.draw_material_slot[4], 1u);
}

TEST(SceneTest, MaterialTableFillsUpWithArenaFull) {
  TestArena arena;
  Scene scene = freshScene(arena);
  for (std::uint32_t i = 0; i < kMaxMaterials; ++i) ASSERT_EQ(addMaterial(scene, MaterialColor{}, 0).value(), i);
  const Result<std::uint32_t> full = addMaterial(scene, MaterialColor{}, 0);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error(), ClientError::ArenaFull);
  EXPECT_EQ(scene.materials.count, kMaxMaterials);
}

TEST(SceneTest, MeshWithPartsButNoVerticesIsAParseFailure) {
  TestArena arena;
  const Bytes body = meshBody(0, {{0, 0, 1}, {0, 0, 2}});
  const Result<MeshPrototype> p = buildMeshPrototype(arena, body, {});
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error(), ClientError::MeshParseFailed);
}
