// Appearance colours: the palette, the per-index material cache and colouring people's objects.
#include "world/appearance.h"

#include <gtest/gtest.h>

#include "session/world_hooks.h"
#include "support/log_capture.h"
#include "world/mesh_cache.h"
#include "world/scene.h"
#include "world/world_fixture.h"

namespace {

struct AppearanceTest : ::testing::Test, WorldFixture {
  // An object of mesh 1 ("room"), drawn with its own material until coloured.
  std::uint32_t addObject() {
    const std::uint32_t prototype = loadMeshIntoScene(*session, 1, 0).value();
    return addSceneObject(session->scene, prototype, Matrix4{}).value();
  }
  bool hasOverride(std::uint32_t object, std::uint32_t slot) const {
    return session->scene.object_has_override[object] == 1 && session->scene.object_override_material[object] == slot;
  }
  std::uint32_t slotOf(std::uint8_t index) const { return session->appearance_materials[index].material_slot; }
};

}  // namespace

TEST_F(AppearanceTest, PaletteEndsAndIndexSixteenFails) {
  const MaterialColor first = appearanceColor(0);
  EXPECT_EQ(first.red, 0.90f);
  EXPECT_EQ(first.green, 0.22f);
  EXPECT_EQ(first.blue, 0.22f);
  const MaterialColor last = appearanceColor(15);
  EXPECT_EQ(last.red, 0.55f);
  EXPECT_EQ(last.green, 0.72f);
  EXPECT_EQ(last.blue, 0.68f);
  EXPECT_EQ(last.alpha, 1.0f);

  const Result<std::uint32_t> bad = appearanceMaterial(*session, 16);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), ClientError::MaterialLoadFailed);
  EXPECT_EQ(appearanceMaterial(*session, 255).error(), ClientError::MaterialLoadFailed);
  EXPECT_EQ(session->scene.materials.count, 0u);
}

TEST_F(AppearanceTest, ObjectsOfOneIndexShareOneMaterialWithThePaletteTint) {
  const std::uint32_t a = addObject();
  const std::uint32_t b = addObject();
  const std::uint32_t before = session->scene.materials.count;
  ASSERT_TRUE(applyAppearanceToObject(*session, a, 7).ok());
  ASSERT_TRUE(applyAppearanceToObject(*session, b, 7).ok());
  EXPECT_EQ(session->scene.materials.count, before + 1);
  ASSERT_TRUE(session->appearance_materials[7].present);
  const std::uint32_t slot = slotOf(7);
  EXPECT_TRUE(hasOverride(a, slot));
  EXPECT_TRUE(hasOverride(b, slot));
  EXPECT_EQ(session->scene.materials.tints[slot].blue, 0.90f);
  EXPECT_EQ(session->scene.materials.texture_indices[slot], kWhiteTextureIndex);
  rebuildDrawItems(session->scene);  // the colour survives a rebuild of the draw items
  for (std::uint32_t item = 0; item < session->scene.draw_count; ++item) {
    EXPECT_EQ(session->scene.draw_material_slot[item], slot);
  }
}

TEST_F(AppearanceTest, FullMaterialTableFailsOnlyForIndicesNotYetCached) {
  ASSERT_TRUE(appearanceMaterial(*session, 2).ok());
  while (session->scene.materials.count < kMaxMaterials) {
    ASSERT_TRUE(addMaterial(session->scene, MaterialColor{}, 0).ok());
  }
  const Result<std::uint32_t> fresh = appearanceMaterial(*session, 3);
  ASSERT_FALSE(fresh.ok());
  EXPECT_EQ(fresh.error(), ClientError::ArenaFull);
  EXPECT_FALSE(session->appearance_materials[3].present);
  EXPECT_EQ(appearanceMaterial(*session, 2).value(), 0u);
}

TEST_F(AppearanceTest, AppearanceChangeColoursTheRightObject) {
  const std::uint32_t avatar = addObject();
  const std::uint32_t low = addObject();
  const std::uint32_t high = addObject();
  session->local_entity_id = 50;
  EntitySlot* slots = session->entity_table.slots.data();
  slots[3] = EntitySlot{.entity_id = 60, .object = low, .instantiated = true};
  slots[9] = EntitySlot{.entity_id = 60, .object = high, .instantiated = true};
  slots[4] = EntitySlot{.entity_id = 70, .object = high, .instantiated = false};

  // The local entity before its avatar exists: only the stored appearance changes.
  ASSERT_TRUE(applyEntityAppearance(*session, 50, 4).ok());
  EXPECT_EQ(session->local_appearance, 4);
  EXPECT_EQ(session->scene.object_has_override[avatar], 0);

  session->avatar_object = avatar;
  session->avatar_instantiated = true;
  ASSERT_TRUE(applyEntityAppearance(*session, 50, 5).ok());
  EXPECT_EQ(session->local_appearance, 5);
  EXPECT_TRUE(hasOverride(avatar, slotOf(5)));

  // An id held by two slots colours the lower slot's object only.
  ASSERT_TRUE(applyEntityAppearance(*session, 60, 9).ok());
  EXPECT_TRUE(hasOverride(low, slotOf(9)));
  EXPECT_EQ(session->scene.object_has_override[high], 0);

  // A slot without an object, and an id no slot holds, change nothing.
  const std::uint32_t materials = session->scene.materials.count;
  ASSERT_TRUE(applyEntityAppearance(*session, 70, 11).ok());
  ASSERT_TRUE(applyEntityAppearance(*session, 80, 12).ok());
  EXPECT_EQ(session->scene.object_has_override[high], 0);
  EXPECT_EQ(session->scene.materials.count, materials);

  // An invalid index for a coloured object fails; local_appearance is still set first.
  EXPECT_EQ(applyEntityAppearance(*session, 60, 16).error(), ClientError::MaterialLoadFailed);
  EXPECT_EQ(applyEntityAppearance(*session, 50, 16).error(), ClientError::MaterialLoadFailed);
  EXPECT_EQ(session->local_appearance, 16);
}

// A failed colouring ends the client through its caller; it is logged once, here, naming why.
TEST_F(AppearanceTest, FailedColouringIsLoggedOnceWithItsError) {
  const std::uint32_t avatar = addObject();
  session->local_entity_id = 50;
  session->avatar_object = avatar;
  session->avatar_instantiated = true;
  struct Case {
    std::uint8_t index;
    bool fill_materials;
    const char* line;
  };
  const Case cases[] = {
      {16, false, "appearance failed index=16 err=MaterialLoadFailed"},
      {3, true, "appearance failed index=3 err=ArenaFull"},
  };
  for (const Case& c : cases) {
    while (c.fill_materials && session->scene.materials.count < kMaxMaterials) {
      ASSERT_TRUE(addMaterial(session->scene, MaterialColor{}, 0).ok());
    }
    clearLogRing();
    EXPECT_FALSE(applyEntityAppearance(*session, 50, c.index).ok()) << c.line;
    EXPECT_EQ(drainLogLines(), std::vector<std::string>{c.line});
  }
}

TEST_F(AppearanceTest, BeforeAnyWelcomeEntityZeroIsTheLocalPlayer) {
  ASSERT_EQ(session->local_entity_id, 0u);
  ASSERT_TRUE(applyAppearanceChange(*session, 0, 13).ok());
  EXPECT_EQ(session->local_appearance, 13);
  EXPECT_EQ(session->scene.materials.count, 0u);
}
