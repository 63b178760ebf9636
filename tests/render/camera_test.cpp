#include "render/camera.h"

#include <gtest/gtest.h>

#include <memory>

#include "session/game_session.h"

namespace {

constexpr float kTolerance = 1e-5f;

struct Clip {
  float x, y, z, w;
};

// (p, 1) x M as a row vector.
Clip transformRow(Vector3 p, const Matrix4& m) {
  Clip c{};
  float* out[4] = {&c.x, &c.y, &c.z, &c.w};
  for (int j = 0; j < 4; ++j) {
    *out[j] = p.x * m.m[j] + p.y * m.m[4 + j] + p.z * m.m[8 + j] + m.m[12 + j];
  }
  return c;
}

void expectMatrixNear(const Matrix4& actual, const float (&expected)[16]) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(actual.m[i], expected[i], kTolerance) << "element " << i;
}

RenderCamera cameraAt(Vector3 position, Quaternion orientation) { return RenderCamera{position, orientation}; }

}  // namespace

TEST(CameraTest, AspectRatioIsWidthOverHeightAndOneWithoutHeight) {
  struct Case {
    std::uint32_t width, height;
    float expected;
  };
  const Case cases[] = {{1280, 720, 1.7777778f}, {800, 0, 1.0f}, {0, 0, 1.0f}, {720, 1280, 0.5625f}};
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(aspectRatio(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

TEST(CameraTest, PerspectiveWithDefaultSettingsAtAspectOne) {
  const Matrix4 p = perspectiveFovLH(kRadiansPerDegree * 60.0f, 1.0f, 0.1f, 200.0f);
  const float f = 1.7320509f;
  const float expected[16] = {f, 0, 0, 0, 0, f, 0, 0, 0, 0, 1.0005003f, 1, 0, 0, -0.10005002f, 0};
  expectMatrixNear(p, expected);
}

TEST(CameraTest, PerspectiveDividesTheHorizontalScaleByTheAspect) {
  const Matrix4 p = perspectiveFovLH(kRadiansPerDegree * 60.0f, 2.0f, 0.1f, 200.0f);
  EXPECT_NEAR(p.m[0], 1.7320509f / 2.0f, kTolerance);
  EXPECT_NEAR(p.m[5], 1.7320509f, kTolerance);
  // Depth is 0 at the near plane and 1 at the far plane after the divide.
  const Clip near_point = transformRow({0, 0, 0.1f}, p);
  const Clip far_point = transformRow({0, 0, 200.0f}, p);
  EXPECT_NEAR(near_point.z / near_point.w, 0.0f, kTolerance);
  EXPECT_NEAR(far_point.z / far_point.w, 1.0f, kTolerance);
}

TEST(CameraTest, LookAtAlongPlusZKeepsAxesAndMovesTheEyeToTheOrigin) {
  const Matrix4 view = lookAtLH({32, 1.65f, 32}, {32, 1.65f, 33}, kWorldUp);
  const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -32, -1.65f, -32, 1};
  expectMatrixNear(view, expected);
  const Clip ahead = transformRow({32, 1.65f, 42}, view);
  EXPECT_NEAR(ahead.x, 0.0f, kTolerance);
  EXPECT_NEAR(ahead.y, 0.0f, kTolerance);
  EXPECT_NEAR(ahead.z, 10.0f, 1e-4f);
}

TEST(CameraTest, LookAtWithoutADirectionGivesTheIdentity) {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  expectMatrixNear(lookAtLH({3, 4, 5}, {3, 4, 5}, kWorldUp), identity);  // target = eye
  expectMatrixNear(lookAtLH({3, 4, 5}, {3, 9, 5}, kWorldUp), identity);  // forward parallel to up
}

TEST(CameraTest, SpawnPoseLooksAlongMinusZWithWorldMinusXOnTheRight) {
  const RenderCamera camera = cameraAt({32, 1.65f, 32}, yawPitchQuat(kPi, 0.0f));
  const Vector3 forward = cameraForward(camera);
  EXPECT_NEAR(forward.x, 0.0f, kTolerance);
  EXPECT_NEAR(forward.z, -1.0f, kTolerance);
  const Vector3 target{32, 1.65f, 31};
  const Matrix4 view = lookAtLH(camera.position, target, kWorldUp);
  const Clip ahead = transformRow({32, 1.65f, 22}, view);
  EXPECT_NEAR(ahead.x, 0.0f, 1e-4f);
  EXPECT_NEAR(ahead.z, 10.0f, 1e-4f);
  const Clip right = transformRow({31, 1.65f, 22}, view);  // world -X is the viewer's right
  EXPECT_NEAR(right.x, 1.0f, 1e-4f);
  const Clip above = transformRow({32, 2.65f, 22}, view);
  EXPECT_NEAR(above.y, 1.0f, 1e-4f);
}

TEST(CameraTest, ViewProjectionPutsPointsWhereTheViewerSeesThem) {
  // Identity orientation at (32, 1.65, 32), aspect 2: a point 10 ahead, 5 right and 2 up.
  const RenderCamera camera = cameraAt({32, 1.65f, 32}, quatIdentity());
  const Matrix4 vp = viewProjection(camera, kDefaultCameraSettings, 2.0f);
  const Clip c = transformRow({37, 3.65f, 42}, vp);
  EXPECT_NEAR(c.w, 10.0f, 1e-4f);
  EXPECT_NEAR(c.x / c.w, 5.0f * 1.7320509f / 2.0f / 10.0f, 1e-4f);
  EXPECT_NEAR(c.y / c.w, 2.0f * 1.7320509f / 10.0f, 1e-4f);
  const float depth = 200.0f * (10.0f - 0.1f) / (10.0f * 199.9f);
  EXPECT_NEAR(c.z / c.w, depth, 1e-4f);
}

TEST(CameraTest, PositivePitchLooksDown) {
  const RenderCamera camera = cameraAt({0, 0, 0}, yawPitchQuat(0.0f, 0.5f));
  const Vector3 forward = cameraForward(camera);
  EXPECT_LT(forward.y, 0.0f);
  const Matrix4 vp = viewProjection(camera, kDefaultCameraSettings, 1.0f);
  const Clip c = transformRow(forward, vp);  // one unit along the view: the screen centre
  EXPECT_NEAR(c.x / c.w, 0.0f, 1e-4f);
  EXPECT_NEAR(c.y / c.w, 0.0f, 1e-4f);
}

TEST(CameraTest, FlipYNegatesOnlyTheVerticalScale) {
  const RenderCamera camera = cameraAt({1, 2, 3}, yawPitchQuat(0.3f, 0.2f));
  CameraSettings flipped = kDefaultCameraSettings;
  flipped.flip_y = true;
  const Matrix4 plain = viewProjection(camera, kDefaultCameraSettings, 1.5f);
  const Matrix4 flip = viewProjection(camera, flipped, 1.5f);
  // Only column 1 (clip y) of view x projection depends on projection element (1, 1).
  for (int row = 0; row < 4; ++row) {
    for (int col = 0; col < 4; ++col) {
      const float sign = col == 1 ? -1.0f : 1.0f;
      EXPECT_FLOAT_EQ(flip.m[4 * row + col], sign * plain.m[4 * row + col]) << row << "," << col;
    }
  }
}

TEST(CameraTest, RenderCameraTakesThePlayersPose) {
  auto session = std::make_unique<GameSession>();
  session->player.position = {1.5f, 2.5f, -3.5f};
  session->player.orientation = yawPitchQuat(1.0f, -0.25f);
  updateRenderCamera(*session);
  EXPECT_FLOAT_EQ(session->render_camera.position.z, -3.5f);
  EXPECT_FLOAT_EQ(session->render_camera.orientation.w, session->player.orientation.w);
  EXPECT_FLOAT_EQ(session->render_camera.orientation.y, session->player.orientation.y);
}
