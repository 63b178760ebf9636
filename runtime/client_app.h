// The one record that lives for the whole run: owned by wWinMain and passed by reference to every
// start-up step, the frame loop and shutdown. Its content is undefined until the start-up step that
// sets each field.
#pragma once

#include <cstdint>

#include "runtime/arena.h"
#include "runtime/camera_settings.h"

struct ClientApp {
  Arena persistent;  // step 1: scene arrays, mesh prototypes, shader code
  Arena scratch;     // step 1: marked and reset around every frame

  // WindowState window;        step 6  (platform/window.h)
  // GameSession session;       step 8  (session record)
  // SocketHandle udp_socket;   step 9  (all ones when closed)
  // Renderer renderer;         step 2 marks it not initialised, step 18 fills it

  std::int64_t last_frame_ticks;  // step 4, then every frame
  std::int64_t ticks_per_second;  // step 4
  CameraSettings camera;          // step 2

  // InputState input;          step 2 zeroes it (platform/window.h)

  bool winsock_started;       // its address is the TCP transport's context
  std::uint8_t platform_ctx;  // no content: its address is the file and HTTP services' context
};
