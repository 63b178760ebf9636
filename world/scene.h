// The scene store: every vertex the client draws in one array, the mesh prototypes that cut it
// into draw ranges, the material table, the placed scene objects and their draw items.
// Parallel fixed-capacity arrays from the persistent arena; nothing in it is ever freed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "content/material_format.h"
#include "content/mesh_format.h"
#include "runtime/arena.h"
#include "runtime/errors.h"
#include "world/placement_math.h"

struct GameSession;

inline constexpr std::size_t kMaxSceneObjects = 16;
inline constexpr std::size_t kMaxDrawItems = 32;
inline constexpr std::size_t kMaxMeshPrototypes = 16;
inline constexpr std::size_t kMaxMaterials = 32;
inline constexpr std::size_t kMaxPrototypeRanges = 32;
// Every material this client makes is drawn with the white texture in shader slot 0.
inline constexpr std::uint32_t kWhiteTextureIndex = 0;

// A run of a prototype's vertices drawn with one material.
struct DrawRange {
  std::uint32_t first_vertex = 0;  // into the scene's vertices once appended; into the mesh before
  std::uint32_t vertex_count = 0;  // a triangle list
  std::uint32_t material_slot = 0;
};

// The scene's copy of one mesh: its vertices and one range per mesh part.
struct MeshPrototype {
  std::span<const MeshVertex> vertices;
  std::span<const DrawRange> ranges;
};

struct MaterialTable {
  std::span<MaterialColor> tints;             // kMaxMaterials entries
  std::span<std::uint32_t> texture_indices;   // kMaxMaterials entries: the texture slot per material
  std::uint32_t count = 0;
};

struct Scene {
  std::span<const MeshVertex> vertices;     // all prototypes' vertices, in prototype order
  std::span<const MeshPrototype> prototypes;
  MaterialTable materials{};
  std::span<std::uint32_t> object_prototype;          // kMaxSceneObjects entries
  std::span<Matrix4> object_matrix;                   // world matrix, row vectors
  std::span<std::uint8_t> object_has_override;        // 1: the override replaces the ranges' slots
  std::span<std::uint32_t> object_override_material;  // material slot used with the override
  std::uint32_t object_count = 0;
  std::span<std::uint32_t> draw_object;  // kMaxDrawItems entries
  std::span<std::uint32_t> draw_first_vertex;
  std::span<std::uint32_t> draw_vertex_count;
  std::span<std::uint32_t> draw_material_slot;
  std::uint32_t draw_count = 0;
};

// Old-to-new object indices after a compaction; entries of removed objects are 0.
using ObjectRemap = std::array<std::uint32_t, kMaxSceneObjects>;
using ObjectRemovalFlags = std::array<bool, kMaxSceneObjects>;

// An empty scene whose fixed arrays come from the arena.
Result<Scene> buildScene(Arena& arena);

// A prototype from a whole mesh body: range i takes slots[i] (0 when the list is shorter).
// Every fault of the body, and a mesh with parts but no vertices, is MeshParseFailed.
Result<MeshPrototype> buildMeshPrototype(Arena& arena, std::span<const std::uint8_t> body,
                                         std::span<const std::uint32_t> slots);

// Arena copies of a mesh's ranges and vertices.
Result<MeshPrototype> copyMeshToArena(Arena& arena, std::span<const MeshVertex> vertices,
                                      std::span<const DrawRange> ranges);

// Adds the prototype last, rebuilds the whole vertex array with it and returns its index.
// The scene changes only when every allocation succeeded.
Result<std::uint32_t> appendMeshPrototype(Scene& scene, Arena& arena, const MeshPrototype& prototype);

// Appends an object with one draw item per range of its prototype and returns its index.
// ArenaFull, with nothing changed, when the object or its draw items do not fit.
Result<std::uint32_t> addSceneObject(Scene& scene, std::uint32_t prototype, const Matrix4& world);

// Recomputes every draw item from the objects, their prototypes' ranges and their overrides.
void rebuildDrawItems(Scene& scene);

// Draws every range of the object with one material from now on.
void setObjectMaterial(Scene& scene, std::uint32_t object, std::uint32_t material_slot);

void setObjectTransform(Scene& scene, std::uint32_t object, const Matrix4& world);

// Removes the flagged objects and their draw items, keeping the order of the rest, and fills remap.
void compactScene(Scene& scene, const ObjectRemovalFlags& remove, ObjectRemap& remap);

// Removes the first count listed objects (indices of 16 or more are ignored) and keeps the
// avatar's object index right. For undoing the newest objects of a half-built chunk.
void removeSceneObjects(GameSession& session, std::span<const std::uint32_t> objects, std::uint32_t count);

// Appends a material and returns its slot; ArenaFull when the table holds kMaxMaterials.
Result<std::uint32_t> addMaterial(MaterialTable& table, const MaterialColor& colour, std::uint32_t texture_index);
inline Result<std::uint32_t> addMaterial(Scene& scene, const MaterialColor& colour, std::uint32_t texture_index) {
  return addMaterial(scene.materials, colour, texture_index);
}
