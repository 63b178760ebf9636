#include "session/client_config.h"

#include <gtest/gtest.h>

#include <string>

#include "build_settings.h"
#include "support/log_capture.h"

namespace {

struct UrlCase {
  const char* value;
  bool ok;
  const char* host;
  std::uint16_t port;
};

TEST(ClientConfigTest, EmptyTableGivesLoopbackHostAndDefaultPorts) {
  const Result<ClientConfig> config = loadConfig({});
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(configHost(config.value()), "localhost");
  EXPECT_EQ(config.value().port, 27500);
  EXPECT_EQ(config.value().obd_port, 1962);
}

TEST(ClientConfigTest, ServerUrlValues) {
  const std::string host253(253, 'h');
  const std::string host254(254, 'h');
  const UrlCase cases[] = {
      {"game.example", true, "game.example", 27500},
      {"game.example:80", true, "game.example", 80},
      {"game.example:0080", true, "game.example", 80},
      {"10.0.0.7:65535", true, "10.0.0.7", 65535},
      {host253.c_str(), true, host253.c_str(), 27500},
      {host254.c_str(), false, "", 0},
      {"", false, "", 0},
      {"game.example:", false, "", 0},
      {":80", false, "", 0},
      {"game.example:0", false, "", 0},
      {"game.example:65536", false, "", 0},
      {"game.example:+80", false, "", 0},
      {"game.example: 80", false, "", 0},
      {"game.example:80:81", false, "", 0},
      {"game.example:99999999999", false, "", 0},
  };
  for (const UrlCase& c : cases) {
    const ConfigEntry table[] = {{"server_url", c.value}};
    const Result<ClientConfig> config = loadConfig(table);
    ASSERT_EQ(config.ok(), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(configHost(config.value()), c.host) << c.value;
      EXPECT_EQ(config.value().port, c.port) << c.value;
    } else {
      EXPECT_EQ(config.error(), ClientError::InvalidServerUrl) << c.value;
    }
  }
}

TEST(ClientConfigTest, HostFieldIsZeroPaddedAfterTheHost) {
  const ConfigEntry table[] = {{"server_url", std::string_view("a-long-host-name")},
                               {"server_url", std::string_view("short")}};
  const Result<ClientConfig> config = loadConfig(table);
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(config.value().host_len, 5);
  for (std::size_t i = 5; i < kConfigHostCapacity; ++i) EXPECT_EQ(config.value().host[i], 0) << i;
}

TEST(ClientConfigTest, LaterServerUrlReplacesHostAndPort) {
  const ConfigEntry table[] = {{"server_url", "first:1234"}, {"server_url", "second"}};
  const Result<ClientConfig> config = loadConfig(table);
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(configHost(config.value()), "second");
  EXPECT_EQ(config.value().port, 27500);
}

TEST(ClientConfigTest, FirstBadEntryStopsTheTable) {
  const ConfigEntry table[] = {{"obd_port", "0"}, {"server_url", ":"}};
  const Result<ClientConfig> config = loadConfig(table);
  ASSERT_FALSE(config.ok());
  EXPECT_EQ(config.error(), ClientError::InvalidObdPort);
}

TEST(ClientConfigTest, ObdPortValues) {
  struct ObdCase {
    const char* value;
    bool ok;
    std::uint16_t port;
  };
  const ObdCase cases[] = {{"65535", true, 65535}, {"1", true, 1},     {"0", false, 0},
                           {"65536", false, 0},    {"", false, 0},     {"-1", false, 0},
                           {"12345678901", false, 0}};
  for (const ObdCase& c : cases) {
    const ConfigEntry table[] = {{"server_url", "host:99"}, {"obd_port", c.value}};
    const Result<ClientConfig> config = loadConfig(table);
    ASSERT_EQ(config.ok(), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(config.value().obd_port, c.port);
      EXPECT_EQ(configHost(config.value()), "host");
      EXPECT_EQ(config.value().port, 99);
    } else {
      EXPECT_EQ(config.error(), ClientError::InvalidObdPort) << c.value;
    }
  }
}

TEST(ClientConfigTest, KeysAreComparedExactlyAndUnknownKeysIgnoredSilently) {
  clearLogRing();
  const ConfigEntry table[] = {{"Server_url", "wrong:1"}, {"server_url ", "wrong:2"},
                               {"OBD_PORT", "0"},         {"colour", "blue"}};
  const Result<ClientConfig> config = loadConfig(table);
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(configHost(config.value()), "localhost");
  EXPECT_EQ(config.value().port, 27500);
  EXPECT_EQ(config.value().obd_port, 1962);
  EXPECT_TRUE(drainLogLines().empty());
}

TEST(ClientConfigTest, ParseDecimalU32Limits) {
  EXPECT_EQ(parseDecimalU32("4294967295"), 4294967295u);
  EXPECT_EQ(parseDecimalU32("0004294967295"), 4294967295u);
  EXPECT_FALSE(parseDecimalU32("4294967296").has_value());
  EXPECT_FALSE(parseDecimalU32("").has_value());
  EXPECT_FALSE(parseDecimalU32("12a").has_value());
}

TEST(ClientConfigTest, BuiltInTableAndHelloSettingsComeFromBuildSettings) {
  const Result<ClientConfig> config = loadConfig(builtInConfigTable());
  ASSERT_TRUE(config.ok());
  EXPECT_EQ(configHost(config.value()), GAME_SETTING_SERVER_HOST);
  const HelloSettings hello = builtInHelloSettings();
  EXPECT_EQ(hello.player_name, GAME_SETTING_PLAYER_NAME);
  EXPECT_EQ(hello.access_phrase, GAME_SETTING_ACCESS_PHRASE);
  EXPECT_LE(hello.access_phrase.size(), kHelloTextCapacity);
}

// The access phrase is a secret: nothing on the configuration path may put it in the log.
TEST(ClientConfigTest, AccessPhraseNeverReachesTheLog) {
  clearLogRing();
  const std::string phrase(builtInHelloSettings().access_phrase);
  ASSERT_FALSE(phrase.empty());
  const std::string bad_url = phrase + ":x";
  const ConfigEntry bad_table[] = {{"server_url", bad_url}};
  (void)loadConfig(builtInConfigTable());
  (void)loadConfig(bad_table);
  logErrorText(ClientError::InvalidServerUrl);
  for (const std::string& line : drainLogLines()) EXPECT_EQ(line.find(phrase), std::string::npos) << line;
}

}  // namespace
