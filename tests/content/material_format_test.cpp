// The material body: parse results and errors in check order, and the fetch with its
// content-index check through a stub HTTP service.
#include "content/material_format.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>

#include "content/format_fixtures.h"
#include "content/http_stub.h"
#include "support/log_capture.h"

namespace {

// Field offsets inside the 20-byte header; the 16 colour bytes follow at offset 20.
constexpr std::size_t kVersionOffset = 12;
constexpr std::size_t kHashOffset = 16;

TEST(MaterialParseTest, ReadsEveryFieldOfTheFixture) {
  const Result<ParsedMaterial> parsed = parseMaterial(kRedMaterialBody);
  ASSERT_TRUE(parsed.ok());
  const ParsedMaterial& m = parsed.value();
  // The magic field is 12 bytes, with the nine characters followed by three zero bytes.
  EXPECT_EQ(std::memcmp(m.header.magic, "GAME_MATL\0\0\0", 12), 0);
  EXPECT_EQ(m.header.version, 1);
  EXPECT_EQ(m.header.reserved, 0xBEEF);
  EXPECT_EQ(m.header.hash, fnv1a32(view(kRedMaterialBody).subspan(20)));
  EXPECT_EQ(m.colour.red, 1.0f);
  EXPECT_EQ(m.colour.green, 0.5f);
  EXPECT_EQ(m.colour.blue, 0.25f);
  EXPECT_EQ(m.colour.alpha, 0.75f);
}

TEST(MaterialParseTest, CopiesColourBitsUnchanged) {
  Bytes body = kRedMaterialBody;
  // Writes a NaN with a payload into the red channel, then re-seals the header digest so the parse
  // still passes the hash check and reaches the colour copy.
  putU32Le(body, 20, 0x7FC00001u);  // a NaN with a payload
  sealDigest(body, kHashOffset, 20, 36);
  const Result<ParsedMaterial> parsed = parseMaterial(body);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(std::bit_cast<std::uint32_t>(parsed.value().colour.red), 0x7FC00001u);
}

// Each case has a fault that could be reported by two checks, and the expected error shows which
// check runs first. The order is magic, version, length, digest, then excess bytes. Byte 11 lies
// inside the 12-byte magic field, so non-zero padding there is reported as InvalidMagic.
TEST(MaterialParseTest, ErrorsInCheckOrder) {
  const Bytes short_header(kRedMaterialBody.begin(), kRedMaterialBody.begin() + 19);
  Bytes bad_magic_and_version = kRedMaterialBody;
  bad_magic_and_version[8] = 'X';
  putU16Le(bad_magic_and_version, kVersionOffset, 2);
  Bytes bad_padding = kRedMaterialBody;
  bad_padding[11] = 1;
  Bytes version2_and_short = kRedMaterialBody;
  putU16Le(version2_and_short, kVersionOffset, 2);
  version2_and_short.pop_back();
  const Bytes short_colour(kRedMaterialBody.begin(), kRedMaterialBody.begin() + 35);
  Bytes wrong_hash = kRedMaterialBody;
  wrong_hash[16] ^= 1;
  // Has 37 bytes and a bad digest, and expects HashMismatch rather than BodyTooLarge.
  Bytes long_and_wrong_hash = withTrailing(wrong_hash, 1);
  const Bytes one_extra_byte = withTrailing(kRedMaterialBody, 1);
  struct Case {
    const char* name;
    // Holds a reference, which is valid because every referenced Bytes outlives the loop.
    const Bytes& body;
    ClientError error;
  };
  const Case cases[] = {
      {"19 bytes", short_header, ClientError::TruncatedBody},
      {"magic before version", bad_magic_and_version, ClientError::InvalidMagic},
      {"non-zero padding byte", bad_padding, ClientError::InvalidMagic},
      {"version before length", version2_and_short, ClientError::UnsupportedFormatVersion},
      {"35 bytes", short_colour, ClientError::TruncatedBody},
      {"wrong digest", wrong_hash, ClientError::HashMismatch},
      {"digest before extra bytes", long_and_wrong_hash, ClientError::HashMismatch},
      {"37 bytes, first 36 valid", one_extra_byte, ClientError::BodyTooLarge},
  };
  for (const Case& c : cases) {
    const Result<ParsedMaterial> parsed = parseMaterial(c.body);
    ASSERT_FALSE(parsed.ok()) << c.name;
    // Comparing names makes a failure print readable error values.
    EXPECT_EQ(errorName(parsed.error()), errorName(c.error)) << c.name;
  }
}

// The header reader needs all 20 bytes and the colour reader all 16; one byte short returns
// nothing.
TEST(MaterialReadTest, ReadersNeedTheirWholeRecord) {
  EXPECT_FALSE(readMaterialHeader(view(kRedMaterialBody).first(19)).has_value());
  EXPECT_TRUE(readMaterialHeader(view(kRedMaterialBody).first(20)).has_value());
  EXPECT_FALSE(readMaterialColor(view(kRedMaterialBody).subspan(20, 15)).has_value());
  EXPECT_TRUE(readMaterialColor(view(kRedMaterialBody).subspan(20, 16)).has_value());
}

class MaterialFetchTest : public ::testing::Test {
 protected:
  HttpStub stub;
  // Built from stub.service() in the member initialiser, so stub has to be declared before
  // session.
  std::unique_ptr<GameSession> session = contentSession(stub.service());
  std::array<std::uint8_t, kMaterialFetchBufferSize> buffer{};

  // Empties the log ring, so drainLogLines sees only this test's lines.
  void SetUp() override { clearLogRing(); }
  void serve(const std::string& path, std::optional<Bytes> body) { stub.responses.push_back({path, body}); }
  Result<std::uint32_t> fetch(std::uint16_t id) { return fetchMaterial(*session, id, buffer); }
};

// Id 2 is fetched from "/material/red" on content.test:8081 without TLS, into the whole fetch
// buffer, and a success logs nothing.
TEST_F(MaterialFetchTest, FetchesByNameFromTheSessionsContentServer) {
  serve("/material/red", kRedMaterialBody);
  const Result<std::uint32_t> length = fetch(2);
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(length.value(), 36u);
  EXPECT_EQ(std::memcmp(buffer.data(), kRedMaterialBody.data(), 36), 0);
  ASSERT_EQ(stub.requests.size(), 1u);
  EXPECT_EQ(stub.requests[0].host, "content.test");
  EXPECT_EQ(stub.requests[0].port, 8081);
  EXPECT_FALSE(stub.requests[0].tls);
  EXPECT_EQ(stub.requests[0].destination_size, kMaterialFetchBufferSize);
  EXPECT_TRUE(drainLogLines().empty());
}

// Three failing GETs: the transfer fails, the body is one byte larger than the buffer, and id 0
// maps to "/material/" with an empty body. Each one logs its id, in fetch order.
TEST_F(MaterialFetchTest, FailedGetLogsTheId) {
  serve("/material/red", std::nullopt);
  serve("/material/blue", Bytes(kMaterialFetchBufferSize + 1, 0));
  serve("/material/", Bytes{});
  for (const std::uint16_t id : std::array<std::uint16_t, 3>{2, 3, 0}) {
    const Result<std::uint32_t> length = fetch(id);
    ASSERT_FALSE(length.ok()) << id;
    EXPECT_EQ(length.error(), ClientError::MaterialFetchFailed);
  }
  EXPECT_EQ(stub.requests.at(2).path, "/material/");
  EXPECT_EQ(drainLogLines(), (std::vector<std::string>{"material fetch failed id=2", "material fetch failed id=3",
                                                       "material fetch failed id=0"}));
}

// The index digest is FNV-1a over all 19 bytes after the header, including the 3 trailing ones,
// and the fetch returns length 39 = 36 + 3. A mesh entry with the same id is skipped, and only the
// first material entry for id 2 is compared.
TEST_F(MaterialFetchTest, IndexDigestCoversEveryByteAfterTheHeader) {
  const Bytes body = withTrailing(kRedMaterialBody, 3);  // the index check does not parse
  serve("/material/red", body);
  addIndexEntry(*session, AssetKind::mesh, 2, 0x12345678u);  // same id, other kind: not this material
  addIndexEntry(*session, AssetKind::material, 2, fnv1a32(view(body).subspan(20)));
  addIndexEntry(*session, AssetKind::material, 2, 0xDEADBEEFu);  // later duplicates are not looked at
  const Result<std::uint32_t> length = fetch(2);
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(length.value(), 39u);
  EXPECT_TRUE(drainLogLines().empty());
}

TEST_F(MaterialFetchTest, IndexDigestMismatchFails) {
  serve("/material/red", withTrailing(kRedMaterialBody, 3));
  // Covers only the 16 colour bytes, while the received body has 19 bytes after its header.
  addIndexEntry(*session, AssetKind::material, 2, fnv1a32(view(kRedMaterialBody).subspan(20)));  // declared body only
  const Result<std::uint32_t> length = fetch(2);
  ASSERT_FALSE(length.ok());
  EXPECT_EQ(length.error(), ClientError::MaterialHashFailed);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"material hash mismatch id=2"});
}

// With no material entry for the id, even a 3-byte body that is not a material fetches
// successfully and logs nothing.
TEST_F(MaterialFetchTest, UnlistedMaterialIsAcceptedUnchecked) {
  serve("/material/red", Bytes{'n', 'o', 't'});
  EXPECT_TRUE(fetch(2).ok());  // empty index
  addIndexEntry(*session, AssetKind::material, 3, 0x1u);
  EXPECT_TRUE(fetch(2).ok());  // index without this material
  EXPECT_TRUE(drainLogLines().empty());
}

TEST(MaterialLogTest, LoadFailedLine) {
  clearLogRing();
  // The argument appears in the log line as the len value.
  logMaterialLoadFailed(35);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"material load failed len=35"});
}

}  // namespace
