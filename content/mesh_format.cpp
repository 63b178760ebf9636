/*
 * Parses, fetches and verifies mesh bodies. parseMesh checks the header, declared length, caller
 * capacity and the FNV-1a of the declared body before it writes into the caller's vertex and part
 * spans. Vertices are decoded first, then parts, each part checked against the vertex count. The
 * digest is checked in two places: fetchMesh checks against the session's content index right
 * after a fetch, and verifyMeshHash checks against a prefab part's digest, logging enough to tell
 * a wrong mesh from bytes that are not a content body at all.
 */
#include "content/mesh_format.h"

#include <cstring>

#include "content/content_index.h"
#include "runtime/byte_order.h"
#include "runtime/log_format.h"
#include "session/game_session.h"

namespace {

constexpr std::size_t kVersionOffset = 12;
constexpr std::size_t kReservedOffset = 14;
// The header fields are unaligned: vertex_count spans 16 to 19, part_count 20 to 21, and hash 22
// to 25, ending at 26.
constexpr std::size_t kVertexCountOffset = 16;
constexpr std::size_t kPartCountOffset = 20;
constexpr std::size_t kHashOffset = 22;
// This is used only by verifyMeshHash, to choose which log line describes a mismatching body.
constexpr std::string_view kContentMagicStart = "GAME";  // how every content body begins

// A part must name a run of this mesh's vertices; an empty part may start just past the last one.
bool partInsideMesh(const MeshPart& part, std::uint32_t mesh_vertex_count) {
  // The first comparison guarantees the subtraction cannot underflow, and no first+count sum is
  // formed, so it cannot overflow. With 100 vertices, first 100 and count 0 passes; first 90 and
  // count 11 fails; first 4 and count 0xFFFFFFFF fails.
  return part.first_vertex <= mesh_vertex_count && part.vertex_count <= mesh_vertex_count - part.first_vertex;
}

}  // namespace

std::optional<MeshHeader> readMeshHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMeshHeaderSize) return std::nullopt;
  MeshHeader header;
  std::memcpy(header.magic, bytes.data(), kMeshMagicSize);
  header.version = readU16Le(bytes.data() + kVersionOffset);
  header.reserved = readU16Le(bytes.data() + kReservedOffset);
  header.vertex_count = readU32Le(bytes.data() + kVertexCountOffset);
  header.part_count = readU16Le(bytes.data() + kPartCountOffset);
  header.hash = readU32Le(bytes.data() + kHashOffset);
  return header;
}

std::optional<MeshVertex> readMeshVertex(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMeshVertexRecordBytes) return std::nullopt;
  MeshVertex vertex;
  vertex.position = MeshPosition{readF32Le(bytes.data()), readF32Le(bytes.data() + 4), readF32Le(bytes.data() + 8)};
  vertex.texcoord = MeshTexcoord{readF32Le(bytes.data() + 12), readF32Le(bytes.data() + 16)};
  return vertex;
}

std::optional<MeshPart> readMeshPart(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMeshPartRecordBytes) return std::nullopt;
  // The record is packed as first_vertex u32 at 0, vertex_count u32 at 4, and material_id u16 at
  // 8.
  return MeshPart{readU32Le(bytes.data()), readU32Le(bytes.data() + 4), readU16Le(bytes.data() + 8)};
}

Result<ParsedMesh> parseMesh(std::span<const std::uint8_t> bytes, std::span<MeshVertex> vertices,
                             std::span<MeshPart> parts) {
  // An oversized span is a caller fault and calls fatal() instead of returning an error.
  if (bytes.size() > kMeshFetchBufferSize) fatal();
  const std::optional<MeshHeader> header = readMeshHeader(bytes);
  if (!header.has_value()) return ClientError::TruncatedBody;
  if (!magicEquals(bytes, kMeshMagic)) return ClientError::InvalidMagic;
  if (header->version != kMeshFormatVersion) return ClientError::UnsupportedFormatVersion;
  // The size is computed in 64 bits because vertex_count up to 2^32-1 times 20 would overflow 32
  // bits. For example, 1 vertex and 1 part need 26 + 20 + 10 = 56 bytes.
  const std::uint64_t need = kMeshHeaderSize + meshBodySize(header->vertex_count, header->part_count);
  if (bytes.size() < need) return ClientError::TruncatedBody;
  // The counts are checked against the caller's spans so that the writes below stay in bounds.
  // This runs after the length check, so a short body reports TruncatedBody first.
  if (header->vertex_count > vertices.size() || header->part_count > parts.size()) return ClientError::BodyTooLarge;
  // Only the declared body is hashed, never trailing bytes; the subspan fits because bytes.size()
  // >= need.
  if (fnv1a32(bytes.subspan(kMeshHeaderSize, need - kMeshHeaderSize)) != header->hash) {
    return ClientError::HashMismatch;
  }
  std::size_t offset = kMeshHeaderSize;
  // The offset starts at 26 and advances 20 per vertex, so each record lies wholly before need.
  for (std::uint32_t i = 0; i < header->vertex_count; ++i, offset += kMeshVertexRecordBytes) {
    const std::optional<MeshVertex> vertex = readMeshVertex(bytes.subspan(offset));
    if (!vertex.has_value()) fatal();  // the length was checked above
    vertices[i] = *vertex;
  }
  for (std::uint32_t i = 0; i < header->part_count; ++i, offset += kMeshPartRecordBytes) {
    const std::optional<MeshPart> part = readMeshPart(bytes.subspan(offset));
    if (!part.has_value()) fatal();
    // On InvalidMesh, all vertices and any earlier parts have already been written into the
    // caller's arrays.
    if (!partInsideMesh(*part, header->vertex_count)) return ClientError::InvalidMesh;
    parts[i] = *part;
  }
  // The offset ends at 26 + meshBodySize by construction; fatal() marks a mismatch between the
  // loops and meshBodySize.
  if (offset != need) fatal();
  // The returned spans are trimmed to the declared counts rather than the arrays' full lengths.
  return ParsedMesh{vertices.first(header->vertex_count), parts.first(header->part_count), *header};
}

std::optional<std::uint32_t> fetchMeshBytes(const HttpService& http, std::string_view host, std::uint16_t port,
                                            bool tls, std::uint16_t mesh_id, std::span<std::uint8_t> buffer) {
  char path[kAssetPathCapacity];
  const std::size_t path_len = buildAssetPath(path, AssetKind::mesh, mesh_id);
  return fetchInto(http, host, port, tls, std::string_view(path, path_len), buffer);
}

Result<std::uint32_t> fetchMesh(const GameSession& session, std::uint16_t mesh_id,
                                std::span<std::uint8_t, kMeshFetchBufferSize> buffer) {
  // This mirrors fetchMaterial: check the host length, fetch, then check the digest only when the
  // index is non-empty and lists this id.
  if (session.content_host_len > kContentHostBytes) fatal();
  const std::optional<std::uint32_t> length = fetchMeshBytes(session.http_service, contentHost(session),
                                                             session.content_port, session.content_tls, mesh_id, buffer);
  if (!length.has_value()) {
    logMeshFetchFailed(mesh_id);
    return ClientError::MeshFetchFailed;
  }
  const ContentIndex& index = session.content_index;
  if (index.count > kMaxContentIndexEntries) fatal();
  if (index.count > 0) {
    const std::optional<std::uint32_t> expected =
        lookupContentHash(std::span(index.entries, index.count), AssetKind::mesh, mesh_id);
    if (expected.has_value() &&
        !bodyHashMatches(std::span<const std::uint8_t>(buffer.data(), *length), kMeshHeaderSize, *expected)) {
      logMeshHashMismatch(mesh_id);
      return ClientError::MeshHashFailed;
    }
  }
  return *length;
}

Status verifyMeshHash(std::span<const std::uint8_t> bytes, std::uint16_t mesh_id, std::uint32_t expected) {
  // A zero digest skips hashing entirely, so a body whose real digest is 0 can never be required.
  if (expected == 0) return Status::success();
  const std::uint32_t actual = bodyHash(bytes, kMeshHeaderSize);
  if (actual == expected) return Status::success();
  // The buffer is at most 262144 bytes, so the length fits 32 bits for the log line.
  const auto length = static_cast<std::uint32_t>(bytes.size());
  if (magicEquals(bytes, kContentMagicStart)) {
    logMeshHashDetail(expected, actual, mesh_id, length);
  } else {
    logMeshNotMeshBytes(mesh_id, length);
  }
  return ClientError::MeshHashFailed;
}

void logMeshFetchFailed(std::uint16_t mesh_id) {
  LogMessage<kLogMessageCapacity> m;
  m.text("mesh fetch failed id=").u16(mesh_id);
  m.enqueue();
}

void logMeshHashMismatch(std::uint16_t mesh_id) {
  LogMessage<kLogMessageCapacity> m;
  m.text("mesh hash mismatch id=").u16(mesh_id);
  m.enqueue();
}

void logMeshHashDetail(std::uint32_t expected, std::uint32_t actual, std::uint16_t mesh_id, std::uint32_t length) {
  LogMessage<kLogMessageCapacity> m;
  // The expected digest is printed first, then the actual one.
  m.text("mesh hash ").hex32(expected).text("/").hex32(actual).text(" id=").u16(mesh_id).text(" len=").u32(length);
  m.enqueue();
}

void logMeshNotMeshBytes(std::uint16_t mesh_id, std::uint32_t length) {
  LogMessage<kLogMessageCapacity> m;
  m.text("mesh fetch not mesh bytes id=").u16(mesh_id).text(" len=").u32(length);
  m.enqueue();
}

void logMeshParseFailed(std::uint16_t mesh_id, std::uint32_t length) {
  LogMessage<kLogMessageCapacity> m;
  m.text("mesh parse failed id=").u16(mesh_id).text(" len=").u32(length);
  m.enqueue();
}
