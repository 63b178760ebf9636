// Loading a material body into the scene's material table: parse, then append its colour.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "runtime/errors.h"

struct GameSession;
struct MaterialTable;

// The new slot of a body that parses, or nothing for a bad body or a full table. No log line.
// bytes holds 1 to 4096 bytes (a caller invariant).
std::optional<std::uint32_t> loadMaterial(MaterialTable& table, std::span<const std::uint8_t> bytes);

// loadMaterial into the session's scene; a failure logs "material load failed len={d}" and gives
// MaterialLoadFailed. Every success takes one more slot, also for a material loaded before.
Result<std::uint32_t> loadSceneMaterial(GameSession& session, std::span<const std::uint8_t> bytes);
