// Snapshot datagrams from the game server: the acknowledged input sample, which of the 16 entity
// slots are present, and up to 16 entity records, full or partial. Decoding only; applying them to
// the entity slots is entity_slots.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "session/input_sender.h"
#include "session/session_tables.h"

inline constexpr std::size_t kSnapshotMaxRecords = kEntitySlots;

// Record flags; bits 4 to 7 are ignored.
inline constexpr std::uint8_t kRecordFull = 0x01;
inline constexpr std::uint8_t kRecordPose = 0x02;
inline constexpr std::uint8_t kRecordState = 0x04;
inline constexpr std::uint8_t kRecordChunkIndex = 0x08;
// A partial record's server state with this bit frees the slot.
inline constexpr std::uint8_t kServerStateGone = 0x02;

// ---- Wire layout (big-endian) ----
inline constexpr std::size_t kSnapshotAckOffset = 0;  // within the body, after the header
inline constexpr std::size_t kSnapshotMaskOffset = 4;
inline constexpr std::size_t kSnapshotCountOffset = 8;
inline constexpr std::size_t kSnapshotBodyHeaderBytes = 10;  // one reserved byte after the count

inline constexpr std::size_t kFullRecordBytes = 30;
inline constexpr std::size_t kRecordPrefixBytes = 2;  // slot, flags
inline constexpr std::size_t kPoseBytes = 18;         // x, y, z mm; pitch, yaw, reserved cdeg
inline constexpr std::size_t kFullEntityIdOffset = 2;
inline constexpr std::size_t kFullMeshIdOffset = 6;
inline constexpr std::size_t kFullServerStateOffset = 8;
inline constexpr std::size_t kFullChunkIndexOffset = 9;
inline constexpr std::size_t kFullPoseOffset = 10;
static_assert(kFullPoseOffset + kPoseBytes + 2 == kFullRecordBytes);  // 2 trailing bytes not read

inline constexpr std::size_t kSnapshotMaxBytes = 501;
static_assert(kDatagramHeaderBytes + kSnapshotBodyHeaderBytes + kSnapshotMaxRecords * kFullRecordBytes ==
              kSnapshotMaxBytes);

struct EntityPose {
  std::int32_t x_mm = 0;  // from the chunk origin
  std::int32_t y_mm = 0;
  std::int32_t z_mm = 0;
  std::int16_t pitch_cdeg = 0;
  std::int16_t yaw_cdeg = 0;
  std::int16_t reserved_cdeg = 0;  // not used
};

// One decoded record; the fields a partial record lacks are 0.
struct EntityRecord {
  std::uint8_t slot = 0;
  std::uint8_t flags = 0;
  std::uint32_t entity_id = 0;
  std::uint16_t mesh_id = 0;
  std::uint8_t server_state = 0;
  std::uint8_t chunk_index = 0;
  EntityPose pose{};
};

struct SnapshotDatagram {
  std::uint64_t token = 0;
  std::uint32_t ack = 0;            // newest input sample the server has applied
  std::uint32_t presence_mask = 0;  // bit i: slot i present; bits 16 to 31 not read
  std::uint8_t record_count = 0;
  std::array<EntityRecord, kSnapshotMaxRecords> records{};
};

struct DatagramHeader {
  std::uint64_t token = 0;
  std::uint8_t type = 0;
};

inline bool recordIsFull(const EntityRecord& r) { return (r.flags & kRecordFull) != 0; }
inline bool recordHasPose(const EntityRecord& r) { return (r.flags & (kRecordFull | kRecordPose)) != 0; }

// Nothing when the datagram is malformed.
std::optional<SnapshotDatagram> parseDatagram(std::span<const std::uint8_t> bytes);
std::optional<DatagramHeader> parseDatagramHeader(std::span<const std::uint8_t> bytes);
bool parseSnapshotBody(std::span<const std::uint8_t> body, SnapshotDatagram& out);
// Decodes the record at the front of `bytes`; returns its size, or nothing when it is cut short.
std::optional<std::size_t> parseEntityRecord(std::span<const std::uint8_t> bytes, EntityRecord& out);
void parseFullEntityRecord(std::span<const std::uint8_t, kFullRecordBytes> bytes, EntityRecord& out);
std::size_t entityRecordSize(std::uint8_t flags);

void logMalformedDatagram(std::size_t length);
