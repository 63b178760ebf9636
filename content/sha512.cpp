#include "content/sha512.h"

#include <cstring>

#include "content/sha512_compress.h"
#include "runtime/byte_order.h"

namespace {

constexpr std::size_t kScheduleWords = 80;
constexpr std::size_t kLengthFieldSize = 16;

constexpr std::uint64_t kInitialHash[kSha512StateWords] = {
    0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull, 0xa54ff53a5f1d36f1ull,
    0x510e527fade682d1ull, 0x9b05688c2b3e6c1full, 0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull,
};

constexpr std::uint64_t kRoundConstants[kScheduleWords] = {
    0x428a2f98d728ae22ull, 0x7137449123ef65cdull, 0xb5c0fbcfec4d3b2full, 0xe9b5dba58189dbbcull,
    0x3956c25bf348b538ull, 0x59f111f1b605d019ull, 0x923f82a4af194f9bull, 0xab1c5ed5da6d8118ull,
    0xd807aa98a3030242ull, 0x12835b0145706fbeull, 0x243185be4ee4b28cull, 0x550c7dc3d5ffb4e2ull,
    0x72be5d74f27b896full, 0x80deb1fe3b1696b1ull, 0x9bdc06a725c71235ull, 0xc19bf174cf692694ull,
    0xe49b69c19ef14ad2ull, 0xefbe4786384f25e3ull, 0x0fc19dc68b8cd5b5ull, 0x240ca1cc77ac9c65ull,
    0x2de92c6f592b0275ull, 0x4a7484aa6ea6e483ull, 0x5cb0a9dcbd41fbd4ull, 0x76f988da831153b5ull,
    0x983e5152ee66dfabull, 0xa831c66d2db43210ull, 0xb00327c898fb213full, 0xbf597fc7beef0ee4ull,
    0xc6e00bf33da88fc2ull, 0xd5a79147930aa725ull, 0x06ca6351e003826full, 0x142929670a0e6e70ull,
    0x27b70a8546d22ffcull, 0x2e1b21385c26c926ull, 0x4d2c6dfc5ac42aedull, 0x53380d139d95b3dfull,
    0x650a73548baf63deull, 0x766a0abb3c77b2a8ull, 0x81c2c92e47edaee6ull, 0x92722c851482353bull,
    0xa2bfe8a14cf10364ull, 0xa81a664bbc423001ull, 0xc24b8b70d0f89791ull, 0xc76c51a30654be30ull,
    0xd192e819d6ef5218ull, 0xd69906245565a910ull, 0xf40e35855771202aull, 0x106aa07032bbd1b8ull,
    0x19a4c116b8d2d0c8ull, 0x1e376c085141ab53ull, 0x2748774cdf8eeb99ull, 0x34b0bcb5e19b48a8ull,
    0x391c0cb3c5c95a63ull, 0x4ed8aa4ae3418acbull, 0x5b9cca4f7763e373ull, 0x682e6ff3d6b2b8a3ull,
    0x748f82ee5defb2fcull, 0x78a5636f43172f60ull, 0x84c87814a1f0ab72ull, 0x8cc702081a6439ecull,
    0x90befffa23631e28ull, 0xa4506cebde82bde9ull, 0xbef9a3f7b2c67915ull, 0xc67178f2e372532bull,
    0xca273eceea26619cull, 0xd186b8c721c0c207ull, 0xeada7dd6cde0eb1eull, 0xf57d4f7fee6ed178ull,
    0x06f067aa72176fbaull, 0x0a637dc5a2c898a6ull, 0x113f9804bef90daeull, 0x1b710b35131c471bull,
    0x28db77f523047d84ull, 0x32caab7b40c72493ull, 0x3c9ebe0a15c9bebcull, 0x431d67c49c100d4cull,
    0x4cc5d4becb3e42b6ull, 0x597f299cfc657e2aull, 0x5fcb6fab3ad6faecull, 0x6c44198c4a475817ull,
};

inline std::uint64_t bigSigma0(std::uint64_t x) { return rotr64(x, 28) ^ rotr64(x, 34) ^ rotr64(x, 39); }
inline std::uint64_t bigSigma1(std::uint64_t x) { return rotr64(x, 14) ^ rotr64(x, 18) ^ rotr64(x, 41); }
inline std::uint64_t smallSigma0(std::uint64_t x) { return rotr64(x, 1) ^ rotr64(x, 8) ^ (x >> 7); }
inline std::uint64_t smallSigma1(std::uint64_t x) { return rotr64(x, 19) ^ rotr64(x, 61) ^ (x >> 6); }
inline std::uint64_t choose(std::uint64_t x, std::uint64_t y, std::uint64_t z) { return z ^ (x & (y ^ z)); }
// Maj(x, y, z) given x ^ y and y ^ z: one round's x ^ y is the next round's y ^ z, which saves
// an operation per round over (x & y) | (z & (x | y)).
inline std::uint64_t majority(std::uint64_t y, std::uint64_t x_xor_y, std::uint64_t y_xor_z) {
  return (x_xor_y & y_xor_z) ^ y;
}

// One round with the working variables renamed instead of shifted: d and h take the new values.
// ab receives a ^ b; bc holds b ^ c, the previous round's ab.
#define GAME_SHA512_ROUND(a, b, c, d, e, f, g, h, i, ab, bc)                                 \
  {                                                                                         \
    const std::uint64_t t1 = h + bigSigma1(e) + choose(e, f, g) + kRoundConstants[i] + w[i]; \
    d += t1;                                                                                \
    ab = a ^ b;                                                                             \
    h = t1 + bigSigma0(a) + majority(b, ab, bc);                                            \
  }

// Sixteen rounds from round t on; after them every variable is back in its own name. x and y
// alternate as the a ^ b of one round and the b ^ c of the next.
#define GAME_SHA512_ROUNDS16(t)                             \
  GAME_SHA512_ROUND(a, b, c, d, e, f, g, h, (t) + 0, x, y)  \
  GAME_SHA512_ROUND(h, a, b, c, d, e, f, g, (t) + 1, y, x)  \
  GAME_SHA512_ROUND(g, h, a, b, c, d, e, f, (t) + 2, x, y)  \
  GAME_SHA512_ROUND(f, g, h, a, b, c, d, e, (t) + 3, y, x)  \
  GAME_SHA512_ROUND(e, f, g, h, a, b, c, d, (t) + 4, x, y)  \
  GAME_SHA512_ROUND(d, e, f, g, h, a, b, c, (t) + 5, y, x)  \
  GAME_SHA512_ROUND(c, d, e, f, g, h, a, b, (t) + 6, x, y)  \
  GAME_SHA512_ROUND(b, c, d, e, f, g, h, a, (t) + 7, y, x)  \
  GAME_SHA512_ROUND(a, b, c, d, e, f, g, h, (t) + 8, x, y)  \
  GAME_SHA512_ROUND(h, a, b, c, d, e, f, g, (t) + 9, y, x)  \
  GAME_SHA512_ROUND(g, h, a, b, c, d, e, f, (t) + 10, x, y) \
  GAME_SHA512_ROUND(f, g, h, a, b, c, d, e, (t) + 11, y, x) \
  GAME_SHA512_ROUND(e, f, g, h, a, b, c, d, (t) + 12, x, y) \
  GAME_SHA512_ROUND(d, e, f, g, h, a, b, c, (t) + 13, y, x) \
  GAME_SHA512_ROUND(c, d, e, f, g, h, a, b, (t) + 14, x, y) \
  GAME_SHA512_ROUND(b, c, d, e, f, g, h, a, (t) + 15, y, x)

// Schedule words t to t + 15 (t at least 16) from the sixteen before them.
inline void extendSchedule16(std::uint64_t (&w)[kScheduleWords], std::size_t t) {
  for (std::size_t i = t; i < t + 16; ++i) {
    w[i] = smallSigma1(w[i - 2]) + w[i - 7] + smallSigma0(w[i - 15]) + w[i - 16];
  }
}

// The 80 rounds run sixteen at a time, fully unrolled; the next sixteen schedule words are
// filled in between, so their arithmetic overlaps the tail of the rounds before them.
void compressBlock(std::uint64_t (&state)[kSha512StateWords], const std::uint8_t* block) {
  std::uint64_t w[kScheduleWords];
  for (std::size_t t = 0; t < 16; ++t) w[t] = readU64Be(block + 8 * t);
  std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  std::uint64_t x = 0, y = b ^ c;
  GAME_SHA512_ROUNDS16(0)
  extendSchedule16(w, 16);
  GAME_SHA512_ROUNDS16(16)
  extendSchedule16(w, 32);
  GAME_SHA512_ROUNDS16(32)
  extendSchedule16(w, 48);
  GAME_SHA512_ROUNDS16(48)
  extendSchedule16(w, 64);
  GAME_SHA512_ROUNDS16(64)
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

#undef GAME_SHA512_ROUNDS16
#undef GAME_SHA512_ROUND

}  // namespace

void sha512InitState(std::uint64_t (&state)[kSha512StateWords]) {
  std::memcpy(state, kInitialHash, sizeof(state));
}

void sha512Compress(std::uint64_t (&state)[kSha512StateWords], const std::uint8_t* blocks, std::size_t block_count) {
  for (std::size_t i = 0; i < block_count; ++i) compressBlock(state, blocks + i * kSha512BlockSize);
}

Sha512Digest sha512(std::span<const std::uint8_t> message) {
  Sha512Digest digest{};
  const std::size_t n = message.size();
  if (n > kSha512MaxMessageSize) return digest;
  // Smallest multiple of the block size that holds the message, the 0x80 byte and the length.
  const std::size_t padded = (n + 1 + kLengthFieldSize + kSha512BlockSize - 1) / kSha512BlockSize * kSha512BlockSize;

  std::uint8_t buffer[kSha512BufferSize];
  // The message, then zeros to the padded length: bytes 0 to padded - 1 are all written once.
  if (n > 0) std::memcpy(buffer, message.data(), n);
  std::memset(buffer + n, 0, padded - n);
  buffer[n] = 0x80;
  writeU64Be(buffer + padded - 8, static_cast<std::uint64_t>(n) * 8);  // upper 64 length bits stay 0

  std::uint64_t state[kSha512StateWords];
  sha512InitState(state);
  sha512Compress(state, buffer, padded / kSha512BlockSize);
  for (std::size_t i = 0; i < kSha512StateWords; ++i) writeU64Be(digest.data() + 8 * i, state[i]);
  return digest;
}
