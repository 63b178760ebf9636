// MD5's block function (RFC 1321) and the final block the DXBC checksum uses instead of MD5's.
#include <cstring>

#include "tools/shader_compiler/dxbc_container.h"

namespace {

constexpr std::size_t kMd5BlockSize = 64;
constexpr std::size_t kMd5BlockWords = 16;
constexpr std::size_t kMd5Rounds = 64;
constexpr std::size_t kBitCountWord = 0;   // the final block starts with the bit count...
constexpr std::size_t kTrailerWord = 15;   // ...and ends with (bits >> 2) | 1

constexpr std::uint32_t kSines[kMd5Rounds] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
constexpr unsigned kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

std::uint32_t rotl32(std::uint32_t x, unsigned n) { return (x << n) | (x >> (32 - n)); }

std::uint32_t readU32Le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

void md5Block(std::uint32_t (&state)[4], const std::uint32_t (&m)[kMd5BlockWords]) {
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (std::size_t i = 0; i < kMd5Rounds; ++i) {
    std::uint32_t f;
    std::size_t g;
    if (i < 16) {
      f = (b & c) | (~b & d), g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c), g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d, g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d), g = (7 * i) % 16;
    }
    const std::uint32_t sum = a + f + kSines[i] + m[g];
    a = d, d = c, c = b;
    b = b + rotl32(sum, kShifts[i / 16][i % 4]);
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
}

void md5BlockOfBytes(std::uint32_t (&state)[4], const std::uint8_t* bytes) {
  std::uint32_t m[kMd5BlockWords];
  for (std::size_t i = 0; i < kMd5BlockWords; ++i) m[i] = readU32Le(bytes + 4 * i);
  md5Block(state, m);
}

}  // namespace

void dxbcChecksum(const std::uint8_t* container, std::size_t size, std::uint8_t (&checksum)[kDxbcChecksumSize]) {
  const std::uint8_t* data = container + kDxbcHashedFrom;
  const std::size_t length = size - kDxbcHashedFrom;
  const std::uint32_t bits = static_cast<std::uint32_t>(length * 8);  // modulo 2^32, as the format has it
  std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

  const std::size_t whole = length / kMd5BlockSize * kMd5BlockSize;
  for (std::size_t at = 0; at < whole; at += kMd5BlockSize) md5BlockOfBytes(state, data + at);
  const std::size_t rest = length - whole;

  std::uint32_t m[kMd5BlockWords] = {};
  std::uint8_t tail[kMd5BlockSize] = {};
  if (rest >= kMd5BlockSize - 8) {
    // The rest, 0x80 and zeros fill one block; the bit count and trailer get a block of their own.
    std::memcpy(tail, data + whole, rest);
    tail[rest] = 0x80;
    md5BlockOfBytes(state, tail);
  } else {
    // Bit count, the rest, 0x80, zeros and the trailer share one block.
    std::memcpy(tail + 4, data + whole, rest);
    tail[4 + rest] = 0x80;
    for (std::size_t i = 0; i < kMd5BlockWords; ++i) m[i] = readU32Le(tail + 4 * i);
  }
  m[kBitCountWord] = bits;
  m[kTrailerWord] = (bits >> 2) | 1;
  md5Block(state, m);

  for (std::size_t i = 0; i < 4; ++i) {
    for (std::size_t b = 0; b < 4; ++b) checksum[4 * i + b] = static_cast<std::uint8_t>(state[i] >> (8 * b));
  }
}
