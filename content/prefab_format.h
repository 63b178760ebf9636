// The "GAME_PREFAB" body: a small assembly of asset references, each placed by its own position
// and rotation. Declares the parser, the prefab names and request path, the fetch, the check
// against the digest that a chunk palette entry or the welcome gives, and the prefab log lines.
// Prefabs are neither listed in the content index nor cached.
//
// Body layout (little-endian):
//   0 magic[12] "GAME_PREFAB" + 1 zero byte | 12 version u16 (1) | 14 reserved u16
//   16 part_count u16 | 18 hash u32 (FNV-1a of the declared body)
//   22 parts, 35 bytes each, packed:
//      0 kind u8 (AssetKind, at most 2) | 1 asset_id u16 | 3 asset_hash u32
//      7 position x, y, z f32 | 19 rotation x, y, z, w f32
//   then ignored trailing bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "content/content_access.h"
#include "platform/services.h"
#include "runtime/errors.h"
#include "world/placement_math.h"

struct GameSession;

inline constexpr std::uint16_t kPrefabFormatVersion = 1;
inline constexpr std::size_t kPrefabMagicSize = 12;
inline constexpr std::size_t kPrefabPartRecordBytes = 35;
inline constexpr std::uint32_t kMaxPrefabParts = 32;
inline constexpr std::size_t kPrefabFetchBufferSize = 16384;

inline constexpr std::uint16_t kSpawnPrefabId = 1;   // "spawn"
inline constexpr std::uint16_t kAvatarPrefabId = 3;  // "avatar"

// "GAME_PREFAB" padded with one zero byte to 12.
inline constexpr std::uint8_t kPrefabMagic[kPrefabMagicSize] = {'G', 'A', 'M', 'E', '_', 'P',
                                                                'R', 'E', 'F', 'A', 'B', 0};

struct PrefabHeader {
  std::uint8_t magic[kPrefabMagicSize]{};
  std::uint16_t version = 0;
  std::uint16_t reserved = 0;  // read and kept, never checked
  std::uint16_t part_count = 0;
  std::uint32_t hash = 0;  // FNV-1a of the declared body
};

// Only mesh parts become scene objects: asset_id is then the mesh id and asset_hash the digest
// the mesh body must have (0: not checked).
struct PrefabPart {
  AssetKind kind = AssetKind::mesh;
  std::uint16_t asset_id = 0;
  std::uint32_t asset_hash = 0;
  Vector3 position;     // offset within the prefab
  Quaternion rotation;  // w last
};

struct ParsedPrefab {
  std::span<const PrefabPart> parts;  // the first part_count elements of the caller's array
  PrefabHeader header;
};

constexpr std::uint64_t prefabBodySize(std::uint32_t part_count) {
  return std::uint64_t{part_count} * kPrefabPartRecordBytes;
}

std::optional<PrefabHeader> readPrefabHeader(std::span<const std::uint8_t> bytes);  // needs 22 bytes
// Nothing when fewer than 35 bytes are given or the kind byte is above 2.
std::optional<PrefabPart> readPrefabPart(std::span<const std::uint8_t> bytes);

// Checks in order: TruncatedBody (header), InvalidMagic, UnsupportedFormatVersion, TruncatedBody
// (declared body), BodyTooLarge (more parts than parts can hold), HashMismatch, then TruncatedBody
// for a part whose kind is above 2. bytes holds at most kPrefabFetchBufferSize bytes.
Result<ParsedPrefab> parsePrefab(std::span<const std::uint8_t> bytes, std::span<PrefabPart> parts);

// The parts of a body that parses, copied in order into parts (as many as fit); none for a body
// that does not parse. Logs nothing.
std::span<const PrefabPart> parsePrefabParts(std::span<const std::uint8_t> bytes, std::span<PrefabPart> parts);

// "spawn" for 1, "avatar" for 3, the empty name for any other id.
std::string_view prefabName(std::uint16_t prefab_id);

// Writes "/prefab/" and the name; returns the length.
std::size_t buildPrefabPath(char (&destination)[kAssetPathCapacity], std::uint16_t prefab_id);

// GET "/prefab/<name>" into buffer: the body length, or nothing (no log line).
std::optional<std::uint32_t> fetchPrefabBytes(const HttpService& http, std::string_view host, std::uint16_t port,
                                              bool tls, std::uint16_t prefab_id, std::span<std::uint8_t> buffer);

// Fetches from the session's content server; the body is the front of buffer. A failed GET logs
// "prefab fetch failed id={d}" and gives fetch_error (PrefabFetchFailed or AvatarPrefabFetchFailed).
Result<std::uint32_t> fetchPrefab(const GameSession& session, std::uint16_t prefab_id,
                                  std::span<std::uint8_t, kPrefabFetchBufferSize> buffer, ClientError fetch_error);

// Whole-body digest check (every byte after the 22-byte header); expected 0 passes unhashed.
// A mismatch logs "prefab hash failed expected={x} len={d}" and gives hash_error.
Status verifyPrefabHash(std::span<const std::uint8_t> bytes, std::uint32_t expected, ClientError hash_error);

void logPrefabFetchFailed(std::uint16_t prefab_id);                  // "prefab fetch failed id={d}"
void logPrefabHashFailed(std::uint32_t expected, std::uint32_t length);  // "prefab hash failed expected={x} len={d}"
