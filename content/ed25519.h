// Ed25519 signature verification (pure Ed25519, no context or prehash) on public data.
// The arithmetic is the client's own: see field25519.h for the field and this file for the points.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "content/field25519.h"

inline constexpr std::size_t kEd25519SignatureSize = 64;
inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519MessageBufferSize = 1024;  // R, public key, message
inline constexpr std::size_t kEd25519MaxMessageSize = kEd25519MessageBufferSize - 64;  // 960

// Extended twisted-Edwards coordinates: x = X/Z, y = Y/Z, x*y = T/Z. Neutral point (0, 1, 1, 0).
struct EdwardsPoint {
  FieldElement X;
  FieldElement Y;
  FieldElement Z;
  FieldElement T;
};

struct U256 {
  std::uint64_t limbs[4];
};
struct U512 {
  std::uint64_t limbs[8];
};

U256 loadU256Le(const std::uint8_t (&bytes)[32]);
U512 loadU512Le(const std::uint8_t (&bytes)[64]);
std::array<std::uint8_t, 32> storeU256Le(const U256& value);

// Exact remainder modulo the group order L.
U256 reduceModL(const U512& value);

std::optional<FieldElement> recoverX(const FieldElement& y, unsigned sign_bit);
std::optional<EdwardsPoint> decodePoint(const std::uint8_t (&bytes)[32]);
std::array<std::uint8_t, 32> encodePoint(const EdwardsPoint& point);

EdwardsPoint neutralPoint();
EdwardsPoint basePoint();
EdwardsPoint pointAdd(const EdwardsPoint& a, const EdwardsPoint& b);
EdwardsPoint pointDouble(const EdwardsPoint& a);
// Right-to-left double-and-add; the running time depends on the scalar (all inputs are public).
EdwardsPoint scalarMul(EdwardsPoint point, const U256& scalar);
EdwardsPoint scalarMulBase(const U256& scalar);

// True when signature (R then S) is valid for message under public_key. Checks in order: S < L,
// the key decodes, the message has at most 960 bytes, then the cofactorless equation.
bool verifyEd25519(std::span<const std::uint8_t> message, const std::uint8_t (&signature)[kEd25519SignatureSize],
                   const std::uint8_t (&public_key)[kEd25519PublicKeySize]);
