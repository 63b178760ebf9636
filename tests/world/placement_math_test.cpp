#include "world/placement_math.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

namespace {

constexpr float kTolerance = 1e-5f;
constexpr float kPi = std::numbers::pi_v<float>;

void expectVecNear(Vector3 actual, Vector3 expected) {
  EXPECT_NEAR(actual.x, expected.x, kTolerance);
  EXPECT_NEAR(actual.y, expected.y, kTolerance);
  EXPECT_NEAR(actual.z, expected.z, kTolerance);
}

Matrix4 identityMatrix() { return quatToMatrix(quatIdentity()); }

// p x M for the row vector (p, 1).
Vector3 transformPoint(Vector3 p, const Matrix4& m) {
  return Vector3{p.x * m.m[0] + p.y * m.m[4] + p.z * m.m[8] + m.m[12],
                 p.x * m.m[1] + p.y * m.m[5] + p.z * m.m[9] + m.m[13],
                 p.x * m.m[2] + p.y * m.m[6] + p.z * m.m[10] + m.m[14]};
}

// A matrix whose every element differs, so a transposed or swapped product shows.
Matrix4 countingMatrix(float start) {
  Matrix4 r;
  for (int i = 0; i < 16; ++i) r.m[i] = start + static_cast<float>(i);
  return r;
}

}  // namespace

TEST(PlacementMathTest, SafeRecipAndSqrtOrZero) {
  EXPECT_EQ(safeRecip(0.0f), 0.0f);
  EXPECT_EQ(safeRecip(-0.0f), 0.0f);
  EXPECT_EQ(safeRecip(4.0f), 0.25f);
  EXPECT_EQ(sqrtOrZero(-4.0f), 0.0f);
  EXPECT_EQ(sqrtOrZero(0.0f), 0.0f);
  EXPECT_EQ(sqrtOrZero(9.0f), 3.0f);
}

TEST(PlacementMathTest, NormalizeDegenerateInputs) {
  const Quaternion q = quatNormalize(Quaternion{0, 0, 0, 0});
  EXPECT_EQ(q.x, 0.0f);
  EXPECT_EQ(q.y, 0.0f);
  EXPECT_EQ(q.z, 0.0f);
  EXPECT_EQ(q.w, 1.0f);
  expectVecNear(vec3Normalize(Vector3{0, 0, 0}), Vector3{0, 0, 1});
  expectVecNear(vec3Normalize(Vector3{3, 0, 4}), Vector3{0.6f, 0, 0.8f});
  const Quaternion n = quatNormalize(Quaternion{0, 0, 0, 2});
  EXPECT_EQ(n.w, 1.0f);
  // NaN is not caught.
  EXPECT_TRUE(std::isnan(vec3Normalize(Vector3{NAN, 0, 0}).x));
  EXPECT_TRUE(std::isnan(quatNormalize(Quaternion{NAN, 0, 0, 1}).w));
}

TEST(PlacementMathTest, QuatMulIsOrderedHamiltonProduct) {
  // i * j = k, j * i = -k.
  const Quaternion i{1, 0, 0, 0};
  const Quaternion j{0, 1, 0, 0};
  const Quaternion ij = quatMul(i, j);
  EXPECT_EQ(ij.z, 1.0f);
  EXPECT_EQ(ij.w, 0.0f);
  const Quaternion ji = quatMul(j, i);
  EXPECT_EQ(ji.z, -1.0f);
}

TEST(PlacementMathTest, AxisAngleWithZeroAxisTurnsAboutZ) {
  const Quaternion q = quatFromAxisAngle(Vector3{0, 0, 0}, kPi / 2.0f);
  expectVecNear(quatRotate(q, Vector3{1, 0, 0}), Vector3{0, 1, 0});
}

TEST(PlacementMathTest, YawPitchDirections) {
  const Quaternion zero = yawPitchQuat(0.0f, 0.0f);
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
  EXPECT_EQ(zero.z, 0.0f);
  EXPECT_EQ(zero.w, 1.0f);
  // Positive yaw turns +Z towards +X.
  expectVecNear(quatRotate(yawPitchQuat(kPi / 2.0f, 0.0f), Vector3{0, 0, 1}), Vector3{1, 0, 0});
  // Positive pitch turns forward downwards.
  const Vector3 down = quatRotate(yawPitchQuat(0.0f, 0.5f), Vector3{0, 0, 1});
  EXPECT_LT(down.y, 0.0f);
  EXPECT_NEAR(down.x, 0.0f, kTolerance);
  // Pitch is about the yawed right axis: after a quarter yaw, forward is +X and pitching keeps z 0.
  const Vector3 yawed_down = quatRotate(yawPitchQuat(kPi / 2.0f, 0.5f), Vector3{0, 0, 1});
  EXPECT_NEAR(yawed_down.x, std::cos(0.5f), kTolerance);
  EXPECT_NEAR(yawed_down.y, -std::sin(0.5f), kTolerance);
  EXPECT_NEAR(yawed_down.z, 0.0f, kTolerance);
  // No roll: the right axis stays horizontal.
  EXPECT_NEAR(quatRotate(yawPitchQuat(1.0f, 0.7f), Vector3{1, 0, 0}).y, 0.0f, kTolerance);
}

TEST(PlacementMathTest, QuatToMatrixAgreesWithQuatRotate) {
  const Quaternion q = yawPitchQuat(0.8f, -0.3f);
  const Matrix4 m = quatToMatrix(q);
  const Vector3 cases[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, -2, 3}};
  for (const Vector3& v : cases) expectVecNear(transformPoint(v, m), quatRotate(q, v));
  EXPECT_EQ(m.m[3], 0.0f);
  EXPECT_EQ(m.m[7], 0.0f);
  EXPECT_EQ(m.m[11], 0.0f);
  EXPECT_EQ(m.m[15], 1.0f);
}

TEST(PlacementMathTest, TranslationSitsInRowThree) {
  const Transform t{Vector3{1, 2, 3}, quatIdentity()};
  const Matrix4 m = transformToMatrix(t);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m.m[i], (i % 5 == 0) ? 1.0f : 0.0f) << i;
  EXPECT_EQ(m.m[12], 1.0f);
  EXPECT_EQ(m.m[13], 2.0f);
  EXPECT_EQ(m.m[14], 3.0f);
  EXPECT_EQ(m.m[15], 1.0f);
  expectVecNear(transformPoint(Vector3{0, 0, 0}, m), Vector3{1, 2, 3});
}

TEST(PlacementMathTest, Mat4MulReturnsSecondTimesFirst) {
  const Matrix4 a = countingMatrix(1.0f);
  const Matrix4 b = countingMatrix(17.0f);
  const Matrix4 r = mat4Mul(a, b);
  // Element (1, 2) of b x a: row 1 of b times column 2 of a.
  const float expected_12 = 21 * 3 + 22 * 7 + 23 * 11 + 24 * 15;
  EXPECT_EQ(r.m[6], expected_12);
  // Element (2, 1): row 2 of b times column 1 of a.
  const float expected_21 = 25 * 2 + 26 * 6 + 27 * 10 + 28 * 14;
  EXPECT_EQ(r.m[9], expected_21);
  const Matrix4 left = mat4Mul(a, identityMatrix());
  const Matrix4 right = mat4Mul(identityMatrix(), a);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(left.m[i], a.m[i]);
    EXPECT_EQ(right.m[i], a.m[i]);
  }
}

TEST(PlacementMathTest, Mat4MulAppliesSecondPlacementFirst) {
  const Matrix4 translate = matrixFromQuatPos(quatIdentity(), 10, 0, 0);
  const Matrix4 rotate = quatToMatrix(yawPitchQuat(kPi / 2.0f, 0.0f));
  // Rotate (0,0,1) to (1,0,0), then translate to (11,0,0).
  expectVecNear(transformPoint(Vector3{0, 0, 1}, mat4Mul(translate, rotate)), Vector3{11, 0, 0});
  // The other order translates to (10,0,1) and then rotates to (1,0,-10).
  expectVecNear(transformPoint(Vector3{0, 0, 1}, mat4Mul(rotate, translate)), Vector3{1, 0, -10});
}

TEST(PlacementMathTest, ChunkOriginAndMillimetres) {
  expectVecNear(chunkOrigin(ChunkId{-1, 0, 2}, 64.0f), Vector3{-64, 0, 128});
  expectVecNear(chunkLocalToWorld(Vector3{64, 0, 0}, 1500, -250, 0), Vector3{65.5f, -0.25f, 0});
  const Vector3 extreme = chunkOrigin(ChunkId{INT16_MIN, INT16_MAX, 0}, 64.0f);
  EXPECT_EQ(extreme.x, -32768.0f * 64.0f);
  EXPECT_EQ(extreme.y, 32767.0f * 64.0f);
}

TEST(PlacementMathTest, CentidegreesComeBackAsYawThenPitch) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kDegreesPerRadian), 0x42652EE1u);
  const YawPitch r = centidegreesToRadians(9000, 18000);
  EXPECT_NEAR(r.yaw, kPi, 1e-5f);
  EXPECT_NEAR(r.pitch, kPi / 2.0f, 1e-5f);
  const YawPitch negative = centidegreesToRadians(-4500, INT16_MIN);
  EXPECT_NEAR(negative.pitch, -kPi / 4.0f, 1e-5f);
  EXPECT_NEAR(negative.yaw, -327.68f / 57.29578f, 1e-4f);
}

TEST(PlacementMathTest, PlacementTransformOfInstance) {
  ChunkInstance instance;
  instance.pitch_cdeg = 0;
  instance.yaw_cdeg = 9000;
  instance.reserved_a = 1234;  // never read
  instance.x_mm = 1500;
  instance.y_mm = -250;
  instance.z_mm = 32000;
  instance.reserved_b = 0xFFFF;
  const Transform t = placementTransform(ChunkId{1, 0, -1}, instance);
  expectVecNear(t.position, Vector3{65.5f, -0.25f, -32.0f});
  expectVecNear(quatRotate(t.rotation, Vector3{0, 0, 1}), Vector3{1, 0, 0});
  // A pitch-only instance tips forward downwards, so pitch and yaw are not swapped.
  instance.yaw_cdeg = 0;
  instance.pitch_cdeg = 3000;
  const Vector3 forward = quatRotate(placementTransform(ChunkId{}, instance).rotation, Vector3{0, 0, 1});
  EXPECT_NEAR(forward.x, 0.0f, kTolerance);
  EXPECT_LT(forward.y, 0.0f);
}
