#include "runtime/frame_loop.h"

int runFrames(Arena& scratch, const FrameSteps& steps) {
  FrameOutput output;
  for (;;) {
    if (output.quit) {
      steps.shutdown(steps.context);
      return kExitCodeQuit;
    }
    // Nothing before the update allocates from the scratch arena, so the mark may come first.
    const std::uint64_t mark = arenaMark(scratch);
    const FrameInput frame = steps.begin_frame(steps.context);
    Status turn = steps.update(steps.context, frame, output);
    if (turn.ok()) turn = steps.draw(steps.context, output);
    arenaReset(scratch, mark);
    if (!turn.ok()) {
      steps.shutdown(steps.context);
      return kExitCodeFailure;
    }
  }
}
