// Arena allocation against malloc and free of the same sizes: one frame's worth of allocations,
// then the arena is reset to its mark (or every block freed).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "runtime/arena.h"

namespace {

constexpr std::uint64_t kSizes[] = {16, 64, 256, 1024, 20 * 512, 48, 4096, 128};
constexpr int kSizeCount = sizeof kSizes / sizeof kSizes[0];

void BM_ArenaAllocFrame(benchmark::State& state) {
  const Result<ArenaRegions> regions = carveArenas(staticArenaBlock());
  Arena arena = arenaInit(regions.value().scratch);
  for (auto _ : state) {
    const std::uint64_t mark = arenaMark(arena);
    for (std::uint64_t size : kSizes) {
      Result<std::span<std::uint8_t>> bytes = arenaAllocBytes(arena, size);
      benchmark::DoNotOptimize(bytes.value().data());
    }
    arenaReset(arena, mark);
  }
  state.SetItemsProcessed(state.iterations() * kSizeCount);
}

void BM_MallocFrame(benchmark::State& state) {
  void* blocks[kSizeCount];
  for (auto _ : state) {
    for (int i = 0; i < kSizeCount; ++i) {
      blocks[i] = std::malloc(kSizes[i]);
      benchmark::DoNotOptimize(blocks[i]);
    }
    for (void* block : blocks) std::free(block);
  }
  state.SetItemsProcessed(state.iterations() * kSizeCount);
}

BENCHMARK(BM_ArenaAllocFrame);
BENCHMARK(BM_MallocFrame);

}  // namespace

BENCHMARK_MAIN();
