#include "session/input_sender.h"

#include <cstring>

#include "runtime/byte_order.h"
#include "runtime/frame.h"
#include "runtime/log_format.h"
#include "session/game_session.h"

UdpInputSender initUdpInputSender(std::int64_t ticks_per_second, std::int64_t now_ticks,
                                  std::uint32_t acked_sequence) {
  UdpInputSender sender{};
  sender.last_send_ticks = now_ticks;
  sender.interval_ticks = ticks_per_second / kInputSamplesPerSecond;
  sender.ticks_per_second = ticks_per_second;
  for (InputSample& sample : sender.history) sample = InputSample{0, quatNormalize(quatIdentity()), 0};
  sender.next_sequence = acked_sequence + 1u;  // wraps from 0xFFFFFFFF to 0
  sender.buttons = 0;
  return sender;
}

std::uint16_t buttonsFromKeys(const FrameInput& frame) {
  std::uint16_t buttons = 0;
  if (frame.key_w & 1u) buttons |= kButtonW;
  if (frame.key_s & 1u) buttons |= kButtonS;
  if (frame.key_a & 1u) buttons |= kButtonA;
  if (frame.key_d & 1u) buttons |= kButtonD;
  if (frame.key_space & 1u) buttons |= kButtonSpace;
  return buttons;
}

void setSenderButtons(UdpInputSender& sender, std::uint16_t buttons) { sender.buttons = buttons; }

Quaternion normalizedQuaternion(Quaternion q) { return quatNormalize(q); }

std::optional<InputHistory> takeInputSample(UdpInputSender& sender, std::int64_t now_ticks,
                                            Quaternion orientation) {
  const std::int64_t elapsed = now_ticks - sender.last_send_ticks;
  if (elapsed < sender.interval_ticks) return std::nullopt;
  const InputSample sample{sender.next_sequence, normalizedQuaternion(orientation), sender.buttons};
  for (std::size_t i = kInputHistoryLength - 1; i > 0; --i) sender.history[i] = sender.history[i - 1];
  sender.history[0] = sample;
  sender.next_sequence += 1u;
  // From this frame's time, not the previous time plus the interval: a late frame delays the rest.
  sender.last_send_ticks = now_ticks;
  return sender.history;
}

std::size_t encodeDatagramHeader(std::span<std::uint8_t> out, std::uint64_t token, std::uint8_t type) {
  if (out.size() < kDatagramHeaderBytes) return 0;
  writeU16Be(out.data() + kDatagramMagicOffset, kDatagramMagic);
  writeU64Be(out.data() + kDatagramTokenOffset, token);
  out[kDatagramTypeOffset] = type;
  return kDatagramHeaderBytes;
}

std::size_t writeQuaternionBe(std::span<std::uint8_t> out, Quaternion q) {
  if (out.size() < 16) return 0;
  writeF32Be(out.data(), q.x);
  writeF32Be(out.data() + 4, q.y);
  writeF32Be(out.data() + 8, q.z);
  writeF32Be(out.data() + 12, q.w);
  return 16;
}

std::size_t encodeInputSample(std::span<std::uint8_t> out, const InputSample& sample) {
  if (out.size() < kWireSampleBytes) return 0;
  writeU32Be(out.data() + kWireSampleSequenceOffset, sample.sequence);
  writeU16Be(out.data() + kWireSampleButtonsOffset, sample.buttons);
  out[kWireSampleButtonsOffset + 2] = 0;
  out[kWireSampleButtonsOffset + 3] = 0;
  writeQuaternionBe(out.subspan(kWireSampleOrientationOffset), sample.orientation);
  return kWireSampleBytes;
}

std::size_t encodeInputDatagram(std::span<std::uint8_t> out, std::uint64_t token,
                                const InputHistory& history) {
  if (out.size() < kInputDatagramBytes) return 0;
  std::size_t offset = encodeDatagramHeader(out, token, kDatagramTypeInput);
  if (offset == 0) return 0;
  for (const InputSample& sample : history) {
    const std::size_t written = encodeInputSample(out.subspan(offset), sample);
    if (written == 0) return 0;
    offset += written;
  }
  return offset;
}

namespace {

std::uint16_t hostToNetworkU16(std::uint16_t port) {
  std::uint8_t bytes[2];
  writeU16Be(bytes, port);
  std::uint16_t network;
  static_assert(sizeof(network) == sizeof(bytes));
  std::memcpy(&network, bytes, sizeof(bytes));
  return network;
}

}  // namespace

void sendInputDatagram(GameSession& session, const FrameInput& frame) {
  if (!session.udp_ready || session.local_entity_id == 0) return;
  setSenderButtons(session.input_sender, buttonsFromKeys(frame));
  const std::optional<InputHistory> history =
      takeInputSample(session.input_sender, frame.now_ticks, session.player.orientation);
  if (!history) return;
  std::uint8_t datagram[kInputDatagramBytes];
  const std::size_t length = encodeInputDatagram(datagram, session.session_token, *history);
  if (length == 0) return;
  const UdpTransport& udp = session.udp_transport;
  if (udp.send == nullptr) fatal();  // start-up installs the transports before any frame
  const bool sent = udp.send(udp.ctx, std::span<const std::uint8_t>(datagram, length),
                             session.server_ipv4, hostToNetworkU16(session.udp_port));
  // No retry: the sample rides along in the next three datagrams.
  if (!sent) logUdpSendFailed(length);
}

void logUdpSendFailed(std::size_t length) {
  LogMessage<kLogMessageCapacity> m;
  m.text("udp send failed input datagram bytes=").u64(length);
  m.enqueue();
}
