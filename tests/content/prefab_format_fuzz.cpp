// Any byte string as a prefab body: the parts the callers get are all or nothing, never more
// than 32, and only of the three valid kinds.
#include "format_fuzz_support.h"
#include "content/prefab_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static FuzzBody body;
  takeFuzzInput(body, data, size, kPrefabFetchBufferSize);
  if (body.size >= kPrefabHeaderSize) {
    sealFuzzDigest(body, 18, kPrefabHeaderSize, prefabBodySize(readU16Le(body.bytes + 16)));
  }
  const std::span<const std::uint8_t> bytes(body.bytes, body.size);
  PrefabPart parts[kMaxPrefabParts];
  const Result<ParsedPrefab> parsed = parsePrefab(bytes, parts);
  PrefabPart copied[kMaxPrefabParts];
  const std::span<const PrefabPart> caller_parts = parsePrefabParts(bytes, copied);
  if (!parsed.ok()) {
    if (!caller_parts.empty()) fatal();
    return 0;
  }
  if (parsed.value().parts.size() != caller_parts.size() || caller_parts.size() > kMaxPrefabParts) fatal();
  for (const PrefabPart& part : caller_parts) {
    if (static_cast<std::uint8_t>(part.kind) > kMaxAssetKindValue) fatal();
  }
  return 0;
}
