// The one record that lives for the whole run: owned by wWinMain and passed by reference to every
// start-up step, the frame loop and shutdown. Its content is undefined until the start-up step that
// sets each field.
#pragma once

#include <cstdint>

#include "platform/services.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "runtime/arena.h"
#include "runtime/camera_settings.h"
#include "session/game_session.h"

struct ClientApp {
  Arena persistent;  // step 1: scene arrays, mesh prototypes, shader code
  Arena scratch;     // step 1: marked and reset around every frame

  WindowState window;            // step 6
  WindowContext window_context;  // step 6: what the window procedure reaches
  GameSession session;           // step 8
  SocketHandle udp_socket;       // step 9 (all ones when closed); the UDP transport's context
  Renderer renderer;             // step 2 marks it not initialised; step 18 builds it

  std::int64_t last_frame_ticks;  // step 4, then every frame
  std::int64_t ticks_per_second;  // step 4
  CameraSettings camera;          // step 2
  InputState input;               // step 2 zeroes it; then the window procedure and the pumps

  bool com_entered;           // step 5 succeeded: CoUninitialize at the end
  bool winsock_started;       // its address is the TCP transport's context
  std::uint8_t platform_ctx;  // no content: its address is the file and HTTP services' context
};
