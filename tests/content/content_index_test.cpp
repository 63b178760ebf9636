// The content index: parsing in check order, lookups, and the signed fetch through a stub HTTP
// service that serves bodies from a table.
#include "content/content_index.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/content_key.h"
#include "content/ed25519_test_signer.h"
#include "content/http_stub.h"
#include "support/log_capture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct EntryFields {
  std::uint8_t kind;
  std::uint16_t id;
  std::uint32_t digest;
};

// A "GIDX" body: magic, version, count field, entries, then any trailing bytes.
Bytes indexBody(const std::vector<EntryFields>& entries, std::uint32_t count_field, std::uint16_t version = 1,
                const char* magic = "GIDX", std::size_t trailing = 0) {
  Bytes body(magic, magic + 4);
  body.push_back(static_cast<std::uint8_t>(version));
  body.push_back(static_cast<std::uint8_t>(version >> 8));
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(count_field >> (8 * i)));
  for (const EntryFields& e : entries) {
    body.push_back(e.kind);
    body.push_back(static_cast<std::uint8_t>(e.id));
    body.push_back(static_cast<std::uint8_t>(e.id >> 8));
    for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(e.digest >> (8 * i)));
  }
  for (std::size_t i = 0; i < trailing; ++i) body.push_back(static_cast<std::uint8_t>(0xE0 + i));
  return body;
}

Bytes indexBody(const std::vector<EntryFields>& entries) {
  return indexBody(entries, static_cast<std::uint32_t>(entries.size()));
}

std::vector<EntryFields> numberedEntries(std::size_t count) {
  std::vector<EntryFields> entries;
  for (std::size_t i = 0; i < count; ++i) {
    entries.push_back({static_cast<std::uint8_t>(i % 2), static_cast<std::uint16_t>(i + 1),
                       0x10000000u + static_cast<std::uint32_t>(i)});
  }
  return entries;
}

// Parse-order fixtures: each body is valid up to the check it is meant to fail.
TEST(ContentIndexParseTest, ErrorsInCheckOrder) {
  const Bytes wrong_magic_and_version = indexBody({}, 0, 2, "GIDY");
  const Bytes wrong_version_and_too_many = indexBody({}, 1025, 2);
  const Bytes too_many_and_short = indexBody({}, 1025);
  Bytes short_header = indexBody({});
  short_header.pop_back();
  const Bytes short_entries = indexBody({{0, 1, 1}}, 2);
  const Bytes one_byte_short = [] {
    Bytes body = indexBody({{0, 1, 1}, {1, 2, 2}});
    body.pop_back();
    return body;
  }();
  const Bytes bad_kind = indexBody({{0, 1, 1}, {3, 2, 2}});
  struct Case {
    const char* name;
    const Bytes& body;
    ClientError error;
  };
  const Case cases[] = {
      {"9-byte header", short_header, ClientError::TruncatedBody},
      {"magic checked before version", wrong_magic_and_version, ClientError::InvalidMagic},
      {"version checked before count", wrong_version_and_too_many, ClientError::UnsupportedVersion},
      {"1025 entries", too_many_and_short, ClientError::TooManyEntries},
      {"count 2, one entry", short_entries, ClientError::TruncatedBody},
      {"last entry one byte short", one_byte_short, ClientError::TruncatedBody},
      {"kind 3", bad_kind, ClientError::UnsupportedFormatVersion},
  };
  for (const Case& c : cases) {
    std::vector<ContentIndexEntry> entries(kMaxContentIndexEntries, ContentIndexEntry{0xAAAAAAAA, 0xAAAA, AssetKind::other});
    const Result<std::uint32_t> result = parseContentIndex(c.body, entries);
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    // A rejected body leaves the destination untouched, also after valid leading entries.
    EXPECT_EQ(entries[0].asset_hash, 0xAAAAAAAAu) << c.name;
  }
}

TEST(ContentIndexParseTest, EntriesTrailingBytesAndCapacity) {
  const Bytes body = indexBody({{0, 5, 0xD1}, {2, 9, 0xD2}, {1, 0xFFFF, 0xFFFFFFFF}}, 3, 1, "GIDX", 5);
  ContentIndexEntry entries[kMaxContentIndexEntries];
  const Result<std::uint32_t> result = parseContentIndex(body, entries);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), 3u);
  EXPECT_EQ(entries[1].kind, AssetKind::other);
  EXPECT_EQ(entries[1].asset_id, 9);
  EXPECT_EQ(entries[2].asset_id, 0xFFFF);
  EXPECT_EQ(entries[2].asset_hash, 0xFFFFFFFFu);
  // The destination's size is the capacity.
  const Result<std::uint32_t> small = parseContentIndex(body, std::span<ContentIndexEntry>(entries, 2));
  ASSERT_FALSE(small.ok());
  EXPECT_EQ(small.error(), ClientError::TooManyEntries);
  // 1024 entries fit.
  const Bytes full = indexBody(numberedEntries(kMaxContentIndexEntries));
  ASSERT_TRUE(parseContentIndex(full, entries).ok());
  EXPECT_EQ(entries[1023].asset_id, 1024);
}

TEST(ContentIndexParseTest, ReadersAndSize) {
  const Bytes body = indexBody({{1, 0x0201, 0x06050403}});
  EXPECT_FALSE(readContentIndexHeader(std::span<const std::uint8_t>(body.data(), 9)).has_value());
  const std::optional<ContentIndexHeader> header = readContentIndexHeader(body);
  ASSERT_TRUE(header.has_value());
  EXPECT_EQ(header->version, 1);
  EXPECT_EQ(header->count, 1u);
  EXPECT_FALSE(readContentIndexEntry(std::span<const std::uint8_t>(body.data() + 10, 6)).has_value());
  const std::optional<ContentIndexEntry> entry = readContentIndexEntry(std::span<const std::uint8_t>(body).subspan(10));
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->kind, AssetKind::material);
  EXPECT_EQ(entry->asset_id, 0x0201);
  EXPECT_EQ(entry->asset_hash, 0x06050403u);
  EXPECT_EQ(contentIndexSize(0), 10u);
  EXPECT_EQ(contentIndexSize(135), 955u);
  EXPECT_EQ(contentIndexSize(0xFFFFFFFFu), 30064771075ull);
}

TEST(ContentIndexLookupTest, FirstMatchOfKindAndId) {
  const ContentIndexEntry entries[] = {
      {0xD1, 5, AssetKind::mesh},  {0xD2, 5, AssetKind::mesh},  {0xE1, 5, AssetKind::material},
      {0xF1, 6, AssetKind::other}, {0xC1, 7, AssetKind::mesh},
  };
  EXPECT_EQ(lookupContentHash(entries, AssetKind::mesh, 5), 0xD1u);
  EXPECT_EQ(lookupContentHash(entries, AssetKind::material, 5), 0xE1u);
  EXPECT_FALSE(lookupContentHash(entries, AssetKind::mesh, 6).has_value());
  EXPECT_FALSE(lookupContentHash(entries, AssetKind::material, 6).has_value());
  EXPECT_FALSE(lookupContentHash(entries, AssetKind::material, 7).has_value());
  // Only the first count entries are searched.
  EXPECT_FALSE(lookupContentHash(std::span(entries, 4), AssetKind::mesh, 7).has_value());
  EXPECT_FALSE(lookupContentHash({}, AssetKind::mesh, 5).has_value());
}

class ContentIndexFetchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    constexpr std::uint8_t kSeed[32] = {7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                        16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
    pair_ = test_signer::keyPairFromSeed(kSeed);
    index_ = std::make_unique<ContentIndex>();
    clearLogRing();
  }

  Bytes signatureOf(const Bytes& body) {
    const std::array<std::uint8_t, 64> signature = test_signer::sign(pair_, body);
    return Bytes(signature.begin(), signature.end());
  }

  void serve(std::optional<Bytes> body, std::optional<Bytes> signature) {
    stub_.responses = {{"/content/index", std::move(body)}, {"/content/index.sig", std::move(signature)}};
    stub_.requests.clear();
  }

  Status fetch() {
    return fetchContentIndexFrom(stub_.service(), "cdn.example", 8443, true, pair_.public_key, *index_);
  }

  std::vector<std::string> requestedPaths() const {
    std::vector<std::string> paths;
    for (const StubRequest& r : stub_.requests) paths.push_back(r.path);
    return paths;
  }

  test_signer::KeyPair pair_{};
  HttpStub stub_;
  std::unique_ptr<ContentIndex> index_;
};

TEST_F(ContentIndexFetchTest, SuccessFillsTheIndexAndLogsTheCount) {
  const Bytes body = indexBody({{0, 5, 0xD1}, {1, 2, 0xE2}, {2, 9, 0xF3}}, 3, 1, "GIDX", 5);
  serve(body, signatureOf(body));
  ASSERT_TRUE(fetch().ok());
  EXPECT_EQ(index_->count, 3u);
  EXPECT_EQ(lookupContentHash(std::span(index_->entries, index_->count), AssetKind::material, 2), 0xE2u);
  EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/content/index", "/content/index.sig"}));
  for (const StubRequest& r : stub_.requests) {
    EXPECT_EQ(r.host, "cdn.example");
    EXPECT_EQ(r.port, 8443);
    EXPECT_TRUE(r.tls);
  }
  EXPECT_EQ(stub_.requests[0].destination_size, kContentIndexBufferSize);
  EXPECT_EQ(stub_.requests[1].destination_size, kContentIndexSignatureBufferSize);
  EXPECT_EQ(drainLogLines(), (std::vector<std::string>{"content.index verified (3)"}));
}

TEST_F(ContentIndexFetchTest, EmptyAndLargestUsableIndex) {
  const Bytes empty = indexBody({});
  serve(empty, signatureOf(empty));
  ASSERT_TRUE(fetch().ok());
  EXPECT_EQ(index_->count, 0u);
  EXPECT_EQ(drainLogLines(), (std::vector<std::string>{"content.index verified (0)"}));

  const Bytes largest = indexBody(numberedEntries(135));
  ASSERT_EQ(largest.size(), 955u);
  serve(largest, signatureOf(largest));
  ASSERT_TRUE(fetch().ok());
  EXPECT_EQ(index_->count, 135u);
}

TEST_F(ContentIndexFetchTest, SecondIndexReplacesTheFirst) {
  const Bytes first = indexBody(numberedEntries(10));
  serve(first, signatureOf(first));
  ASSERT_TRUE(fetch().ok());
  const Bytes second = indexBody({{0, 50, 0x50}, {0, 51, 0x51}, {1, 52, 0x52}});
  serve(second, signatureOf(second));
  ASSERT_TRUE(fetch().ok());
  EXPECT_EQ(index_->count, 3u);
  const std::span<const ContentIndexEntry> live(index_->entries, index_->count);
  EXPECT_EQ(lookupContentHash(live, AssetKind::mesh, 51), 0x51u);
  EXPECT_FALSE(lookupContentHash(live, AssetKind::mesh, 5).has_value());  // entry 4 of the first index
}

TEST_F(ContentIndexFetchTest, EveryFailureIsWorldNotReadyAndChangesNothing) {
  const Bytes good = indexBody({{0, 5, 0xD1}});
  Bytes flipped = signatureOf(good);
  flipped[40] ^= 0x04;
  const Bytes oversized = indexBody(numberedEntries(136));  // 962 bytes: too long to verify
  const Bytes too_many = indexBody({}, 1025);
  const Bytes truncated = indexBody({}, 2);
  const Bytes version2 = indexBody({}, 0, 2);
  const Bytes kind3 = indexBody({{0, 1, 1}, {3, 2, 2}});
  const Bytes unsigned_trailer = [&] {
    Bytes body = good;
    body.insert(body.end(), {1, 2, 3, 4, 5});
    return body;
  }();
  Bytes sig63 = signatureOf(good);
  sig63.pop_back();
  Bytes sig65 = signatureOf(good);
  sig65.push_back(0);
  struct Case {
    const char* name;
    std::optional<Bytes> body;
    std::optional<Bytes> signature;
    std::vector<std::string> requested;
  };
  const std::vector<std::string> both = {"/content/index", "/content/index.sig"};
  const Case cases[] = {
      {"index 404", std::nullopt, signatureOf(good), {"/content/index"}},
      {"index empty", Bytes{}, signatureOf(good), {"/content/index"}},
      {"signature 404", good, std::nullopt, both},
      {"signature empty", good, Bytes{}, both},
      {"signature 63 bytes", good, sig63, both},
      {"signature 65 bytes", good, sig65, both},
      {"flipped signature bit", good, flipped, both},
      {"trailing bytes not signed", unsigned_trailer, signatureOf(good), both},
      {"body over 960 bytes", oversized, signatureOf(oversized), both},
      {"count 1025", too_many, signatureOf(too_many), both},
      {"count 2 in a 10-byte body", truncated, signatureOf(truncated), both},
      {"version 2", version2, signatureOf(version2), both},
      {"entry of kind 3", kind3, signatureOf(kind3), both},
  };
  const Bytes previous = indexBody(numberedEntries(4));
  for (const Case& c : cases) {
    serve(previous, signatureOf(previous));
    ASSERT_TRUE(fetch().ok());
    clearLogRing();
    const ContentIndex before = *index_;
    serve(c.body, c.signature);
    const Status status = fetch();
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), ClientError::WorldNotReady) << c.name;
    EXPECT_EQ(requestedPaths(), c.requested) << c.name;
    EXPECT_EQ(0, std::memcmp(&before, index_.get(), sizeof(ContentIndex))) << c.name;
    EXPECT_TRUE(drainLogLines().empty()) << c.name;
  }
}

TEST(ContentKeyTest, DecodesTheBuildSetting) {
  static_assert(isPublicKeyHex("00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ffABcd"));
  static_assert(!isPublicKeyHex("00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ffABc"));
  static_assert(!isPublicKeyHex("00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ffABcg"));
  static_assert(decodePublicKeyHex("00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ff00ffABcd").bytes[31] == 0xcd);
  const std::string_view hex = GAME_SETTING_CONTENT_PUBLIC_KEY_HEX;
  for (std::size_t i = 0; i < kContentPublicKeySize; ++i) {
    EXPECT_EQ(content_index_public_key[i], std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16)) << i;
  }
}

}  // namespace
