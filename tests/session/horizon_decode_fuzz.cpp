// Fuzzes the horizon decoder; the first byte picks how large the caller's arrays are.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "session/tcp_messages.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t capacity = data[0] % (kHorizonMaxLoads + 1);
  std::array<HorizonLoad, kHorizonMaxLoads> loads{};
  std::array<ChunkId, kHorizonMaxUnloads> unloads{};
  const std::span<const std::uint8_t> payload(data + 1, size - 1);
  const auto frame = decodeHorizonFrame(5, payload, std::span(loads).first(capacity),
                                        std::span(unloads).first(capacity));
  if (frame) {
    const std::size_t needed = 4 + 12 * frame->loads.size() + 8 * frame->unloads.size();
    if (needed > payload.size() || frame->loads.size() > capacity) __builtin_trap();
  }
  return 0;
}
