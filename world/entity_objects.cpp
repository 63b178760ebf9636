#include "world/entity_objects.h"

#include "runtime/log_format.h"
#include "session/game_session.h"
#include "world/appearance.h"
#include "world/avatar.h"
#include "world/mesh_cache.h"

namespace {

void remapIndex(std::uint32_t& index, const ObjectRemap& remap) {
  if (index < kMaxSceneObjects) index = remap[index];
}

// Makes the slot's object; its mesh digest is unknown, so the body is not checked against one.
Status instantiateEntity(GameSession& session, EntitySlot& slot) {
  const Result<std::uint32_t> prototype = loadMeshIntoScene(session, entityMeshId(slot), 0);
  if (!prototype.ok()) return prototype.error();
  const Result<std::uint32_t> object =
      addSceneObject(session.scene, prototype.value(), entityMatrix(slot.position, slot.orientation));
  if (!object.ok()) {
    logDynamicEntityFailed(slot.entity_id, object.error());
    return object.error();
  }
  slot.object = object.value();
  slot.instantiated = true;
  if (const std::optional<std::uint8_t> appearance = findKnownAppearance(session, slot.entity_id)) {
    TRY_STATUS(applyAppearanceToObject(session, slot.object, *appearance));
  }
  session.scene_dirty = true;
  return Status::success();
}

}  // namespace

std::uint16_t entityMeshId(const EntitySlot& slot) {
  return slot.mesh_id != 0 ? slot.mesh_id : kDefaultEntityMeshId;
}

Matrix4 entityMatrix(Vector3 position, Quaternion orientation) {
  return transformToMatrix(Transform{Vector3{position.x, avatarBaseY(position.y), position.z}, orientation});
}

std::optional<std::uint8_t> findKnownAppearance(const GameSession& session, std::uint32_t entity_id) {
  for (std::size_t i = 0; i < session.known_appearance_count && i < kKnownAppearances; ++i) {
    if (session.known_entity_ids[i] == entity_id) return session.known_appearances[i];
  }
  return std::nullopt;
}

Status updateDynamicEntities(GameSession& session) {
  removeFreedEntityObjects(session);
  for (EntitySlot& slot : session.entity_table.slots) {
    if (slot.state != EntitySlotState::active || slot.entity_id == session.local_entity_id) continue;
    if (slot.instantiated) {
      setObjectTransform(session.scene, slot.object, entityMatrix(slot.position, slot.orientation));
    } else {
      TRY_STATUS(instantiateEntity(session, slot));
    }
  }
  return Status::success();
}

void removeFreedEntityObjects(GameSession& session) {
  ObjectRemovalFlags remove{};
  bool any = false;
  for (EntitySlot& slot : session.entity_table.slots) {
    if (slot.state != EntitySlotState::free || !slot.instantiated) continue;
    if (slot.object < kMaxSceneObjects) {
      remove[slot.object] = true;
      any = true;
    }
    slot.instantiated = false;
  }
  if (!any) return;
  ObjectRemap remap{};
  compactScene(session.scene, remove, remap);
  remapStoredObjects(session, remap);
  session.scene_dirty = true;
}

void remapStoredObjects(GameSession& session, const ObjectRemap& remap, const ChunkSlot* skipped) {
  if (session.avatar_instantiated) remapIndex(session.avatar_object, remap);
  for (EntitySlot& slot : session.entity_table.slots) {
    if (slot.instantiated) remapIndex(slot.object, remap);
  }
  ChunkSlotTable& table = session.chunk_slots;
  for (std::uint32_t i = 0; i < table.count && i < kMaxLoadedChunks; ++i) {
    ChunkSlot& chunk = table.slots[i];
    if (&chunk == skipped || !chunk.loaded) continue;
    for (std::uint32_t k = 0; k < chunk.object_count && k < kMaxChunkObjects; ++k) remapIndex(chunk.objects[k], remap);
  }
}

void logDynamicEntityFailed(std::uint32_t entity_id, ClientError error) {
  LogMessage<kLogMessageCapacity> m;
  m.text("dynamic entity instance failed entity=").u32(entity_id).text(" err=").text(errorName(error));
  m.enqueue();
}
