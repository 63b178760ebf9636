#include "session/world_hooks.h"

#include "session/game_session.h"
#include "session/tcp_messages.h"

Status applyHorizonFrame(GameSession& session, const HorizonFrame& frame) {
  static_cast<void>(session);
  static_cast<void>(frame);
  return Status::success();
}

Status runChunkStep(GameSession& session) {
  static_cast<void>(session);
  return Status::success();
}

Status applyEntityAppearance(GameSession& session, std::uint32_t entity_id, std::uint8_t appearance) {
  static_cast<void>(session);
  static_cast<void>(entity_id);
  static_cast<void>(appearance);
  return Status::success();
}

bool anyChunkLoaded(const ChunkSlotTable& table) {
  for (std::uint32_t i = 0; i < table.count && i < kMaxLoadedChunks; ++i) {
    if (table.slots[i].loaded) return true;
  }
  return false;
}
