// Framing of the game-server TCP stream: a type byte, a big-endian 16-bit payload length and the
// payload. Frames follow each other with no separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "runtime/errors.h"
#include "world/placement_math.h"

inline constexpr std::size_t kTcpFrameHeaderBytes = 3;
inline constexpr std::size_t kTcpMaxPayloadBytes = 0xFFFF;

inline constexpr std::uint8_t kFrameTypeHello = 1;
inline constexpr std::uint8_t kFrameTypeWelcome = 2;
inline constexpr std::uint8_t kFrameTypeAppearance = 3;
inline constexpr std::uint8_t kFrameTypeHorizon = 5;

struct TcpFrame {
  std::uint8_t type = 0;
  std::span<const std::uint8_t> payload;  // a view into the caller's bytes, not a copy
};

struct ParsedTcpFrame {
  TcpFrame frame;
  std::size_t consumed = 0;  // header and payload: 3 + payload length
};

// One frame at the front of bytes, or nothing when more bytes are needed. Every type and every
// length is accepted here; the handlers decide what a frame means.
std::optional<ParsedTcpFrame> parseTcpFrame(std::span<const std::uint8_t> bytes);

// Writes the 3-byte header; returns 3, or 0 when the buffer is shorter than that.
std::size_t writeFrameHeader(std::span<std::uint8_t> buffer, std::uint8_t type,
                             std::uint16_t payload_length);

inline constexpr std::size_t kWireQuaternionBytes = 16;

// x, y, z, w from four big-endian float bit patterns; BufferTooShort under 16 bytes.
Result<Quaternion> readQuaternionBe(std::span<const std::uint8_t> bytes);
