// The mesh body: parse results and errors in check order, part bounds, the fetch with its
// content-index check, and the check against a prefab part's digest with its two log lines.
#include "content/mesh_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <vector>

#include "content/format_fixtures.h"
#include "content/http_stub.h"
#include "support/log_capture.h"

namespace {

// Header field offsets. With the 4-byte digest at 22, they fill the 26-byte header that the
// helpers below copy from the fixture.
constexpr std::size_t kVersionOffset = 12;
constexpr std::size_t kVertexCountOffset = 16;
constexpr std::size_t kPartCountOffset = 20;
constexpr std::size_t kHashOffset = 22;

// A mesh of vertex_count zero vertices followed by the given parts, its digest sealed.
Bytes meshBody(std::uint32_t vertex_count, const std::vector<MeshPart>& parts) {
  // Only the fixture's 26 header bytes are kept, so the magic, version and reserved fields stay
  // valid while the counts are rewritten.
  Bytes body(kTriangleMeshBody.begin(), kTriangleMeshBody.begin() + 26);
  putU32Le(body, kVertexCountOffset, vertex_count);
  putU16Le(body, kPartCountOffset, static_cast<std::uint16_t>(parts.size()));
  // Each vertex takes 20 zero bytes after the header. For example, meshBody(12, two parts) gives
  // 26 + 240 bytes here, then 2 * 10 bytes of part records.
  body.resize(26 + std::size_t{vertex_count} * 20, 0);
  for (const MeshPart& p : parts) {
    // A part record is 10 bytes: first vertex (4), vertex count (4) and material id (2),
    // little-endian.
    appendLe(body, p.first_vertex, 4);
    appendLe(body, p.vertex_count, 4);
    appendLe(body, p.material_id, 2);
  }
  // The digest covers every byte after the header, so it must be sealed last, after all parts are
  // appended.
  sealDigest(body, kHashOffset, 26, body.size());
  return body;
}

// Output arrays at full capacity. The parsed mesh views into them rather than owning its vertices
// and parts.
struct MeshArrays {
  std::vector<MeshVertex> vertices = std::vector<MeshVertex>(kMaxMeshVertices);
  std::array<MeshPart, kMaxMeshParts> parts{};
  Result<ParsedMesh> parse(const Bytes& body) { return parseMesh(body, vertices, parts); }
};

TEST(MeshParseTest, ReadsEveryFieldOfTheFixtureAndIgnoresTrailingBytes) {
  MeshArrays arrays;
  // The 5 trailing bytes lie past the declared body and must not change any field or the digest.
  const Bytes body = withTrailing(kTriangleMeshBody, 5);
  const Result<ParsedMesh> parsed = arrays.parse(body);
  ASSERT_TRUE(parsed.ok());
  const ParsedMesh& mesh = parsed.value();
  EXPECT_EQ(mesh.header.version, 1);
  EXPECT_EQ(mesh.header.reserved, 0x0102);
  EXPECT_EQ(mesh.header.vertex_count, 3u);
  EXPECT_EQ(mesh.header.part_count, 2);
  // The stored digest equals FNV-1a over the fixture from byte 26, which has no trailing bytes.
  EXPECT_EQ(mesh.header.hash, fnv1a32(view(kTriangleMeshBody).subspan(26)));
  ASSERT_EQ(mesh.vertices.size(), 3u);
  // The vertex span points into the caller's array, not into a copy owned by the result.
  EXPECT_EQ(mesh.vertices.data(), arrays.vertices.data());
  // The vertices are the file's 20-byte records, byte for byte: the GPU reads them as they are.
  EXPECT_EQ(std::memcmp(mesh.vertices.data(), kTriangleMeshBody.data() + 26, 60), 0);
  EXPECT_EQ(mesh.vertices[1].position.z, -2.5f);
  EXPECT_EQ(mesh.vertices[2].texcoord.v, 1.0f);
  ASSERT_EQ(mesh.parts.size(), 2u);
  EXPECT_EQ(mesh.parts[0].first_vertex, 0u);
  EXPECT_EQ(mesh.parts[0].vertex_count, 3u);
  EXPECT_EQ(mesh.parts[0].material_id, 2);
  // Its start of 3 equals the vertex count, so a zero-length part may begin exactly at the end.
  EXPECT_EQ(mesh.parts[1].first_vertex, 3u);  // an empty part just past the last vertex
  EXPECT_EQ(mesh.parts[1].material_id, 7);
}

TEST(MeshParseTest, EmptyMeshHasTheDigestOfNoBytes) {
  MeshArrays arrays;
  Bytes body = meshBody(0, {});
  EXPECT_EQ(body.size(), 26u);
  // 0x811C9DC5 is the FNV-1a 32-bit offset basis, the digest of an empty byte range.
  EXPECT_EQ(arrays.parse(body).value().header.hash, 0x811C9DC5u);
  EXPECT_TRUE(arrays.parse(body).value().vertices.empty());
}

// Each case breaks one check, or pairs two faults so that the earlier check must win. This fixes
// the order as magic, version, size, limits, then digest.
TEST(MeshParseTest, ErrorsInCheckOrder) {
  const Bytes short_header(kTriangleMeshBody.begin(), kTriangleMeshBody.begin() + 25);
  Bytes ninth_byte_and_version = kTriangleMeshBody;
  // The version is broken too, so InvalidMagic proves that the magic is checked first.
  ninth_byte_and_version[8] = 'h';
  putU16Le(ninth_byte_and_version, kVersionOffset, 2);
  Bytes version2 = kTriangleMeshBody;
  putU16Le(version2, kVersionOffset, 2);
  // Cutting to 30 bytes also truncates the body, yet the version error is expected, so the version
  // is checked before the size.
  version2.resize(30);
  const Bytes short_parts(kTriangleMeshBody.begin(), kTriangleMeshBody.end() - 1);
  Bytes too_many_short = meshBody(4096, {});
  // The body holds 4096 vertices but declares 4097. The missing 20 bytes make this a size error,
  // not a limit error.
  putU32Le(too_many_short, kVertexCountOffset, 4097);
  Bytes too_many_vertices = meshBody(4097, {});
  // Overwriting the sealed digest shows that the vertex limit is reported before the digest is
  // compared.
  putU32Le(too_many_vertices, kHashOffset, 0);
  // One vertex and 33 parts that each lie inside it, so only the part count is at fault.
  Bytes too_many_parts = meshBody(1, std::vector<MeshPart>(33, MeshPart{0, 1, 0}));
  putU32Le(too_many_parts, kHashOffset, 0);
  Bytes wrong_hash = kTriangleMeshBody;
  wrong_hash[kHashOffset] ^= 1;
  struct Case {
    const char* name;
    const Bytes& body;
    ClientError error;
  };
  const Case cases[] = {
      {"25 bytes", short_header, ClientError::TruncatedBody},
      {"magic before version", ninth_byte_and_version, ClientError::InvalidMagic},
      {"version 2", version2, ClientError::UnsupportedFormatVersion},
      {"one byte short of the parts", short_parts, ClientError::TruncatedBody},
      {"4097 vertices in a body sized for 4096", too_many_short, ClientError::TruncatedBody},
      {"4097 vertices, before the digest", too_many_vertices, ClientError::BodyTooLarge},
      {"33 parts, before the digest", too_many_parts, ClientError::BodyTooLarge},
      {"wrong digest", wrong_hash, ClientError::HashMismatch},
  };
  MeshArrays arrays;
  for (const Case& c : cases) {
    const Result<ParsedMesh> parsed = arrays.parse(c.body);
    ASSERT_FALSE(parsed.ok()) << c.name;
    // Comparing names makes a failure message show both error names.
    EXPECT_EQ(errorName(parsed.error()), errorName(c.error)) << c.name;
  }
}

TEST(MeshParseTest, LimitsAreTheCallersArrays) {
  MeshArrays arrays;
  // This is exactly at both limits: 4096 vertices, and 32 parts each ending at 4095 + 1 = 4096.
  EXPECT_TRUE(arrays.parse(meshBody(4096, std::vector<MeshPart>(32, MeshPart{4095, 1, 0}))).ok());
  std::array<MeshVertex, 2> two_vertices{};
  // The fixture's 3 vertices don't fit a 2-element array, so the limit is the array size, not a
  // fixed constant.
  const Result<ParsedMesh> parsed = parseMesh(kTriangleMeshBody, two_vertices, arrays.parts);
  ASSERT_FALSE(parsed.ok());
  EXPECT_EQ(parsed.error(), ClientError::BodyTooLarge);
}

// With 12 vertices, a part is valid only when first_vertex + vertex_count is at most 12. For
// example, 10 + 5 = 15 is rejected.
TEST(MeshParseTest, PartsMustLieInsideTheMesh) {
  struct Case {
    MeshPart part;
    bool valid;
  };
  const Case cases[] = {
      {{12, 0, 0}, true},           {{0, 12, 0}, true},  {{11, 1, 0}, true},
      {{10, 5, 0}, false},          {{13, 0, 0}, false}, {{0, 13, 0}, false},
      {{1, 0xFFFFFFFFu, 0}, false},  // would wrap a 32-bit end
      {{0xFFFFFFFFu, 1, 0}, false},
  };
  MeshArrays arrays;
  for (const Case& c : cases) {
    // The first part is always valid, so only the second decides the result.
    const Result<ParsedMesh> parsed = arrays.parse(meshBody(12, {MeshPart{0, 1, 0}, c.part}));
    EXPECT_EQ(parsed.ok(), c.valid) << c.part.first_vertex << "+" << c.part.vertex_count;
    if (!parsed.ok()) {
      EXPECT_EQ(parsed.error(), ClientError::InvalidMesh);
    }
  }
}

TEST(MeshParseTest, BodySizeIsComputedWithoutWrapping) {
  EXPECT_EQ(meshBodySize(0, 0), 0u);
  // The body size is 20 bytes per vertex plus 10 per part: 3 * 20 + 2 * 10 = 80.
  EXPECT_EQ(meshBodySize(3, 2), 80u);
  // Both counts at their maximum. The expected value needs 64-bit arithmetic.
  EXPECT_EQ(meshBodySize(0xFFFFFFFFu, 0xFFFF), 0xFFFFFFFFull * 20 + 0xFFFFull * 10);
}

// The stub answers requests from its queued responses. The buffer is exactly the fetch size, and
// clearing the log ring in SetUp leaves each test only its own lines.
class MeshFetchTest : public ::testing::Test {
 protected:
  HttpStub stub;
  std::unique_ptr<GameSession> session = contentSession(stub.service());
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(kMeshFetchBufferSize);

  void SetUp() override { clearLogRing(); }
  // Responses are queued in call order. An empty optional gives no body for that request.
  void serve(const std::string& path, std::optional<Bytes> body) { stub.responses.push_back({path, body}); }
  Result<std::uint32_t> fetch(std::uint16_t id) {
    return fetchMesh(*session, id, std::span<std::uint8_t, kMeshFetchBufferSize>(buffer.data(), kMeshFetchBufferSize));
  }
};

TEST_F(MeshFetchTest, FetchesByNameFromTheSessionsContentServer) {
  // The request's TLS flag must come from the session's content setting.
  session->content_tls = true;
  // Id 2 maps to this name.
  serve("/mesh/framed_mirror", kTriangleMeshBody);
  const Result<std::uint32_t> length = fetch(2);
  ASSERT_TRUE(length.ok());
  EXPECT_EQ(length.value(), kTriangleMeshBody.size());
  EXPECT_EQ(std::memcmp(buffer.data(), kTriangleMeshBody.data(), kTriangleMeshBody.size()), 0);
  ASSERT_EQ(stub.requests.size(), 1u);
  EXPECT_EQ(stub.requests[0].host, "content.test");
  EXPECT_EQ(stub.requests[0].port, 8081);
  EXPECT_TRUE(stub.requests[0].tls);
  // A successful fetch writes nothing to the log.
  EXPECT_TRUE(drainLogLines().empty());
}

TEST_F(MeshFetchTest, FailedGetLogsTheId) {
  serve("/mesh/room", std::nullopt);
  // One byte more than the fetch buffer holds, so this body must also fail.
  serve("/mesh/avatar", Bytes(kMeshFetchBufferSize + 1, 'G'));
  // Only two responses are queued. Id 9 is the third request and has no name.
  for (const std::uint16_t id : std::array<std::uint16_t, 3>{1, 3, 9}) {
    const Result<std::uint32_t> length = fetch(id);
    ASSERT_FALSE(length.ok());
    EXPECT_EQ(length.error(), ClientError::MeshFetchFailed);
  }
  // An id with no name still requests the bare prefix.
  EXPECT_EQ(stub.requests.at(2).path, "/mesh/");
  EXPECT_EQ(drainLogLines(),
            (std::vector<std::string>{"mesh fetch failed id=1", "mesh fetch failed id=3", "mesh fetch failed id=9"}));
}

// The content-index digest covers every received byte, including the 5 trailing ones, not just the
// declared body.
TEST_F(MeshFetchTest, IndexDigestIncludesTrailingBytes) {
  const Bytes body = withTrailing(kTriangleMeshBody, 5);
  serve("/mesh/room", body);
  // An entry of another kind with the same id must not be used for the mesh check.
  addIndexEntry(*session, AssetKind::material, 1, 0x1u);  // same id, other kind
  addIndexEntry(*session, AssetKind::mesh, 1, fnv1a32(view(body).subspan(26)));
  EXPECT_TRUE(fetch(1).ok());
  // Entry 1 is the mesh entry added second. Its digest now omits the trailing bytes, so the same
  // response fails.
  session->content_index.entries[1].asset_hash = fnv1a32(view(kTriangleMeshBody).subspan(26));
  const Result<std::uint32_t> length = fetch(1);
  ASSERT_FALSE(length.ok());
  EXPECT_EQ(length.error(), ClientError::MeshHashFailed);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"mesh hash mismatch id=1"});
}

// With no mesh entry for the id, any bytes pass, even a response that isn't a mesh.
TEST_F(MeshFetchTest, UnlistedMeshIsAcceptedUnchecked) {
  serve("/mesh/room", Bytes{'<', 'h', 't', 'm', 'l', '>'});
  EXPECT_TRUE(fetch(1).ok());
  // An entry for id 2 has no effect on id 1.
  addIndexEntry(*session, AssetKind::mesh, 2, 0x1u);
  EXPECT_TRUE(fetch(1).ok());
  EXPECT_TRUE(drainLogLines().empty());
}

// An expected digest of 0 skips the check. A mismatch logs one line, which is detailed when the
// bytes are a mesh and short otherwise.
TEST(MeshVerifyTest, PartDigestChecksWithOneLinePerFailure) {
  const Bytes mesh = withTrailing(kTriangleMeshBody, 2);
  // This digest runs from byte 26 to the end, so it includes the 2 trailing bytes.
  const std::uint32_t whole = fnv1a32(view(mesh).subspan(26));
  const Bytes html = {'<', 'h', 't', 'm', 'l', '>', 'n', 'o'};
  const Bytes three = {'G', 'A', 'M'};
  char detail[96];
  // The detailed line gives the expected and actual digests, then the id and the full length.
  std::snprintf(detail, sizeof(detail), "mesh hash 0x12345678/0x%08x id=4 len=%zu", whole, mesh.size());
  struct Case {
    const char* name;
    const Bytes& body;
    std::uint32_t expected;
    bool ok;
    std::string line;
  };
  const Case cases[] = {
      {"matching whole-body digest", mesh, whole, true, ""},
      {"0 is not checked", html, 0, true, ""},
      {"content bytes, wrong digest", mesh, 0x12345678u, false, detail},
      {"an error page", html, 0x12345678u, false, "mesh fetch not mesh bytes id=4 len=8"},
      {"3 bytes, whatever they are", three, 0x12345678u, false, "mesh fetch not mesh bytes id=4 len=3"},
  };
  for (const Case& c : cases) {
    // The log ring is cleared per case so each case sees at most its own line.
    clearLogRing();
    const Status status = verifyMeshHash(c.body, 4, c.expected);
    EXPECT_EQ(status.ok(), c.ok) << c.name;
    if (!status.ok()) {
      EXPECT_EQ(status.error(), ClientError::MeshHashFailed) << c.name;
    }
    const std::vector<std::string> lines = drainLogLines();
    EXPECT_EQ(lines, c.line.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.line}) << c.name;
  }
}

TEST(MeshLogTest, ParseFailedLine) {
  clearLogRing();
  // Maximum 16-bit id and a length above 16 bits, so neither field may be truncated in the line.
  logMeshParseFailed(65535, 262144);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"mesh parse failed id=65535 len=262144"});
}

}  // namespace
