/*
 * Parses, fetches and logs material bodies. parseMaterial reads the header through
 * readMaterialHeader, checks it against the format, verifies the FNV-1a of the colour bytes, and
 * only then decodes them with readMaterialColor. fetchMaterial builds the asset path, fetches into
 * the caller's fixed 4096-byte buffer through fetchMaterialBytes, and compares the body's digest
 * with the session's content index when the index has an entry for that id. Fetch and digest
 * failures are logged here; parseMaterial itself logs nothing.
 */
#include "content/material_format.h"

#include <cstring>

#include "content/content_index.h"
#include "runtime/byte_order.h"
#include "runtime/log_format.h"
#include "session/game_session.h"

namespace {

// Magic fills bytes 0 to 11, so version follows at 12, and the four hash bytes end at 20, where
// the colour begins.
constexpr std::size_t kVersionOffset = 12;
constexpr std::size_t kReservedOffset = 14;
constexpr std::size_t kHashOffset = 16;

}  // namespace

std::optional<MaterialHeader> readMaterialHeader(std::span<const std::uint8_t> bytes) {
  // Extra bytes beyond 20 are ignored here; for example, a 19-byte span gives nothing.
  if (bytes.size() < kMaterialHeaderSize) return std::nullopt;
  MaterialHeader header;
  // The magic is copied as-is, with no check; parseMaterial compares it separately with
  // magicEquals.
  std::memcpy(header.magic, bytes.data(), kMaterialMagicSize);
  header.version = readU16Le(bytes.data() + kVersionOffset);
  header.reserved = readU16Le(bytes.data() + kReservedOffset);
  header.hash = readU32Le(bytes.data() + kHashOffset);
  return header;
}

std::optional<MaterialColor> readMaterialColor(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMaterialColorSize) return std::nullopt;
  MaterialColor colour;
  // Offsets are relative to the span start, so parseMaterial passes the colour subspan that begins
  // at body byte 20.
  colour.red = readF32Le(bytes.data());
  colour.green = readF32Le(bytes.data() + 4);
  colour.blue = readF32Le(bytes.data() + 8);
  colour.alpha = readF32Le(bytes.data() + 12);
  return colour;
}

Result<ParsedMaterial> parseMaterial(std::span<const std::uint8_t> bytes) {
  // An oversized span calls fatal() rather than returning an error, because size is the caller's
  // invariant and not a property of the body.
  if (bytes.size() > kMaterialFetchBufferSize) fatal();
  const std::optional<MaterialHeader> header = readMaterialHeader(bytes);
  // The header is read before the magic is compared, so any input under 20 bytes reports
  // TruncatedBody even when its magic is wrong.
  if (!header.has_value()) return ClientError::TruncatedBody;
  if (!magicEquals(bytes, kMaterialMagic)) return ClientError::InvalidMagic;
  if (header->version != kMaterialFormatVersion) return ClientError::UnsupportedFormatVersion;
  // A body that has a valid header but, say, 30 bytes stops here, before any hashing.
  if (bytes.size() < kMaterialBodySize) return ClientError::TruncatedBody;
  const std::span<const std::uint8_t> colour_bytes = bytes.subspan(kMaterialHeaderSize, kMaterialColorSize);
  // Only the 16 colour bytes are hashed, so the version and reserved fields are not covered by the
  // digest.
  if (fnv1a32(colour_bytes) != header->hash) return ClientError::HashMismatch;
  const std::optional<MaterialColor> colour = readMaterialColor(colour_bytes);
  // This cannot fail, since colour_bytes is exactly 16 bytes after the size check above.
  if (!colour.has_value()) fatal();
  // A valid material is exactly one colour; anything after it is not a material we understand.
  if (bytes.size() != kMaterialBodySize) return ClientError::BodyTooLarge;
  return ParsedMaterial{*header, *colour};
}

std::optional<std::uint32_t> fetchMaterialBytes(const HttpService& http, std::string_view host,
                                                std::uint16_t port, bool tls, std::uint16_t material_id,
                                                std::span<std::uint8_t> buffer) {
  char path[kAssetPathCapacity];
  // buildAssetPath writes into the stack buffer and returns the length used; only that prefix is
  // passed on.
  const std::size_t path_len = buildAssetPath(path, AssetKind::material, material_id);
  return fetchInto(http, host, port, tls, std::string_view(path, path_len), buffer);
}

Result<std::uint32_t> fetchMaterial(const GameSession& session, std::uint16_t material_id,
                                    std::span<std::uint8_t, kMaterialFetchBufferSize> buffer) {
  // The host length is checked before contentHost(session) reads the host bytes.
  if (session.content_host_len > kContentHostBytes) fatal();
  const std::optional<std::uint32_t> length =
      fetchMaterialBytes(session.http_service, contentHost(session), session.content_port, session.content_tls,
                         material_id, buffer);
  if (!length.has_value()) {
    logMaterialFetchFailed(material_id);
    return ClientError::MaterialFetchFailed;
  }
  const ContentIndex& index = session.content_index;
  if (index.count > kMaxContentIndexEntries) fatal();
  // With an empty index, or an id that the index does not list, the body is accepted unhashed.
  if (index.count > 0) {
    const std::optional<std::uint32_t> expected =
        lookupContentHash(std::span(index.entries, index.count), AssetKind::material, material_id);
    if (expected.has_value() &&
        !bodyHashMatches(std::span<const std::uint8_t>(buffer.data(), *length), kMaterialHeaderSize, *expected)) {
      logMaterialHashMismatch(material_id);
      return ClientError::MaterialHashFailed;
    }
  }
  // The length is not checked against the material layout; parsing happens later.
  return *length;
}

void logMaterialFetchFailed(std::uint16_t material_id) {
  // Each log helper builds one fixed-capacity message and enqueues it.
  LogMessage<kLogMessageCapacity> m;
  m.text("material fetch failed id=").u16(material_id);
  m.enqueue();
}

void logMaterialHashMismatch(std::uint16_t material_id) {
  LogMessage<kLogMessageCapacity> m;
  m.text("material hash mismatch id=").u16(material_id);
  m.enqueue();
}

void logMaterialLoadFailed(std::uint32_t length) {
  LogMessage<kLogMessageCapacity> m;
  m.text("material load failed len=").u32(length);
  m.enqueue();
}
