// FNV-1a body digests, the magic comparison, asset names and paths, and the content GET.
#include "content/content_access.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "content/http_stub.h"

namespace {

std::span<const std::uint8_t> textBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Fnv1aTest, PublishedValues) {
  EXPECT_EQ(fnv1a32({}), 0x811c9dc5u);
  EXPECT_EQ(fnv1a32(textBytes("a")), 0xe40c292cu);
  EXPECT_EQ(fnv1a32(textBytes("foobar")), 0xbf9cf968u);
}

TEST(BodyHashTest, CoversEveryByteAfterTheHeader) {
  const std::string body = "HEADERxyz";
  EXPECT_EQ(bodyHash(textBytes(body), 9), 0u);   // header alone
  EXPECT_EQ(bodyHash(textBytes(body), 12), 0u);  // shorter than the header
  EXPECT_EQ(bodyHash(textBytes(body), 8), fnv1a32(textBytes("z")));
  EXPECT_EQ(bodyHash(textBytes(body), 6), fnv1a32(textBytes("xyz")));
  EXPECT_TRUE(bodyHashMatches(textBytes(body), 6, fnv1a32(textBytes("xyz"))));
  EXPECT_FALSE(bodyHashMatches(textBytes(body), 6, fnv1a32(textBytes("xy"))));
}

// A declared body followed by trailing bytes: the whole-body digest covers both.
TEST(BodyHashTest, TrailingBytesChangeTheWholeBodyDigest) {
  std::vector<std::uint8_t> mesh(kMeshHeaderSize, 0xAA);
  const std::vector<std::uint8_t> declared = {1, 2, 3, 4, 5, 6, 7, 8};
  mesh.insert(mesh.end(), declared.begin(), declared.end());
  const std::uint32_t declared_digest = fnv1a32(declared);
  EXPECT_TRUE(bodyHashMatches(mesh, kMeshHeaderSize, declared_digest));
  mesh.insert(mesh.end(), {9, 9, 9});
  std::vector<std::uint8_t> whole = declared;
  whole.insert(whole.end(), {9, 9, 9});
  EXPECT_FALSE(bodyHashMatches(mesh, kMeshHeaderSize, declared_digest));
  EXPECT_EQ(bodyHash(mesh, kMeshHeaderSize), fnv1a32(whole));
}

TEST(MagicTest, ComparesThePrefix) {
  EXPECT_FALSE(magicEquals(textBytes("GID"), "GIDX"));
  EXPECT_FALSE(magicEquals(textBytes("GIDY...."), "GIDX"));
  EXPECT_TRUE(magicEquals(textBytes("GIDX"), "GIDX"));
  EXPECT_TRUE(magicEquals(textBytes("GIDX...."), "GIDX"));
  const std::string_view padded("GAME_MATL\0\0\0", 12);
  EXPECT_TRUE(magicEquals(textBytes(std::string("GAME_MATL\0\0\0\x01\x00", 14)), padded));
  EXPECT_FALSE(magicEquals(textBytes(std::string("GAME_MATL\0\0X", 12)), padded));
}

TEST(AssetPathTest, NamesAndPaths) {
  struct Case {
    AssetKind kind;
    std::uint16_t id;
    std::string_view path;
  };
  const Case cases[] = {
      {AssetKind::mesh, 0, "/mesh/"},
      {AssetKind::mesh, 1, "/mesh/room"},
      {AssetKind::mesh, 2, "/mesh/framed_mirror"},
      {AssetKind::mesh, 3, "/mesh/avatar"},
      {AssetKind::mesh, 7, "/mesh/"},
      {AssetKind::material, 0, "/material/"},
      {AssetKind::material, 1, "/material/dark_green"},
      {AssetKind::material, 2, "/material/red"},
      {AssetKind::material, 3, "/material/blue"},
      {AssetKind::material, 4, "/material/green"},
      {AssetKind::material, 5, "/material/yellow"},
      {AssetKind::material, 6, "/material/brown"},
      {AssetKind::material, 7, "/material/white"},
      {AssetKind::material, 8, "/material/slate"},
      {AssetKind::material, 9, "/material/"},
      {AssetKind::material, 0xFFFF, "/material/"},
  };
  for (const Case& c : cases) {
    char path[kAssetPathCapacity];
    const std::size_t length = buildAssetPath(path, c.kind, c.id);
    EXPECT_EQ(std::string_view(path, length), c.path) << static_cast<int>(c.kind) << " " << c.id;
  }
}

// fatal() raises a breakpoint, which Wine would hand to its debugger: native only.
#if !defined(_WIN32)
TEST(AssetPathDeathTest, KindTwoHasNoPath) {
  char path[kAssetPathCapacity];
  EXPECT_DEATH(buildAssetPath(path, AssetKind::other, 1), "");
  EXPECT_DEATH(assetName(AssetKind::other, 1), "");
}

// An empty path or buffer, or a back end that claims more bytes than the buffer holds, is a fault
// of the calling code, not of the server: the process stops.
TEST(FetchIntoDeathTest, BrokenInvariantsStopTheProcess) {
  HttpStub stub;
  stub.responses.push_back({"/mesh/room", std::vector<std::uint8_t>{1}});
  const HttpService http = stub.service();
  const HttpService overrun{nullptr, [](void*, std::string_view, std::uint16_t, bool, std::string_view,
                                        std::span<const std::string_view>, std::span<const std::string_view>,
                                        std::span<std::uint8_t> destination) -> std::optional<std::uint32_t> {
                              return static_cast<std::uint32_t>(destination.size() + 1);
                            }};
  std::uint8_t buffer[16]{};
  EXPECT_DEATH(fetchInto(http, "h", 80, false, "", buffer), "");
  EXPECT_DEATH(fetchInto(http, "h", 80, false, "/mesh/room", std::span<std::uint8_t>()), "");
  EXPECT_DEATH(fetchInto(overrun, "h", 80, false, "/mesh/room", buffer), "");
}
#endif

TEST(FetchIntoTest, PassesTheRequestAndGivesTheLength) {
  HttpStub stub;
  stub.responses.push_back({"/mesh/room", std::vector<std::uint8_t>{1, 2, 3}});
  const HttpService http = stub.service();
  std::uint8_t buffer[16]{};
  const std::optional<std::uint32_t> length = fetchInto(http, "content.example", 8443, true, "/mesh/room", buffer);
  ASSERT_TRUE(length.has_value());
  EXPECT_EQ(*length, 3u);
  EXPECT_EQ(buffer[2], 3);
  ASSERT_EQ(stub.requests.size(), 1u);
  EXPECT_EQ(stub.requests[0].host, "content.example");
  EXPECT_EQ(stub.requests[0].port, 8443);
  EXPECT_TRUE(stub.requests[0].tls);
  EXPECT_EQ(stub.requests[0].header_count, 0u);
  EXPECT_EQ(stub.requests[0].destination_size, 16u);
}

TEST(FetchIntoTest, FailureAndEmptyBodyGiveNothing) {
  HttpStub stub;
  stub.responses.push_back({"/mesh/room", std::vector<std::uint8_t>{}});
  stub.responses.push_back({"/mesh/avatar", std::nullopt});
  stub.responses.push_back({"/mesh/framed_mirror", std::vector<std::uint8_t>(17, 1)});
  const HttpService http = stub.service();
  std::uint8_t buffer[16]{};
  EXPECT_FALSE(fetchInto(http, "h", 80, false, "/mesh/room", buffer).has_value());
  EXPECT_FALSE(fetchInto(http, "h", 80, false, "/mesh/avatar", buffer).has_value());
  EXPECT_FALSE(fetchInto(http, "h", 80, false, "/mesh/framed_mirror", buffer).has_value());
}

}  // namespace
