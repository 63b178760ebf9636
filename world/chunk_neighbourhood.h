// The 3 x 3 chunks around the local player (same height), rebuilt before every UDP pump; snapshot
// positions are offsets from one of them, the player's own chunk at index 4.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "world/placement_math.h"

struct EntityTable;
struct GameSession;

inline constexpr std::size_t kOwnChunkIndex = 4;

void updateChunkNeighbourhood(GameSession& session);
// Writes up to out.size() entries, dz outer and dx inner, and returns the count. A position whose
// chunk does not fit 16-bit coordinates, or whose neighbours would not, has no neighbourhood (0).
std::size_t computeNeighbourhood(float x, float y, float z, float edge, std::span<ChunkId> out);
std::optional<ChunkId> chunkOfPosition(float x, float y, float z, float edge);
// floor(value / edge) when it fits a signed 16-bit number; a NaN quotient gives 0.
std::optional<std::int16_t> chunkCoordinate(float value, float edge);
void storeNeighbourhood(EntityTable& table, std::span<const ChunkId> ids);
