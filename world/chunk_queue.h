// Decoded chunk bodies on their way from the disk cache or the content server to the scene:
// two FIFOs, pending (filled by chunk streaming) and ready (promoted by the chunk step).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "content/chunk_format.h"
#include "world/placement_math.h"

inline constexpr std::size_t kChunkQueueCapacity = 32;

// One chunk body decoded for instantiation; entries beyond the counts are zero.
struct DecodedChunk {
  std::array<ChunkPaletteEntry, kMaxChunkPaletteEntries> palette{};
  std::array<ChunkInstance, kMaxChunkInstances> instances{};
  ChunkId id{};
  std::uint16_t instance_count = 0;
  std::uint8_t palette_count = 0;
};

// Oldest entry at index 0 in both queues.
struct ChunkQueues {
  std::uint64_t pending_count = 0;
  std::uint64_t ready_count = 0;
  std::array<DecodedChunk, kChunkQueueCapacity> pending{};
  std::array<DecodedChunk, kChunkQueueCapacity> ready{};
};

// Moves up to count chunks from the front of pending to the back of ready.
void promotePendingChunks(ChunkQueues& queues, std::uint64_t count);

// Takes the oldest ready chunk, or nothing when ready is empty.
std::optional<DecodedChunk> popReadyChunk(ChunkQueues& queues);
