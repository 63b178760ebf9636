// Any byte string as a material body: a parse that succeeds saw exactly 36 bytes whose colour
// bytes carry the header's digest, and the colour is those bytes unchanged.
#include <cstring>

#include "format_fuzz_support.h"
#include "content/material_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzBody body;
  takeFuzzInput(body, data, size, kMaterialFetchBufferSize);
  sealFuzzDigest(body, 16, kMaterialHeaderSize, kMaterialColorSize);
  const std::span<const std::uint8_t> bytes(body.bytes, body.size);
  const Result<ParsedMaterial> parsed = parseMaterial(bytes);
  if (!parsed.ok()) return 0;
  if (body.size != kMaterialBodySize) fatal();
  if (!magicEquals(bytes, "GAME_MATL")) fatal();
  if (fnv1a32(bytes.subspan(20)) != parsed.value().header.hash) fatal();
  if (std::memcmp(&parsed.value().colour, body.bytes + 20, kMaterialColorSize) != 0) fatal();
  return 0;
}
