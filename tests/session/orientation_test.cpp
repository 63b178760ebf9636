#include "session/orientation.h"

#include <gtest/gtest.h>

namespace {

constexpr float kAngleTolerance = 3e-4f;  // the arctangent polynomial is off by up to 2.5e-4 near 1

TEST(OrientationTest, Atan2AndAsinApproximations) {
  struct Case {
    float y, x, expected;
  } atan_cases[] = {
      {0.0f, -1.0f, kPi},         {-1.0f, 0.0f, -kHalfPi}, {0.0f, 0.0f, 0.0f},
      {-1.0f, -1.0f, -2.3561945f}, {1.0f, 0.0f, kHalfPi},  {1.0f, 1.0f, 0.7853982f},
      {1.0f, -2.0f, 2.6779451f},   {0.0f, 3.0f, 0.0f},
  };
  for (const Case& c : atan_cases) {
    EXPECT_NEAR(atan2Approx(c.y, c.x), c.expected, kAngleTolerance) << c.y << "," << c.x;
  }
  EXPECT_EQ(atan2Approx(0.0f, -1.0f), kPi);  // exact on the axes
  EXPECT_EQ(asinApprox(1.5f), kHalfPi);
  EXPECT_EQ(asinApprox(-1.0f), -kHalfPi);
  EXPECT_NEAR(asinApprox(0.5f), 0.5235988f, kAngleTolerance);
  // c1 + c3 + c5 + c7 + c9: the polynomial's own value at t = 1.
  EXPECT_NEAR(atanUnitApprox(1.0f), 0.7855372f, 1e-6f);
}

TEST(OrientationTest, SpawnOrientationsBecomeYawAndPitch) {
  struct Case {
    Quaternion q;
    float yaw, pitch;
  } cases[] = {
      {{0, 0, 0, 1}, 0.0f, 0.0f},
      {{0, 0, 0, -1}, 0.0f, 0.0f},
      {{0, 0.7071068f, 0, 0.7071068f}, kHalfPi, 0.0f},
      {{0, 0, 0, 0}, 0.0f, 0.0f},  // all zero becomes the identity
      {yawPitchQuat(-2.0f, 0.4f), -2.0f, 0.4f},
  };
  for (const Case& c : cases) {
    PlayerState player{};
    setOrientationFromQuaternion(player, canonicalQuaternion(c.q));
    EXPECT_NEAR(player.yaw, c.yaw, kAngleTolerance);
    EXPECT_NEAR(player.pitch, c.pitch, kAngleTolerance);
    const Quaternion rebuilt = yawPitchQuat(player.yaw, player.pitch);
    EXPECT_EQ(player.orientation.x, rebuilt.x);
    EXPECT_EQ(player.orientation.w, rebuilt.w);
  }
}

TEST(OrientationTest, RollIsDropped) {
  // A yaw of 0.5 then a roll about the forward axis.
  const Quaternion roll = quatFromAxisAngle(Vector3{0, 0, 1}, 0.3f);
  const Quaternion q = quatMul(yawPitchQuat(0.5f, 0.0f), roll);
  PlayerState player{};
  setOrientationFromQuaternion(player, q);
  EXPECT_NEAR(player.yaw, 0.5f, 0.05f);
  const Vector3 up = quatRotate(player.orientation, Vector3{1, 0, 0});
  EXPECT_NEAR(up.y, 0.0f, 1e-5f);  // the right axis stays level: no roll survives
}

TEST(OrientationTest, CanonicalQuaternionHasNonNegativeW) {
  const Quaternion c = canonicalQuaternion(Quaternion{0, -2, 0, -2});
  EXPECT_NEAR(c.y, 0.7071068f, 1e-6f);
  EXPECT_NEAR(c.w, 0.7071068f, 1e-6f);
}

}  // namespace
