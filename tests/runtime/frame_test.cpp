#include "runtime/frame.h"

#include <gtest/gtest.h>

#include "runtime/update_frame.h"
#include "session/game_session.h"
#include "support/test_arena.h"

TEST(FrameClockTest, DeltaSecondsTable) {
  struct Case {
    std::int64_t last, per_second, now;
    float expected;
  };
  const Case cases[] = {
      {1000, 1000, 1016, 0.016f},     // an ordinary frame
      {0, 10'000'000, 1'000'000, 0.1f},  // exactly the cap
      {0, 1000, 5000, 0.1f},          // a long pause is cut to 0.1
      {5000, 1000, 4990, -0.01f},     // no lower bound
      {7, 1000, 7, 0.0f},
  };
  for (const Case& c : cases) {
    std::int64_t last = c.last;
    EXPECT_FLOAT_EQ(frameDeltaSeconds(last, c.per_second, c.now), c.expected) << c.now;
    EXPECT_EQ(last, c.now);
  }
}

TEST(FrameClockTest, LongPauseGivesExactlyTheCap) {
  std::int64_t last = 0;
  EXPECT_EQ(frameDeltaSeconds(last, 3'000'000, 9'000'000'000), 0.1f);
}

namespace {

// A session whose game server has sent nothing: every receive finds no data.
GameSession quietSession(Arena& arena) {
  GameSession session = initGameSession(arena, "cache");
  session.tcp_transport.receive = [](void*, SocketHandle*, std::span<std::uint8_t>) {
    return TcpReceiveResult{TcpReceiveResult::Kind::nothing, 0};
  };
  session.tcp_connection.socket = 1;
  return session;
}

}  // namespace

TEST(UpdateFrameTest, ClearsOutputAndReportsQuit) {
  TestArena arena;
  GameSession session = quietSession(arena);
  FrameOutput output;
  output.vertex_count = 99;
  output.quit = true;
  FrameInput frame;
  ASSERT_TRUE(updateFrame(session, kDefaultCameraSettings, frame, output).ok());
  EXPECT_FALSE(output.quit);
  EXPECT_EQ(output.vertex_count, 0u);
  EXPECT_EQ(output.draw_list, nullptr);
  frame.quit = 1;
  ASSERT_TRUE(updateFrame(session, kDefaultCameraSettings, frame, output).ok());
  EXPECT_TRUE(output.quit);
  EXPECT_EQ(output.draw_list, nullptr);
}
