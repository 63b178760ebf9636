// Builds snapshot datagrams byte by byte (big-endian, as the game server sends them) for the
// decoder, entity-slot and UDP pump tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "session/snapshot_decode.h"

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t kSnapshotTestToken = 0x1122334455667788ull;

inline void putBe(Bytes& b, std::uint64_t v, int size) {
  for (int i = size - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

inline Bytes snapshotHeader(std::uint32_t ack, std::uint32_t mask, std::uint8_t count,
                            std::uint64_t token = kSnapshotTestToken, std::uint8_t type = 3) {
  Bytes b = {0x47, 0x4D};
  putBe(b, token, 8);
  b.push_back(type);
  putBe(b, ack, 4);
  putBe(b, mask, 4);
  b.push_back(count);
  b.push_back(0xEE);  // reserved, not read
  return b;
}

struct PoseMm {
  std::int32_t x = 0, y = 0, z = 0;
  std::int16_t pitch = 0, yaw = 0;
};

inline void putPose(Bytes& b, PoseMm p) {
  putBe(b, static_cast<std::uint32_t>(p.x), 4);
  putBe(b, static_cast<std::uint32_t>(p.y), 4);
  putBe(b, static_cast<std::uint32_t>(p.z), 4);
  putBe(b, static_cast<std::uint16_t>(p.pitch), 2);
  putBe(b, static_cast<std::uint16_t>(p.yaw), 2);
  putBe(b, 0x7FFF, 2);  // reserved angle, not used
}

inline void putFullRecord(Bytes& b, std::uint8_t slot, std::uint32_t entity_id, std::uint8_t chunk_index,
                          PoseMm pose, std::uint16_t mesh_id = 3, std::uint8_t server_state = 0,
                          std::uint8_t flags = 0x01) {
  b.push_back(slot);
  b.push_back(flags);
  putBe(b, entity_id, 4);
  putBe(b, mesh_id, 2);
  b.push_back(server_state);
  b.push_back(chunk_index);
  putPose(b, pose);
  b.push_back(0xAA);  // two bytes not read
  b.push_back(0xBB);
}

// A partial record: only the parts whose flags are set, in the order pose, state, chunk index.
inline void putPartialRecord(Bytes& b, std::uint8_t slot, std::uint8_t flags, PoseMm pose = {},
                             std::uint8_t server_state = 0, std::uint8_t chunk_index = 0) {
  b.push_back(slot);
  b.push_back(flags);
  if (flags & kRecordPose) putPose(b, pose);
  if (flags & kRecordState) b.push_back(server_state);
  if (flags & kRecordChunkIndex) b.push_back(chunk_index);
}
