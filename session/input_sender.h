// The 60 Hz input sender: samples of the held keys and the player's orientation, numbered, kept
// four deep, and sent newest first in one UDP datagram per sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "world/placement_math.h"

struct FrameInput;
struct GameSession;

inline constexpr std::size_t kInputHistoryLength = 4;
inline constexpr std::int64_t kInputSamplesPerSecond = 60;

// Button bits; bit 4 and bits 6 to 15 are always 0 (Space is 0x20, not 0x10).
inline constexpr std::uint16_t kButtonW = 0x01;
inline constexpr std::uint16_t kButtonS = 0x02;
inline constexpr std::uint16_t kButtonA = 0x04;
inline constexpr std::uint16_t kButtonD = 0x08;
inline constexpr std::uint16_t kButtonSpace = 0x20;

struct InputSample {
  std::uint32_t sequence = 0;
  Quaternion orientation{};  // normalised
  std::uint16_t buttons = 0;
};

using InputHistory = std::array<InputSample, kInputHistoryLength>;  // newest first

struct UdpInputSender {
  std::int64_t last_send_ticks = 0;  // counter value when the newest sample was taken
  std::int64_t interval_ticks = 0;   // ticks_per_second / 60, truncated
  std::int64_t ticks_per_second = 1;
  InputHistory history{};
  std::uint32_t next_sequence = 1;
  std::uint16_t buttons = 0;  // this frame's button bits
};

// ---- Wire layouts (big-endian; floats as bit patterns) ----
inline constexpr std::uint16_t kDatagramMagic = 0x474D;  // "GM"
inline constexpr std::uint8_t kDatagramTypeInput = 2;
inline constexpr std::uint8_t kDatagramTypeSnapshot = 3;
inline constexpr std::size_t kDatagramMagicOffset = 0;
inline constexpr std::size_t kDatagramTokenOffset = 2;
inline constexpr std::size_t kDatagramTypeOffset = 10;
inline constexpr std::size_t kDatagramHeaderBytes = 11;
static_assert(kDatagramTypeOffset + 1 == kDatagramHeaderBytes);

inline constexpr std::size_t kWireSampleSequenceOffset = 0;
inline constexpr std::size_t kWireSampleButtonsOffset = 4;
inline constexpr std::size_t kWireSampleOrientationOffset = 8;
inline constexpr std::size_t kWireSampleBytes = 24;
static_assert(kWireSampleOrientationOffset + 16 == kWireSampleBytes);

inline constexpr std::size_t kInputDatagramBytes = 107;
static_assert(kDatagramHeaderBytes + kInputHistoryLength * kWireSampleBytes == kInputDatagramBytes);

UdpInputSender initUdpInputSender(std::int64_t ticks_per_second, std::int64_t now_ticks,
                                  std::uint32_t acked_sequence);
std::uint16_t buttonsFromKeys(const FrameInput& frame);
void setSenderButtons(UdpInputSender& sender, std::uint16_t buttons);
// A new sample when at least one interval has passed since the last one; then the whole history.
std::optional<InputHistory> takeInputSample(UdpInputSender& sender, std::int64_t now_ticks,
                                            Quaternion orientation);
Quaternion normalizedQuaternion(Quaternion q);

// Each encoder returns the bytes written, or 0 when out is too small.
std::size_t encodeDatagramHeader(std::span<std::uint8_t> out, std::uint64_t token, std::uint8_t type);
std::size_t encodeInputSample(std::span<std::uint8_t> out, const InputSample& sample);
std::size_t writeQuaternionBe(std::span<std::uint8_t> out, Quaternion q);
std::size_t encodeInputDatagram(std::span<std::uint8_t> out, std::uint64_t token,
                                const InputHistory& history);

// The per-frame step: once a welcome is applied, at most one sample and datagram per interval.
void sendInputDatagram(GameSession& session, const FrameInput& frame);
// Reports a datagram the socket did not take; never carries the token.
void logUdpSendFailed(std::size_t length);
