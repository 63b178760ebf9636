// The scene objects of the dynamic entities in the 16 entity slots: made from the slot's mesh when
// the slot becomes active, moved with the slot's pose, frozen while it is stale and removed once it
// is free. Removing objects compacts the scene; every stored object index follows.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/errors.h"
#include "world/placement_math.h"
#include "world/scene.h"

struct ChunkSlot;
struct EntitySlot;
struct GameSession;

// Shows a slot whose mesh id is 0.
inline constexpr std::uint16_t kDefaultEntityMeshId = 3;

std::uint16_t entityMeshId(const EntitySlot& slot);

// The slot's eye position and full orientation as the model's world matrix.
Matrix4 entityMatrix(Vector3 position, Quaternion orientation);

// The appearance remembered for the entity id, if any.
std::optional<std::uint8_t> findKnownAppearance(const GameSession& session, std::uint32_t entity_id);

// Once per frame: removes the objects of freed slots, then moves the objects of the active slots
// and makes one for each active slot that has none (not for the local player's own entity).
// Errors: those of the mesh load and the appearance colour, ArenaFull for a full scene (logged).
Status updateDynamicEntities(GameSession& session);

// Takes the objects of freed slots out of the scene and remaps every stored object index.
void removeFreedEntityObjects(GameSession& session);

// Every holder of an object index (the avatar, the instantiated entity slots and the loaded
// chunk slots but `skipped`, a chunk whose objects were the ones removed) follows a compaction.
void remapStoredObjects(GameSession& session, const ObjectRemap& remap, const ChunkSlot* skipped = nullptr);

void logDynamicEntityFailed(std::uint32_t entity_id, ClientError error);  // "dynamic entity instance failed entity={d} err={s}"
