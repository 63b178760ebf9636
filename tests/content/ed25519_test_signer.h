// Ed25519 signing (RFC 8032 §5.1.6) for test fixtures, built on the client's own point and
// scalar code. Natively its output is checked byte for byte against libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "content/ed25519.h"
#include "content/sha512.h"

namespace test_signer {

struct KeyPair {
  std::uint8_t public_key[32];
  std::uint8_t scalar[32];  // clamped secret scalar
  std::uint8_t prefix[32];
};

inline U256 scalarFromDigest(const Sha512Digest& digest) {
  std::uint8_t bytes[64];
  std::memcpy(bytes, digest.data(), sizeof(bytes));
  return reduceModL(loadU512Le(bytes));
}

inline KeyPair keyPairFromSeed(const std::uint8_t (&seed)[32]) {
  KeyPair pair{};
  const Sha512Digest h = sha512(seed);
  std::memcpy(pair.scalar, h.data(), 32);
  // Clamping per the Ed25519 key expansion: clearing the low three bits makes the scalar a
  // multiple of 8, and clearing bit 255 while setting bit 254 fixes the top bit position, so a
  // first byte of 0xFF becomes 0xF8 and a last byte of 0xFF becomes 0x7F.
  pair.scalar[0] &= 248;
  pair.scalar[31] &= 127;
  pair.scalar[31] |= 64;
  // The second half of the seed hash becomes the prefix that sign mixes into the nonce, so a given
  // key and message always produce the same signature.
  std::memcpy(pair.prefix, h.data() + 32, 32);
  const std::array<std::uint8_t, 32> a = encodePoint(scalarMulBase(loadU256Le(pair.scalar)));
  std::memcpy(pair.public_key, a.data(), 32);
  return pair;
}

// (r + k * a) mod L with a full 256 x 256 product.
inline U256 mulAddModL(const U256& k, const U256& a, const U256& r) {
  // Schoolbook product: row i adds k.limbs[i] times each a.limbs[j] into wide.limbs[i + j]. The
  // 128-bit sum cannot overflow, because (2^64 - 1)^2 + 2(2^64 - 1) = 2^128 - 1. Each row's final
  // carry lands in limb i + 4.
  U512 wide{};
  for (int i = 0; i < 4; ++i) {
    unsigned __int128 carry = 0;
    for (int j = 0; j < 4; ++j) {
      const unsigned __int128 t = static_cast<unsigned __int128>(k.limbs[i]) * a.limbs[j] + wide.limbs[i + j] + carry;
      wide.limbs[i + j] = static_cast<std::uint64_t>(t);
      carry = t >> 64;
    }
    wide.limbs[i + 4] = static_cast<std::uint64_t>(carry);
  }
  // Adds r into the low four limbs and carries through all eight; the total stays below 2^512
  // because (2^256 - 1)^2 + 2^256 - 1 < 2^512, so no carry is lost before reduceModL.
  unsigned __int128 carry = 0;
  for (int i = 0; i < 8; ++i) {
    const unsigned __int128 t = static_cast<unsigned __int128>(wide.limbs[i]) + (i < 4 ? r.limbs[i] : 0) + carry;
    wide.limbs[i] = static_cast<std::uint64_t>(t);
    carry = t >> 64;
  }
  return reduceModL(wide);
}

inline std::array<std::uint8_t, 64> sign(const KeyPair& pair, std::span<const std::uint8_t> message) {
  // The nonce r is SHA-512(prefix || message) reduced mod L, and R is its base-point multiple.
  std::vector<std::uint8_t> buffer(pair.prefix, pair.prefix + 32);
  buffer.insert(buffer.end(), message.begin(), message.end());
  const U256 r = scalarFromDigest(sha512(buffer));
  const std::array<std::uint8_t, 32> r_bytes = encodePoint(scalarMulBase(r));

  // The same buffer is reused for the challenge k = SHA-512(R || A || message) mod L.
  buffer.assign(r_bytes.begin(), r_bytes.end());
  buffer.insert(buffer.end(), pair.public_key, pair.public_key + 32);
  buffer.insert(buffer.end(), message.begin(), message.end());
  const U256 k = scalarFromDigest(sha512(buffer));
  // S = (r + k * a) mod L, stored little-endian.
  const std::array<std::uint8_t, 32> s_bytes = storeU256Le(mulAddModL(k, loadU256Le(pair.scalar), r));

  std::array<std::uint8_t, 64> signature{};
  // The 64-byte signature is R in the first half and S in the second.
  std::memcpy(signature.data(), r_bytes.data(), 32);
  std::memcpy(signature.data() + 32, s_bytes.data(), 32);
  return signature;
}

}  // namespace test_signer
