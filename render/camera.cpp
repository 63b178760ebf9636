#include "render/camera.h"

#include <bit>
#include <cmath>

#include "session/game_session.h"

namespace {

float dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector3 cross(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vector3 scale(Vector3 v, float k) { return {v.x * k, v.y * k, v.z * k}; }

float& at(Matrix4& m, int row, int column) { return m.m[4 * row + column]; }

}  // namespace

void updateRenderCamera(GameSession& session) {
  session.render_camera.position = session.player.position;
  session.render_camera.orientation = session.player.orientation;
}

float aspectRatio(std::uint32_t client_width, std::uint32_t client_height) {
  if (client_height == 0) return 1.0f;
  return static_cast<float>(client_width) / static_cast<float>(client_height);
}

Vector3 cameraForward(const RenderCamera& camera) {
  return vec3Normalize(quatRotate(camera.orientation, Vector3{0.0f, 0.0f, 1.0f}));
}

Matrix4 mat4Identity() {
  Matrix4 m;
  for (int i = 0; i < 4; ++i) at(m, i, i) = 1.0f;
  return m;
}

Matrix4 lookAtLH(Vector3 eye, Vector3 target, Vector3 up) {
  Vector3 z{target.x - eye.x, target.y - eye.y, target.z - eye.z};
  float k = safeRecip(sqrtOrZero(dot(z, z)));
  if (k == 0.0f) return mat4Identity();
  z = scale(z, k);
  Vector3 x = cross(up, z);
  k = safeRecip(sqrtOrZero(dot(x, x)));
  if (k == 0.0f) return mat4Identity();  // looking straight along the up direction
  x = scale(x, k);
  const Vector3 y = cross(z, x);
  Matrix4 m;
  at(m, 0, 0) = x.x, at(m, 0, 1) = y.x, at(m, 0, 2) = z.x;
  at(m, 1, 0) = x.y, at(m, 1, 1) = y.y, at(m, 1, 2) = z.y;
  at(m, 2, 0) = x.z, at(m, 2, 1) = y.z, at(m, 2, 2) = z.z;
  at(m, 3, 0) = -dot(x, eye), at(m, 3, 1) = -dot(y, eye), at(m, 3, 2) = -dot(z, eye);
  at(m, 3, 3) = 1.0f;
  return m;
}

Matrix4 perspectiveFovLH(float fov_y_rad, float aspect, float near_plane, float far_plane) {
  const float f = safeRecip(std::tan(fov_y_rad * 0.5f));
  const float range = far_plane - near_plane;
  Matrix4 m = mat4Identity();
  at(m, 0, 0) = f / aspect;
  at(m, 1, 1) = f;
  at(m, 2, 2) = far_plane / range;
  at(m, 2, 3) = 1.0f;
  at(m, 3, 2) = -(far_plane * near_plane) / range;
  at(m, 3, 3) = 0.0f;
  return m;
}

Matrix4 viewProjection(const RenderCamera& camera, const CameraSettings& settings, float aspect) {
  const Vector3 forward = cameraForward(camera);
  const Vector3 eye = camera.position;
  const Vector3 target{eye.x + forward.x, eye.y + forward.y, eye.z + forward.z};
  const Matrix4 view = lookAtLH(eye, target, kWorldUp);
  const float fov_rad = kRadiansPerDegree * settings.fov_y_degrees;
  Matrix4 projection = perspectiveFovLH(fov_rad, aspect, settings.near_plane, settings.far_plane);
  if (settings.flip_y) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(at(projection, 1, 1));
    at(projection, 1, 1) = std::bit_cast<float>(bits ^ kFloatSignBit);
  }
  return mat4Mul(projection, view);
}
