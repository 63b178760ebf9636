// Fuzz helper: the input's first byte chooses whether the header digest is re-sealed over the
// declared body, so that the fuzzer reaches the record readers behind the digest check.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "content/content_access.h"
#include "runtime/byte_order.h"

struct FuzzBody {
  std::uint8_t bytes[262144];
  std::size_t size = 0;
  bool seal = false;
};

// Copies at most capacity bytes after the mode byte into body.
inline void takeFuzzInput(FuzzBody& body, const std::uint8_t* data, std::size_t size, std::size_t capacity) {
  body.size = 0;
  body.seal = size > 0 && (data[0] & 1) != 0;
  if (size == 0) return;
  body.size = std::min(size - 1, std::min(capacity, sizeof(body.bytes)));
  if (body.size > 0) std::memcpy(body.bytes, data + 1, body.size);
}

// Writes the FNV-1a of bytes [header_size, header_size + declared) into the field at hash_offset
// when they all lie inside the body.
inline void sealFuzzDigest(FuzzBody& body, std::size_t hash_offset, std::size_t header_size, std::uint64_t declared) {
  if (!body.seal || body.size < header_size || declared > body.size - header_size) return;
  const std::uint32_t digest =
      fnv1a32(std::span<const std::uint8_t>(body.bytes + header_size, static_cast<std::size_t>(declared)));
  for (int i = 0; i < 4; ++i) body.bytes[hash_offset + i] = static_cast<std::uint8_t>(digest >> (8 * i));
}
