#include "world/chunk_neighbourhood.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "session/game_session.h"

namespace {

constexpr float kMinChunkCoordinate = static_cast<float>(std::numeric_limits<std::int16_t>::min());
constexpr float kMaxChunkCoordinate = static_cast<float>(std::numeric_limits<std::int16_t>::max());

// A neighbour one chunk either side along x or z must still fit 16 bits.
bool neighboursFit(std::int16_t c) {
  return c > std::numeric_limits<std::int16_t>::min() && c < std::numeric_limits<std::int16_t>::max();
}

}  // namespace

std::optional<std::int16_t> chunkCoordinate(float value, float edge) {
  const float chunk = std::floor(value / edge);
  if (std::isnan(chunk)) return std::int16_t{0};
  if (chunk < kMinChunkCoordinate || chunk > kMaxChunkCoordinate) return std::nullopt;
  return static_cast<std::int16_t>(chunk);
}

std::optional<ChunkId> chunkOfPosition(float x, float y, float z, float edge) {
  const std::optional<std::int16_t> cx = chunkCoordinate(x, edge);
  const std::optional<std::int16_t> cy = chunkCoordinate(y, edge);
  const std::optional<std::int16_t> cz = chunkCoordinate(z, edge);
  if (!cx || !cy || !cz) return std::nullopt;
  return ChunkId{*cx, *cy, *cz};
}

std::size_t computeNeighbourhood(float x, float y, float z, float edge, std::span<ChunkId> out) {
  const std::optional<ChunkId> c = chunkOfPosition(x, y, z, edge);
  if (!c || !neighboursFit(c->x) || !neighboursFit(c->z)) return 0;
  std::size_t count = 0;
  for (int dz = -1; dz <= 1; ++dz) {
    for (int dx = -1; dx <= 1 && count < out.size(); ++dx) {
      out[count++] = ChunkId{static_cast<std::int16_t>(c->x + dx), c->y, static_cast<std::int16_t>(c->z + dz)};
    }
  }
  return count;
}

void storeNeighbourhood(EntityTable& table, std::span<const ChunkId> ids) {
  const std::size_t count = std::min(ids.size(), kNeighbourhoodChunks);
  std::copy_n(ids.begin(), count, table.neighbourhood.begin());
  table.neighbourhood_count = static_cast<std::uint8_t>(count);
}

void updateChunkNeighbourhood(GameSession& session) {
  ChunkId ids[kNeighbourhoodChunks];
  const Vector3& p = session.player.position;
  const std::size_t count = computeNeighbourhood(p.x, p.y, p.z, kChunkEdgeUnits, ids);
  storeNeighbourhood(session.entity_table, std::span<const ChunkId>(ids, count));
}
