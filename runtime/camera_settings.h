// Projection settings: set once at start-up, read every frame by the camera.
#pragma once

struct CameraSettings {
  float near_plane = 0.1f;
  float far_plane = 200.0f;
  float fov_y_degrees = 60.0f;  // vertical field of view
  bool flip_y = false;
};

inline constexpr CameraSettings kDefaultCameraSettings{0.1f, 200.0f, 60.0f, false};
