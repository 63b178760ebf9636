/*
 * Turns a material body into a scene material slot. loadMaterial parses the body with
 * parseMaterial and appends its colour through addMaterial. loadSceneMaterial targets the
 * session's scene table and adds the log line and error code.
 */
#include "content/material_load.h"

#include "content/material_format.h"
#include "session/game_session.h"
#include "world/scene.h"

std::optional<std::uint32_t> loadMaterial(MaterialTable& table, std::span<const std::uint8_t> bytes) {
  // An empty span calls fatal() here, even though parseMaterial would report TruncatedBody for it.
  if (bytes.empty() || bytes.size() > kMaterialFetchBufferSize) fatal();
  const Result<ParsedMaterial> parsed = parseMaterial(bytes);
  if (!parsed.ok()) return std::nullopt;
  // Every loaded material is paired with kWhiteTextureIndex.
  const Result<std::uint32_t> slot = addMaterial(table, parsed.value().colour, kWhiteTextureIndex);
  if (!slot.ok()) return std::nullopt;
  return slot.value();
}

Result<std::uint32_t> loadSceneMaterial(GameSession& session, std::span<const std::uint8_t> bytes) {
  const std::optional<std::uint32_t> slot = loadMaterial(session.scene.materials, bytes);
  if (!slot) {
    logMaterialLoadFailed(static_cast<std::uint32_t>(bytes.size()));
    return ClientError::MaterialLoadFailed;
  }
  return *slot;
}
