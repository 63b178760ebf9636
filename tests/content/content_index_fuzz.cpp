// Any byte string as a content index body: the parse either fails and leaves the destination
// alone, or stores exactly the entries its count declares, all of a valid kind.
#include <cstdint>
#include <cstring>

#include "content/content_index.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ContentIndexEntry entries[kMaxContentIndexEntries];
  static ContentIndexEntry before[kMaxContentIndexEntries];
  std::memcpy(before, entries, sizeof(entries));
  const Result<std::uint32_t> parsed = parseContentIndex(std::span<const std::uint8_t>(data, size), entries);
  if (!parsed.ok()) {
    if (std::memcmp(before, entries, sizeof(entries)) != 0) fatal();
    return 0;
  }
  const std::uint32_t count = parsed.value();
  if (count > kMaxContentIndexEntries || contentIndexSize(count) > size) fatal();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (static_cast<std::uint8_t>(entries[i].kind) > kMaxAssetKindValue) fatal();
    const std::optional<std::uint32_t> hash = lookupContentHash(std::span(entries, count), entries[i].kind, entries[i].asset_id);
    if (!hash.has_value()) fatal();
  }
  return 0;
}
