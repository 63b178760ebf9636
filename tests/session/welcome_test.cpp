#include "session/welcome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "runtime/frame.h"
#include "session/game_session.h"
#include "session/orientation.h"
#include "session/tcp_messages.h"
#include "session/content_fake.h"
#include "support/log_capture.h"
#include "support/test_arena.h"

namespace {

WelcomeMessage sampleWelcome(std::string_view url) {
  WelcomeMessage w{};
  w.session_token = 0xFEEDFACECAFEBEEFull;
  w.udp_port = 27501;
  w.acked_input_seq = 7;
  w.entity_id = 42;
  w.spawn_position = Vector3{10.0f, 2.0f, -4.0f};
  w.spawn_orientation = Quaternion{0.0f, -0.7071068f, 0.0f, -0.7071068f};  // yaw 90 degrees, w < 0
  w.content_url_len = static_cast<std::uint16_t>(url.size());
  std::memcpy(w.content_url.data(), url.data(), url.size());
  w.avatar_prefab_id = 9;
  w.avatar_prefab_hash = 0xABCD1234;
  w.appearance = 5;
  return w;
}

struct WelcomeFixture : ::testing::Test {
  TestArena arena;
  std::unique_ptr<GameSession> session = std::make_unique<GameSession>(initGameSession(arena, ""));
  ContentServerFake content;
  FrameInput frame{};
  bool seen = false;

  void SetUp() override {
    session->http_service = content.service();
    session->player.vertical_velocity = -3.0f;
    frame.now_ticks = 5000;
    frame.ticks_per_second = 600;
    clearLogRing();
  }

  Status apply(const WelcomeMessage& w) {
    return applyWelcomeWithIndexKey(*session, w, frame, seen, kTestIndexPublicKey);
  }
};

TEST_F(WelcomeFixture, AppliesEveryFieldInFull) {
  ASSERT_TRUE(apply(sampleWelcome("https://content.example:444/x")).ok());
  const GameSession& s = *session;
  EXPECT_EQ(s.session_token, 0xFEEDFACECAFEBEEFull);
  EXPECT_EQ(s.udp_port, 27501);
  EXPECT_EQ(s.last_acked_input_seq, 7u);
  EXPECT_EQ(s.local_entity_id, 42u);
  EXPECT_EQ(s.player.position.x, 10.0f);
  EXPECT_EQ(s.player.position.z, -4.0f);
  EXPECT_EQ(s.player.vertical_velocity, -3.0f);  // kept
  EXPECT_EQ(contentHost(s), "content.example");
  EXPECT_EQ(s.content_port, 444);
  EXPECT_TRUE(s.content_tls);
  ASSERT_EQ(content.requests.size(), 2u);
  EXPECT_EQ(content.requests[0], "content.example:444:tls:/content/index");
  EXPECT_EQ(s.content_index.count, 2u);
  EXPECT_EQ(s.avatar_prefab_id, 9);
  EXPECT_EQ(s.avatar_prefab_hash, 0xABCD1234u);
  EXPECT_EQ(s.local_appearance, 5);
  EXPECT_EQ(s.known_appearance_count, 1);
  EXPECT_EQ(s.known_entity_ids[0], 42u);
  EXPECT_NEAR(s.player.yaw, kHalfPi, 3e-4f);  // (0, -0.707, 0, -0.707) is the same turn as +90 degrees
  EXPECT_NEAR(s.player.pitch, 0.0f, 1e-6f);
  EXPECT_EQ(s.input_sender.last_send_ticks, 5000);
  EXPECT_EQ(s.input_sender.interval_ticks, 10);
  EXPECT_EQ(s.input_sender.next_sequence, 8u);
  EXPECT_TRUE(s.udp_ready);
  EXPECT_TRUE(seen);
  const auto lines = drainLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "content.index verified (2)");
  EXPECT_EQ(lines[1], "welcome applied");
}

TEST_F(WelcomeFixture, FailedIndexKeepsTheEarlierStepsOnly) {
  content.signature[0] ^= 1;  // a forged index
  session->local_appearance = 1;
  const Status status = apply(sampleWelcome("http://other:81"));
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ClientError::WorldNotReady);
  const GameSession& s = *session;
  EXPECT_EQ(s.session_token, 0xFEEDFACECAFEBEEFull);
  EXPECT_EQ(s.udp_port, 27501);
  EXPECT_EQ(s.last_acked_input_seq, 7u);
  EXPECT_EQ(s.local_entity_id, 42u);
  EXPECT_EQ(s.player.position.x, 10.0f);
  EXPECT_EQ(contentHost(s), "other");
  EXPECT_EQ(s.content_port, 81);
  EXPECT_EQ(s.content_index.count, 0u);
  EXPECT_EQ(s.local_appearance, 1);  // later steps not taken
  EXPECT_EQ(s.known_appearance_count, 0);
  EXPECT_FALSE(s.udp_ready);
  EXPECT_FALSE(seen);
  const auto lines = drainLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "content.index verification failed");
}

TEST_F(WelcomeFixture, FailedIndexDuringPlayLeavesTheEarlierWelcomesLaterSteps) {
  ASSERT_TRUE(apply(sampleWelcome("cdn:8080")).ok());
  // The session is large: keep copies of only what the failed welcome must not touch.
  struct Kept {
    std::uint32_t index_count, next_sequence;
    std::int64_t last_send_ticks;
    std::uint16_t avatar_prefab_id;
    std::uint8_t local_appearance, known_appearance_count;
    float yaw, orientation_y;
  } const before{session->content_index.count, session->input_sender.next_sequence,
                 session->input_sender.last_send_ticks, session->avatar_prefab_id,
                 session->local_appearance, session->known_appearance_count,
                 session->player.yaw, session->player.orientation.y};
  content.up = false;  // the new content server does not answer
  WelcomeMessage next = sampleWelcome("other:81");
  next.session_token = 0x1111;
  next.entity_id = 43;
  next.acked_input_seq = 900;
  next.spawn_orientation = Quaternion{0.0f, 0.0f, 0.0f, 1.0f};  // would turn the player to yaw 0
  next.avatar_prefab_id = 2;
  next.appearance = 7;
  frame.now_ticks = 9000;
  seen = false;
  ASSERT_EQ(apply(next).error(), ClientError::WorldNotReady);
  const GameSession& s = *session;
  EXPECT_EQ(s.session_token, 0x1111u);  // steps before the index are in effect
  EXPECT_EQ(s.local_entity_id, 43u);
  EXPECT_EQ(s.last_acked_input_seq, 900u);
  EXPECT_EQ(contentHost(s), "other");
  EXPECT_EQ(s.content_index.count, before.index_count);  // the index is kept
  EXPECT_TRUE(s.udp_ready);                                      // keeps its earlier value
  EXPECT_FALSE(seen);
  EXPECT_EQ(s.avatar_prefab_id, before.avatar_prefab_id);
  EXPECT_EQ(s.local_appearance, before.local_appearance);
  EXPECT_EQ(s.known_appearance_count, before.known_appearance_count);
  EXPECT_EQ(s.player.yaw, before.yaw);
  EXPECT_EQ(s.player.orientation.y, before.orientation_y);
  EXPECT_EQ(s.input_sender.next_sequence, before.next_sequence);
  EXPECT_EQ(s.input_sender.last_send_ticks, before.last_send_ticks);
}

TEST_F(WelcomeFixture, BuiltInKeyRejectsAnIndexSignedByAnotherKey) {
  EXPECT_EQ(applyWelcome(*session, sampleWelcome("localhost:8080"), frame, seen).error(),
            ClientError::WorldNotReady);
}

TEST_F(WelcomeFixture, SecondWelcomeDuringPlayRestartsInputAndKeepsTheWorld) {
  ASSERT_TRUE(apply(sampleWelcome("cdn:8080")).ok());
  session->chunk_slots.count = 1;
  session->chunk_slots.slots[0].loaded = true;
  session->avatar_instantiated = true;
  session->input_sender.next_sequence = 500;
  WelcomeMessage again = sampleWelcome("cdn:8080");
  again.acked_input_seq = 300;
  again.spawn_position = Vector3{1.0f, 1.65f, 1.0f};
  frame.now_ticks = 9000;
  ASSERT_TRUE(apply(again).ok());
  EXPECT_EQ(session->input_sender.next_sequence, 301u);
  EXPECT_EQ(session->input_sender.last_send_ticks, 9000);
  EXPECT_EQ(session->player.position.x, 1.0f);
  EXPECT_EQ(session->chunk_slots.count, 1u);
  EXPECT_TRUE(session->avatar_instantiated);
  EXPECT_EQ(content.requests.size(), 4u);  // the index is fetched again
}

TEST_F(WelcomeFixture, WelcomeNeverLogsTheToken) {
  ASSERT_TRUE(apply(sampleWelcome("cdn")).ok());
  for (const std::string& line : drainLogLines()) {
    for (const char* token_text : {"feedface", "FEEDFACE", "18369614221190020847", "cafebeef"}) {
      EXPECT_EQ(line.find(token_text), std::string::npos) << line;
    }
  }
}

TEST_F(WelcomeFixture, AppearanceMemoryKeepsSixteenIds) {
  rememberEntityAppearance(*session, 0, 3);
  EXPECT_EQ(session->known_appearance_count, 0);
  for (std::uint32_t id = 1; id <= 16; ++id) rememberEntityAppearance(*session, id, 1);
  rememberEntityAppearance(*session, 4, 9);  // a known id keeps its place
  rememberEntityAppearance(*session, 17, 2);  // full: dropped
  EXPECT_EQ(session->known_appearance_count, 16);
  EXPECT_EQ(session->known_entity_ids[3], 4u);
  EXPECT_EQ(session->known_appearances[3], 9);
  for (std::uint32_t id : session->known_entity_ids) EXPECT_NE(id, 17u);
}

}  // namespace
