// The signed content index: a "GIDX" body listing the whole-body digest each mesh and material must
// have, fetched with its detached Ed25519 signature and verified against the built-in key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "content/content_access.h"
#include "platform/services.h"
#include "runtime/errors.h"

inline constexpr std::uint32_t kMaxContentIndexEntries = 1024;
inline constexpr std::uint16_t kContentIndexVersion = 1;
inline constexpr std::size_t kContentIndexHeaderSize = 10;  // magic 4, version 2, count 4
inline constexpr std::size_t kContentIndexEntrySize = 7;    // kind 1, asset id 2, digest 4
inline constexpr std::size_t kContentIndexBufferSize = 16384;
inline constexpr std::size_t kContentIndexSignatureBufferSize = 2048;
inline constexpr std::size_t kContentIndexSignatureSize = 64;
inline constexpr std::string_view kContentIndexMagic = "GIDX";
inline constexpr std::string_view kContentIndexPath = "/content/index";
inline constexpr std::string_view kContentIndexSignaturePath = "/content/index.sig";

struct ContentIndexEntry {
  std::uint32_t asset_hash = 0;  // whole-body digest (bodyHash) the asset's body must have
  std::uint16_t asset_id = 0;
  AssetKind kind = AssetKind::mesh;
};

struct ContentIndex {
  std::uint32_t count = 0;  // valid entries; 0 until the first index has been parsed
  ContentIndexEntry entries[kMaxContentIndexEntries]{};
};

struct ContentIndexHeader {
  std::uint8_t magic[4]{};
  std::uint16_t version = 0;
  std::uint32_t count = 0;
};

// 10 + 7n, in 64 bits so that no 32-bit count wraps it.
constexpr std::uint64_t contentIndexSize(std::uint32_t entry_count) {
  return kContentIndexHeaderSize + std::uint64_t{kContentIndexEntrySize} * entry_count;
}

// The header, or nothing when the body has fewer than 10 bytes.
std::optional<ContentIndexHeader> readContentIndexHeader(std::span<const std::uint8_t> body);

// The entry at the start of bytes, or nothing when fewer than 7 bytes remain. The kind byte is
// stored as read; the parser rejects values above 2.
std::optional<ContentIndexEntry> readContentIndexEntry(std::span<const std::uint8_t> bytes);

// Parses a body into entries (capacity = entries.size(), at most kMaxContentIndexEntries).
// Checks in order: TruncatedBody (header), InvalidMagic, UnsupportedVersion, TooManyEntries,
// TruncatedBody (entries), UnsupportedFormatVersion (an entry kind above 2). On any error the
// destination is left untouched. Bytes after the last entry are ignored.
Result<std::uint32_t> parseContentIndex(std::span<const std::uint8_t> body, std::span<ContentIndexEntry> entries);

// The digest of the first entry, in index order, whose kind and id match; nothing if none does.
std::optional<std::uint32_t> lookupContentHash(std::span<const ContentIndexEntry> entries, AssetKind kind,
                                               std::uint16_t asset_id);

// Logs "content.index verified (<count>)".
void logContentIndexVerified(std::uint32_t count);

// Fetches "/content/index" and then "/content/index.sig" from the given server, requires a
// 64-byte signature, verifies it over the whole index body with public_key, parses the body and
// only then fills out (entries, then count) and logs the count. Any failure: WorldNotReady with
// out unchanged and nothing logged here.
Status fetchContentIndexFrom(const HttpService& http, std::string_view host, std::uint16_t port, bool tls,
                             const std::uint8_t (&public_key)[32], ContentIndex& out);
