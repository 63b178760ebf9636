/*
 * Fetches, authenticates and decodes the content index. fetchContentIndexFrom downloads the index
 * and its detached signature into stack buffers and verifies the Ed25519 signature over the exact
 * index bytes. Only then does it pass those bytes to parseContentIndex, which checks the header
 * and every kind byte before copying entries into the caller's ContentIndex. lookupContentHash
 * then searches those entries one by one.
 */
#include "content/content_index.h"

#include <cstring>

#include "content/ed25519.h"
#include "runtime/log_format.h"

static_assert(kContentIndexSignatureSize == kEd25519SignatureSize);
static_assert(contentIndexSize(kMaxContentIndexEntries) <= kContentIndexBufferSize);
// Proves at compile time that the 64-bit size formula holds even for the largest 32-bit count.
static_assert(contentIndexSize(0xffffffffu) == 10 + 7ull * 0xffffffffull, "the size must not wrap");

std::optional<ContentIndexHeader> readContentIndexHeader(std::span<const std::uint8_t> body) {
  if (body.size() < kContentIndexHeaderSize) return std::nullopt;
  ContentIndexHeader header;
  std::memcpy(header.magic, body.data(), sizeof(header.magic));
  // The magic fills bytes 0 to 3, the version bytes 4 to 5 and the count bytes 6 to 9.
  header.version = readU16Le(body.data() + 4);
  header.count = readU32Le(body.data() + 6);
  return header;
}

std::optional<ContentIndexEntry> readContentIndexEntry(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kContentIndexEntrySize) return std::nullopt;
  ContentIndexEntry entry;
  // The cast keeps any byte value, including values outside the enum; parseContentIndex rejects
  // those before it calls this reader.
  entry.kind = static_cast<AssetKind>(bytes[0]);
  entry.asset_id = readU16Le(bytes.data() + 1);
  entry.asset_hash = readU32Le(bytes.data() + 3);
  return entry;
}

Result<std::uint32_t> parseContentIndex(std::span<const std::uint8_t> body, std::span<ContentIndexEntry> entries) {
  // A larger destination breaks the caller's contract, so the process stops.
  if (entries.size() > kMaxContentIndexEntries) fatal();
  const std::optional<ContentIndexHeader> header = readContentIndexHeader(body);
  if (!header.has_value()) return ClientError::TruncatedBody;
  if (!magicEquals(std::span<const std::uint8_t>(header->magic), kContentIndexMagic)) return ClientError::InvalidMagic;
  if (header->version != kContentIndexVersion) return ClientError::UnsupportedVersion;
  // Comparing the count with the capacity first rejects a huge count before its size is needed; a
  // count of 3, for example, needs 10 + 3*7 = 31 bytes.
  if (header->count > entries.size()) return ClientError::TooManyEntries;
  if (body.size() < contentIndexSize(header->count)) return ClientError::TruncatedBody;

  // Every kind is checked before the first entry is stored, so a rejected body leaves the
  // destination exactly as it was.
  for (std::uint32_t i = 0; i < header->count; ++i) {
    // Reads the kind byte of entry i straight from the body at offset 10 + 7i.
    if (body[kContentIndexHeaderSize + kContentIndexEntrySize * i] > kMaxAssetKindValue) {
      return ClientError::UnsupportedFormatVersion;
    }
  }
  for (std::uint32_t i = 0; i < header->count; ++i) {
    const std::optional<ContentIndexEntry> entry =
        readContentIndexEntry(body.subspan(kContentIndexHeaderSize + kContentIndexEntrySize * i));
    if (!entry.has_value()) fatal();  // the length was checked above
    entries[i] = *entry;
  }
  return header->count;
}

std::optional<std::uint32_t> lookupContentHash(std::span<const ContentIndexEntry> entries, AssetKind kind,
                                               std::uint16_t asset_id) {
  for (const ContentIndexEntry& entry : entries) {
    // A linear scan; when two entries share a kind and id, the earlier one wins.
    if (entry.kind == kind && entry.asset_id == asset_id) return entry.asset_hash;
  }
  return std::nullopt;
}

void logContentIndexVerified(std::uint32_t count) {
  LogMessage<kLogMessageCapacity> message;
  message.text("content.index verified (").u32(count).text(")");
  message.enqueue();
}

Status fetchContentIndexFrom(const HttpService& http, std::string_view host, std::uint16_t port, bool tls,
                             const std::uint8_t (&public_key)[32], ContentIndex& out) {
  std::uint8_t index_body[kContentIndexBufferSize];
  // The index must fit the 16384-byte stack buffer passed to fetchInto.
  const std::optional<std::uint32_t> index_len = fetchInto(http, host, port, tls, kContentIndexPath, index_body);
  if (!index_len.has_value()) return ClientError::WorldNotReady;

  std::uint8_t signature_body[kContentIndexSignatureBufferSize];
  const std::optional<std::uint32_t> signature_len =
      fetchInto(http, host, port, tls, kContentIndexSignaturePath, signature_body);
  if (!signature_len.has_value()) return ClientError::WorldNotReady;
  // The signature buffer is larger than a signature, but only a body of exactly 64 bytes is
  // accepted.
  if (*signature_len != kContentIndexSignatureSize) return ClientError::WorldNotReady;

  std::uint8_t signature[kEd25519SignatureSize];
  std::memcpy(signature, signature_body, sizeof(signature));
  const std::span<const std::uint8_t> body(index_body, *index_len);
  // The signature covers every fetched byte, including any bytes after the last entry, and is
  // checked before any parsing.
  if (!verifyEd25519(body, signature, public_key)) return ClientError::WorldNotReady;

  // Parsing writes straight into out.entries, but count changes only after success;
  // parseContentIndex leaves a rejected body's destination untouched, so out stays as it was.
  const Result<std::uint32_t> parsed = parseContentIndex(body, out.entries);
  if (!parsed.ok()) return ClientError::WorldNotReady;
  out.count = parsed.value();
  logContentIndexVerified(out.count);
  return Status::success();
}
