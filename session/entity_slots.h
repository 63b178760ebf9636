// The 16 dynamic-entity slots that snapshots fill: free -> active on a full record, active ->
// stale when a snapshot leaves the slot out, stale -> free after 5 s of snapshots, and free on a
// partial record whose server state says the entity is gone.
#pragma once

#include <cstdint>
#include <optional>

#include "session/session_tables.h"
#include "session/snapshot_decode.h"
#include "world/placement_math.h"

inline constexpr float kStaleSlotLifetimeSeconds = 5.0f;

struct ResolvedPose {
  Vector3 position{};
  Quaternion orientation{};
};

// Applies presence, then the records in order, then ages stale slots by dt_s once.
void applySnapshot(EntityTable& table, const SnapshotDatagram& snapshot, float dt_s);
// A record's pose in world space, relative to the neighbourhood chunk it names; nothing when the
// chunk index is not below the neighbourhood's count.
std::optional<ResolvedPose> decodeEntityPose(const EntityTable& table, std::uint8_t chunk_index,
                                             const EntityPose& pose);
// The default slot, but the scene object and its flag stay for the entity objects to remove.
void freeEntitySlot(EntitySlot& slot);
