// Vectors, quaternions and row-major matrices through which every placement in the world goes.
// Every operation takes and returns values, keeps no state, allocates nothing and cannot fail.
//
// Conventions: +Y is up; yaw turns about +Y, pitch about the yawed +X axis; at yaw 0 the forward
// direction is +Z; a positive yaw turns +Z towards +X and a positive pitch turns forward downwards.
// Matrices are used with row vectors (p' = p x M) and hold the translation in row 3.
#pragma once

#include <cstdint>

#include "world/chunk_instance.h"

struct Vector3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// (x, y, z) is the vector part, w the scalar part.
struct Quaternion {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
  float w = 1.0f;
};

// Row-major: element (row r, column c) is m[4 * r + c].
struct Matrix4 {
  float m[16] = {};
};

// A rigid placement: rotate by `rotation`, then move to `position`.
struct Transform {
  Vector3 position;
  Quaternion rotation;
};

// Chunk coordinates; a chunk is a cube whose origin is each coordinate times the chunk edge.
struct ChunkId {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::int16_t z = 0;
};

// Angles in radians, in the order the conversion from centidegrees hands them back.
struct YawPitch {
  float yaw = 0.0f;
  float pitch = 0.0f;
};

static_assert(sizeof(Vector3) == 12);
static_assert(sizeof(Quaternion) == 16);
static_assert(sizeof(Matrix4) == 64);

inline constexpr float kChunkEdgeUnits = 64.0f;
inline constexpr float kMillimetresPerUnit = 1000.0f;
inline constexpr float kCentidegreesPerDegree = 100.0f;
inline constexpr float kDegreesPerRadian = 57.29578f;

Quaternion quatIdentity();
float safeRecip(float x);
float sqrtOrZero(float x);
Vector3 vec3Normalize(Vector3 v);
Quaternion quatNormalize(Quaternion q);

// Hamilton product a (x) b, a on the left.
Quaternion quatMul(Quaternion a, Quaternion b);
// A zero axis rotates about +Z.
Quaternion quatFromAxisAngle(Vector3 axis, float angle_rad);
// Rotates v by q, normalising q first.
Vector3 quatRotate(Quaternion q, Vector3 v);
// A yaw about world +Y followed by a pitch about the yawed +X axis; never any roll.
Quaternion yawPitchQuat(float yaw_rad, float pitch_rad);

// Rotation matrix for row vectors; q must already be a unit quaternion.
Matrix4 quatToMatrix(Quaternion q);
Matrix4 matrixFromQuatPos(Quaternion q, float px, float py, float pz);
Matrix4 transformToMatrix(const Transform& t);
// Returns b x a: with row vectors, b's placement applies first, then a's.
Matrix4 mat4Mul(const Matrix4& a, const Matrix4& b);

Vector3 chunkOrigin(ChunkId id, float edge);
Vector3 chunkLocalToWorld(Vector3 origin, std::int32_t x_mm, std::int32_t y_mm, std::int32_t z_mm);
// Note the argument order (pitch, yaw) and the result order (yaw, pitch).
YawPitch centidegreesToRadians(std::int16_t pitch_cdeg, std::int16_t yaw_cdeg);
// Where a chunk instance stands in the world: chunk origin plus offsets, yaw then pitch.
Transform placementTransform(ChunkId id, const ChunkInstance& instance);
