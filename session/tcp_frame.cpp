/*
 * Reads and writes the 3-byte frame header and decodes quaternions from their wire form.
 */
#include "session/tcp_frame.h"

#include "runtime/byte_order.h"

std::optional<ParsedTcpFrame> parseTcpFrame(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kTcpFrameHeaderBytes) return std::nullopt;
  const std::uint8_t type = bytes[0];
  const std::size_t payload_length = readU16Be(bytes.data() + 1);
  // The header's 16-bit length caps a frame at 3 + 65535 bytes. For example, type 5 with a length
  // of 4 needs 7 bytes before it parses.
  const std::size_t total = kTcpFrameHeaderBytes + payload_length;
  if (bytes.size() < total) return std::nullopt;
  return ParsedTcpFrame{TcpFrame{type, bytes.subspan(kTcpFrameHeaderBytes, payload_length)}, total};
}

std::size_t writeFrameHeader(std::span<std::uint8_t> buffer, std::uint8_t type,
                             std::uint16_t payload_length) {
  if (buffer.size() < kTcpFrameHeaderBytes) return 0;
  buffer[0] = type;
  writeU16Be(buffer.data() + 1, payload_length);
  return kTcpFrameHeaderBytes;
}

Result<Quaternion> readQuaternionBe(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kWireQuaternionBytes) return ClientError::BufferTooShort;
  const std::uint8_t* p = bytes.data();
  return Quaternion{readF32Be(p), readF32Be(p + 4), readF32Be(p + 8), readF32Be(p + 12)};
}
