// Any key, signature and message: verification ends with a verdict, and a key that decodes
// encodes back to itself (except x = 0 with the sign bit set, which decodes to x = 0).
#include <cstdint>
#include <cstring>

#include "content/ed25519.h"
#include "runtime/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 96) return 0;
  std::uint8_t key[32];
  std::uint8_t signature[64];
  std::memcpy(key, data, 32);
  std::memcpy(signature, data + 32, 64);
  const std::optional<EdwardsPoint> point = decodePoint(key);
  if (point.has_value()) {
    const std::array<std::uint8_t, 32> encoded = encodePoint(*point);
    std::uint8_t expected[32];
    std::memcpy(expected, key, 32);
    if (fieldIsZero(point->X)) expected[31] &= 0x7f;
    if (std::memcmp(encoded.data(), expected, 32) != 0) fatal();
  }
  const bool verdict = verifyEd25519(std::span<const std::uint8_t>(data + 96, size - 96), signature, key);
  if (verdict && !point.has_value()) fatal();
  return 0;
}
