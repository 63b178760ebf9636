#include "world/mesh_cache.h"

#include <array>

#include "content/material_format.h"
#include "content/material_load.h"
#include "content/mesh_format.h"
#include "runtime/log_format.h"
#include "session/game_session.h"
#include "world/scene.h"

namespace {

using MaterialSlots = std::array<std::uint32_t, kMaxMeshParts>;

// One material per part, in part order; every part takes a table slot of its own.
Status loadPartMaterials(GameSession& session, std::span<const MeshPart> parts, MaterialSlots& slots) {
  std::array<std::uint8_t, kMaterialFetchBufferSize> body;
  if (parts.size() > slots.size()) fatal();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Result<std::uint32_t> length = fetchMaterial(session, parts[i].material_id, body);
    if (!length.ok()) return length.error();
    const Result<std::uint32_t> slot =
        loadSceneMaterial(session, std::span<const std::uint8_t>(body.data(), length.value()));
    if (!slot.ok()) return slot.error();
    slots[i] = slot.value();
  }
  return Status::success();
}

// Steps after the cache miss: fetch, checks, parse, materials, build, append.
Result<std::uint32_t> loadMeshFromServer(GameSession& session, std::uint16_t mesh_id, std::uint32_t expected) {
  std::array<std::uint8_t, kMeshFetchBufferSize> body_buffer;
  const Result<std::uint32_t> length = fetchMesh(session, mesh_id, body_buffer);
  if (!length.ok()) return length.error();
  const std::span<const std::uint8_t> body(body_buffer.data(), length.value());
  TRY_STATUS(verifyMeshHash(body, mesh_id, expected));
  std::array<MeshVertex, kMaxMeshVertices> vertices;
  std::array<MeshPart, kMaxMeshParts> parts;
  const Result<ParsedMesh> parsed = parseMesh(body, vertices, parts);
  if (!parsed.ok()) {
    logMeshParseFailed(mesh_id, length.value());
    return ClientError::MeshParseFailed;
  }
  MaterialSlots slots{};
  TRY_STATUS(loadPartMaterials(session, parsed.value().parts, slots));
  const std::span<const std::uint32_t> used_slots(slots.data(), parsed.value().parts.size());
  const Result<MeshPrototype> prototype = buildMeshPrototype(*session.persistent, body, used_slots);
  if (!prototype.ok()) {
    logMeshLoadToSceneFailed(mesh_id, prototype.error());
    return prototype.error();
  }
  const Result<std::uint32_t> index = appendMeshPrototype(session.scene, *session.persistent, prototype.value());
  if (!index.ok()) logPrototypeAppendFailed(mesh_id, index.error());
  return index;
}

}  // namespace

MeshCacheEntry* findMeshCacheEntry(MeshCache& cache, std::uint16_t mesh_id) {
  if (cache.count > kMeshCacheEntries) fatal();
  for (std::uint32_t i = 0; i < cache.count; ++i) {
    MeshCacheEntry& entry = cache.entries[i];
    if (entry.in_use && entry.mesh_id == mesh_id) return &entry;
  }
  return nullptr;
}

Result<std::uint32_t> loadMeshIntoScene(GameSession& session, std::uint16_t mesh_id, std::uint32_t expected) {
  MeshCache& cache = session.mesh_cache;
  if (MeshCacheEntry* hit = findMeshCacheEntry(cache, mesh_id)) {
    hit->use_count += 1;
    return hit->prototype;
  }
  if (cache.count >= kMeshCacheEntries) {
    logObjectCacheFull(cache.count);
    return ClientError::ObjectCacheFull;
  }
  const Result<std::uint32_t> prototype = loadMeshFromServer(session, mesh_id, expected);
  if (!prototype.ok()) return prototype;
  cache.entries[cache.count] = MeshCacheEntry{prototype.value(), 1, mesh_id, true};
  cache.count += 1;
  return prototype;
}

void logObjectCacheFull(std::uint32_t count) {
  LogMessage<kLogMessageCapacity> m;
  m.text("object cache full count=").u32(count);
  m.enqueue();
}

void logMeshLoadToSceneFailed(std::uint16_t mesh_id, ClientError error) {
  LogMessage<kLogMessageCapacity> m;
  m.text("mesh load to scene failed id=").u16(mesh_id).text(" err=").text(errorName(error));
  m.enqueue();
}

void logPrototypeAppendFailed(std::uint16_t mesh_id, ClientError error) {
  LogMessage<kLogMessageCapacity> m;
  m.text("object prototype append failed mesh=").u16(mesh_id).text(" err=").text(errorName(error));
  m.enqueue();
}
