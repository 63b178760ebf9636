// The "GAME_MESH" body: textured vertices divided into parts, each part a run of vertices drawn
// with one material. Declares the vertex record the whole client shares (scene vertex array and
// GPU vertex buffer use the file's 20-byte layout), the parser, the fetch with its content-index
// check, the check against a prefab part's digest, and the mesh log lines.
//
// Body layout (little-endian):
//   0 magic[12] "GAME_MESH" + 3 zero bytes | 12 version u16 (1) | 14 reserved u16
//   16 vertex_count u32 | 20 part_count u16 | 22 hash u32 (FNV-1a of the declared body)
//   26 vertices, 20 bytes each | then parts, 10 bytes each | then ignored trailing bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "content/content_access.h"
#include "platform/services.h"
#include "runtime/errors.h"

struct GameSession;

inline constexpr std::uint16_t kMeshFormatVersion = 1;
inline constexpr std::size_t kMeshMagicSize = 12;
inline constexpr std::size_t kMeshVertexRecordBytes = 20;
inline constexpr std::size_t kMeshPartRecordBytes = 10;
inline constexpr std::uint32_t kMaxMeshVertices = 4096;  // the callers' vertex arrays
inline constexpr std::uint32_t kMaxMeshParts = 32;       // the callers' part arrays
inline constexpr std::size_t kMeshFetchBufferSize = 262144;

// "GAME_MESH" padded with zero bytes to 12.
inline constexpr std::uint8_t kMeshMagic[kMeshMagicSize] = {'G', 'A', 'M', 'E', '_', 'M', 'E', 'S', 'H', 0, 0, 0};

struct MeshPosition {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

struct MeshTexcoord {
  float u = 0.0f;
  float v = 0.0f;
};

// One vertex exactly as in the file and on the GPU: POSITION at byte 0, TEXCOORD at byte 12.
struct MeshVertex {
  MeshPosition position;
  MeshTexcoord texcoord;
};
static_assert(sizeof(MeshVertex) == kMeshVertexRecordBytes);
static_assert(offsetof(MeshVertex, position) == 0);
static_assert(offsetof(MeshVertex, texcoord) == 12);

struct MeshPart {
  std::uint32_t first_vertex = 0;  // within this mesh
  std::uint32_t vertex_count = 0;
  std::uint16_t material_id = 0;
};

struct MeshHeader {
  std::uint8_t magic[kMeshMagicSize]{};
  std::uint16_t version = 0;
  std::uint16_t reserved = 0;  // read and kept, never checked
  std::uint32_t vertex_count = 0;
  std::uint16_t part_count = 0;
  std::uint32_t hash = 0;  // FNV-1a of the declared body
};

// Views into the caller's arrays; the parser keeps nothing of its own.
struct ParsedMesh {
  std::span<const MeshVertex> vertices;
  std::span<const MeshPart> parts;
  MeshHeader header;
};

// vertex_count * 20 + part_count * 10, in 64 bits.
constexpr std::uint64_t meshBodySize(std::uint32_t vertex_count, std::uint32_t part_count) {
  return std::uint64_t{vertex_count} * kMeshVertexRecordBytes + std::uint64_t{part_count} * kMeshPartRecordBytes;
}

std::optional<MeshHeader> readMeshHeader(std::span<const std::uint8_t> bytes);  // needs 26 bytes
std::optional<MeshVertex> readMeshVertex(std::span<const std::uint8_t> bytes);  // needs 20 bytes
std::optional<MeshPart> readMeshPart(std::span<const std::uint8_t> bytes);      // needs 10 bytes

// Checks in order: TruncatedBody (header), InvalidMagic, UnsupportedFormatVersion, TruncatedBody
// (declared body), BodyTooLarge (counts above the arrays' lengths), HashMismatch, then
// InvalidMesh for a part that does not lie inside the mesh's vertices. Trailing bytes are ignored.
// bytes holds at most kMeshFetchBufferSize bytes (a caller invariant).
Result<ParsedMesh> parseMesh(std::span<const std::uint8_t> bytes, std::span<MeshVertex> vertices,
                             std::span<MeshPart> parts);

// GET "/mesh/<name>" into buffer: the body length, or nothing (no log line).
std::optional<std::uint32_t> fetchMeshBytes(const HttpService& http, std::string_view host, std::uint16_t port,
                                            bool tls, std::uint16_t mesh_id, std::span<std::uint8_t> buffer);

// Fetches from the session's content server and, when the session's content index lists the mesh,
// checks the whole-body digest against it. The body is the front of buffer.
// Errors: MeshFetchFailed ("mesh fetch failed id={d}"), MeshHashFailed ("mesh hash mismatch id={d}").
Result<std::uint32_t> fetchMesh(const GameSession& session, std::uint16_t mesh_id,
                                std::span<std::uint8_t, kMeshFetchBufferSize> buffer);

// The check against a prefab part's digest (whole body after the header); 0 passes unhashed.
// A mismatch logs "mesh hash {x}/{x} id={d} len={d}" when the body starts with "GAME", else
// "mesh fetch not mesh bytes id={d} len={d}", and gives MeshHashFailed.
Status verifyMeshHash(std::span<const std::uint8_t> bytes, std::uint16_t mesh_id, std::uint32_t expected);

void logMeshFetchFailed(std::uint16_t mesh_id);   // "mesh fetch failed id={d}"
void logMeshHashMismatch(std::uint16_t mesh_id);  // "mesh hash mismatch id={d}"
void logMeshHashDetail(std::uint32_t expected, std::uint32_t actual, std::uint16_t mesh_id,
                       std::uint32_t length);                      // "mesh hash {x}/{x} id={d} len={d}"
void logMeshNotMeshBytes(std::uint16_t mesh_id, std::uint32_t length);  // "mesh fetch not mesh bytes id={d} len={d}"
void logMeshParseFailed(std::uint16_t mesh_id, std::uint32_t length);   // "mesh parse failed id={d} len={d}"
