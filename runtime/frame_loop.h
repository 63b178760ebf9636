// The turn order of the frame loop, apart from the Windows steps it calls: a quit request seen by
// one update ends the loop at the start of the next turn, after that frame was drawn; a failed
// update, vertex rebuild or render ends it at once. Either way the loop shuts the client down and
// hands back the process exit code.
#pragma once

#include "runtime/arena.h"
#include "runtime/errors.h"
#include "runtime/frame.h"

inline constexpr int kExitCodeQuit = 0;
inline constexpr int kExitCodeFailure = 1;

// The steps of one turn, in the order the loop calls them; start-up wires them to the window, the
// session and the renderer.
struct FrameSteps {
  void* context = nullptr;
  // Handles the window's messages; the quit message sets the input's quit byte.
  void (*pump_messages)(void* context) = nullptr;
  // Clears the mouse delta, then polls the mouse for this turn's delta.
  void (*poll_mouse)(void* context) = nullptr;
  // Reads the frame clock and builds this turn's input.
  FrameInput (*read_frame)(void* context) = nullptr;
  // The per-frame update; its failure has been logged by the step that failed.
  Status (*update)(void* context, const FrameInput& frame, FrameOutput& output) = nullptr;
  // Hands the output's vertices to the GPU; called only when the output holds some. Logs its own
  // failure.
  Status (*rebuild_vertices)(void* context, const FrameOutput& output) = nullptr;
  // Renders and presents the output; logs its own failure.
  Status (*render)(void* context, const FrameOutput& output) = nullptr;
  void (*shutdown)(void* context) = nullptr;
};

// Runs turns until a quit request or a failure: pump, mouse, mark the scratch arena, clock and
// input, update, vertex rebuild, render, reset the scratch arena to the mark. Returns
// kExitCodeQuit or kExitCodeFailure after the one shutdown.
int runFrames(Arena& scratch, const FrameSteps& steps);
