/*
 * Decodes a chunk body into arrays the caller owns. parseChunk checks the header fields, the
 * declared size and the FNV-1a digest of the declared body before it copies any record. It then
 * walks the palette records from byte 22 and the instance records that follow them, using the
 * three fixed-size readers below. Each reader only checks the span's length and decodes
 * little-endian fields at fixed offsets. The result holds spans into the caller's arrays, so those
 * arrays must outlive it.
 */
#include "content/chunk_format.h"

#include <cstring>

#include "content/content_access.h"
#include "runtime/byte_order.h"

namespace {

// Header field offsets; the 12 magic bytes fill bytes 0 to 11 and the header ends at byte 22.
constexpr std::size_t kVersionOffset = 12;
constexpr std::size_t kHashOffset = 14;
constexpr std::size_t kInstanceCountOffset = 18;
constexpr std::size_t kPaletteCountOffset = 20;
constexpr std::size_t kReservedOffset = 21;

// Within a 6-byte palette record the prefab id sits at offset 0, before the digest.
constexpr std::size_t kPalettePrefabHashOffset = 2;

// Within an instance record the palette index is the single byte at offset 0; the 2- and 4-byte
// fields after it are packed with no padding.
constexpr std::size_t kInstancePitchOffset = 1;
constexpr std::size_t kInstanceYawOffset = 3;
constexpr std::size_t kInstanceReservedAOffset = 5;
constexpr std::size_t kInstanceXOffset = 7;
constexpr std::size_t kInstanceYOffset = 11;
constexpr std::size_t kInstanceZOffset = 15;
constexpr std::size_t kInstanceReservedBOffset = 19;
// Keeps the field offsets and the 21-byte record size from drifting apart.
static_assert(kInstanceReservedBOffset + 2 == kChunkInstanceRecordBytes);

}  // namespace

std::optional<ChunkHeader> readChunkHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kChunkHeaderSize) return std::nullopt;
  ChunkHeader header;
  std::memcpy(header.magic, bytes.data(), kChunkMagicSize);
  header.version = readU16Le(bytes.data() + kVersionOffset);
  header.hash = readU32Le(bytes.data() + kHashOffset);
  header.instance_count = readU16Le(bytes.data() + kInstanceCountOffset);
  header.palette_count = bytes[kPaletteCountOffset];
  header.reserved = bytes[kReservedOffset];
  return header;
}

std::optional<ChunkPaletteEntry> readChunkPaletteEntry(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kChunkPaletteRecordBytes) return std::nullopt;
  return ChunkPaletteEntry{readU16Le(bytes.data()), readU32Le(bytes.data() + kPalettePrefabHashOffset)};
}

std::optional<ChunkInstance> readChunkInstance(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kChunkInstanceRecordBytes) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  ChunkInstance instance;
  instance.palette_index = p[0];
  instance.pitch_cdeg = readI16Le(p + kInstancePitchOffset);
  instance.yaw_cdeg = readI16Le(p + kInstanceYawOffset);
  instance.reserved_a = readI16Le(p + kInstanceReservedAOffset);
  instance.x_mm = readI32Le(p + kInstanceXOffset);
  instance.y_mm = readI32Le(p + kInstanceYOffset);
  instance.z_mm = readI32Le(p + kInstanceZOffset);
  instance.reserved_b = readU16Le(p + kInstanceReservedBOffset);
  return instance;
}

Result<ParsedChunk> parseChunk(std::span<const std::uint8_t> bytes, std::span<ChunkPaletteEntry> palette,
                               std::span<ChunkInstance> instances) {
  // A larger span breaks the caller's invariant, so the process stops instead of returning an
  // error.
  if (bytes.size() > kChunkBodyCapacity) fatal();
  const std::optional<ChunkHeader> header = readChunkHeader(bytes);
  if (!header.has_value()) return ClientError::TruncatedBody;
  if (!magicEquals(bytes, kChunkMagic)) return ClientError::InvalidMagic;
  if (header->version != kChunkFormatVersion) return ClientError::UnsupportedFormatVersion;
  // The count limits are checked before the size, so need below stays small; the static_assert in
  // the header proves that the largest counts fit kChunkBodyCapacity.
  if (header->palette_count > kMaxChunkPaletteEntries || header->instance_count > kMaxChunkInstances) {
    return ClientError::BodyTooLarge;
  }
  // For example, 2 palette entries and 3 instances give 22 + 2*6 + 3*21 = 97 bytes.
  const std::uint64_t need = kChunkHeaderSize + chunkBodySize(header->palette_count, header->instance_count);
  if (bytes.size() < need) return ClientError::TruncatedBody;
  if (header->palette_count > palette.size() || header->instance_count > instances.size()) {
    return ClientError::BodyTooLarge;
  }
  // Only the declared body is hashed, so bytes after need neither change the digest nor cause a
  // mismatch.
  if (fnv1a32(bytes.subspan(kChunkHeaderSize, need - kChunkHeaderSize)) != header->hash) {
    return ClientError::HashMismatch;
  }
  std::size_t offset = kChunkHeaderSize;
  for (std::uint32_t i = 0; i < header->palette_count; ++i, offset += kChunkPaletteRecordBytes) {
    const std::optional<ChunkPaletteEntry> entry = readChunkPaletteEntry(bytes.subspan(offset));
    if (!entry.has_value()) fatal();  // the length was checked above
    palette[i] = *entry;
  }
  // When an instance is rejected here, the whole palette and the earlier instances have already
  // been written to the caller's arrays.
  for (std::uint32_t i = 0; i < header->instance_count; ++i, offset += kChunkInstanceRecordBytes) {
    const std::optional<ChunkInstance> instance = readChunkInstance(bytes.subspan(offset));
    if (!instance.has_value()) fatal();
    // An instance that names no palette entry is not a valid record.
    if (instance->palette_index >= header->palette_count) return ClientError::TruncatedBody;
    instances[i] = *instance;
  }
  // After both loops, offset must land exactly on need; any other value means the size formula and
  // the loops disagree.
  if (offset != need) fatal();
  // Returns the header by value together with spans trimmed to the declared counts.
  return ParsedChunk{palette.first(header->palette_count), instances.first(header->instance_count), *header};
}
