// The first-person camera a frame is drawn from: its pose, and the view and projection matrices.
// Pure 32-bit float arithmetic; nothing here can fail or allocate.
//
// Matrices are row-major and used with row vectors (p' = p x M), translation in row 3. Camera space
// is left-handed: +X right, +Y up, +Z into the screen; depth maps to 0 at the near plane and 1 at
// the far plane.
#pragma once

#include <cstdint>

#include "runtime/camera_settings.h"
#include "session/session_tables.h"
#include "world/placement_math.h"

struct GameSession;

// The 32-bit float nearest to pi / 180 (bits 0x3C8EFA35).
inline constexpr float kRadiansPerDegree = 0.017453292f;
inline constexpr Vector3 kWorldUp{0.0f, 1.0f, 0.0f};
inline constexpr std::uint32_t kFloatSignBit = 0x80000000u;

// The session's render camera takes the local player's eye position and orientation.
void updateRenderCamera(GameSession& session);
// Width / height of the client area; 1.0 when the height is 0 (a minimised window).
float aspectRatio(std::uint32_t client_width, std::uint32_t client_height);
// The unit direction the camera looks along: its orientation applied to +Z.
Vector3 cameraForward(const RenderCamera& camera);
Matrix4 mat4Identity();
// Left-handed view matrix; the identity when the target equals the eye or the view is parallel to up.
Matrix4 lookAtLH(Vector3 eye, Vector3 target, Vector3 up);
// Left-handed perspective projection with a vertical field of view.
Matrix4 perspectiveFovLH(float fov_y_rad, float aspect, float near_plane, float far_plane);
// view x projection for the camera: a point goes through the view first.
Matrix4 viewProjection(const RenderCamera& camera, const CameraSettings& settings, float aspect);
