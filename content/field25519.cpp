#include "content/field25519.h"

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;

constexpr u64 kLow63 = 0x7fffffffffffffffull;
// p = 2^255 - 19, limbs least significant first.
constexpr FieldElement kP = {{0xffffffffffffffedull, 0xffffffffffffffffull, 0xffffffffffffffffull, kLow63}};
constexpr u64 kFold256 = 38;  // 2^256 = 2 * 2^255 = 38 (mod p)
constexpr u64 kFold255 = 19;  // 2^255 = 19 (mod p)

inline u64 lo64(u128 v) { return static_cast<u64>(v); }
inline u64 hi64(u128 v) { return static_cast<u64>(v >> 64); }

// For a value r below 2^255 + 2^63: r - p when r >= p, else r. Exactly then r + 19 reaches
// 2^255, and r - p = r + 19 - 2^255.
inline FieldElement subtractPOnce(u64 r0, u64 r1, u64 r2, u64 r3) {
  u128 acc = u128{r0} + kFold255;
  const u64 s0 = lo64(acc);
  acc = u128{r1} + hi64(acc);
  const u64 s1 = lo64(acc);
  acc = u128{r2} + hi64(acc);
  const u64 s2 = lo64(acc);
  const u64 s3 = r3 + hi64(acc);
  const u64 keep_sum = static_cast<u64>(0) - (s3 >> 63);  // all ones when r >= p
  return FieldElement{{(s0 & keep_sum) | (r0 & ~keep_sum), (s1 & keep_sum) | (r1 & ~keep_sum),
                       (s2 & keep_sum) | (r2 & ~keep_sum), ((s3 & kLow63) & keep_sum) | (r3 & ~keep_sum)}};
}

// For a value below 2^256: fold bit 255 (2^255 = 19), leaving r < 2^255 + 19, then subtract p once.
inline FieldElement finishReduce(u64 r0, u64 r1, u64 r2, u64 r3) {
  u128 acc = u128{r0} + kFold255 * (r3 >> 63);
  r3 &= kLow63;
  r0 = lo64(acc);
  acc = u128{r1} + hi64(acc);
  r1 = lo64(acc);
  acc = u128{r2} + hi64(acc);
  r2 = lo64(acc);
  r3 += hi64(acc);
  return subtractPOnce(r0, r1, r2, r3);
}

// The 512-bit value in limbs t[0..7]: fold the upper 256 bits with 2^256 = 38, then the carry
// limb and bit 255 with 2^255 = 19, then reduce once.
inline FieldElement reduceWideLimbs(const u64 (&t)[8]) {
  u128 acc = u128{t[0]} + u128{t[4]} * kFold256;
  const u64 r0 = lo64(acc);
  acc = u128{t[1]} + u128{t[5]} * kFold256 + hi64(acc);
  const u64 r1 = lo64(acc);
  acc = u128{t[2]} + u128{t[6]} * kFold256 + hi64(acc);
  const u64 r2 = lo64(acc);
  acc = u128{t[3]} + u128{t[7]} * kFold256 + hi64(acc);
  const u64 r3 = lo64(acc);
  const u64 carry = hi64(acc);  // at most 38
  // carry * 2^256 + r = (2 * carry + bit 255) * 2^255 + (r mod 2^255)
  const u64 top = (carry << 1) | (r3 >> 63);
  acc = u128{r0} + u128{top} * kFold255;
  const u64 q0 = lo64(acc);
  acc = u128{r1} + hi64(acc);
  const u64 q1 = lo64(acc);
  acc = u128{r2} + hi64(acc);
  const u64 q2 = lo64(acc);
  const u64 q3 = (r3 & kLow63) + hi64(acc);
  return subtractPOnce(q0, q1, q2, q3);
}

}  // namespace

bool fieldEquals(const FieldElement& a, const FieldElement& b) {
  return a.limbs[0] == b.limbs[0] && a.limbs[1] == b.limbs[1] && a.limbs[2] == b.limbs[2] &&
         a.limbs[3] == b.limbs[3];
}

bool fieldIsZero(const FieldElement& a) { return (a.limbs[0] | a.limbs[1] | a.limbs[2] | a.limbs[3]) == 0; }

FieldElement fieldAdd(const FieldElement& a, const FieldElement& b) {
  // a + b < 2p < 2^256, so the sum fits four limbs; finishReduce folds bit 255 and subtracts p.
  u128 acc = u128{a.limbs[0]} + b.limbs[0];
  const u64 r0 = lo64(acc);
  acc = u128{a.limbs[1]} + b.limbs[1] + hi64(acc);
  const u64 r1 = lo64(acc);
  acc = u128{a.limbs[2]} + b.limbs[2] + hi64(acc);
  const u64 r2 = lo64(acc);
  const u64 r3 = a.limbs[3] + b.limbs[3] + hi64(acc);
  return finishReduce(r0, r1, r2, r3);
}

FieldElement fieldSub(const FieldElement& a, const FieldElement& b) {
  u64 r[4];
  u64 borrow = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 diff = u128{a.limbs[i]} - b.limbs[i] - borrow;
    r[i] = lo64(diff);
    borrow = hi64(diff) & 1;
  }
  // On a borrow the result wrapped by 2^256; adding p (mod 2^256) gives a - b + p.
  const u64 mask = static_cast<u64>(0) - borrow;
  u64 carry = 0;
  for (int i = 0; i < 4; ++i) {
    const u128 sum = u128{r[i]} + (kP.limbs[i] & mask) + carry;
    r[i] = lo64(sum);
    carry = hi64(sum);
  }
  return FieldElement{{r[0], r[1], r[2], r[3]}};
}

FieldElement fieldNegate(const FieldElement& a) {
  if (fieldIsZero(a)) return a;
  return fieldSub(fieldZero(), a);
}

FieldElement fieldReduceWide(const FieldWide& wide) { return reduceWideLimbs(wide.limbs); }

FieldElement fieldMul(const FieldElement& a, const FieldElement& b) {
  const u64* x = a.limbs;
  const u64* y = b.limbs;
  u64 t[8];
  // Schoolbook product, one row per limb of a, carrying as we go.
  u128 acc = u128{x[0]} * y[0];
  t[0] = lo64(acc);
  acc = u128{x[0]} * y[1] + hi64(acc);
  t[1] = lo64(acc);
  acc = u128{x[0]} * y[2] + hi64(acc);
  t[2] = lo64(acc);
  acc = u128{x[0]} * y[3] + hi64(acc);
  t[3] = lo64(acc);
  t[4] = hi64(acc);
  for (int i = 1; i < 4; ++i) {
    u64 carry = 0;
    for (int j = 0; j < 4; ++j) {
      acc = u128{x[i]} * y[j] + t[i + j] + carry;
      t[i + j] = lo64(acc);
      carry = hi64(acc);
    }
    t[i + 4] = carry;
  }
  return reduceWideLimbs(t);
}

// A dedicated squaring (10 products instead of 16) measured no faster than the multiplication
// here, so squaring is the multiplication of a value with itself.
FieldElement fieldSquare(const FieldElement& a) { return fieldMul(a, a); }

FieldElement fieldPow(const FieldElement& base, const std::uint64_t (&exponent)[4]) {
  FieldElement result = fieldOne();
  FieldElement power = base;
  u64 e[4] = {exponent[0], exponent[1], exponent[2], exponent[3]};
  while ((e[0] | e[1] | e[2] | e[3]) != 0) {
    if (e[0] & 1) result = fieldMul(result, power);
    power = fieldSquare(power);
    e[0] = (e[0] >> 1) | (e[1] << 63);
    e[1] = (e[1] >> 1) | (e[2] << 63);
    e[2] = (e[2] >> 1) | (e[3] << 63);
    e[3] >>= 1;
  }
  return result;
}

FieldElement fieldInvert(const FieldElement& a) {
  constexpr std::uint64_t kPMinus2[4] = {0xffffffffffffffebull, 0xffffffffffffffffull, 0xffffffffffffffffull,
                                         kLow63};
  return fieldPow(a, kPMinus2);
}
