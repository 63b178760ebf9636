// What the main loop hands every per-frame step, what the update hands back, and the frame clock.
#pragma once

#include <cstdint>

#include "runtime/arena.h"

struct DrawList;       // the per-frame draw list (graphics)
struct MaterialTable;  // the scene's material table (scene store)
struct MeshVertex;     // one vertex of the scene's vertex array (content formats)

// Frame times above this are cut to it, so one long pause (a window drag, a breakpoint) does not
// make the world jump.
inline constexpr float kMaxFrameSeconds = 0.1f;

// Built anew by the loop every frame; every per-frame step receives it and does not change it.
struct FrameInput {
  std::int64_t now_ticks = 0;         // performance counter of this frame (read after dt's)
  std::int64_t ticks_per_second = 1;  // counter frequency
  Arena* scratch = nullptr;           // the per-frame arena, reset after the frame
  float dt = 0.0f;                    // frame time in seconds, at most kMaxFrameSeconds
  std::uint32_t client_width = 0;     // client area in pixels
  std::uint32_t client_height = 0;
  std::int32_t mouse_dx = 0;  // this frame's mouse-look delta
  std::int32_t mouse_dy = 0;
  std::uint8_t key_w = 0;  // keys held, 0 or 1
  std::uint8_t key_s = 0;
  std::uint8_t key_a = 0;
  std::uint8_t key_d = 0;
  std::uint8_t key_space = 0;
  std::uint8_t quit = 0;  // the user asked to quit
};

// Handed back by the update; cleared at the start of every update.
struct FrameOutput {
  const DrawList* draw_list = nullptr;       // set only while the world is ready
  const MaterialTable* materials = nullptr;  // set only while the world is ready
  const MeshVertex* vertices = nullptr;      // the whole vertex array, only when the scene changed
  std::uint32_t vertex_count = 0;
  bool quit = false;  // the update saw the quit request
};

// Frame time from the counter value now: (now - last) / ticks_per_second, at most kMaxFrameSeconds
// and with no lower bound. Sets last_frame_ticks to now.
float frameDeltaSeconds(std::int64_t& last_frame_ticks, std::int64_t ticks_per_second,
                        std::int64_t now_ticks);
