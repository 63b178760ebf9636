// Fuzzes the snapshot decoder and its application to the entity slots: any datagram either decodes
// into at most 16 records that end exactly at its end, or is rejected; applying it keeps every slot
// state valid and never reads past the neighbourhood.
#include <cstddef>
#include <cstdint>
#include <span>

#include "session/entity_slots.h"
#include "session/snapshot_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > kSnapshotMaxBytes) return 0;  // the receive buffer never holds more
  const std::optional<SnapshotDatagram> snapshot = parseDatagram(std::span<const std::uint8_t>(data, size));
  if (!snapshot) return 0;
  if (snapshot->record_count > kSnapshotMaxRecords) __builtin_trap();
  std::size_t total = kDatagramHeaderBytes + kSnapshotBodyHeaderBytes;
  for (std::size_t i = 0; i < snapshot->record_count; ++i) total += entityRecordSize(snapshot->records[i].flags);
  if (total != size) __builtin_trap();

  EntityTable table{};
  table.neighbourhood_count = static_cast<std::uint8_t>(size % 10);  // 0 to 9 resolvable chunks
  for (int round = 0; round < 3; ++round) applySnapshot(table, *snapshot, 0.1f);
  for (const EntitySlot& slot : table.slots) {
    if (slot.state != EntitySlotState::free && slot.state != EntitySlotState::active &&
        slot.state != EntitySlotState::stale) {
      __builtin_trap();
    }
    if (slot.state == EntitySlotState::free && slot.entity_id != 0) __builtin_trap();
  }
  return 0;
}
