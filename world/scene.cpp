/*
 * Builds and edits the scene store held in arena memory. buildScene reserves the fixed material,
 * object and draw-item arrays; a mesh body becomes a prototype through buildMeshPrototype and
 * copyMeshToArena, and appendMeshPrototype merges it into the scene's single vertex array. Objects
 * and draw items are parallel arrays: each draw item names its object by index and carries a
 * vertex range and a material slot. addSceneObject, setObjectMaterial, rebuildDrawItems and
 * compactScene each keep those items consistent with the objects and their material overrides.
 */
#include "world/scene.h"

#include <algorithm>

#include "session/game_session.h"

namespace {

// Writes out only when the allocation succeeds; on failure out is left untouched and the arena's
// error is returned.
template <class T>
Status allocInto(Arena& arena, std::span<T>& out, std::size_t count) {
  Result<std::span<T>> region = arenaAlloc<T>(arena, count);
  if (!region.ok()) return region.error();
  out = region.value();
  return Status::success();
}

// Stops at the first failed allocation; regions already taken stay in the arena, since nothing is
// freed.
Status allocObjectArrays(Arena& arena, Scene& scene) {
  TRY_STATUS(allocInto(arena, scene.object_prototype, kMaxSceneObjects));
  TRY_STATUS(allocInto(arena, scene.object_matrix, kMaxSceneObjects));
  TRY_STATUS(allocInto(arena, scene.object_has_override, kMaxSceneObjects));
  return allocInto(arena, scene.object_override_material, kMaxSceneObjects);
}

Status allocDrawArrays(Arena& arena, Scene& scene) {
  TRY_STATUS(allocInto(arena, scene.draw_object, kMaxDrawItems));
  TRY_STATUS(allocInto(arena, scene.draw_first_vertex, kMaxDrawItems));
  TRY_STATUS(allocInto(arena, scene.draw_vertex_count, kMaxDrawItems));
  return allocInto(arena, scene.draw_material_slot, kMaxDrawItems);
}

const MeshPrototype& prototypeOf(const Scene& scene, std::uint32_t object) {
  // Checks both the live count and the array capacity before indexing.
  if (object >= scene.object_count || object >= kMaxSceneObjects) fatal();
  const std::uint32_t prototype = scene.object_prototype[object];
  if (prototype >= scene.prototypes.size()) fatal();
  return scene.prototypes[prototype];
}

void setDrawItem(Scene& scene, std::uint32_t item, std::uint32_t object, const DrawRange& range,
                 std::uint32_t material_slot) {
  // Checks only the capacity, not draw_count; callers advance draw_count themselves.
  if (item >= kMaxDrawItems) fatal();
  scene.draw_object[item] = object;
  scene.draw_first_vertex[item] = range.first_vertex;
  scene.draw_vertex_count[item] = range.vertex_count;
  scene.draw_material_slot[item] = material_slot;
}

// Has no bounds check; compactScene only calls it with to no greater than from, so no unread item
// is overwritten.
void copyDrawItem(Scene& scene, std::uint32_t from, std::uint32_t to, std::uint32_t object) {
  scene.draw_object[to] = object;
  scene.draw_first_vertex[to] = scene.draw_first_vertex[from];
  scene.draw_vertex_count[to] = scene.draw_vertex_count[from];
  scene.draw_material_slot[to] = scene.draw_material_slot[from];
}

}  // namespace

Result<Scene> buildScene(Arena& arena) {
  Scene scene{};
  // Each step runs only if the previous ones succeeded; vertices, prototypes and all counts start
  // empty.
  Status status = allocInto(arena, scene.materials.tints, kMaxMaterials);
  if (status.ok()) status = allocInto(arena, scene.materials.texture_indices, kMaxMaterials);
  if (status.ok()) status = allocObjectArrays(arena, scene);
  if (status.ok()) status = allocDrawArrays(arena, scene);
  if (!status.ok()) return status.error();
  return scene;
}

Result<MeshPrototype> buildMeshPrototype(Arena& arena, std::span<const std::uint8_t> body,
                                         std::span<const std::uint32_t> slots) {
  // An empty or oversized body is fatal rather than an error result.
  if (body.empty() || body.size() > kMeshFetchBufferSize) fatal();
  // Stack scratch for the parser; the parsed spans point into these arrays, so they are copied
  // into the arena before returning.
  MeshVertex vertices[kMaxMeshVertices];
  MeshPart parts[kMaxMeshParts];
  const Result<ParsedMesh> parsed = parseMesh(body, vertices, parts);
  if (!parsed.ok()) return ClientError::MeshParseFailed;
  const ParsedMesh& mesh = parsed.value();
  // A mesh with neither parts nor vertices passes and yields an empty prototype.
  if (!mesh.parts.empty() && mesh.vertices.empty()) return ClientError::MeshParseFailed;
  DrawRange ranges[kMaxPrototypeRanges];
  if (mesh.parts.size() > kMaxPrototypeRanges) fatal();
  for (std::size_t i = 0; i < mesh.parts.size(); ++i) {
    // With 3 parts and slots {5, 7}, the ranges get slots 5, 7 and 0.
    const std::uint32_t slot = i < slots.size() ? slots[i] : 0;
    ranges[i] = DrawRange{mesh.parts[i].first_vertex, mesh.parts[i].vertex_count, slot};
  }
  return copyMeshToArena(arena, mesh.vertices, std::span<const DrawRange>(ranges, mesh.parts.size()));
}

Result<MeshPrototype> copyMeshToArena(Arena& arena, std::span<const MeshVertex> vertices,
                                      std::span<const DrawRange> ranges) {
  std::span<DrawRange> range_copy;
  // If the vertex allocation below fails, this range copy stays in the arena unused.
  TRY_STATUS(allocInto(arena, range_copy, ranges.size()));
  std::copy(ranges.begin(), ranges.end(), range_copy.begin());
  std::span<MeshVertex> vertex_copy;
  TRY_STATUS(allocInto(arena, vertex_copy, vertices.size()));
  std::copy(vertices.begin(), vertices.end(), vertex_copy.begin());
  return MeshPrototype{vertex_copy, range_copy};
}

// Earlier prototypes keep their place at the front of the new vertex array, so their ranges,
// which already index the scene's vertices, stay as they are. The new prototype's ranges count
// from its own first vertex and move by the number of vertices before it.
Result<std::uint32_t> appendMeshPrototype(Scene& scene, Arena& arena, const MeshPrototype& prototype) {
  const std::size_t index = scene.prototypes.size();
  // index is the slot the new prototype will take.
  if (index >= kMaxMeshPrototypes) return ClientError::ArenaFull;
  std::span<MeshPrototype> prototypes;
  // All three arrays are allocated before any scene field is written, so a failure leaves the
  // scene as it was.
  TRY_STATUS(allocInto(arena, prototypes, index + 1));
  std::span<MeshVertex> vertices;
  TRY_STATUS(allocInto(arena, vertices, scene.vertices.size() + prototype.vertices.size()));
  std::span<DrawRange> ranges;
  TRY_STATUS(allocInto(arena, ranges, prototype.ranges.size()));

  // With 120 vertices already in the scene, a new range starting at 0 with 36 vertices becomes 120
  // to 155.
  const std::size_t offset = scene.vertices.size();
  std::copy(scene.vertices.begin(), scene.vertices.end(), vertices.begin());
  std::copy(prototype.vertices.begin(), prototype.vertices.end(), vertices.begin() + offset);
  for (std::size_t i = 0; i < prototype.ranges.size(); ++i) {
    ranges[i] = prototype.ranges[i];
    ranges[i].first_vertex += static_cast<std::uint32_t>(offset);
  }
  std::size_t start = 0;
  // start sums earlier vertex counts, matching their old places because the scene's vertices hold
  // each prototype contiguously in prototype order.
  for (std::size_t k = 0; k < index; ++k) {
    const std::size_t count = scene.prototypes[k].vertices.size();
    prototypes[k] = MeshPrototype{vertices.subspan(start, count), scene.prototypes[k].ranges};
    start += count;
  }
  prototypes[index] = MeshPrototype{vertices.subspan(offset, prototype.vertices.size()), ranges};
  scene.vertices = vertices;
  scene.prototypes = prototypes;
  // Draw items are recomputed against the replaced vertex and prototype spans.
  rebuildDrawItems(scene);
  return static_cast<std::uint32_t>(index);
}

Result<std::uint32_t> addSceneObject(Scene& scene, std::uint32_t prototype, const Matrix4& world) {
  // A bad prototype index is fatal; running out of capacity below returns ArenaFull before
  // anything is written.
  if (prototype >= scene.prototypes.size()) fatal();
  const std::span<const DrawRange> ranges = scene.prototypes[prototype].ranges;
  if (scene.object_count >= kMaxSceneObjects) return ClientError::ArenaFull;
  // With draw_count 30 and a prototype of 3 ranges, 33 exceeds 32 and nothing is added.
  if (scene.draw_count + ranges.size() > kMaxDrawItems) return ClientError::ArenaFull;
  const std::uint32_t n = scene.object_count;
  scene.object_prototype[n] = prototype;
  scene.object_matrix[n] = world;
  // A new object has no override, so its items take each range's own slot.
  scene.object_has_override[n] = 0;
  scene.object_override_material[n] = 0;
  scene.object_count = n + 1;
  for (const DrawRange& range : ranges) {
    setDrawItem(scene, scene.draw_count, n, range, range.material_slot);
    scene.draw_count += 1;
  }
  return n;
}

void rebuildDrawItems(Scene& scene) {
  std::uint32_t item = 0;
  // Items come out grouped by object in object order; going past kMaxDrawItems is fatal in
  // setDrawItem.
  for (std::uint32_t object = 0; object < scene.object_count; ++object) {
    const bool overridden = scene.object_has_override[object] != 0;
    for (const DrawRange& range : prototypeOf(scene, object).ranges) {
      const std::uint32_t slot = overridden ? scene.object_override_material[object] : range.material_slot;
      setDrawItem(scene, item, object, range, slot);
      item += 1;
    }
  }
  scene.draw_count = item;
}

void setObjectMaterial(Scene& scene, std::uint32_t object, std::uint32_t material_slot) {
  // The slot must already exist in the material table.
  if (object >= scene.object_count || material_slot >= scene.materials.count) fatal();
  // Storing the override lets a later rebuildDrawItems keep it; the loop updates the current items
  // at once.
  scene.object_has_override[object] = 1;
  scene.object_override_material[object] = material_slot;
  for (std::uint32_t item = 0; item < scene.draw_count; ++item) {
    if (scene.draw_object[item] == object) scene.draw_material_slot[item] = material_slot;
  }
}

void setObjectTransform(Scene& scene, std::uint32_t object, const Matrix4& world) {
  if (object >= scene.object_count) fatal();
  // Draw items refer to the object by index, so only the matrix needs changing.
  scene.object_matrix[object] = world;
}

void compactScene(Scene& scene, const ObjectRemovalFlags& remove, ObjectRemap& remap) {
  // A removed object's entry stays 0, the same value the first kept object maps to.
  remap.fill(0);
  if (scene.object_count > kMaxSceneObjects || scene.draw_count > kMaxDrawItems) fatal();
  std::uint32_t kept = 0;
  // Compacts in place: kept never exceeds i, so each source is read before it can be overwritten.
  for (std::uint32_t i = 0; i < scene.object_count; ++i) {
    if (remove[i]) continue;
    scene.object_prototype[kept] = scene.object_prototype[i];
    scene.object_matrix[kept] = scene.object_matrix[i];
    scene.object_has_override[kept] = scene.object_has_override[i];
    scene.object_override_material[kept] = scene.object_override_material[i];
    remap[i] = kept;
    kept += 1;
  }
  scene.object_count = kept;
  std::uint32_t kept_items = 0;
  // Items keep their order; each survivor's owner is rewritten through remap.
  for (std::uint32_t item = 0; item < scene.draw_count; ++item) {
    const std::uint32_t object = scene.draw_object[item];
    if (object >= kMaxSceneObjects) fatal();
    if (remove[object]) continue;
    copyDrawItem(scene, item, kept_items, remap[object]);
    kept_items += 1;
  }
  scene.draw_count = kept_items;
}

void removeSceneObjects(GameSession& session, std::span<const std::uint32_t> objects, std::uint32_t count) {
  if (count == 0) return;
  if (count > objects.size()) fatal();
  ObjectRemovalFlags remove{};
  for (std::uint32_t i = 0; i < count; ++i) {
    // Indices out of range are skipped without error; a repeated index just sets the same flag
    // again.
    if (objects[i] < kMaxSceneObjects) remove[objects[i]] = true;
  }
  ObjectRemap remap{};
  compactScene(session.scene, remove, remap);
  // If the avatar's object was removed, its index becomes 0 through the remap.
  if (session.avatar_instantiated && session.avatar_object < kMaxSceneObjects) {
    session.avatar_object = remap[session.avatar_object];
  }
}

Result<std::uint32_t> addMaterial(MaterialTable& table, const MaterialColor& colour, std::uint32_t texture_index) {
  // Slots are handed out in order, so the new slot equals the old count.
  if (table.count >= kMaxMaterials) return ClientError::ArenaFull;
  const std::uint32_t slot = table.count;
  table.tints[slot] = colour;
  table.texture_indices[slot] = texture_index;
  table.count = slot + 1;
  return slot;
}
