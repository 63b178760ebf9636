#include "session/orientation.h"

#include <algorithm>

float atanUnitApprox(float t) {
  const float u = t * t;
  return t * (kAtanC1 + u * (kAtanC3 + u * (kAtanC5 + u * (kAtanC7 + u * kAtanC9))));
}

float atan2Approx(float y, float x) {
  if (x == 0.0f) {
    if (y > 0.0f) return kHalfPi;
    if (y < 0.0f) return -kHalfPi;
    return 0.0f;
  }
  if (y == 0.0f) return x > 0.0f ? 0.0f : kPi;
  const float ay = y < 0.0f ? -y : y;
  const float ax = x < 0.0f ? -x : x;
  float r = ax >= ay ? atanUnitApprox(ay / ax) : kHalfPi - atanUnitApprox(ax / ay);
  if (x < 0.0f) r = kPi - r;
  if (y < 0.0f) r = -r;
  return r;
}

float asinApprox(float s) {
  s = std::clamp(s, -1.0f, 1.0f);
  const float c = 1.0f - s * s;
  if (c <= 0.0f) return s > 0.0f ? kHalfPi : -kHalfPi;
  return atan2Approx(s, sqrtOrZero(c));
}

float yawFromQuaternion(Quaternion q) {
  const Quaternion n = quatNormalize(q);
  return atan2Approx(2.0f * (n.w * n.y + n.z * n.x), 1.0f - 2.0f * (n.x * n.x + n.y * n.y));
}

float pitchFromQuaternion(Quaternion q) {
  const Quaternion n = quatNormalize(q);
  const float s = std::clamp(2.0f * (n.w * n.x - n.y * n.z), -1.0f, 1.0f);
  return asinApprox(s);
}

Quaternion canonicalQuaternion(Quaternion q) {
  const Quaternion n = quatNormalize(q);
  if (n.w < 0.0f) return Quaternion{-n.x, -n.y, -n.z, -n.w};
  return n;
}

void refreshOrientation(PlayerState& player) {
  player.orientation = yawPitchQuat(player.yaw, player.pitch);
}

void setOrientationFromQuaternion(PlayerState& player, Quaternion q) {
  const Quaternion n = quatNormalize(q);
  player.yaw = yawFromQuaternion(n);
  player.pitch = pitchFromQuaternion(n);
  refreshOrientation(player);
}
