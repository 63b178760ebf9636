// The bootstrap wait against a scripted game server: how often it pumps, polls and sleeps, when it
// ends, and what it logs when it gives up or when a poll fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/content_key.h"
#include "content/ed25519_test_signer.h"
#include "runtime/startup.h"
#include "session/content_fake.h"
#include "session/game_session.h"
#include "session/tcp_frame.h"
#include "session/tcp_messages.h"
#include "support/log_capture.h"
#include "support/test_arena.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The development signing key of the demo world; its public half is the default built-in key.
constexpr std::uint8_t kDevelopmentSeed[32] = {
    0xfe, 0x27, 0xa0, 0x82, 0x05, 0x78, 0x3a, 0x09, 0xff, 0x99, 0x89, 0x3c, 0xf5, 0xce, 0xfe, 0xad,
    0xcf, 0x2a, 0xfb, 0x51, 0xbd, 0xed, 0x1f, 0xdd, 0x88, 0x58, 0xa8, 0x10, 0xac, 0x95, 0xd5, 0xf4};

// A game server that sends its bytes once, in the first receive, and then either stays silent or
// closes the stream.
struct ScriptedServer {
  Bytes bytes;
  bool close_after = false;
  bool sent = false;

  static TcpReceiveResult receive(void* ctx, SocketHandle*, std::span<std::uint8_t> buffer) {
    auto* self = static_cast<ScriptedServer*>(ctx);
    if (!self->sent && !self->bytes.empty()) {
      self->sent = true;
      std::memcpy(buffer.data(), self->bytes.data(), self->bytes.size());
      return TcpReceiveResult{TcpReceiveResult::Kind::data, static_cast<std::uint32_t>(self->bytes.size())};
    }
    return TcpReceiveResult{self->close_after ? TcpReceiveResult::Kind::closed : TcpReceiveResult::Kind::nothing, 0};
  }
};

// A welcome frame (type 2, the 183-byte layout) naming the content server "localhost:8080".
Bytes welcomeFrame() {
  const WelcomeLayout& l = kWelcomeLayoutA;
  Bytes payload(l.minimum_bytes, 0);
  payload[l.token_bytes - 1] = 0x5A;
  payload[l.udp_port] = 0x6B;
  payload[l.udp_port + 1] = 0x6D;
  payload[l.spawn_orientation + 12] = 0x3F;  // w = 1.0
  payload[l.spawn_orientation + 13] = 0x80;
  const std::string url = "localhost:8080";
  payload[l.content_url_len + 1] = static_cast<std::uint8_t>(url.size());
  std::memcpy(payload.data() + l.content_url, url.data(), url.size());
  Bytes frame(3 + payload.size(), 0);
  frame[0] = kFrameTypeWelcome;
  frame[2] = static_cast<std::uint8_t>(payload.size());
  std::copy(payload.begin(), payload.end(), frame.begin() + 3);
  return frame;
}

struct Counts {
  int pumps = 0;
  int sleeps = 0;
};

void countPump(void* ctx) { ++static_cast<Counts*>(ctx)->pumps; }
void countSleep(void* ctx) { ++static_cast<Counts*>(ctx)->sleeps; }

struct BootstrapWaitTest : ::testing::Test {
  TestArena arena;
  std::unique_ptr<GameSession> session = std::make_unique<GameSession>(initGameSession(arena, ""));
  ScriptedServer server;
  ContentServerFake content;
  Counts counts;
  FrameInput frozen{};

  void SetUp() override {
    session->tcp_transport.ctx = &server;
    session->tcp_transport.receive = &ScriptedServer::receive;
    session->tcp_connection.socket = 1;
    session->http_service = content.service();
    const test_signer::KeyPair key = test_signer::keyPairFromSeed(kDevelopmentSeed);
    if (std::memcmp(key.public_key, content_index_public_key, 32) != 0) {
      GTEST_SKIP() << "the build trusts another content key than the development one";
    }
    const std::array<std::uint8_t, 64> signature = test_signer::sign(key, content.index);
    content.signature.assign(signature.begin(), signature.end());
    frozen.now_ticks = 777;
    frozen.ticks_per_second = 600;
    clearLogRing();
  }

  void loadOneChunk() {
    session->chunk_slots.count = 1;
    session->chunk_slots.slots[0].loaded = true;
  }

  Status wait() { return runBootstrapWait(*session, frozen, BootstrapHooks{countPump, countSleep, &counts}); }
};

}  // namespace

// Without a welcome applied during the wait, or without a loaded chunk, the wait polls 30001
// times, sleeps after each of the first 30000 polls and gives up.
TEST_F(BootstrapWaitTest, GivesUpOnThe30001stPoll) {
  struct Case {
    const char* name;
    bool welcome;
    bool chunk_loaded;
  };
  const Case cases[] = {
      {"silent server", false, false},
      {"a chunk but no welcome", false, true},
      {"a welcome but no chunk", true, false},
  };
  for (const Case& c : cases) {
    session = std::make_unique<GameSession>(initGameSession(arena, ""));
    SetUp();
    if (IsSkipped()) return;
    server = ScriptedServer{};
    if (c.welcome) server.bytes = welcomeFrame();
    if (c.chunk_loaded) loadOneChunk();
    counts = Counts{};
    const Status status = wait();
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), ClientError::WorldNotReady) << c.name;
    EXPECT_EQ(counts.pumps, 30001) << c.name;
    EXPECT_EQ(counts.sleeps, 30000) << c.name;
    const std::vector<std::string> lines = drainLogLines();
    ASSERT_FALSE(lines.empty()) << c.name;
    EXPECT_EQ(lines.back(), "world not ready attempts=30001") << c.name;
  }
}

// The welcome arrives in the first receive and is applied by the second poll (with the frozen
// frame input); with a chunk loaded the wait then ends before a third poll.
TEST_F(BootstrapWaitTest, EndsOnceAWelcomeWasAppliedAndAChunkIsLoaded) {
  server.bytes = welcomeFrame();
  loadOneChunk();
  ASSERT_TRUE(wait().ok());
  EXPECT_EQ(counts.pumps, 2);
  EXPECT_EQ(counts.sleeps, 2);
  EXPECT_TRUE(session->udp_ready);
  EXPECT_EQ(session->input_sender.last_send_ticks, 777);  // the frozen frame's counter value
  EXPECT_FALSE(logContains(drainLogLines(), "world not ready"));
}

// An error of a poll ends the wait at once, without a sleep and without the give-up line.
TEST_F(BootstrapWaitTest, APollErrorEndsTheWaitAtOnce) {
  struct Case {
    const char* name;
    bool welcome;
    bool flip_signature;
    ClientError error;
    const char* logged;
    int pumps;
  };
  const Case cases[] = {
      {"server closes the stream", false, false, ClientError::TcpDisconnected, "tcp disconnected recv=0", 1},
      {"welcome with a bad index signature", true, true, ClientError::WorldNotReady,
       "content.index verification failed", 2},
  };
  for (const Case& c : cases) {
    session = std::make_unique<GameSession>(initGameSession(arena, ""));
    SetUp();
    if (IsSkipped()) return;
    server = ScriptedServer{};
    if (c.welcome) server.bytes = welcomeFrame();
    server.close_after = !c.welcome;
    if (c.flip_signature) content.signature[10] ^= 0x01;
    counts = Counts{};
    const Status status = wait();
    ASSERT_FALSE(status.ok()) << c.name;
    EXPECT_EQ(status.error(), c.error) << c.name;
    EXPECT_EQ(counts.pumps, c.pumps) << c.name;
    EXPECT_EQ(counts.sleeps, c.pumps - 1) << c.name;
    const std::vector<std::string> lines = drainLogLines();
    EXPECT_TRUE(logContains(lines, c.logged)) << c.name;
    EXPECT_FALSE(logContains(lines, "world not ready")) << c.name;
  }
}
