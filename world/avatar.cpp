#include "world/avatar.h"

#include <array>
#include <span>

#include "content/prefab_format.h"
#include "runtime/log_format.h"
#include "session/game_session.h"
#include "world/appearance.h"
#include "world/mesh_cache.h"
#include "world/scene.h"

namespace {

// The mesh the avatar is made from: the first mesh part's, else the scene's first prototype.
Result<std::uint32_t> avatarPrototype(GameSession& session, std::span<const PrefabPart> parts) {
  for (const PrefabPart& part : parts) {
    if (part.kind == AssetKind::mesh) return loadMeshIntoScene(session, part.asset_id, part.asset_hash);
  }
  return 0u;
}

Matrix4 currentAvatarMatrix(const PlayerState& player) {
  return avatarMatrix(player, avatarBaseY(player.position.y));
}

}  // namespace

float capsuleRadius(const CapsuleSettings& capsule) {
  return capsule.radius > 0.0f ? capsule.radius : kDefaultCapsuleRadius;
}

float defaultCapsuleHeight(const CapsuleSettings& capsule) {
  return kStandingEyeHeight - 2.0f * capsuleRadius(capsule);
}

float capsuleHeight(const CapsuleSettings& capsule) {
  return capsule.height > 0.0f ? capsule.height : defaultCapsuleHeight(capsule);
}

float capsuleCentreOffset(const CapsuleSettings& capsule) {
  return capsuleRadius(capsule) + capsuleHeight(capsule) / 2.0f;
}

float avatarBaseY(float eye_y, const CapsuleSettings& capsule) {
  return eye_y + capsuleCentreOffset(capsule) - kStandingEyeHeight;
}

Quaternion yawRotation(float yaw_rad) { return quatFromAxisAngle(Vector3{0.0f, 1.0f, 0.0f}, yaw_rad); }

Matrix4 avatarMatrix(const PlayerState& player, float base_y) {
  return matrixFromQuatPos(yawRotation(player.yaw), player.position.x, base_y, player.position.z);
}

Status ensureAvatar(GameSession& session) {
  if (session.avatar_instantiated || session.avatar_prefab_id == 0) return Status::success();
  std::array<std::uint8_t, kPrefabFetchBufferSize> body{};
  const Result<std::uint32_t> length =
      fetchPrefab(session, session.avatar_prefab_id, body, ClientError::AvatarPrefabFetchFailed);
  if (!length.ok()) return length.error();
  const std::span<const std::uint8_t> bytes(body.data(), length.value());
  TRY_STATUS(verifyPrefabHash(bytes, session.avatar_prefab_hash, ClientError::AvatarPrefabHashFailed));
  std::array<PrefabPart, kMaxPrefabParts> part_buffer{};
  const std::span<const PrefabPart> parts = parsePrefabParts(bytes, part_buffer);
  if (parts.empty()) return Status::success();  // no avatar yet; the next pump fetches again

  const Result<std::uint32_t> prototype = avatarPrototype(session, parts);
  if (!prototype.ok()) return prototype.error();
  // Without a mesh part the avatar borrows the scene's first prototype; with none there is
  // nothing to show yet.
  if (prototype.value() >= session.scene.prototypes.size()) return Status::success();
  const Result<std::uint32_t> object =
      addSceneObject(session.scene, prototype.value(), currentAvatarMatrix(session.player));
  if (!object.ok()) {
    logAvatarInstanceFailed(session.avatar_prefab_id, object.error());
    return object.error();
  }
  session.avatar_object = object.value();
  session.avatar_instantiated = true;
  TRY_STATUS(applyAppearanceToObject(session, session.avatar_object, session.local_appearance));
  session.scene_dirty = true;
  return Status::success();
}

void updateAvatarTransform(GameSession& session) {
  if (!session.avatar_instantiated) return;
  setObjectTransform(session.scene, session.avatar_object, currentAvatarMatrix(session.player));
}

void logAvatarInstanceFailed(std::uint16_t prefab_id, ClientError error) {
  LogMessage<kLogMessageCapacity> m;
  m.text("avatar instance failed prefab=").u16(prefab_id).text(" err=").text(errorName(error));
  m.enqueue();
}
