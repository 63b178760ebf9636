#include "world/chunk_slots.h"

#include <array>

#include "content/prefab_format.h"
#include "runtime/log_format.h"
#include "session/game_session.h"
#include "world/entity_objects.h"
#include "world/mesh_cache.h"
#include "world/scene.h"

namespace {

using ChunkObjectList = std::array<std::uint32_t, kMaxObjectsPerChunk>;

struct ChunkBuild {
  ChunkObjectList objects{};
  std::uint32_t count = 0;
};

LogMessage<kLogMessageCapacity>& appendChunkId(LogMessage<kLogMessageCapacity>& m, ChunkId id) {
  return m.i16(id.x).text(",").i16(id.y).text(",").i16(id.z);
}

// The mesh parts of one placed prefab, each one scene object. An error leaves the objects made
// so far in build for the caller to roll back.
Status placePrefabParts(GameSession& session, ChunkId id, const Matrix4& instance_matrix,
                        std::span<const PrefabPart> parts, ChunkBuild& build) {
  for (const PrefabPart& part : parts) {
    if (build.count >= kMaxObjectsPerChunk) return ClientError::ChunkInstancesFull;
    if (part.kind != AssetKind::mesh) continue;
    const Result<std::uint32_t> prototype = loadMeshIntoScene(session, part.asset_id, part.asset_hash);
    if (!prototype.ok()) return prototype.error();
    const Matrix4 part_matrix = transformToMatrix(Transform{part.position, part.rotation});
    const Result<std::uint32_t> object =
        addSceneObject(session.scene, prototype.value(), mat4Mul(instance_matrix, part_matrix));
    if (!object.ok()) {  // a full scene: nothing on the way here has said so
      logChunkInstanceFailed(id, object.error());
      return object.error();
    }
    build.objects[build.count] = object.value();
    build.count += 1;
  }
  return Status::success();
}

// Fetches, checks and places the prefab of one instance.
Status placeInstance(GameSession& session, ChunkId id, const ChunkPaletteEntry& entry,
                     const ChunkInstance& instance, ChunkBuild& build) {
  std::array<std::uint8_t, kPrefabFetchBufferSize> body_buffer;
  const Result<std::uint32_t> length =
      fetchPrefab(session, entry.prefab_id, body_buffer, ClientError::PrefabFetchFailed);
  if (!length.ok()) return length.error();
  const std::span<const std::uint8_t> body(body_buffer.data(), length.value());
  TRY_STATUS(verifyPrefabHash(body, entry.prefab_hash, ClientError::PrefabHashFailed));
  std::array<PrefabPart, kMaxPrefabParts> part_buffer;
  const std::span<const PrefabPart> parts = parsePrefabParts(body, part_buffer);
  if (parts.empty()) return Status::success();
  const Matrix4 instance_matrix = transformToMatrix(placementTransform(id, instance));
  return placePrefabParts(session, id, instance_matrix, parts, build);
}

// Runs every ready chunk; stops at the first error that is not skippable.
Status drainReadyChunks(GameSession& session) {
  for (;;) {
    const std::optional<DecodedChunk> chunk = popReadyChunk(session.chunk_queues);
    if (!chunk) return Status::success();
    const Result<ChunkOutcome> outcome =
        instantiateChunk(session, chunk->id, std::span(chunk->palette.data(), chunk->palette_count),
                         std::span(chunk->instances.data(), chunk->instance_count));
    if (!outcome.ok()) {
      if (!skipChunkOnError(chunk->id, outcome.error())) return outcome.error();
      continue;
    }
    if (outcome.value() == ChunkOutcome::made) session.scene_dirty = true;
  }
}

void lowerMeshUseCounts(MeshCache& cache) {
  for (std::uint32_t i = 0; i < cache.count && i < kMeshCacheEntries; ++i) {
    MeshCacheEntry& entry = cache.entries[i];
    if (entry.in_use && entry.use_count > 0) entry.use_count -= 1;
  }
}

}  // namespace

Status instantiateNextChunk(GameSession& session) {
  promotePendingChunks(session.chunk_queues, 1);
  return drainReadyChunks(session);
}

Status buildInitialWorld(GameSession& session) {
  while (session.chunk_queues.pending_count > 0) {
    promotePendingChunks(session.chunk_queues, session.chunk_queues.pending_count);
    TRY_STATUS(drainReadyChunks(session));
  }
  return Status::success();
}

Result<ChunkOutcome> instantiateChunk(GameSession& session, ChunkId id, std::span<const ChunkPaletteEntry> palette,
                                      std::span<const ChunkInstance> instances) {
  ChunkSlotTable& table = session.chunk_slots;
  if (findChunkSlot(table, id) != nullptr) return ChunkOutcome::made;
  if (table.count >= kMaxLoadedChunks) {
    skipChunkOnError(id, ClientError::ChunkSlotsFull);
    return ChunkOutcome::skipped;
  }
  ChunkBuild build;
  for (const ChunkInstance& instance : instances) {
    if (instance.palette_index >= palette.size()) fatal();
    const Status placed = placeInstance(session, id, palette[instance.palette_index], instance, build);
    if (!placed.ok()) return rollbackChunkObjects(session, id, build.objects, build.count, placed.error());
  }
  ChunkSlot& slot = table.slots[table.count];
  slot.id = id;
  slot.loaded = true;
  slot.object_count = build.count;
  slot.objects = build.objects;
  table.count += 1;
  logChunkLoaded(id);
  return ChunkOutcome::made;
}

Result<ChunkOutcome> rollbackChunkObjects(GameSession& session, ChunkId id, std::span<const std::uint32_t> objects,
                                          std::uint32_t count, ClientError error) {
  removeSceneObjects(session, objects, count);
  if (skipChunkOnError(id, error)) return ChunkOutcome::skipped;
  return error;
}

bool isSkippableChunkError(ClientError error) {
  switch (error) {
    case ClientError::ChunkEnqueueFailed:
    case ClientError::ChunkFetchFailed:
    case ClientError::ChunkHashFailed:
    case ClientError::MeshFetchFailed:
    case ClientError::MeshHashFailed:
    case ClientError::MeshParseFailed:
    case ClientError::MaterialFetchFailed:
    case ClientError::MaterialHashFailed:
    case ClientError::MaterialLoadFailed:
    case ClientError::PrefabFetchFailed:
    case ClientError::PrefabHashFailed:
    case ClientError::ChunkSlotsFull:
    case ClientError::ChunkInstancesFull:
      return true;
    default:
      return false;
  }
}

bool skipChunkOnError(ChunkId id, ClientError error) {
  if (!isSkippableChunkError(error)) return false;
  logChunkSkipped(id, error);
  return true;
}

void unloadChunk(GameSession& session, ChunkId id) {
  ChunkSlot* slot = findChunkSlot(session.chunk_slots, id);
  if (slot == nullptr) return;
  logChunkUnloaded(id);
  ObjectRemovalFlags remove{};
  for (std::uint32_t k = 0; k < slot->object_count && k < kMaxChunkObjects; ++k) {
    if (slot->objects[k] < kMaxSceneObjects) remove[slot->objects[k]] = true;
  }
  ObjectRemap remap{};
  compactScene(session.scene, remove, remap);
  remapStoredObjects(session, remap, slot);
  slot->loaded = false;
  slot->object_count = 0;
  lowerMeshUseCounts(session.mesh_cache);
  compactChunkSlots(session.chunk_slots);
}

void compactChunkSlots(ChunkSlotTable& table) {
  if (table.count > kMaxLoadedChunks) fatal();
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < table.count; ++i) {
    if (!table.slots[i].loaded) continue;
    if (kept != i) table.slots[kept] = table.slots[i];
    kept += 1;
  }
  table.count = kept;
}

ChunkSlot* findChunkSlot(ChunkSlotTable& table, ChunkId id) {
  if (table.count > kMaxLoadedChunks) fatal();
  for (std::uint32_t i = 0; i < table.count; ++i) {
    if (table.slots[i].loaded && chunkIdEquals(table.slots[i].id, id)) return &table.slots[i];
  }
  return nullptr;
}

bool chunkIdEquals(ChunkId a, ChunkId b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool anyChunkLoaded(const ChunkSlotTable& table) {
  if (table.count > kMaxLoadedChunks) fatal();
  for (std::uint32_t i = 0; i < table.count; ++i) {
    if (table.slots[i].loaded) return true;
  }
  return false;
}

bool worldHasChunks(const GameSession& session, bool welcome_seen) {
  return welcome_seen && anyChunkLoaded(session.chunk_slots);
}

void logChunkLoaded(ChunkId id) {
  LogMessage<kLogMessageCapacity> m;
  m.text("chunk loaded (");
  appendChunkId(m, id).text(")");
  m.enqueue();
}

void logChunkUnloaded(ChunkId id) {
  LogMessage<kLogMessageCapacity> m;
  m.text("chunk unloaded (");
  appendChunkId(m, id).text(")");
  m.enqueue();
}

void logChunkSkipped(ChunkId id, ClientError error) {
  LogMessage<kLogMessageCapacity> m;
  m.text("chunk skipped id=(");
  appendChunkId(m, id).text(") err=").text(errorName(error));
  m.enqueue();
}

void logChunkInstanceFailed(ChunkId id, ClientError error) {
  LogMessage<kLogMessageCapacity> m;
  m.text("chunk instance failed id=(");
  appendChunkId(m, id).text(") err=").text(errorName(error));
  m.enqueue();
}
