// Fuzzes the stream framing together with every frame decoder, as the pump chains them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "session/tcp_frame.h"
#include "session/tcp_messages.h"

// The input is one byte stream. Frames are taken off its front until parseTcpFrame finds no whole
// frame, and each frame goes to both decoders whatever its type.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> rest(data, size);
  // These output arrays are sized to the decoder limits and reused for every frame.
  std::array<HorizonLoad, kHorizonMaxLoads> loads{};
  std::array<ChunkId, kHorizonMaxUnloads> unloads{};
  while (const auto parsed = parseTcpFrame(rest)) {
    if (parsed->consumed > rest.size()) __builtin_trap();
    const TcpFrame& frame = parsed->frame;
    const BootstrapMessage message = decodeBootstrapMessage(frame.type, frame.payload);
    // A decoded welcome needs at least 179 payload bytes, the smaller layout's minimum.
    if (message.kind == BootstrapMessage::Kind::welcome && frame.payload.size() < 179) __builtin_trap();
    const auto horizon = decodeHorizonFrame(frame.type, frame.payload, loads, unloads);
    if (horizon && (horizon->loads.size() > loads.size() || horizon->unloads.size() > unloads.size())) {
      __builtin_trap();
    }
    // The stream advances by exactly the bytes the frame used.
    rest = rest.subspan(parsed->consumed);
  }
  return 0;
}
