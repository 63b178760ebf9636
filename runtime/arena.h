// Bump arenas over regions of one static 4 MiB block: allocation is a bounds check and an add.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/errors.h"

inline constexpr std::uint64_t kArenaBlockBytes = 4u * 1024u * 1024u;
inline constexpr std::uint64_t kPersistentArenaBytes = 256u * 1024u;
inline constexpr std::uint64_t kArenaRegionAlignment = 64;

struct ByteRegion {
  std::uint8_t* start = nullptr;
  std::uint64_t length = 0;
};

struct ArenaRegions {
  ByteRegion persistent;
  ByteRegion scratch;
};

struct Arena {
  std::uint8_t* base = nullptr;
  std::uint64_t capacity = 0;
  std::uint64_t used = 0;
};

// The process's static block (64-byte aligned, zero at start).
ByteRegion staticArenaBlock();

std::uint64_t alignForward(std::uint64_t offset, std::uint64_t alignment);
Result<ByteRegion> carveRegion(ByteRegion block, std::uint64_t& cursor, std::uint64_t size);
Result<ArenaRegions> carveArenas(ByteRegion block);
Arena arenaInit(ByteRegion region);
std::uint64_t arenaMark(const Arena& arena);
void arenaReset(Arena& arena, std::uint64_t mark);

// Reserves count elements of the given size and alignment; logs "arena full" and fails when they
// do not fit, leaving the arena unchanged.
Result<std::uint8_t*> arenaAllocRaw(Arena& arena, std::uint64_t count, std::uint64_t element_size,
                                    std::uint64_t alignment);

template <class T>
Result<std::span<T>> arenaAlloc(Arena& arena, std::uint64_t count) {
  Result<std::uint8_t*> raw = arenaAllocRaw(arena, count, sizeof(T), alignof(T));
  if (!raw.ok()) return raw.error();
  return std::span<T>(reinterpret_cast<T*>(raw.value()), static_cast<std::size_t>(count));
}

inline Result<std::span<std::uint8_t>> arenaAllocBytes(Arena& arena, std::uint64_t count) {
  return arenaAlloc<std::uint8_t>(arena, count);
}
inline Result<std::span<std::uint8_t>> arenaAllocBytesAgain(Arena& arena, std::uint64_t count) {
  return arenaAlloc<std::uint8_t>(arena, count);
}
inline Result<std::span<std::uint32_t>> arenaAllocU32(Arena& arena, std::uint64_t count) {
  return arenaAlloc<std::uint32_t>(arena, count);
}
