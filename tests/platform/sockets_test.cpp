#include "platform/sockets.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

std::array<std::uint8_t, 4> octetsOf(std::uint32_t address) {
  std::array<std::uint8_t, 4> bytes{};
  std::memcpy(bytes.data(), &address, sizeof(address));
  return bytes;
}

TEST(SocketsTest, ParseIpv4AcceptsStrictDottedQuads) {
  struct Case {
    const char* text;
    std::array<std::uint8_t, 4> octets;
  };
  const Case cases[] = {{"127.0.0.1", {127, 0, 0, 1}},
                        {"127.000.000.001", {127, 0, 0, 1}},
                        {"0000.0.0.0", {0, 0, 0, 0}},
                        {"255.254.10.9", {255, 254, 10, 9}}};
  for (const Case& c : cases) {
    const std::optional<std::uint32_t> address = parseIpv4(c.text);
    ASSERT_TRUE(address.has_value()) << c.text;
    EXPECT_EQ(octetsOf(*address), c.octets) << c.text;
  }
}

TEST(SocketsTest, ParseIpv4RejectsEverythingElse) {
  const char* bad[] = {"1.2.3",     "1.2.3.4.", "1..2.3", "1.2.3.4.5", "256.1.1.1", " 1.2.3.4",
                       "1.2.3.4 ",  "",         ".1.2.3", "1.2.3.-4",  "a.b.c.d",   "1.2.3.2560"};
  for (const char* text : bad) EXPECT_FALSE(parseIpv4(text).has_value()) << text;
}

TEST(SocketsTest, LoopbackShortcutsAreExactAndCaseSensitive) {
  EXPECT_EQ(resolveWithoutLookup("localhost"), ipv4FromOctets(127, 0, 0, 1));
  EXPECT_EQ(resolveWithoutLookup("127.0.0.1"), ipv4FromOctets(127, 0, 0, 1));
  EXPECT_EQ(resolveWithoutLookup("10.1.2.3"), ipv4FromOctets(10, 1, 2, 3));
  EXPECT_FALSE(resolveWithoutLookup("LOCALHOST").has_value());
  EXPECT_FALSE(resolveWithoutLookup("localhost.").has_value());
  EXPECT_FALSE(resolveWithoutLookup("game.example").has_value());
}

}  // namespace
