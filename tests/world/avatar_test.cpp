// The avatar: prefab fetch and checks, the mesh it is made from, its colour and its placement.
#include "world/avatar.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/log_capture.h"
#include "world/appearance.h"
#include "world/entity_objects.h"
#include "world/mesh_cache.h"
#include "world/scene.h"
#include "world/world_fixture.h"

namespace {

struct AvatarTest : ::testing::Test, WorldFixture {
  void SetUp() override {
    clearLogRing();
    serve("/mesh/avatar", meshBody(6, {{0, 6, 2}}));
    serve("/prefab/avatar", prefabBody({{1, 2}, {0, 3}, {0, 1}}));  // a material part, then meshes 3 and 1
    session->avatar_prefab_id = kAvatarPrefabId;
    session->player.position = Vector3{10.0f, 1.65f, -4.0f};
  }
  const Matrix4& avatarWorld() const { return session->scene.object_matrix[session->avatar_object]; }
};

constexpr float kTolerance = 1e-5f;

}  // namespace

TEST_F(AvatarTest, MadeFromTheFirstMeshPartColouredAndPlacedAtTheCapsuleCentre) {
  session->local_appearance = 6;
  ASSERT_TRUE(ensureAvatar(*session).ok());
  ASSERT_TRUE(session->avatar_instantiated);
  EXPECT_TRUE(session->scene_dirty);
  EXPECT_EQ(requestsFor("/mesh/avatar"), 1u);
  EXPECT_EQ(requestsFor("/mesh/room"), 0u);  // later mesh parts are not used
  ASSERT_EQ(session->scene.object_count, 1u);
  const MeshCacheEntry* entry = findMeshCacheEntry(session->mesh_cache, 3);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(session->scene.object_prototype[session->avatar_object], entry->prototype);
  ASSERT_TRUE(session->appearance_materials[6].present);
  EXPECT_EQ(session->scene.object_override_material[session->avatar_object],
            session->appearance_materials[6].material_slot);
  EXPECT_EQ(avatarWorld().m[12], 10.0f);
  EXPECT_NEAR(avatarWorld().m[13], 0.825f, kTolerance);
  EXPECT_EQ(avatarWorld().m[14], -4.0f);

  // Made once: a later call fetches nothing.
  ASSERT_TRUE(ensureAvatar(*session).ok());
  EXPECT_EQ(requestsFor("/prefab/avatar"), 1u);
  EXPECT_EQ(session->scene.object_count, 1u);
}

TEST_F(AvatarTest, PrefabIdZeroMeansNoFetchAndNoAvatar) {
  session->avatar_prefab_id = 0;
  ASSERT_TRUE(ensureAvatar(*session).ok());
  EXPECT_FALSE(session->avatar_instantiated);
  EXPECT_TRUE(http.requests.empty());
}

TEST_F(AvatarTest, PrefabFaultsGiveTheirErrorsAndLeaveNoAvatar) {
  struct Case {
    const char* what;
    std::optional<Bytes> body;
    std::uint32_t expected_hash;
    ClientError error;
    std::string line;
  };
  const Bytes good = prefabBody({{0, 3}});
  const Case cases[] = {
      {"fetch fails", std::nullopt, 0, ClientError::AvatarPrefabFetchFailed, "prefab fetch failed id=3"},
      {"digest differs", good, 0x12345678, ClientError::AvatarPrefabHashFailed, "prefab hash failed expected=0x12345678"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearLogRing();
    serve("/prefab/avatar", c.body);
    session->avatar_prefab_hash = c.expected_hash;
    const Status status = ensureAvatar(*session);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), c.error);
    EXPECT_TRUE(logContains(drainLogLines(), c.line));
    EXPECT_FALSE(session->avatar_instantiated);
    EXPECT_EQ(session->scene.object_count, 0u);
  }
  // The right digest passes.
  session->avatar_prefab_hash = fnvOf(good, 22, good.size());
  EXPECT_TRUE(ensureAvatar(*session).ok());
  EXPECT_TRUE(session->avatar_instantiated);
}

TEST_F(AvatarTest, PrefabWithoutPartsIsNoErrorAndIsFetchedAgain) {
  serve("/prefab/avatar", prefabBody({}));
  ASSERT_TRUE(ensureAvatar(*session).ok());
  ASSERT_TRUE(ensureAvatar(*session).ok());
  EXPECT_FALSE(session->avatar_instantiated);
  EXPECT_EQ(requestsFor("/prefab/avatar"), 2u);
  EXPECT_FALSE(session->scene_dirty);
}

TEST_F(AvatarTest, PrefabWithoutMeshPartBorrowsTheFirstPrototypeOnceThereIsOne) {
  serve("/prefab/avatar", prefabBody({{1, 2}}));
  ASSERT_TRUE(ensureAvatar(*session).ok());  // an empty scene has nothing to borrow
  EXPECT_FALSE(session->avatar_instantiated);
  ASSERT_EQ(loadMeshIntoScene(*session, 1, 0).value(), 0u);
  ASSERT_TRUE(ensureAvatar(*session).ok());
  ASSERT_TRUE(session->avatar_instantiated);
  EXPECT_EQ(session->scene.object_prototype[session->avatar_object], 0u);
}

TEST_F(AvatarTest, FullSceneIsLoggedAndFails) {
  const std::uint32_t prototype = loadMeshIntoScene(*session, 1, 0).value();
  while (session->scene.object_count < kMaxSceneObjects) {
    ASSERT_TRUE(addSceneObject(session->scene, prototype, Matrix4{}).ok());
  }
  const Status status = ensureAvatar(*session);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ClientError::ArenaFull);
  EXPECT_TRUE(logContains(drainLogLines(), "avatar instance failed prefab=3 err=ArenaFull"));
  EXPECT_FALSE(session->avatar_instantiated);
}

TEST_F(AvatarTest, InvalidLocalAppearanceFailsAfterTheObjectIsMade) {
  session->local_appearance = 16;
  EXPECT_EQ(ensureAvatar(*session).error(), ClientError::MaterialLoadFailed);
  EXPECT_TRUE(session->avatar_instantiated);  // the client ends on this error; nothing is undone
}

TEST_F(AvatarTest, FollowsThePlayerTurnedByYawOnlyWhileEntitiesArePitched) {
  ASSERT_TRUE(ensureAvatar(*session).ok());
  session->scene_dirty = false;
  session->player.position = Vector3{3.0f, 2.65f, 7.0f};
  session->player.yaw = 1.5707964f;
  session->player.pitch = 1.0f;
  updateAvatarTransform(*session);
  EXPECT_FALSE(session->scene_dirty);
  const Matrix4& m = avatarWorld();
  // Row 1 is where +Y goes: the avatar stays upright; +Z turns to +X.
  EXPECT_NEAR(m.m[4], 0.0f, kTolerance);
  EXPECT_NEAR(m.m[5], 1.0f, kTolerance);
  EXPECT_NEAR(m.m[6], 0.0f, kTolerance);
  EXPECT_NEAR(m.m[8], 1.0f, kTolerance);
  EXPECT_NEAR(m.m[13], 1.825f, kTolerance);
  EXPECT_EQ(m.m[12], 3.0f);

  const Matrix4 entity = entityMatrix(session->player.position, yawPitchQuat(1.5707964f, 1.0f));
  EXPECT_NEAR(entity.m[5], std::cos(1.0f), kTolerance);
  EXPECT_NEAR(entity.m[13], 1.825f, kTolerance);
}

TEST(CapsuleTest, BuiltInAndGivenSettings) {
  EXPECT_NEAR(capsuleRadius(kBuiltInCapsule), 0.35f, 1e-7f);
  EXPECT_NEAR(capsuleHeight(kBuiltInCapsule), 0.95f, 1e-6f);
  EXPECT_NEAR(avatarBaseY(1.65f), 0.825f, 1e-6f);
  const CapsuleSettings given{0.5f, 0.0f};  // height falls back to 1.65 - 2 x 0.5
  EXPECT_NEAR(capsuleHeight(given), 0.65f, 1e-6f);
  EXPECT_NEAR(capsuleCentreOffset(CapsuleSettings{0.25f, 1.0f}), 0.75f, 1e-6f);
}
