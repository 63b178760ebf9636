#include "runtime/arena.h"

#include "runtime/log_ring.h"

namespace {

alignas(kArenaRegionAlignment) std::uint8_t g_arena_block[kArenaBlockBytes];

bool addOverflows(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b; }

}  // namespace

ByteRegion staticArenaBlock() { return ByteRegion{g_arena_block, kArenaBlockBytes}; }

std::uint64_t alignForward(std::uint64_t offset, std::uint64_t alignment) {
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) fatal();
  if (addOverflows(offset, alignment - 1)) fatal();
  return (offset + alignment - 1) & ~(alignment - 1);
}

Result<ByteRegion> carveRegion(ByteRegion block, std::uint64_t& cursor, std::uint64_t size) {
  const std::uint64_t start = alignForward(cursor, kArenaRegionAlignment);
  if (addOverflows(start, size) || start + size > block.length) return ClientError::ArenaFull;
  cursor = start + size;
  return ByteRegion{block.start + start, size};
}

Result<ArenaRegions> carveArenas(ByteRegion block) {
  std::uint64_t cursor = 0;
  Result<ByteRegion> persistent = carveRegion(block, cursor, kPersistentArenaBytes);
  if (!persistent.ok()) return persistent.error();
  const std::uint64_t scratch_start = alignForward(cursor, kArenaRegionAlignment);
  if (scratch_start > block.length) return ClientError::ArenaFull;
  Result<ByteRegion> scratch = carveRegion(block, cursor, block.length - scratch_start);
  if (!scratch.ok()) return scratch.error();
  return ArenaRegions{persistent.value(), scratch.value()};
}

Arena arenaInit(ByteRegion region) {
  if (region.length != 0 && reinterpret_cast<std::uintptr_t>(region.start) % 8 != 0) fatal();
  return Arena{region.start, region.length, 0};
}

std::uint64_t arenaMark(const Arena& arena) { return arena.used; }

void arenaReset(Arena& arena, std::uint64_t mark) {
  if (mark > arena.used) fatal();
  arena.used = mark;
}

Result<std::uint8_t*> arenaAllocRaw(Arena& arena, std::uint64_t count, std::uint64_t element_size,
                                    std::uint64_t alignment) {
  if (arena.used > arena.capacity) fatal();
  if (element_size != 0 && count > UINT64_MAX / element_size) fatal();
  const std::uint64_t bytes = count * element_size;
  const std::uint64_t start = alignForward(arena.used, alignment);
  if (addOverflows(start, bytes)) fatal();
  const std::uint64_t end = start + bytes;
  if (end > arena.capacity) {
    logText("arena full");
    return ClientError::ArenaFull;
  }
  arena.used = end;
  return arena.base + start;
}
