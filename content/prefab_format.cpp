#include "content/prefab_format.h"

#include <algorithm>
#include <cstring>

#include "runtime/byte_order.h"
#include "runtime/log_format.h"
#include "session/game_session.h"

namespace {

constexpr std::size_t kVersionOffset = 12;
constexpr std::size_t kReservedOffset = 14;
constexpr std::size_t kPartCountOffset = 16;
constexpr std::size_t kHashOffset = 18;

constexpr std::size_t kPartAssetIdOffset = 1;
constexpr std::size_t kPartAssetHashOffset = 3;
constexpr std::size_t kPartPositionOffset = 7;
constexpr std::size_t kPartRotationOffset = 19;

constexpr std::string_view kPrefabPathPrefix = "/prefab/";
constexpr std::string_view kSpawnPrefabName = "spawn";
constexpr std::string_view kAvatarPrefabName = "avatar";
static_assert(kPrefabPathPrefix.size() + kAvatarPrefabName.size() <= kAssetPathCapacity);

}  // namespace

std::optional<PrefabHeader> readPrefabHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPrefabHeaderSize) return std::nullopt;
  PrefabHeader header;
  std::memcpy(header.magic, bytes.data(), kPrefabMagicSize);
  header.version = readU16Le(bytes.data() + kVersionOffset);
  header.reserved = readU16Le(bytes.data() + kReservedOffset);
  header.part_count = readU16Le(bytes.data() + kPartCountOffset);
  header.hash = readU32Le(bytes.data() + kHashOffset);
  return header;
}

std::optional<PrefabPart> readPrefabPart(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kPrefabPartRecordBytes || bytes[0] > kMaxAssetKindValue) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  PrefabPart part;
  part.kind = static_cast<AssetKind>(p[0]);
  part.asset_id = readU16Le(p + kPartAssetIdOffset);
  part.asset_hash = readU32Le(p + kPartAssetHashOffset);
  const std::uint8_t* pos = p + kPartPositionOffset;
  part.position = Vector3{readF32Le(pos), readF32Le(pos + 4), readF32Le(pos + 8)};
  const std::uint8_t* rot = p + kPartRotationOffset;
  part.rotation = Quaternion{readF32Le(rot), readF32Le(rot + 4), readF32Le(rot + 8), readF32Le(rot + 12)};
  return part;
}

Result<ParsedPrefab> parsePrefab(std::span<const std::uint8_t> bytes, std::span<PrefabPart> parts) {
  if (bytes.size() > kPrefabFetchBufferSize) fatal();
  const std::optional<PrefabHeader> header = readPrefabHeader(bytes);
  if (!header.has_value()) return ClientError::TruncatedBody;
  if (!magicEquals(bytes, kPrefabMagic)) return ClientError::InvalidMagic;
  if (header->version != kPrefabFormatVersion) return ClientError::UnsupportedFormatVersion;
  const std::uint64_t need = kPrefabHeaderSize + prefabBodySize(header->part_count);
  if (bytes.size() < need) return ClientError::TruncatedBody;
  if (header->part_count > parts.size()) return ClientError::BodyTooLarge;
  if (fnv1a32(bytes.subspan(kPrefabHeaderSize, need - kPrefabHeaderSize)) != header->hash) {
    return ClientError::HashMismatch;
  }
  std::size_t offset = kPrefabHeaderSize;
  for (std::uint32_t i = 0; i < header->part_count; ++i, offset += kPrefabPartRecordBytes) {
    const std::optional<PrefabPart> part = readPrefabPart(bytes.subspan(offset));
    if (!part.has_value()) return ClientError::TruncatedBody;  // a kind above 2: not a valid part
    parts[i] = *part;
  }
  if (offset != need) fatal();
  return ParsedPrefab{parts.first(header->part_count), *header};
}

std::span<const PrefabPart> parsePrefabParts(std::span<const std::uint8_t> bytes, std::span<PrefabPart> parts) {
  PrefabPart parsed_parts[kMaxPrefabParts];
  const Result<ParsedPrefab> parsed = parsePrefab(bytes, parsed_parts);
  if (!parsed.ok()) return {};
  const std::size_t count = std::min(parsed.value().parts.size(), parts.size());
  for (std::size_t i = 0; i < count; ++i) parts[i] = parsed.value().parts[i];
  return parts.first(count);
}

std::string_view prefabName(std::uint16_t prefab_id) {
  switch (prefab_id) {
    case kSpawnPrefabId:
      return kSpawnPrefabName;
    case kAvatarPrefabId:
      return kAvatarPrefabName;
    default:
      return {};
  }
}

std::size_t buildPrefabPath(char (&destination)[kAssetPathCapacity], std::uint16_t prefab_id) {
  const std::string_view name = prefabName(prefab_id);
  if (kPrefabPathPrefix.size() + name.size() > kAssetPathCapacity) fatal();
  std::memcpy(destination, kPrefabPathPrefix.data(), kPrefabPathPrefix.size());
  if (!name.empty()) std::memcpy(destination + kPrefabPathPrefix.size(), name.data(), name.size());
  return kPrefabPathPrefix.size() + name.size();
}

std::optional<std::uint32_t> fetchPrefabBytes(const HttpService& http, std::string_view host, std::uint16_t port,
                                              bool tls, std::uint16_t prefab_id, std::span<std::uint8_t> buffer) {
  char path[kAssetPathCapacity];
  const std::size_t path_len = buildPrefabPath(path, prefab_id);
  return fetchInto(http, host, port, tls, std::string_view(path, path_len), buffer);
}

Result<std::uint32_t> fetchPrefab(const GameSession& session, std::uint16_t prefab_id,
                                  std::span<std::uint8_t, kPrefabFetchBufferSize> buffer, ClientError fetch_error) {
  if (session.content_host_len > kContentHostBytes) fatal();
  const std::optional<std::uint32_t> length = fetchPrefabBytes(
      session.http_service, contentHost(session), session.content_port, session.content_tls, prefab_id, buffer);
  if (!length.has_value()) {
    logPrefabFetchFailed(prefab_id);
    return fetch_error;
  }
  return *length;
}

Status verifyPrefabHash(std::span<const std::uint8_t> bytes, std::uint32_t expected, ClientError hash_error) {
  if (expected == 0) return Status::success();
  if (bodyHashMatches(bytes, kPrefabHeaderSize, expected)) return Status::success();
  logPrefabHashFailed(expected, static_cast<std::uint32_t>(bytes.size()));
  return hash_error;
}

void logPrefabFetchFailed(std::uint16_t prefab_id) {
  LogMessage<kLogMessageCapacity> m;
  m.text("prefab fetch failed id=").u16(prefab_id);
  m.enqueue();
}

void logPrefabHashFailed(std::uint32_t expected, std::uint32_t length) {
  LogMessage<kLogMessageCapacity> m;
  m.text("prefab hash failed expected=").hex32(expected).text(" len=").u32(length);
  m.enqueue();
}
