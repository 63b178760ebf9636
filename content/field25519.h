// Arithmetic modulo p = 2^255 - 19 on four 64-bit limbs, least significant first.
// Every operation takes and returns fully reduced values in [0, p).
#pragma once

#include <cstdint>

struct FieldElement {
  std::uint64_t limbs[4];
};

struct FieldWide {
  std::uint64_t limbs[8];
};

constexpr FieldElement fieldZero() { return FieldElement{{0, 0, 0, 0}}; }
constexpr FieldElement fieldOne() { return FieldElement{{1, 0, 0, 0}}; }

bool fieldEquals(const FieldElement& a, const FieldElement& b);
bool fieldIsZero(const FieldElement& a);
FieldElement fieldAdd(const FieldElement& a, const FieldElement& b);
FieldElement fieldSub(const FieldElement& a, const FieldElement& b);
FieldElement fieldNegate(const FieldElement& a);
FieldElement fieldReduceWide(const FieldWide& wide);
FieldElement fieldMul(const FieldElement& a, const FieldElement& b);
FieldElement fieldSquare(const FieldElement& a);
// Right-to-left square-and-multiply with a 256-bit exponent (four limbs).
FieldElement fieldPow(const FieldElement& base, const std::uint64_t (&exponent)[4]);
// a^(p-2): the inverse, and 0 for 0.
FieldElement fieldInvert(const FieldElement& a);
