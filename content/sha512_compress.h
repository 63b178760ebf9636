// The SHA-512 block function on its own, for the digest and for measuring throughput.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kSha512StateWords = 8;

// Absorbs block_count consecutive 128-byte blocks into state.
void sha512Compress(std::uint64_t (&state)[kSha512StateWords], const std::uint8_t* blocks, std::size_t block_count);

// The initial hash value of FIPS 180-4.
void sha512InitState(std::uint64_t (&state)[kSha512StateWords]);
