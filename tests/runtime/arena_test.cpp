#include "runtime/arena.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/startup.h"
#include "support/log_capture.h"

namespace {

// A 64-byte aligned region of the given size for arena tests.
struct TestRegion {
  alignas(64) std::uint8_t bytes[4096] = {};
  ByteRegion region(std::uint64_t length) { return ByteRegion{bytes, length}; }
};

struct alignas(16) Wide {
  std::uint8_t b[48];
};

}  // namespace

TEST(ArenaTest, CarvesTheStaticBlockIntoTwoAlignedRegions) {
  const ByteRegion block = staticArenaBlock();
  ASSERT_EQ(block.length, 4u * 1024u * 1024u);
  const Result<ArenaRegions> regions = carveArenas(block);
  ASSERT_TRUE(regions.ok());
  EXPECT_EQ(regions.value().persistent.start, block.start);
  EXPECT_EQ(regions.value().persistent.length, 262144u);
  EXPECT_EQ(regions.value().scratch.start, block.start + 262144);
  EXPECT_EQ(regions.value().scratch.length, 3932160u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block.start) % 64, 0u);
}

TEST(ArenaTest, CarvingABlockTooSmallIsArenaFullAndLogsDuringInit) {
  clearLogRing();
  TestRegion memory;
  EXPECT_FALSE(carveArenas(memory.region(4096)).ok());
  ClientApp app;
  const Status status = carveClientArenas(app, memory.region(4096));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ClientError::ArenaFull);
  const std::vector<std::string> lines = drainLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "arena full during init");
}

TEST(ArenaTest, AlignForwardTable) {
  struct Case {
    std::uint64_t offset, alignment, expected;
  };
  const Case cases[] = {{0, 64, 0}, {1, 64, 64}, {64, 64, 64}, {65, 8, 72}, {7, 1, 7}, {13, 4, 16}};
  for (const Case& c : cases) EXPECT_EQ(alignForward(c.offset, c.alignment), c.expected) << c.offset;
}

TEST(ArenaTest, ExactFitThenOneByteMoreIsFullAndLogged) {
  clearLogRing();
  TestRegion memory;
  Arena arena = arenaInit(memory.region(256));
  ASSERT_TRUE(arenaAllocBytes(arena, 3).ok());
  Result<std::span<std::uint32_t>> rest = arenaAllocU32(arena, (256 - 4) / 4);  // starts at 4
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(rest.value().data(), reinterpret_cast<std::uint32_t*>(memory.bytes + 4));
  EXPECT_EQ(arena.used, arena.capacity);
  const Result<std::span<std::uint8_t>> more = arenaAllocBytes(arena, 1);
  ASSERT_FALSE(more.ok());
  EXPECT_EQ(more.error(), ClientError::ArenaFull);
  EXPECT_EQ(arena.used, 256u);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"arena full"});
}

TEST(ArenaTest, AlignmentPaddingCanMakeAnAllocationNotFit) {
  TestRegion memory;
  Arena arena = arenaInit(memory.region(63));
  ASSERT_TRUE(arenaAllocBytes(arena, 1).ok());
  // 48 bytes would fit after byte 1, but not after rounding the start up to 16.
  const Result<std::span<Wide>> wide = arenaAlloc<Wide>(arena, 1);
  ASSERT_FALSE(wide.ok());
  EXPECT_EQ(arena.used, 1u);
  // The arena is unchanged, so a smaller allocation still succeeds.
  EXPECT_TRUE(arenaAllocBytes(arena, 62).ok());
  clearLogRing();
}

TEST(ArenaTest, ZeroCountMovesOnlyToTheAlignedOffset) {
  TestRegion memory;
  Arena arena = arenaInit(memory.region(64));
  ASSERT_TRUE(arenaAllocBytes(arena, 5).ok());
  const Result<std::span<std::uint32_t>> none = arenaAllocU32(arena, 0);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
  EXPECT_EQ(arena.used, 8u);
  Arena full = arenaInit(memory.region(62));
  ASSERT_TRUE(arenaAllocBytes(full, 62).ok());
  EXPECT_FALSE(arenaAllocU32(full, 0).ok());  // the aligned offset 64 is beyond the capacity
  clearLogRing();
}

TEST(ArenaTest, ResetToMarkGivesTheSameAddressBack) {
  TestRegion memory;
  Arena arena = arenaInit(memory.region(1024));
  ASSERT_TRUE(arenaAllocBytes(arena, 10).ok());
  const std::uint64_t mark = arenaMark(arena);
  EXPECT_EQ(mark, 10u);
  const Result<std::span<std::uint32_t>> first = arenaAllocU32(arena, 20);
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(arenaAllocBytes(arena, 100).ok());
  arenaReset(arena, mark);
  EXPECT_EQ(arena.used, 10u);
  const Result<std::span<std::uint32_t>> again = arenaAllocU32(arena, 20);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value().data(), first.value().data());
}

// Under Wine a stopped process goes through the system's crash handler, so only natively.
#if !defined(_WIN32)
TEST(ArenaDeathTest, BrokenInvariantsStopTheProcess) {
  TestRegion memory;
  Arena arena = arenaInit(memory.region(64));
  EXPECT_DEATH(arenaReset(arena, 65), "");
  arena.used = 65;
  EXPECT_DEATH((void)arenaAllocBytes(arena, 1), "");
  EXPECT_DEATH((void)alignForward(5, 3), "");
}
#endif
