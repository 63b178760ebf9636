// The local player's avatar: one scene object made once from the first mesh part of the avatar
// prefab that the welcome names, coloured with the local appearance, and placed every frame at
// the predicted player, turned by its yaw only.
#pragma once

#include <cstdint>

#include "runtime/errors.h"
#include "world/placement_math.h"

struct GameSession;
struct PlayerState;

// The player's collision capsule; a value not greater than 0 means the default.
struct CapsuleSettings {
  float radius = 0.0f;
  float height = 0.0f;
};

inline constexpr float kDefaultCapsuleRadius = 0.35f;
inline constexpr float kStandingEyeHeight = 1.65f;  // the eye height on the floor
inline constexpr CapsuleSettings kBuiltInCapsule{};  // both defaults: radius 0.35, height 0.95

float capsuleRadius(const CapsuleSettings& capsule);
float capsuleHeight(const CapsuleSettings& capsule);
float defaultCapsuleHeight(const CapsuleSettings& capsule);
float capsuleCentreOffset(const CapsuleSettings& capsule);

// Where a person's model origin (the capsule centre) stands for an eye at eye_y.
float avatarBaseY(float eye_y, const CapsuleSettings& capsule = kBuiltInCapsule);

Quaternion yawRotation(float yaw_rad);
Matrix4 avatarMatrix(const PlayerState& player, float base_y);

// Makes the avatar on the first call after a welcome that names a prefab (id not 0) whose fetch,
// digest check and parse succeed. A prefab without parts leaves it missing, without an error, so
// that the next call tries again. Errors: AvatarPrefabFetchFailed, AvatarPrefabHashFailed, those
// of the mesh load, ArenaFull for a full scene (logged) and those of the appearance colour.
Status ensureAvatar(GameSession& session);

// Moves the avatar, when it exists, to the player's current position and yaw.
void updateAvatarTransform(GameSession& session);

void logAvatarInstanceFailed(std::uint16_t prefab_id, ClientError error);  // "avatar instance failed prefab={d} err={s}"
