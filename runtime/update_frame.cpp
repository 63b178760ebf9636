#include "runtime/update_frame.h"

#include "session/game_session.h"
#include "session/input_sender.h"
#include "session/tcp_exchange.h"
#include "session/world_hooks.h"

Status updateFrame(GameSession& session, const CameraSettings& camera, const FrameInput& frame,
                   FrameOutput& output) {
  (void)camera;  // read by the camera step once the world can be drawn
  output = FrameOutput{};
  TRY_STATUS(pollTcp(session, frame));
  sendInputDatagram(session, frame);
  TRY_STATUS(runChunkStep(session));
  if (frame.quit != 0) output.quit = true;
  if (!anyChunkLoaded(session.chunk_slots)) return Status::success();
  return Status::success();
}
