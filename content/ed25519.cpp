/*
 * Verifies Ed25519 signatures using 256-bit limb arithmetic. verifyEd25519 checks s against the
 * group order and decodes the public key through decodePoint and recoverX. It then hashes R, the
 * key and the message with SHA-512 and reduces the digest mod L with reduceModL. Finally it
 * computes sB minus kA in extended coordinates and compares the encoding of the result with R byte
 * for byte. Point arithmetic uses the field helpers on FieldElement, while U256 and U512 are plain
 * little-endian limb arrays for scalars and encodings.
 */
#include "content/ed25519.h"

#include <cstring>

#include "content/sha512.h"
#include "runtime/byte_order.h"

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

// Curve constants of RFC 8032 for Ed25519, limbs least significant first.
// d = -121665/121666 mod p
constexpr FieldElement kD = {{0x75eb4dca135978a3ull, 0x00700a4d4141d8abull, 0x8cc740797779e898ull,
                              0x52036cee2b6ffe73ull}};
// sqrt(-1) = 2^((p-1)/4) mod p
constexpr FieldElement kSqrtMinusOne = {{0xc4ee1b274a0ea0b0ull, 0x2f431806ad2fe478ull, 0x2b4d00993dfbd7a7ull,
                                         0x2b8324804fc1df0bull}};
// Base point: y = 4/5 mod p and the even x.
constexpr FieldElement kBaseX = {{0xc9562d608f25d51aull, 0x692cc7609525a7b2ull, 0xc0a4e231fdd6dc5cull,
                                  0x216936d3cd6e53feull}};
constexpr FieldElement kBaseY = {{0x6666666666666658ull, 0x6666666666666666ull, 0x6666666666666666ull,
                                  0x6666666666666666ull}};
// L = 2^252 + 27742317777372353535851937790883648493
constexpr U256 kGroupOrder = {{0x5812631a5cf5d3edull, 0x14def9dea2f79cd6ull, 0x0000000000000000ull,
                               0x1000000000000000ull}};
// (p + 3) / 8, the exponent of the square-root candidate.
constexpr std::uint64_t kSqrtExponent[4] = {0xfffffffffffffffeull, 0xffffffffffffffffull, 0xffffffffffffffffull,
                                            0x0fffffffffffffffull};
// p, for the canonical-encoding check of y.
constexpr U256 kFieldPrime = {{0xffffffffffffffedull, 0xffffffffffffffffull, 0xffffffffffffffffull,
                               0x7fffffffffffffffull}};

constexpr std::size_t kEncodedPointSize = 32;

// Compares from the most significant limb down; equal values count as not less.
bool lessThan(const U256& a, const U256& b) {
  for (int i = 3; i >= 0; --i) {
    if (a.limbs[i] != b.limbs[i]) return a.limbs[i] < b.limbs[i];
  }
  return false;
}

bool isZero(const U256& a) { return (a.limbs[0] | a.limbs[1] | a.limbs[2] | a.limbs[3]) == 0; }

// a - b, for a >= b.
U256 subtract(const U256& a, const U256& b) {
  U256 r{};
  u64 borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 diff = u128{a.limbs[i]} - b.limbs[i] - borrow;
    r.limbs[i] = static_cast<u64>(diff);
    // The borrow is the low bit of the upper half of the 128-bit difference, and that half is all
    // ones after an underflow.
    borrow = static_cast<u64>(diff >> 64) & 1;
  }
  return r;
}

U256 shiftRightOne(const U256& a) {
  return U256{{(a.limbs[0] >> 1) | (a.limbs[1] << 63), (a.limbs[1] >> 1) | (a.limbs[2] << 63),
               (a.limbs[2] >> 1) | (a.limbs[3] << 63), a.limbs[3] >> 1}};
}

// These only copy limbs and do no reduction.
FieldElement toField(const U256& a) { return FieldElement{{a.limbs[0], a.limbs[1], a.limbs[2], a.limbs[3]}}; }
U256 fromField(const FieldElement& a) { return U256{{a.limbs[0], a.limbs[1], a.limbs[2], a.limbs[3]}}; }

}  // namespace

U256 loadU256Le(const std::uint8_t (&bytes)[32]) {
  U256 v{};
  for (int i = 0; i < 4; ++i) v.limbs[i] = readU64Le(bytes + 8 * i);
  return v;
}

U512 loadU512Le(const std::uint8_t (&bytes)[64]) {
  U512 v{};
  for (int i = 0; i < 8; ++i) v.limbs[i] = readU64Le(bytes + 8 * i);
  return v;
}

std::array<std::uint8_t, 32> storeU256Le(const U256& value) {
  std::array<std::uint8_t, 32> out{};
  for (int i = 0; i < 4; ++i) {
    for (int b = 0; b < 8; ++b) out[8 * i + b] = static_cast<std::uint8_t>(value.limbs[i] >> (8 * b));
  }
  return out;
}

U256 reduceModL(const U512& value) {
  // Binary long division, most significant bit first; the remainder stays below L < 2^253.
  U256 r{};
  // Each step doubles the remainder and adds the next bit. Because r < L before the shift, r < 2L
  // < 2^254 after it, so one conditional subtraction brings r back below L and no bit is lost from
  // the top limb.
  for (int bit = 511; bit >= 0; --bit) {
    const u64 in = (value.limbs[bit / 64] >> (bit % 64)) & 1;
    r = U256{{(r.limbs[0] << 1) | in, (r.limbs[1] << 1) | (r.limbs[0] >> 63), (r.limbs[2] << 1) | (r.limbs[1] >> 63),
              (r.limbs[3] << 1) | (r.limbs[2] >> 63)}};
    if (!lessThan(r, kGroupOrder)) r = subtract(r, kGroupOrder);
  }
  return r;
}

std::optional<FieldElement> recoverX(const FieldElement& y, unsigned sign_bit) {
  const FieldElement y2 = fieldSquare(y);
  // This follows from the curve equation -x^2 + y^2 = 1 + d x^2 y^2, which gives x^2 = (y^2 - 1) /
  // (d y^2 + 1).
  const FieldElement u = fieldSub(y2, fieldOne());
  const FieldElement v = fieldAdd(fieldMul(kD, y2), fieldOne());
  const FieldElement t = fieldMul(u, fieldInvert(v));
  // Raising t to (p+3)/8 gives a square root of either t or -t. Multiplying by sqrt(-1) fixes the
  // second case, and if neither candidate squares to t, y is not on the curve.
  FieldElement x = fieldPow(t, kSqrtExponent);
  if (!fieldEquals(fieldSquare(x), t)) {
    x = fieldMul(x, kSqrtMinusOne);
    if (!fieldEquals(fieldSquare(x), t)) return std::nullopt;
  }
  // The encoded sign bit chooses the root whose low bit matches it.
  if ((x.limbs[0] & 1) != (sign_bit & 1)) x = fieldNegate(x);
  return x;
}

std::optional<EdwardsPoint> decodePoint(const std::uint8_t (&bytes)[32]) {
  const unsigned sign_bit = bytes[31] >> 7;
  U256 y = loadU256Le(bytes);
  // Bit 255 carries the sign of x and is cleared before y is checked against p, so an encoded y at
  // or above p is rejected.
  y.limbs[3] &= 0x7fffffffffffffffull;
  if (!lessThan(y, kFieldPrime)) return std::nullopt;
  const FieldElement fy = toField(y);
  const std::optional<FieldElement> x = recoverX(fy, sign_bit);
  if (!x.has_value()) return std::nullopt;
  // Extended coordinates with Z = 1 and T = x*y.
  return EdwardsPoint{*x, fy, fieldOne(), fieldMul(*x, fy)};
}

std::array<std::uint8_t, 32> encodePoint(const EdwardsPoint& point) {
  // The affine coordinates come from dividing by Z.
  const FieldElement x = fieldMul(point.X, fieldInvert(point.Z));
  const FieldElement y = fieldMul(point.Y, fieldInvert(point.Z));
  std::array<std::uint8_t, 32> out = storeU256Le(fromField(y));
  // The low bit of x goes into bit 255 of the little-endian y.
  out[31] = static_cast<std::uint8_t>(out[31] | ((x.limbs[0] & 1) << 7));
  return out;
}

EdwardsPoint neutralPoint() { return EdwardsPoint{fieldZero(), fieldOne(), fieldOne(), fieldZero()}; }

EdwardsPoint basePoint() { return EdwardsPoint{kBaseX, kBaseY, fieldOne(), fieldMul(kBaseX, kBaseY)}; }

EdwardsPoint pointAdd(const EdwardsPoint& p, const EdwardsPoint& q) {
  const FieldElement a = fieldMul(fieldSub(p.Y, p.X), fieldSub(q.Y, q.X));
  const FieldElement b = fieldMul(fieldAdd(p.Y, p.X), fieldAdd(q.Y, q.X));
  // c multiplies T1 by T2 and by 2d, and d is 2*Z1*Z2; pointDouble reuses this same addition
  // formula.
  const FieldElement c = fieldMul(fieldMul(p.T, q.T), fieldAdd(kD, kD));
  const FieldElement d = fieldMul(fieldAdd(p.Z, p.Z), q.Z);
  const FieldElement e = fieldSub(b, a);
  const FieldElement f = fieldSub(d, c);
  const FieldElement g = fieldAdd(d, c);
  const FieldElement h = fieldAdd(b, a);
  return EdwardsPoint{fieldMul(e, f), fieldMul(g, h), fieldMul(f, g), fieldMul(e, h)};
}

EdwardsPoint pointDouble(const EdwardsPoint& a) { return pointAdd(a, a); }

EdwardsPoint scalarMul(EdwardsPoint point, const U256& scalar) {
  EdwardsPoint q = neutralPoint();
  U256 k = scalar;
  while (!isZero(k)) {
    // Right-to-left double-and-add that runs once per bit up to the scalar's highest set bit; a
    // zero scalar yields the neutral point.
    if (k.limbs[0] & 1) q = pointAdd(q, point);
    point = pointDouble(point);
    k = shiftRightOne(k);
  }
  return q;
}

EdwardsPoint scalarMulBase(const U256& scalar) { return scalarMul(basePoint(), scalar); }

bool verifyEd25519(std::span<const std::uint8_t> message, const std::uint8_t (&signature)[kEd25519SignatureSize],
                   const std::uint8_t (&public_key)[kEd25519PublicKeySize]) {
  std::uint8_t s_bytes[32];
  std::memcpy(s_bytes, signature + 32, sizeof(s_bytes));
  const U256 s = loadU256Le(s_bytes);
  // An s at or above L is rejected before any point work is done.
  if (!lessThan(s, kGroupOrder)) return false;

  const std::optional<EdwardsPoint> a = decodePoint(public_key);
  if (!a.has_value()) return false;

  // A message longer than the fixed buffer fails the check rather than being hashed in pieces.
  if (message.size() > kEd25519MaxMessageSize) return false;

  // SHA-512 of R, the public key as passed in, and the message.
  std::uint8_t buffer[kEd25519MessageBufferSize];
  std::memcpy(buffer, signature, kEncodedPointSize);
  std::memcpy(buffer + kEncodedPointSize, public_key, kEd25519PublicKeySize);
  // The memcpy is skipped for an empty message, whose data pointer may be null.
  if (!message.empty()) std::memcpy(buffer + 64, message.data(), message.size());
  const Sha512Digest h = sha512(std::span<const std::uint8_t>(buffer, 64 + message.size()));
  std::uint8_t h_bytes[64];
  std::memcpy(h_bytes, h.data(), sizeof(h_bytes));
  const U256 k = reduceModL(loadU512Le(h_bytes));

  const EdwardsPoint sb = scalarMulBase(s);
  // Negating X and T negates the point, so the sum below is sB - kA, which equals R for a valid
  // signature.
  EdwardsPoint ka = scalarMul(*a, k);
  ka.X = fieldNegate(ka.X);
  ka.T = fieldNegate(ka.T);
  const std::array<std::uint8_t, 32> encoded = encodePoint(pointAdd(sb, ka));

  // R is compared byte for byte, so only the exact encoding that encodePoint produces matches.
  for (std::size_t i = 0; i < kEncodedPointSize; ++i) {
    if (encoded[i] != signature[i]) return false;
  }
  return true;
}
