#include "world/chunk_queue.h"

#include <algorithm>

#include "runtime/errors.h"

namespace {

// Drops the front entry of a queue holding count entries.
void popFront(std::array<DecodedChunk, kChunkQueueCapacity>& queue, std::uint64_t& count) {
  if (count == 0 || count > kChunkQueueCapacity) fatal();
  std::move(queue.begin() + 1, queue.begin() + static_cast<std::ptrdiff_t>(count), queue.begin());
  count -= 1;
}

}  // namespace

void promotePendingChunks(ChunkQueues& queues, std::uint64_t count) {
  for (std::uint64_t moved = 0; moved < count && queues.pending_count > 0; ++moved) {
    if (queues.ready_count >= kChunkQueueCapacity) fatal();
    queues.ready[queues.ready_count] = queues.pending[0];
    queues.ready_count += 1;
    popFront(queues.pending, queues.pending_count);
  }
}

std::optional<DecodedChunk> popReadyChunk(ChunkQueues& queues) {
  if (queues.ready_count == 0) return std::nullopt;
  const DecodedChunk front = queues.ready[0];
  popFront(queues.ready, queues.ready_count);
  return front;
}
