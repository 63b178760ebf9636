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

// The steps of one turn; start-up wires them to the window, the session and the renderer.
struct FrameSteps {
  void* context = nullptr;
  // Pumps window messages, polls the mouse and reads the frame clock: this turn's input.
  FrameInput (*begin_frame)(void* context) = nullptr;
  // The per-frame update; its failure has been logged by the step that failed.
  Status (*update)(void* context, const FrameInput& frame, FrameOutput& output) = nullptr;
  // The vertex rebuild when the output holds vertices, then the render; logs its own failure.
  Status (*draw)(void* context, const FrameOutput& output) = nullptr;
  void (*shutdown)(void* context) = nullptr;
};

// Runs turns until a quit request or a failure, with the scratch arena marked before and reset
// after every turn; returns kExitCodeQuit or kExitCodeFailure after the one shutdown.
int runFrames(Arena& scratch, const FrameSteps& steps);
