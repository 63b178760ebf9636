#include "runtime/frame_loop.h"

namespace {

// The update, then the vertex rebuild when the scene changed, then the render; the first failure
// ends the turn.
Status updateAndDraw(const FrameSteps& steps, const FrameInput& frame, FrameOutput& output) {
  TRY_STATUS(steps.update(steps.context, frame, output));
  if (output.vertices != nullptr) TRY_STATUS(steps.rebuild_vertices(steps.context, output));
  return steps.render(steps.context, output);
}

}  // namespace

int runFrames(Arena& scratch, const FrameSteps& steps) {
  FrameOutput output;
  for (;;) {
    if (output.quit) {
      steps.shutdown(steps.context);
      return kExitCodeQuit;
    }
    steps.pump_messages(steps.context);
    steps.poll_mouse(steps.context);
    const std::uint64_t mark = arenaMark(scratch);
    const FrameInput frame = steps.read_frame(steps.context);
    const Status turn = updateAndDraw(steps, frame, output);
    arenaReset(scratch, mark);
    if (!turn.ok()) {
      steps.shutdown(steps.context);
      return kExitCodeFailure;
    }
  }
}
