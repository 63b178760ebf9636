#include "world/placement_math.h"

#include <cmath>

Quaternion quatIdentity() { return Quaternion{0.0f, 0.0f, 0.0f, 1.0f}; }

float safeRecip(float x) { return x == 0.0f ? 0.0f : 1.0f / x; }

float sqrtOrZero(float x) { return x <= 0.0f ? 0.0f : std::sqrt(x); }

Vector3 vec3Normalize(Vector3 v) {
  const float s = v.x * v.x + v.y * v.y + v.z * v.z;
  if (s <= 0.0f) return Vector3{0.0f, 0.0f, 1.0f};
  const float k = safeRecip(sqrtOrZero(s));
  return Vector3{v.x * k, v.y * k, v.z * k};
}

Quaternion quatNormalize(Quaternion q) {
  const float s = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
  if (s <= 0.0f) return quatIdentity();
  const float k = safeRecip(sqrtOrZero(s));
  return Quaternion{q.x * k, q.y * k, q.z * k, q.w * k};
}

Quaternion quatMul(Quaternion a, Quaternion b) {
  Quaternion r;
  r.x = a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y;
  r.y = a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x;
  r.z = a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w;
  r.w = a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z;
  return r;
}

Quaternion quatFromAxisAngle(Vector3 axis, float angle_rad) {
  const Vector3 n = vec3Normalize(axis);
  const float h = angle_rad * 0.5f;
  const float s = std::sin(h);
  const float c = std::cos(h);
  return Quaternion{s * n.x, s * n.y, s * n.z, c};
}

Vector3 quatRotate(Quaternion q, Vector3 v) {
  const Quaternion n = quatNormalize(q);
  const Quaternion p{v.x, v.y, v.z, 0.0f};
  const Quaternion n_conj{-n.x, -n.y, -n.z, n.w};
  const Quaternion r = quatMul(quatMul(n, p), n_conj);
  return Vector3{r.x, r.y, r.z};
}

Quaternion yawPitchQuat(float yaw_rad, float pitch_rad) {
  const Quaternion qy = quatFromAxisAngle(Vector3{0.0f, 1.0f, 0.0f}, yaw_rad);
  const Vector3 right = quatRotate(qy, Vector3{1.0f, 0.0f, 0.0f});
  const Quaternion qp = quatFromAxisAngle(right, pitch_rad);
  return quatNormalize(quatMul(qp, qy));
}

Matrix4 quatToMatrix(Quaternion q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  Matrix4 r;
  r.m[0] = 1.0f - 2.0f * (y * y + z * z);
  r.m[1] = 2.0f * (x * y + w * z);
  r.m[2] = 2.0f * (x * z - w * y);
  r.m[3] = 0.0f;
  r.m[4] = 2.0f * (x * y - w * z);
  r.m[5] = 1.0f - 2.0f * (x * x + z * z);
  r.m[6] = 2.0f * (y * z + w * x);
  r.m[7] = 0.0f;
  r.m[8] = 2.0f * (x * z + w * y);
  r.m[9] = 2.0f * (y * z - w * x);
  r.m[10] = 1.0f - 2.0f * (x * x + y * y);
  r.m[11] = 0.0f;
  r.m[12] = 0.0f;
  r.m[13] = 0.0f;
  r.m[14] = 0.0f;
  r.m[15] = 1.0f;
  return r;
}

Matrix4 matrixFromQuatPos(Quaternion q, float px, float py, float pz) {
  Matrix4 r = quatToMatrix(q);
  r.m[12] = px;
  r.m[13] = py;
  r.m[14] = pz;
  return r;
}

Matrix4 transformToMatrix(const Transform& t) {
  return matrixFromQuatPos(t.rotation, t.position.x, t.position.y, t.position.z);
}

Matrix4 mat4Mul(const Matrix4& a, const Matrix4& b) {
  Matrix4 r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += b.m[4 * i + k] * a.m[4 * k + j];
      r.m[4 * i + j] = sum;
    }
  }
  return r;
}

Vector3 chunkOrigin(ChunkId id, float edge) {
  return Vector3{static_cast<float>(id.x) * edge, static_cast<float>(id.y) * edge,
                 static_cast<float>(id.z) * edge};
}

Vector3 chunkLocalToWorld(Vector3 origin, std::int32_t x_mm, std::int32_t y_mm, std::int32_t z_mm) {
  return Vector3{origin.x + static_cast<float>(x_mm) / kMillimetresPerUnit,
                 origin.y + static_cast<float>(y_mm) / kMillimetresPerUnit,
                 origin.z + static_cast<float>(z_mm) / kMillimetresPerUnit};
}

YawPitch centidegreesToRadians(std::int16_t pitch_cdeg, std::int16_t yaw_cdeg) {
  const float yaw = static_cast<float>(yaw_cdeg) / kCentidegreesPerDegree / kDegreesPerRadian;
  const float pitch = static_cast<float>(pitch_cdeg) / kCentidegreesPerDegree / kDegreesPerRadian;
  return YawPitch{yaw, pitch};
}

Transform placementTransform(ChunkId id, const ChunkInstance& instance) {
  const Vector3 origin = chunkOrigin(id, kChunkEdgeUnits);
  Transform t;
  t.position = chunkLocalToWorld(origin, instance.x_mm, instance.y_mm, instance.z_mm);
  const YawPitch angles = centidegreesToRadians(instance.pitch_cdeg, instance.yaw_cdeg);
  t.rotation = yawPitchQuat(angles.yaw, angles.pitch);
  return t;
}
