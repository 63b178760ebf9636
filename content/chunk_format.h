// The "GAME_CHUNK" body: what stands in one cubic chunk, a palette of prefabs with the digests
// their bodies must have and the instances that place them. Which chunk a body belongs to is not
// in the body; it comes from the horizon frame.
//
// Body layout (little-endian; note the digest before the counts, and instances before palette):
//   0 magic[12] "GAME_CHUNK" + 2 zero bytes | 12 version u16 (2) | 14 hash u32 (FNV-1a of the
//   declared body) | 18 instance_count u16 | 20 palette_count u8 | 21 reserved u8
//   22 palette entries, 6 bytes each: prefab_id u16 | prefab_hash u32 (0: not checked)
//   then instance records, 21 bytes each (ChunkInstance) | then ignored trailing bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/errors.h"
#include "world/chunk_instance.h"

inline constexpr std::uint16_t kChunkFormatVersion = 2;
inline constexpr std::size_t kChunkMagicSize = 12;
inline constexpr std::size_t kChunkHeaderSize = 22;
inline constexpr std::size_t kChunkPaletteRecordBytes = 6;
inline constexpr std::uint32_t kMaxChunkPaletteEntries = 16;
inline constexpr std::uint32_t kMaxChunkInstances = 64;
inline constexpr std::size_t kChunkBodyCapacity = 4096;  // the largest body a chunk buffer holds

// "GAME_CHUNK" padded with two zero bytes to 12.
inline constexpr std::uint8_t kChunkMagic[kChunkMagicSize] = {'G', 'A', 'M', 'E', '_', 'C',
                                                              'H', 'U', 'N', 'K', 0,   0};

struct ChunkHeader {
  std::uint8_t magic[kChunkMagicSize]{};
  std::uint16_t version = 0;
  std::uint32_t hash = 0;  // FNV-1a of the declared body; a horizon frame gives the same value
  std::uint16_t instance_count = 0;
  std::uint8_t palette_count = 0;
  std::uint8_t reserved = 0;  // read and kept, never checked
};

struct ChunkPaletteEntry {
  std::uint16_t prefab_id = 0;
  std::uint32_t prefab_hash = 0;  // whole-body digest of the prefab; 0: not checked
};

struct ParsedChunk {
  std::span<const ChunkPaletteEntry> palette;  // the first palette_count elements of the caller's array
  std::span<const ChunkInstance> instances;    // the first instance_count elements of the caller's array
  ChunkHeader header;
};

// palette_count * 6 + instance_count * 21, in 64 bits: the size of the declared body.
constexpr std::uint64_t chunkBodySize(std::uint32_t palette_count, std::uint32_t instance_count) {
  return std::uint64_t{palette_count} * kChunkPaletteRecordBytes +
         std::uint64_t{instance_count} * kChunkInstanceRecordBytes;
}
static_assert(kChunkHeaderSize + chunkBodySize(kMaxChunkPaletteEntries, kMaxChunkInstances) <= kChunkBodyCapacity);

std::optional<ChunkHeader> readChunkHeader(std::span<const std::uint8_t> bytes);              // needs 22 bytes
std::optional<ChunkPaletteEntry> readChunkPaletteEntry(std::span<const std::uint8_t> bytes);  // needs 6 bytes
std::optional<ChunkInstance> readChunkInstance(std::span<const std::uint8_t> bytes);          // needs 21 bytes

// Checks in order: TruncatedBody (header), InvalidMagic, UnsupportedFormatVersion, BodyTooLarge
// (more than 16 palette entries or 64 instances), TruncatedBody (declared body), BodyTooLarge
// (counts above the arrays' lengths), HashMismatch, then TruncatedBody for the first instance whose
// palette_index is not below palette_count (an invalid record, as a prefab part of unknown kind).
// Trailing bytes are ignored. bytes holds at most kChunkBodyCapacity bytes (a caller invariant).
Result<ParsedChunk> parseChunk(std::span<const std::uint8_t> bytes, std::span<ChunkPaletteEntry> palette,
                               std::span<ChunkInstance> instances);
