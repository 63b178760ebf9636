#include "session/content_session.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "session/game_session.h"
#include "session/tcp_messages.h"
#include "support/test_arena.h"

namespace {

struct UrlCase {
  std::string area;          // bytes placed at the front of the 128-byte URL area
  std::uint16_t url_len;     // the length field as the welcome sent it
  std::string host;
  std::uint16_t port;
  bool tls;
};

TEST(ContentSessionTest, EveryWelcomeReplacesTheWholeContentAddress) {
  const std::string long_host(121, 'h');  // "http://" + 121 bytes fills the area exactly
  const UrlCase cases[] = {
      {"https://cdn.example:444/x", 25, "cdn.example", 444, true},
      {"", 0, "", 80, false},                                 // empty URL after a TLS one
      {"cdn:81/and/more", 5, "cdn", 8, false},               // only url_len bytes count
      {"http://" + long_host, 300, long_host.substr(0, 64), 80, false},  // 300: the area's 128
      {"https://a", 9, "a", 443, true},
  };
  TestArena arena;
  auto session = std::make_unique<GameSession>(initGameSession(arena, ""));
  for (const UrlCase& c : cases) {
    std::array<std::uint8_t, kContentUrlBytes> area{};
    std::memcpy(area.data(), c.area.data(), c.area.size());
    applyContentUrl(*session, area, c.url_len);
    EXPECT_EQ(contentHost(*session), c.host) << c.area;
    EXPECT_EQ(session->content_port, c.port) << c.area;
    EXPECT_EQ(session->content_tls, c.tls) << c.area;
  }
}

}  // namespace
