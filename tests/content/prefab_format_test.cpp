// The prefab body: parse results and errors in check order, the all-or-nothing parts for callers,
// names and paths, the fetch with the caller's error, and the whole-body digest check.
#include "content/prefab_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <vector>

#include "content/format_fixtures.h"
#include "content/http_stub.h"
#include "support/log_capture.h"

namespace {

// Header field offsets. The digest at 18 runs to byte 22, where the 35-byte part records begin.
constexpr std::size_t kVersionOffset = 12;
constexpr std::size_t kPartCountOffset = 16;
constexpr std::size_t kHashOffset = 18;

// A prefab of count copies of the fixture's first (mesh) part, the first one of the given kind.
Bytes prefabBody(std::uint16_t count, std::uint8_t first_kind = 0) {
  // The fixture's 22 header bytes keep a valid magic and version. The part count is rewritten
  // next.
  Bytes body(kTwoPartPrefabBody.begin(), kTwoPartPrefabBody.begin() + 22);
  putU16Le(body, kPartCountOffset, count);
  for (std::uint16_t i = 0; i < count; ++i) {
    // Bytes 22 to 57 are the fixture's first part record, 35 bytes long.
    body.insert(body.end(), kTwoPartPrefabBody.begin() + 22, kTwoPartPrefabBody.begin() + 57);
  }
  // Byte 22 is the kind byte of the first part. It is changed before sealing so the digest still
  // matches.
  if (count > 0) body[22] = first_kind;
  // The digest covers everything after the 22-byte header.
  sealDigest(body, kHashOffset, 22, body.size());
  return body;
}

TEST(PrefabParseTest, ReadsEveryFieldOfTheFixtureAndIgnoresTrailingBytes) {
  std::array<PrefabPart, kMaxPrefabParts> parts{};
  // The 2 trailing bytes must be ignored by the parse.
  const Result<ParsedPrefab> parsed = parsePrefab(withTrailing(kTwoPartPrefabBody, 2), parts);
  ASSERT_TRUE(parsed.ok());
  const ParsedPrefab& p = parsed.value();
  EXPECT_EQ(p.header.version, 1);
  EXPECT_EQ(p.header.reserved, 9);
  EXPECT_EQ(p.header.part_count, 2);
  ASSERT_EQ(p.parts.size(), 2u);
  EXPECT_EQ(p.parts[0].kind, AssetKind::mesh);
  EXPECT_EQ(p.parts[0].asset_id, 1);
  EXPECT_EQ(p.parts[0].asset_hash, 0x11223344u);
  EXPECT_EQ(p.parts[0].position.x, 1.0f);
  EXPECT_EQ(p.parts[0].position.y, 2.0f);
  EXPECT_EQ(p.parts[0].position.z, -3.0f);
  EXPECT_EQ(p.parts[0].rotation.w, 1.0f);
  EXPECT_EQ(p.parts[1].kind, AssetKind::material);
  EXPECT_EQ(p.parts[1].asset_id, 5);
  EXPECT_FLOAT_EQ(p.parts[1].rotation.y, 0.70710678f);
  EXPECT_FLOAT_EQ(p.parts[1].rotation.w, 0.70710678f);
}

// As in the mesh test, paired faults fix the order: magic, version, size, part limit, digest, then
// part kinds.
TEST(PrefabParseTest, ErrorsInCheckOrder) {
  const Bytes short_header(kTwoPartPrefabBody.begin(), kTwoPartPrefabBody.begin() + 21);
  Bytes padding_and_version = kTwoPartPrefabBody;
  // Byte 11 and the version are both broken, and the magic error must win.
  padding_and_version[11] = 'S';
  putU16Le(padding_and_version, kVersionOffset, 0);
  Bytes version2 = kTwoPartPrefabBody;
  putU16Le(version2, kVersionOffset, 2);
  const Bytes short_parts(kTwoPartPrefabBody.begin(), kTwoPartPrefabBody.end() - 1);
  Bytes too_many_short = prefabBody(32);
  // The body holds 32 parts but declares 33, one record short, so this is a size error.
  putU16Le(too_many_short, kPartCountOffset, 33);
  Bytes too_many = prefabBody(33);
  // Overwriting the sealed digest shows the part limit is reported first.
  putU32Le(too_many, kHashOffset, 0);
  Bytes wrong_hash = kTwoPartPrefabBody;
  // This flips the top bit of the digest's last byte.
  wrong_hash[kHashOffset + 3] ^= 0x80;
  // The digest is valid, so only the kind-3 part fails, and it reports TruncatedBody.
  const Bytes kind3 = prefabBody(2, 3);
  struct Case {
    const char* name;
    const Bytes& body;
    ClientError error;
  };
  const Case cases[] = {
      {"21 bytes", short_header, ClientError::TruncatedBody},
      {"magic before version", padding_and_version, ClientError::InvalidMagic},
      {"version 2", version2, ClientError::UnsupportedFormatVersion},
      {"one byte short of the parts", short_parts, ClientError::TruncatedBody},
      {"33 parts in a body sized for 32", too_many_short, ClientError::TruncatedBody},
      {"33 parts, before the digest", too_many, ClientError::BodyTooLarge},
      {"wrong digest", wrong_hash, ClientError::HashMismatch},
      {"a part of kind 3", kind3, ClientError::TruncatedBody},
  };
  std::array<PrefabPart, kMaxPrefabParts> parts{};
  for (const Case& c : cases) {
    const Result<ParsedPrefab> parsed = parsePrefab(c.body, parts);
    ASSERT_FALSE(parsed.ok()) << c.name;
    EXPECT_EQ(errorName(parsed.error()), errorName(c.error)) << c.name;
  }
}

// Callers get every part or none: 33 parts or any kind-3 part gives an empty span, and nothing is
// logged.
TEST(PrefabPartsTest, EveryPartOrNone) {
  const Bytes empty = prefabBody(0);
  const Bytes thirty_two = prefabBody(32);
  const Bytes thirty_three = prefabBody(33);
  const Bytes kind2 = prefabBody(3, 2);
  const Bytes kind3 = prefabBody(3, 3);
  struct Case {
    const char* name;
    const Bytes& body;
    std::size_t parts;
  };
  const Case cases[] = {
      {"no parts", empty, 0},        {"32 parts", thirty_two, 32}, {"33 parts", thirty_three, 0},
      {"kind 2 is kept", kind2, 3},  {"kind 3 spoils the prefab", kind3, 0},
  };
  clearLogRing();
  for (const Case& c : cases) {
    std::array<PrefabPart, kMaxPrefabParts> parts{};
    EXPECT_EQ(parsePrefabParts(c.body, parts).size(), c.parts) << c.name;
  }
  // An empty prefab's digest is the FNV-1a offset basis.
  EXPECT_EQ(readPrefabHeader(empty)->hash, 0x811C9DC5u);
  std::array<PrefabPart, kMaxPrefabParts> parts{};
  // A kind-2 part is kept and read as AssetKind::other.
  EXPECT_EQ(parsePrefabParts(kind2, parts)[0].kind, AssetKind::other);
  EXPECT_TRUE(drainLogLines().empty());
}

// The caller's array size caps the copy. Here one part comes back rather than none.
TEST(PrefabPartsTest, CopyStopsWhenTheCallersArrayIsFull) {
  std::array<PrefabPart, 1> one{};
  const std::span<const PrefabPart> parts = parsePrefabParts(kTwoPartPrefabBody, one);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].asset_hash, 0x11223344u);
}

TEST(PrefabPathTest, NamesAndPaths) {
  struct Case {
    std::uint16_t id;
    const char* path;
  };
  // Only ids 1 and 3 have names. Any other id gives the bare prefix.
  const Case cases[] = {{1, "/prefab/spawn"}, {3, "/prefab/avatar"}, {2, "/prefab/"}, {0, "/prefab/"},
                        {65535, "/prefab/"}};
  for (const Case& c : cases) {
    char path[kAssetPathCapacity];
    // buildPrefabPath returns the length it wrote, which bounds the string.
    EXPECT_EQ(std::string(path, buildPrefabPath(path, c.id)), c.path);
  }
}

class PrefabFetchTest : public ::testing::Test {
 protected:
  HttpStub stub;
  std::unique_ptr<GameSession> session = contentSession(stub.service());
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kPrefabFetchBufferSize);

  void SetUp() override { clearLogRing(); }
  // The caller chooses which error a failed fetch returns.
  Result<std::uint32_t> fetch(std::uint16_t id, ClientError error) {
    return fetchPrefab(*session, id,
                       std::span<std::uint8_t, kPrefabFetchBufferSize>(buffer.data(), kPrefabFetchBufferSize), error);
  }
};

TEST_F(PrefabFetchTest, FetchesWithoutAnyIndexCheck) {
  stub.responses.push_back({"/prefab/spawn", kTwoPartPrefabBody});
  // A matching id and kind in the index still causes no check for prefabs.
  addIndexEntry(*session, AssetKind::mesh, 1, 0x1u);  // prefabs are never looked up
  const Result<std::uint32_t> length = fetch(1, ClientError::PrefabFetchFailed);
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(length.value(), kTwoPartPrefabBody.size());
  EXPECT_EQ(std::memcmp(buffer.data(), kTwoPartPrefabBody.data(), kTwoPartPrefabBody.size()), 0);
  EXPECT_EQ(stub.requests.at(0).host, "content.test");
  EXPECT_EQ(stub.requests.at(0).port, 8081);
  EXPECT_TRUE(drainLogLines().empty());
}

TEST_F(PrefabFetchTest, FailedGetGivesTheCallersError) {
  stub.responses.push_back({"/prefab/avatar", std::nullopt});
  // One byte past the buffer makes this fetch fail too.
  stub.responses.push_back({"/prefab/spawn", Bytes(kPrefabFetchBufferSize + 1, 0)});
  const Result<std::uint32_t> avatar = fetch(3, ClientError::AvatarPrefabFetchFailed);
  const Result<std::uint32_t> spawn = fetch(1, ClientError::PrefabFetchFailed);
  ASSERT_FALSE(avatar.ok());
  ASSERT_FALSE(spawn.ok());
  EXPECT_EQ(avatar.error(), ClientError::AvatarPrefabFetchFailed);
  EXPECT_EQ(spawn.error(), ClientError::PrefabFetchFailed);
  // Lines appear in call order, each with its id.
  EXPECT_EQ(drainLogLines(), (std::vector<std::string>{"prefab fetch failed id=3", "prefab fetch failed id=1"}));
}

// The digest covers every received byte from 22, including trailing bytes. A mismatch gives the
// caller's error and one log line.
TEST(PrefabVerifyTest, WholeBodyDigestWithTheCallersError) {
  const Bytes body = withTrailing(kTwoPartPrefabBody, 2);
  const std::uint32_t whole = fnv1a32(view(body).subspan(22));
  const std::uint32_t declared = fnv1a32(view(kTwoPartPrefabBody).subspan(22));
  clearLogRing();
  EXPECT_TRUE(verifyPrefabHash(body, whole, ClientError::PrefabHashFailed).ok());
  // An expected value of 0 skips the check, even for a 1-byte body shorter than the header.
  EXPECT_TRUE(verifyPrefabHash(Bytes{'x'}, 0, ClientError::PrefabHashFailed).ok());
  // This digest of the declared body alone doesn't match the body with trailing bytes.
  const Status failed = verifyPrefabHash(body, declared, ClientError::AvatarPrefabHashFailed);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), ClientError::AvatarPrefabHashFailed);
  char line[64];
  std::snprintf(line, sizeof(line), "prefab hash failed expected=0x%08x len=%zu", declared, body.size());
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{line});
  // The parser reads the declared body only, so the same bytes still give their parts.
  std::array<PrefabPart, kMaxPrefabParts> parts{};
  EXPECT_EQ(parsePrefabParts(body, parts).size(), 2u);
}

}  // namespace
