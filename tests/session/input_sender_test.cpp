#include "session/input_sender.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime/frame.h"
#include "session/game_session.h"
#include "support/log_capture.h"
#include "support/test_arena.h"

namespace {

constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kInterval = 166'666;
constexpr std::uint64_t kToken = 0x0123456789ABCDEFull;

struct SentDatagram {
  std::vector<std::uint8_t> bytes;
  std::uint32_t ipv4;
  std::uint16_t port_be;
};

struct UdpRecorder {
  std::vector<SentDatagram> sent;
  bool accept = true;
};

bool recordSend(void* ctx, std::span<const std::uint8_t> data, std::uint32_t ipv4, std::uint16_t port_be) {
  auto* recorder = static_cast<UdpRecorder*>(ctx);
  recorder->sent.push_back({std::vector<std::uint8_t>(data.begin(), data.end()), ipv4, port_be});
  return recorder->accept;
}

struct SenderFixture : ::testing::Test {
  TestArena arena;
  std::unique_ptr<GameSession> session = std::make_unique<GameSession>(initGameSession(arena, ""));
  UdpRecorder udp;

  void SetUp() override {
    session->udp_transport = UdpTransport{&udp, &recordSend, nullptr, nullptr};
    session->server_ipv4 = 0x0100007F;  // 127.0.0.1 in memory order
    session->udp_port = 0x6B6D;
    session->session_token = kToken;
    session->local_entity_id = 42;
    session->udp_ready = true;
    session->input_sender = initUdpInputSender(kTicksPerSecond, 1000, 7);
    clearLogRing();
  }

  void frameAt(std::int64_t now, std::uint8_t w = 0, std::uint8_t space = 0) {
    FrameInput frame{};
    frame.now_ticks = now;
    frame.ticks_per_second = kTicksPerSecond;
    frame.key_w = w;
    frame.key_space = space;
    sendInputDatagram(*session, frame);
  }
};

std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

TEST_F(SenderFixture, FirstDatagramAfterAWelcomeByteForByte) {
  session->player.orientation = Quaternion{0, 0, 0, 2};  // normalised on the wire
  frameAt(1000 + kInterval, 1, 1);
  ASSERT_EQ(udp.sent.size(), 1u);
  const SentDatagram& d = udp.sent[0];
  EXPECT_EQ(d.ipv4, 0x0100007Fu);
  std::uint8_t port_bytes[2];
  std::memcpy(port_bytes, &d.port_be, 2);
  EXPECT_EQ(port_bytes[0], 0x6B);  // network byte order in memory: high byte first
  EXPECT_EQ(port_bytes[1], 0x6D);

  std::vector<std::uint8_t> expected = {0x47, 0x4D, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x02};
  const std::vector<std::uint8_t> newest = {0, 0, 0, 8, 0x00, 0x21, 0, 0,  // sequence 8, W + Space
                                            0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0};
  const std::vector<std::uint8_t> empty = {0, 0, 0, 0, 0, 0, 0, 0,  // sequence 0, no buttons
                                           0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3F, 0x80, 0, 0};
  expected.insert(expected.end(), newest.begin(), newest.end());
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), empty.begin(), empty.end());
  ASSERT_EQ(expected.size(), 107u);
  EXPECT_EQ(d.bytes, expected);
}

TEST_F(SenderFixture, PacesOneSamplePerIntervalFromTheFrameThatTookIt) {
  EXPECT_EQ(session->input_sender.interval_ticks, kInterval);
  frameAt(1000 + kInterval - 1);  // one tick early
  EXPECT_EQ(udp.sent.size(), 0u);
  frameAt(1000 + kInterval + 50);  // late frame
  EXPECT_EQ(udp.sent.size(), 1u);
  frameAt(1000 + 2 * kInterval + 49);  // counts from the late frame, so still early
  EXPECT_EQ(udp.sent.size(), 1u);
  frameAt(1000 + 2 * kInterval + 50);
  ASSERT_EQ(udp.sent.size(), 2u);
  // A slow loop sends one per frame; history shifts newest first.
  frameAt(1000 + 10 * kInterval);
  ASSERT_EQ(udp.sent.size(), 3u);
  const auto& b = udp.sent[2].bytes;
  EXPECT_EQ(u32At(b, 11), 10u);
  EXPECT_EQ(u32At(b, 35), 9u);
  EXPECT_EQ(u32At(b, 59), 8u);
  EXPECT_EQ(u32At(b, 83), 0u);
}

TEST_F(SenderFixture, SequenceWrapsAfterTheLargestNumber) {
  session->input_sender = initUdpInputSender(kTicksPerSecond, 0, 0xFFFFFFFEu);
  frameAt(kInterval);
  frameAt(2 * kInterval);
  ASSERT_EQ(udp.sent.size(), 2u);
  EXPECT_EQ(u32At(udp.sent[0].bytes, 11), 0xFFFFFFFFu);
  EXPECT_EQ(u32At(udp.sent[1].bytes, 11), 0u);
  EXPECT_EQ(initUdpInputSender(1, 0, 0xFFFFFFFFu).next_sequence, 0u);
}

TEST_F(SenderFixture, NothingIsSentBeforeAWelcomeOrWithoutAnEntity) {
  session->udp_ready = false;
  frameAt(100 * kInterval);
  session->udp_ready = true;
  session->local_entity_id = 0;
  frameAt(200 * kInterval);
  EXPECT_EQ(udp.sent.size(), 0u);
  EXPECT_EQ(session->input_sender.next_sequence, 8u);  // nothing recorded either
}

TEST_F(SenderFixture, FailedSendIsLoggedWithoutTheTokenAndResent) {
  udp.accept = false;
  frameAt(1000 + kInterval);
  udp.accept = true;
  frameAt(1000 + 2 * kInterval);
  ASSERT_EQ(udp.sent.size(), 2u);
  EXPECT_EQ(u32At(udp.sent[1].bytes, 35), 8u);  // the failed sample rides along as sample 1
  const auto lines = drainLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("107"), std::string::npos);
  for (const std::string token_text : {"0123456789", "81985529216486895", "89abcdef", "89ABCDEF"}) {
    EXPECT_EQ(lines[0].find(token_text), std::string::npos);
  }
}

TEST(ButtonsTest, KeysMapToTheirBits) {
  struct Case {
    std::uint8_t w, s, a, d, space;
    std::uint16_t expected;
  } cases[] = {
      {1, 0, 0, 0, 1, 0x21}, {0, 0, 1, 1, 0, 0x0C}, {0, 1, 0, 0, 0, 0x02},
      {3, 0, 0, 0, 2, 0x01},  // only the low bit of a key byte counts
      {1, 1, 1, 1, 1, 0x2F},
  };
  for (const Case& c : cases) {
    FrameInput frame{};
    frame.key_w = c.w, frame.key_s = c.s, frame.key_a = c.a, frame.key_d = c.d, frame.key_space = c.space;
    EXPECT_EQ(buttonsFromKeys(frame), c.expected);
  }
}

TEST(InputEncodeTest, EncodersRefuseSmallBuffers) {
  std::uint8_t buffer[107];
  const InputHistory history{};
  EXPECT_EQ(encodeDatagramHeader(std::span(buffer).first(10), 1, 2), 0u);
  EXPECT_EQ(encodeInputSample(std::span(buffer).first(23), InputSample{}), 0u);
  EXPECT_EQ(writeQuaternionBe(std::span(buffer).first(15), Quaternion{}), 0u);
  EXPECT_EQ(encodeInputDatagram(std::span(buffer).first(106), 1, history), 0u);
  EXPECT_EQ(encodeInputDatagram(buffer, 1, history), 107u);
}

}  // namespace
