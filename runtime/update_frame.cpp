#include "runtime/update_frame.h"

#include "render/camera.h"
#include "render/draw_list.h"
#include "session/game_session.h"
#include "session/input_sender.h"
#include "session/tcp_exchange.h"
#include "session/udp_pump.h"
#include "session/world_hooks.h"
#include "world/entity_objects.h"
#include "world/local_player.h"
#include "world/scene.h"

Status updateFrame(GameSession& session, const CameraSettings& camera, const FrameInput& frame,
                   FrameOutput& output) {
  output = FrameOutput{};
  TRY_STATUS(pollTcp(session, frame));
  TRY_STATUS(pollUdp(session, frame));
  applyMouseLook(session, frame);
  sendInputDatagram(session, frame);
  updateLocalPlayer(session, frame);
  TRY_STATUS(runChunkStep(session));
  TRY_STATUS(updateDynamicEntities(session));
  if (frame.quit != 0) output.quit = true;
  if (!anyChunkLoaded(session.chunk_slots)) return Status::success();
  updateRenderCamera(session);
  const float aspect = aspectRatio(frame.client_width, frame.client_height);
  const Matrix4 view_projection = viewProjection(session.render_camera, camera, aspect);
  rebuildDrawItems(session.scene);
  buildDrawList(session.scene, view_projection, session.draw_list);
  output.draw_list = &session.draw_list;
  output.materials = &session.scene.materials;
  if (session.scene_dirty) {
    output.vertices = session.scene.vertices.data();
    output.vertex_count = static_cast<std::uint32_t>(session.scene.vertices.size());
    session.scene_dirty = false;
  }
  return Status::success();
}
