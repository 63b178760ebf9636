// Turning quaternions into yaw and pitch (roll is dropped) with single-precision approximations of
// arcsine and arctangent, and rebuilding the orientation from the two angles.
#pragma once

#include "session/player_state.h"
#include "world/placement_math.h"

// Arctangent polynomial on [0, 1]; its error peaks near t = 1 at about 1.4e-4 radians.
inline constexpr float kAtanC1 = 0.9999936f;
inline constexpr float kAtanC3 = -0.3302995f;
inline constexpr float kAtanC5 = 0.180141f;
inline constexpr float kAtanC7 = -0.085133f;
inline constexpr float kAtanC9 = 0.0208351f;

float atanUnitApprox(float t);
float atan2Approx(float y, float x);  // in [-pi, pi]
float asinApprox(float s);            // s clamped to [-1, 1]
float yawFromQuaternion(Quaternion q);    // in [-pi, pi]
float pitchFromQuaternion(Quaternion q);  // in [-pi/2, pi/2]
Quaternion canonicalQuaternion(Quaternion q);  // normalised, w >= 0

// orientation = yawPitchQuat(yaw, pitch)
void refreshOrientation(PlayerState& player);
// Yaw and pitch from q (normalised first), then the orientation rebuilt from them.
void setOrientationFromQuaternion(PlayerState& player, Quaternion q);
