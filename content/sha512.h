// SHA-512 (FIPS 180-4) of a message held whole in memory, on a fixed working buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t kSha512DigestSize = 64;
inline constexpr std::size_t kSha512BlockSize = 128;
inline constexpr std::size_t kSha512BufferSize = 10240;  // 80 blocks: messages up to 10223 bytes
inline constexpr std::size_t kSha512MaxMessageSize = kSha512BufferSize - 17;

using Sha512Digest = std::array<std::uint8_t, kSha512DigestSize>;

// Word rotated right by count (0 to 63; 0 leaves it unchanged).
constexpr std::uint64_t rotr64(std::uint64_t word, unsigned count) {
  return count == 0 ? word : (word >> count) | (word << (64 - count));
}

// Digest of the message; a message longer than kSha512MaxMessageSize gives 64 zero bytes.
Sha512Digest sha512(std::span<const std::uint8_t> message);
