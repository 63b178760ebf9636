// One placed prefab inside a chunk body: which palette entry it uses and where it stands.
#pragma once

#include <cstdint>

// An instance record as it is read from a chunk body (21 bytes on disk, little-endian, packed).
// Angles are hundredths of a degree; offsets are millimetres from the chunk origin.
struct ChunkInstance {
  std::uint8_t palette_index = 0;
  std::int16_t pitch_cdeg = 0;
  std::int16_t yaw_cdeg = 0;
  std::int16_t reserved_a = 0;  // read and kept, never used
  std::int32_t x_mm = 0;
  std::int32_t y_mm = 0;
  std::int32_t z_mm = 0;
  std::uint16_t reserved_b = 0;  // read and kept, never used
};

// Size of one instance record in a chunk body.
inline constexpr std::uint32_t kChunkInstanceRecordBytes = 21;
