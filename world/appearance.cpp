#include "world/appearance.h"

#include "runtime/log_format.h"
#include "session/game_session.h"
#include "world/scene.h"

MaterialColor appearanceColor(std::uint8_t index) {
  if (index >= kAppearanceColourCount) fatal();
  return kAppearancePalette[index];
}

Result<std::uint32_t> appearanceMaterial(GameSession& session, std::uint8_t index) {
  if (index >= kAppearanceColourCount) return ClientError::MaterialLoadFailed;
  AppearanceMaterialEntry& entry = session.appearance_materials[index];
  if (entry.present) return entry.material_slot;
  const Result<std::uint32_t> slot = addMaterial(session.scene, appearanceColor(index), kWhiteTextureIndex);
  if (!slot.ok()) return slot.error();
  entry.material_slot = slot.value();
  entry.present = true;
  return slot.value();
}

Status applyAppearanceToObject(GameSession& session, std::uint32_t object, std::uint8_t index) {
  const Result<std::uint32_t> slot = appearanceMaterial(session, index);
  if (!slot.ok()) {  // the one line for this failure: every caller passes the error up unlogged
    logAppearanceFailed(index, slot.error());
    return slot.error();
  }
  setObjectMaterial(session.scene, object, slot.value());
  return Status::success();
}

Status applyAppearanceChange(GameSession& session, std::uint32_t entity_id, std::uint8_t index) {
  if (entity_id == session.local_entity_id) {
    session.local_appearance = index;
    if (!session.avatar_instantiated) return Status::success();  // the avatar takes it when made
    return applyAppearanceToObject(session, session.avatar_object, index);
  }
  for (const EntitySlot& slot : session.entity_table.slots) {
    if (slot.entity_id != entity_id) continue;
    if (!slot.instantiated) return Status::success();  // coloured when its object is made
    return applyAppearanceToObject(session, slot.object, index);
  }
  return Status::success();
}

void logAppearanceFailed(std::uint8_t index, ClientError error) {
  LogMessage<kLogMessageCapacity> m;
  m.text("appearance failed index=").u8(index).text(" err=").text(errorName(error));
  m.enqueue();
}
