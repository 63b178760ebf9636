#include "session/entity_slots.h"

namespace {

void activate(EntitySlot& slot) {
  slot.state = EntitySlotState::active;
  slot.stale_age = 0.0f;
}

void markAbsentSlotsStale(EntityTable& table, std::uint32_t presence_mask) {
  for (std::size_t i = 0; i < kEntitySlots; ++i) {
    EntitySlot& slot = table.slots[i];
    if ((presence_mask & (1u << i)) == 0 && slot.state == EntitySlotState::active) {
      slot.state = EntitySlotState::stale;
      slot.stale_age = 0.0f;
    }
  }
}

void applyFullRecord(const EntityTable& table, EntitySlot& slot, const EntityRecord& record) {
  const std::optional<ResolvedPose> pose = decodeEntityPose(table, record.chunk_index, record.pose);
  if (!pose) return;
  // A new entity in an instantiated slot keeps the slot's object: the entity objects own it.
  slot.entity_id = record.entity_id;
  slot.mesh_id = record.mesh_id;
  slot.server_state = record.server_state;
  slot.chunk_index = record.chunk_index;
  slot.position = pose->position;
  slot.orientation = pose->orientation;
  activate(slot);
}

void applyPartialRecord(const EntityTable& table, EntitySlot& slot, const EntityRecord& record) {
  if (slot.state == EntitySlotState::free) return;
  if ((record.flags & kRecordChunkIndex) != 0) slot.chunk_index = record.chunk_index;
  if ((record.flags & kRecordPose) != 0) {
    // Resolved with the chunk index just updated; an unresolvable pose leaves the old one.
    if (const std::optional<ResolvedPose> pose = decodeEntityPose(table, slot.chunk_index, record.pose)) {
      slot.position = pose->position;
      slot.orientation = pose->orientation;
    }
  }
  if ((record.flags & kRecordState) != 0) {
    slot.server_state = record.server_state;
    if ((record.server_state & kServerStateGone) != 0) {
      freeEntitySlot(slot);
      return;
    }
  }
  activate(slot);
}

void ageStaleSlots(EntityTable& table, float dt_s) {
  for (EntitySlot& slot : table.slots) {
    if (slot.state != EntitySlotState::stale) continue;
    slot.stale_age += dt_s;
    if (slot.stale_age >= kStaleSlotLifetimeSeconds) freeEntitySlot(slot);
  }
}

}  // namespace

std::optional<ResolvedPose> decodeEntityPose(const EntityTable& table, std::uint8_t chunk_index,
                                             const EntityPose& pose) {
  if (chunk_index >= table.neighbourhood_count || chunk_index >= kNeighbourhoodChunks) return std::nullopt;
  const Vector3 origin = chunkOrigin(table.neighbourhood[chunk_index], kChunkEdgeUnits);
  const YawPitch angles = centidegreesToRadians(pose.pitch_cdeg, pose.yaw_cdeg);
  return ResolvedPose{chunkLocalToWorld(origin, pose.x_mm, pose.y_mm, pose.z_mm),
                      yawPitchQuat(angles.yaw, angles.pitch)};
}

void freeEntitySlot(EntitySlot& slot) {
  const std::uint32_t object = slot.object;
  const bool instantiated = slot.instantiated;
  slot = EntitySlot{};
  slot.object = object;
  slot.instantiated = instantiated;
}

void applySnapshot(EntityTable& table, const SnapshotDatagram& snapshot, float dt_s) {
  markAbsentSlotsStale(table, snapshot.presence_mask);
  for (std::size_t i = 0; i < snapshot.record_count && i < kSnapshotMaxRecords; ++i) {
    const EntityRecord& record = snapshot.records[i];
    if (record.slot >= kEntitySlots) continue;
    EntitySlot& slot = table.slots[record.slot];
    if (recordIsFull(record)) {
      applyFullRecord(table, slot, record);
    } else {
      applyPartialRecord(table, slot, record);
    }
  }
  ageStaleSlots(table, dt_s);
}
