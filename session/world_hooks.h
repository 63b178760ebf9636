// Where the TCP exchange hands work to chunk streaming and appearance colours. Each hook does
// what exists today and is the one place that work plugs in.
#pragma once

#include <cstdint>

#include "runtime/errors.h"

struct ChunkSlotTable;
struct GameSession;
struct HorizonFrame;

// Applies a decoded, validated horizon frame: every unload first (raising scene_dirty after each),
// then every load through the chunk disk cache and fetch; a skippable load failure is logged and
// the next load follows.
Status applyHorizonFrame(GameSession& session, const HorizonFrame& frame);

// One step of chunk work: promote one pending chunk, instantiate the ready ones.
Status runChunkStep(GameSession& session);

// Shows an appearance change on the avatar or the entity's scene object (after the appearance
// has been remembered).
Status applyEntityAppearance(GameSession& session, std::uint32_t entity_id, std::uint8_t appearance);

// Makes the local player's avatar once a welcome has named its prefab (see ensureAvatar).
Status ensureAvatarInScene(GameSession& session);
// Moves the avatar's object to the predicted player (yaw only); nothing while there is no avatar.
void followPlayerWithAvatar(GameSession& session);

// Whether any chunk slot is loaded: the world is ready.
bool anyChunkLoaded(const ChunkSlotTable& table);
