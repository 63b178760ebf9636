// Fuzzes the input sender and datagram encoder: sequence numbers, clock values, orientations and
// buffer sizes taken from the input; the encoder never writes past the room it is given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "session/input_sender.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 40) return 0;
  std::int64_t ticks_per_second, now;
  std::uint32_t acked;
  float q[4];
  std::memcpy(&ticks_per_second, data, 8);
  std::memcpy(&now, data + 8, 8);
  std::memcpy(&acked, data + 16, 4);
  std::memcpy(q, data + 20, 16);
  const std::size_t room = data[36] % 128;
  UdpInputSender sender = initUdpInputSender(ticks_per_second % (1ll << 40), now % (1ll << 60), acked);
  setSenderButtons(sender, data[37]);
  const auto history = takeInputSample(sender, (now % (1ll << 60)) + data[38], Quaternion{q[0], q[1], q[2], q[3]});
  std::vector<std::uint8_t> out(room);
  const std::size_t written = encodeInputDatagram(out, data[39], history ? *history : InputHistory{});
  if (written != 0 && (written != kInputDatagramBytes || room < kInputDatagramBytes)) __builtin_trap();
  return 0;
}
