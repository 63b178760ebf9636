// The frame loop's turns: when a quit request takes effect, what ends the loop with exit code 1,
// that it shuts down once and that every turn gives the scratch arena back.
#include "runtime/frame_loop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/camera_settings.h"
#include "runtime/update_frame.h"
#include "session/game_session.h"
#include "support/log_capture.h"
#include "support/test_arena.h"

namespace {

constexpr int kNever = -1;
constexpr std::uint64_t kScratchBytesPerTurn = 64;

// Steps that record what the loop calls, turn by turn, and do as the case says on the given turns.
struct ScriptedSteps {
  int quit_on_turn = kNever;
  int update_fails_on_turn = kNever;
  int draw_fails_on_turn = kNever;
  int turn = 0;
  Arena* scratch = nullptr;
  std::vector<std::string> calls;

  static FrameInput begin(void* context) {
    auto* self = static_cast<ScriptedSteps*>(context);
    self->turn += 1;
    self->calls.push_back("begin " + std::to_string(self->turn));
    FrameInput frame;
    frame.quit = self->turn == self->quit_on_turn ? 1 : 0;
    frame.scratch = self->scratch;
    return frame;
  }
  static Status update(void* context, const FrameInput& frame, FrameOutput& output) {
    auto* self = static_cast<ScriptedSteps*>(context);
    self->calls.push_back("update");
    output = FrameOutput{};
    if (!arenaAllocBytes(*frame.scratch, kScratchBytesPerTurn).ok()) return ClientError::ArenaFull;
    output.quit = frame.quit != 0;
    if (self->turn == self->update_fails_on_turn) return ClientError::TcpDisconnected;
    return Status::success();
  }
  static Status draw(void* context, const FrameOutput&) {
    auto* self = static_cast<ScriptedSteps*>(context);
    self->calls.push_back("draw");
    if (self->turn == self->draw_fails_on_turn) return ClientError::HRESULTFailure;
    return Status::success();
  }
  static void shutdown(void* context) { static_cast<ScriptedSteps*>(context)->calls.push_back("shutdown"); }

  FrameSteps steps() { return FrameSteps{this, begin, update, draw, shutdown}; }
};

TEST(FrameLoopTest, QuitTakesEffectNextTurnAndFailuresEndTheLoopAtOnce) {
  struct Case {
    const char* what;
    int quit_on, update_fails_on, draw_fails_on;
    int exit_code;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"quit seen in turn 2: that frame is still drawn, turn 3 only shuts down", 2, kNever, kNever, 0,
       {"begin 1", "update", "draw", "begin 2", "update", "draw", "shutdown"}},
      {"quit in the first turn", 1, kNever, kNever, 0, {"begin 1", "update", "draw", "shutdown"}},
      {"update fails in turn 2: nothing drawn", kNever, 2, kNever, 1,
       {"begin 1", "update", "draw", "begin 2", "update", "shutdown"}},
      {"update fails in the turn that saw quit", 2, 2, kNever, 1,
       {"begin 1", "update", "draw", "begin 2", "update", "shutdown"}},
      {"draw fails in turn 3", kNever, kNever, 3, 1,
       {"begin 1", "update", "draw", "begin 2", "update", "draw", "begin 3", "update", "draw", "shutdown"}},
      {"draw fails in the turn that saw quit", 1, kNever, 1, 1, {"begin 1", "update", "draw", "shutdown"}},
  };
  for (const Case& c : cases) {
    TestArena scratch;
    ScriptedSteps script;
    script.quit_on_turn = c.quit_on;
    script.update_fails_on_turn = c.update_fails_on;
    script.draw_fails_on_turn = c.draw_fails_on;
    script.scratch = &scratch;
    EXPECT_EQ(runFrames(scratch, script.steps()), c.exit_code) << c.what;
    EXPECT_EQ(script.calls, c.calls) << c.what;
    EXPECT_EQ(scratch.used, 0u) << c.what;  // every turn's scratch use was given back
  }
}

// The real update failing during play: the failing step's line is the only one, and the loop ends
// with exit code 1 after one shutdown.
struct ClosedStreamClient {
  TestArena arena;
  TestArena scratch;
  std::unique_ptr<GameSession> session = std::make_unique<GameSession>(initGameSession(arena, "cache"));
  int shutdowns = 0;
  int draws = 0;

  static FrameInput begin(void* context) {
    FrameInput frame;
    frame.scratch = &static_cast<ClosedStreamClient*>(context)->scratch;
    return frame;
  }
  static Status update(void* context, const FrameInput& frame, FrameOutput& output) {
    return updateFrame(*static_cast<ClosedStreamClient*>(context)->session, kDefaultCameraSettings, frame, output);
  }
  static Status draw(void* context, const FrameOutput&) {
    static_cast<ClosedStreamClient*>(context)->draws += 1;
    return Status::success();
  }
  static void shutdown(void* context) { static_cast<ClosedStreamClient*>(context)->shutdowns += 1; }
};

TEST(FrameLoopTest, UpdateFailureIsLoggedOnceAndEndsWithExitCodeOne) {
  ClosedStreamClient client;
  client.session->tcp_transport.receive = [](void*, SocketHandle*, std::span<std::uint8_t>) {
    return TcpReceiveResult{TcpReceiveResult::Kind::closed, 0};
  };
  client.session->tcp_connection.socket = 1;
  clearLogRing();
  const FrameSteps steps{&client, ClosedStreamClient::begin, ClosedStreamClient::update, ClosedStreamClient::draw,
                         ClosedStreamClient::shutdown};
  EXPECT_EQ(runFrames(client.scratch, steps), kExitCodeFailure);
  EXPECT_EQ(client.shutdowns, 1);
  EXPECT_EQ(client.draws, 0);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"tcp disconnected during bootstrap recv=0"});
}

}  // namespace
