#include "runtime/update_frame.h"

Status updateFrame(const CameraSettings& camera, const FrameInput& frame, FrameOutput& output) {
  (void)camera;  // read by the camera step once the world can be ready
  output = FrameOutput{};
  if (frame.quit != 0) output.quit = true;
  // No chunk can be loaded yet: the world is not ready, so no draw list and no vertices.
  return Status::success();
}
