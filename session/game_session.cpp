#include "session/game_session.h"

#include <algorithm>

#include "session/orientation.h"

namespace {

void placeAtSpawn(GameSession& session) {
  const Quaternion facing = yawPitchQuat(kPi, 0.0f);
  session.player = PlayerState{kDefaultSpawnPosition, kPi, 0.0f, facing, 0.0f};
  session.render_camera = RenderCamera{kDefaultSpawnPosition, facing};
}

}  // namespace

GameSession initGameSession(Arena& persistent, std::string_view cache_dir) {
  GameSession session{};
  placeAtSpawn(session);
  // The scene is the first thing taken from the persistent arena, so it always fits; an arena
  // too small for it is a broken start-up invariant.
  session.persistent = &persistent;
  Result<Scene> scene = buildScene(persistent);
  if (!scene.ok()) fatal();
  session.scene = scene.value();
  // Idle until the first welcome replaces it: interval 0, next sequence 1.
  session.input_sender = initUdpInputSender(1, 0, 0);
  session.tcp_connection = initTcpConnection();
  session.content_port = kDefaultContentPort;
  resetMeshCache(session.mesh_cache);
  resetChunkSlots(session.chunk_slots);
  resetChunkQueues(session.chunk_queues);
  resetEntityTable(session.entity_table);
  const std::size_t length = std::min(cache_dir.size(), kCacheDirCapacity);
  std::copy_n(cache_dir.data(), length, session.cache_dir.begin());
  session.cache_dir_len = length;
  return session;
}

void resetChunkQueues(ChunkQueues& queues) {
  queues.pending_count = 0;
  queues.ready_count = 0;
}

void resetChunkSlots(ChunkSlotTable& table) {
  table.count = 0;
  for (ChunkSlot& slot : table.slots) {
    slot.id = ChunkId{0, 0, 0};
    slot.loaded = false;
    slot.object_count = 0;
  }
}

void resetMeshCache(MeshCache& cache) {
  cache.count = 0;
  for (MeshCacheEntry& entry : cache.entries) entry = MeshCacheEntry{0, 0, 0, false};
}

void resetEntityTable(EntityTable& table) {
  for (EntitySlot& slot : table.slots) slot = EntitySlot{};
  table.neighbourhood_count = 0;
}

std::string_view contentHost(const GameSession& session) {
  return std::string_view(session.content_host.data(), session.content_host_len);
}

std::string_view cacheDir(const GameSession& session) {
  return std::string_view(session.cache_dir.data(), session.cache_dir_len);
}
