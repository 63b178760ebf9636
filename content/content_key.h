// The public key that signs the content index, decoded at compile time from the build setting
// GAME_SETTING_CONTENT_PUBLIC_KEY_HEX (64 hex digits). A malformed setting fails the build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "build_settings.h"

inline constexpr std::size_t kContentPublicKeySize = 32;
inline constexpr std::size_t kContentPublicKeyHexDigits = 2 * kContentPublicKeySize;

struct ContentPublicKey {
  std::uint8_t bytes[kContentPublicKeySize];
};

constexpr int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr bool isPublicKeyHex(std::string_view hex) {
  if (hex.size() != kContentPublicKeyHexDigits) return false;
  for (char c : hex) {
    if (hexDigitValue(c) < 0) return false;
  }
  return true;
}

constexpr ContentPublicKey decodePublicKeyHex(std::string_view hex) {
  ContentPublicKey key{};
  for (std::size_t i = 0; i < kContentPublicKeySize; ++i) {
    key.bytes[i] = static_cast<std::uint8_t>(hexDigitValue(hex[2 * i]) * 16 + hexDigitValue(hex[2 * i + 1]));
  }
  return key;
}

static_assert(isPublicKeyHex(GAME_SETTING_CONTENT_PUBLIC_KEY_HEX),
              "GAME_CONTENT_PUBLIC_KEY must be exactly 64 hexadecimal digits");

inline constexpr ContentPublicKey kContentIndexPublicKeyStorage = decodePublicKeyHex(GAME_SETTING_CONTENT_PUBLIC_KEY_HEX);

// The 32-byte Ed25519 public key against which every content index signature is checked.
inline constexpr const std::uint8_t (&content_index_public_key)[kContentPublicKeySize] =
    kContentIndexPublicKeyStorage.bytes;
