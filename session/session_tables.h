// Fixed-capacity tables held in the session: loaded chunk slots, the mesh cache, the dynamic-entity
// slots, and the records of the scene, chunk queue, draw list and appearance-colour work, which
// those pieces fill in as they arrive (until then only what the session needs to build itself).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "world/chunk_queue.h"
#include "world/placement_math.h"
#include "world/scene.h"

// ---- Loaded chunk slots ----
inline constexpr std::size_t kMaxLoadedChunks = 9;
inline constexpr std::size_t kMaxChunkObjects = 16;

struct ChunkSlot {
  std::uint32_t object_count = 0;
  std::array<std::uint32_t, kMaxChunkObjects> objects{};  // scene object indices, in creation order
  ChunkId id{};
  bool loaded = false;
};

struct ChunkSlotTable {
  std::array<ChunkSlot, kMaxLoadedChunks> slots{};
  std::uint32_t count = 0;  // slots 0 to count - 1 are the loaded chunks
};

// ---- Mesh cache ----
inline constexpr std::size_t kMeshCacheEntries = 8;

struct MeshCacheEntry {
  std::uint32_t prototype = 0;
  std::uint32_t use_count = 0;
  std::uint16_t mesh_id = 0;
  bool in_use = false;
};

struct MeshCache {
  std::array<MeshCacheEntry, kMeshCacheEntries> entries{};
  std::uint32_t count = 0;
};

// ---- Dynamic-entity slots and the chunk neighbourhood they are resolved through ----
inline constexpr std::size_t kEntitySlots = 16;
inline constexpr std::size_t kNeighbourhoodChunks = 9;

enum class EntitySlotState : std::uint8_t { free = 0, active = 1, stale = 2 };

struct EntitySlot {
  std::uint32_t entity_id = 0;
  Vector3 position{};
  Quaternion orientation{};  // identity in a free slot
  std::uint32_t object = 0;  // scene object, meaningful only while instantiated
  float stale_age = 0.0f;    // seconds
  std::uint16_t mesh_id = 0;
  EntitySlotState state = EntitySlotState::free;
  std::uint8_t server_state = 0;
  std::uint8_t chunk_index = 0;
  bool instantiated = false;
};

struct EntityTable {
  std::array<EntitySlot, kEntitySlots> slots{};
  std::array<ChunkId, kNeighbourhoodChunks> neighbourhood{};
  std::uint8_t neighbourhood_count = 0;
};

// ---- Appearance colours: per palette index an optional scene material slot ----
inline constexpr std::size_t kAppearancePaletteSize = 16;

struct AppearanceMaterialEntry {
  std::uint32_t material_slot = 0;
  bool present = false;
};

using AppearanceMaterialCache = std::array<AppearanceMaterialEntry, kAppearancePaletteSize>;

// ---- Camera pose a frame is drawn from ----
struct RenderCamera {
  Vector3 position{};
  Quaternion orientation{};
};

// (The scene store, the decoded-chunk queues and the draw list live in world/scene.h,
// world/chunk_queue.h and render/draw_list.h.)
