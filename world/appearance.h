// Appearance colours: the fixed 16-colour palette that an entity's appearance byte indexes, the
// scene material made lazily for each palette index, and colouring a person's scene object.
// An appearance colour overrides the materials of every draw range of the object.
#pragma once

#include <array>
#include <cstdint>

#include "content/material_format.h"
#include "runtime/errors.h"

struct GameSession;

inline constexpr std::uint32_t kAppearanceColourCount = 16;

// Indexed by the appearance byte; alpha is 1 throughout.
inline constexpr std::array<MaterialColor, kAppearanceColourCount> kAppearancePalette = {{
    {0.90f, 0.22f, 0.22f, 1.0f}, {0.90f, 0.45f, 0.18f, 1.0f}, {0.90f, 0.68f, 0.18f, 1.0f},
    {0.78f, 0.88f, 0.20f, 1.0f}, {0.40f, 0.88f, 0.22f, 1.0f}, {0.20f, 0.88f, 0.40f, 1.0f},
    {0.18f, 0.88f, 0.68f, 1.0f}, {0.18f, 0.78f, 0.90f, 1.0f}, {0.22f, 0.52f, 0.90f, 1.0f},
    {0.28f, 0.28f, 0.90f, 1.0f}, {0.52f, 0.22f, 0.90f, 1.0f}, {0.78f, 0.18f, 0.90f, 1.0f},
    {0.90f, 0.18f, 0.72f, 1.0f}, {0.90f, 0.18f, 0.48f, 1.0f}, {0.72f, 0.55f, 0.35f, 1.0f},
    {0.55f, 0.72f, 0.68f, 1.0f},
}};

// The palette entry; index must be below 16.
MaterialColor appearanceColor(std::uint8_t index);

// The scene material slot of the palette colour, made on first use and kept for the run.
// MaterialLoadFailed for an index of 16 or more; ArenaFull when the material table is full.
Result<std::uint32_t> appearanceMaterial(GameSession& session, std::uint8_t index);

// Draws every range of the scene object in the palette colour, now and after every rebuild. A
// failure of appearanceMaterial is logged ("appearance failed index={d} err={s}") and returned.
Status applyAppearanceToObject(GameSession& session, std::uint32_t object, std::uint8_t index);

// Shows an appearance change: the local player's avatar (or, before it exists, only the stored
// local appearance), else the object of the lowest slot holding the entity id, if it has one.
Status applyAppearanceChange(GameSession& session, std::uint32_t entity_id, std::uint8_t index);

void logAppearanceFailed(std::uint8_t index, ClientError error);
