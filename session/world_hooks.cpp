#include "session/world_hooks.h"

#include "session/game_session.h"
#include "session/tcp_messages.h"
#include "world/appearance.h"
#include "world/avatar.h"
#include "world/chunk_slots.h"
#include "world/chunk_stream.h"

Status applyHorizonFrame(GameSession& session, const HorizonFrame& frame) {
  for (const ChunkId& id : frame.unloads) {
    unloadChunk(session, id);
    session.scene_dirty = true;
  }
  for (const HorizonLoad& load : frame.loads) {
    const Status ensured = ensureChunk(session, load.chunk_id, load.expected_hash);
    if (!ensured.ok() && !skipChunkOnError(load.chunk_id, ensured.error())) return ensured;
  }
  return Status::success();
}

Status runChunkStep(GameSession& session) { return instantiateNextChunk(session); }

Status ensureAvatarInScene(GameSession& session) { return ensureAvatar(session); }

void followPlayerWithAvatar(GameSession& session) { updateAvatarTransform(session); }

Status applyEntityAppearance(GameSession& session, std::uint32_t entity_id, std::uint8_t appearance) {
  return applyAppearanceChange(session, entity_id, appearance);
}
