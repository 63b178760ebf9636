// An Arena over a heap buffer of its own, as large as the persistent arena, for tests that build
// a session (the session's scene takes its arrays from the arena it is given).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/arena.h"

struct TestArena : Arena {
  std::vector<std::uint8_t> bytes;

  explicit TestArena(std::uint64_t capacity_bytes = kPersistentArenaBytes) : Arena{}, bytes(capacity_bytes) {
    base = bytes.data();
    capacity = capacity_bytes;
    used = 0;
  }
  TestArena(const TestArena&) = delete;
  TestArena& operator=(const TestArena&) = delete;
};
