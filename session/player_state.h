// The locally predicted player: eye position, look angles and vertical speed.
#pragma once

#include "world/placement_math.h"

struct PlayerState {
  Vector3 position{};           // eye position in world units, +Y up
  float yaw = 0.0f;             // radians
  float pitch = 0.0f;           // radians
  Quaternion orientation{};     // always yawPitchQuat(yaw, pitch) after a change of either
  float vertical_velocity = 0.0f;  // world units per second, positive upwards
};

// Where a player stands and looks before any welcome.
inline constexpr float kSpawnEyeHeight = 1.65f;
inline constexpr Vector3 kDefaultSpawnPosition{32.0f, kSpawnEyeHeight, 32.0f};
inline constexpr float kPi = 3.1415927f;
inline constexpr float kHalfPi = 1.5707964f;
