// The frame loop's turns: the order of a turn's steps around the scratch arena's mark and reset,
// when a quit request takes effect, what ends the loop with exit code 1 and that it shuts down once.
#include "runtime/frame_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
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
constexpr std::uint64_t kScratchBytesPerStep = 64;  // a multiple of the arena's alignment

// Steps that record what the loop calls, turn by turn, and do as the case says on the given turns.
// Every step takes a little of the scratch arena, so that where the loop marks and resets it shows
// in the arena's use that each step sees when it starts (its call is recorded as "name@bytes").
struct ScriptedSteps {
  int quit_on_turn = kNever;
  int update_fails_on_turn = kNever;
  int rebuild_fails_on_turn = kNever;
  int render_fails_on_turn = kNever;
  bool vertices_every_turn = false;
  int turn = 0;
  Arena* scratch = nullptr;
  std::vector<std::string> calls;

  static ScriptedSteps& of(void* context) { return *static_cast<ScriptedSteps*>(context); }
  bool record(const char* name) {
    calls.push_back(std::string(name) + "@" + std::to_string(scratch->used));
    return arenaAllocBytes(*scratch, kScratchBytesPerStep).ok();
  }
  Status failOn(int failing_turn) const {
    return turn == failing_turn ? Status(ClientError::HRESULTFailure) : Status::success();
  }

  static void pump(void* context) {
    of(context).turn += 1;
    of(context).record("pump");
  }
  static void mouse(void* context) { of(context).record("mouse"); }
  static FrameInput clock(void* context) {
    ScriptedSteps& self = of(context);
    self.record("clock");
    FrameInput frame;
    frame.quit = self.turn == self.quit_on_turn ? 1 : 0;
    frame.scratch = self.scratch;
    return frame;
  }
  static Status update(void* context, const FrameInput& frame, FrameOutput& output) {
    ScriptedSteps& self = of(context);
    output = FrameOutput{};
    if (!self.record("update")) return ClientError::ArenaFull;
    output.quit = frame.quit != 0;
    static const MeshVertex vertex{};
    if (self.vertices_every_turn) {
      output.vertices = &vertex;
      output.vertex_count = 1;
    }
    if (self.turn == self.update_fails_on_turn) return ClientError::TcpDisconnected;
    return Status::success();
  }
  static Status rebuild(void* context, const FrameOutput&) {
    of(context).record("rebuild");
    return of(context).failOn(of(context).rebuild_fails_on_turn);
  }
  static Status render(void* context, const FrameOutput&) {
    of(context).record("render");
    return of(context).failOn(of(context).render_fails_on_turn);
  }
  static void shutdown(void* context) { of(context).record("shutdown"); }

  FrameSteps steps() { return FrameSteps{this, pump, mouse, clock, update, rebuild, render, shutdown}; }
};

// One turn's calls when the scratch arena held `before` bytes at its start: pump and mouse come
// before the mark, so what they take stays; the reset after the render gives back the rest.
std::vector<std::string> turnCalls(std::uint64_t before, bool with_rebuild) {
  std::vector<std::string> names = {"pump", "mouse", "clock", "update"};
  if (with_rebuild) names.push_back("rebuild");
  names.push_back("render");
  std::vector<std::string> calls;
  for (const std::string& name : names) {
    calls.push_back(name + "@" + std::to_string(before));
    before += kScratchBytesPerStep;
  }
  return calls;
}

// The turn order of the loop, step by step: messages, mouse, mark, clock and input, update,
// vertex rebuild (only for an output with vertices), render, reset to the mark.
TEST(FrameLoopTest, TurnRunsItsStepsInOrderAroundTheScratchMark) {
  constexpr std::uint64_t kKeptPerTurn = 2 * kScratchBytesPerStep;  // pump and mouse, before the mark
  for (const bool with_rebuild : {false, true}) {
    TestArena scratch;
    ScriptedSteps script;
    script.quit_on_turn = 2;
    script.vertices_every_turn = with_rebuild;
    script.scratch = &scratch;
    EXPECT_EQ(runFrames(scratch, script.steps()), kExitCodeQuit);
    std::vector<std::string> expected = turnCalls(0, with_rebuild);
    const std::vector<std::string> second = turnCalls(kKeptPerTurn, with_rebuild);
    expected.insert(expected.end(), second.begin(), second.end());
    expected.push_back("shutdown@" + std::to_string(2 * kKeptPerTurn));
    EXPECT_EQ(script.calls, expected) << "with rebuild: " << with_rebuild;
  }
}

// Call names without the arena use.
std::vector<std::string> namesOf(const std::vector<std::string>& calls) {
  std::vector<std::string> names;
  for (const std::string& call : calls) names.push_back(call.substr(0, call.find('@')));
  return names;
}

TEST(FrameLoopTest, QuitTakesEffectNextTurnAndFailuresEndTheLoopAtOnce) {
  struct Case {
    const char* what;
    int quit_on, update_fails_on, rebuild_fails_on, render_fails_on;
    int exit_code;
    std::vector<std::string> calls;
  };
  const std::vector<std::string> turn = {"pump", "mouse", "clock", "update", "rebuild", "render"};
  const auto turns = [&](int count, std::vector<std::string> tail) {
    std::vector<std::string> calls;
    for (int i = 0; i < count; ++i) calls.insert(calls.end(), turn.begin(), turn.end());
    calls.insert(calls.end(), tail.begin(), tail.end());
    return calls;
  };
  const Case cases[] = {
      {"quit seen in turn 2: that frame is still drawn, turn 3 only shuts down", 2, kNever, kNever, kNever, 0,
       turns(2, {"shutdown"})},
      {"quit in the first turn", 1, kNever, kNever, kNever, 0, turns(1, {"shutdown"})},
      {"update fails in turn 2: nothing drawn", kNever, 2, kNever, kNever, 1,
       turns(1, {"pump", "mouse", "clock", "update", "shutdown"})},
      {"update fails in the turn that saw quit", 2, 2, kNever, kNever, 1,
       turns(1, {"pump", "mouse", "clock", "update", "shutdown"})},
      {"vertex rebuild fails in turn 2: nothing rendered", kNever, kNever, 2, kNever, 1,
       turns(1, {"pump", "mouse", "clock", "update", "rebuild", "shutdown"})},
      {"render fails in turn 3", kNever, kNever, kNever, 3, 1, turns(3, {"shutdown"})},
      {"render fails in the turn that saw quit", 1, kNever, kNever, 1, 1, turns(1, {"shutdown"})},
  };
  for (const Case& c : cases) {
    TestArena scratch;
    ScriptedSteps script;
    script.quit_on_turn = c.quit_on;
    script.update_fails_on_turn = c.update_fails_on;
    script.rebuild_fails_on_turn = c.rebuild_fails_on;
    script.render_fails_on_turn = c.render_fails_on;
    script.vertices_every_turn = true;
    script.scratch = &scratch;
    EXPECT_EQ(runFrames(scratch, script.steps()), c.exit_code) << c.what;
    EXPECT_EQ(namesOf(script.calls), c.calls) << c.what;
    // A failed turn, too, gives back what it took after the mark before the shutdown.
    const auto turns_run = std::count(c.calls.begin(), c.calls.end(), "pump");
    EXPECT_EQ(script.calls.back(), "shutdown@" + std::to_string(turns_run * 2 * kScratchBytesPerStep)) << c.what;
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
  static void idle(void*) {}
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
  const FrameSteps steps{&client,
                         ClosedStreamClient::idle,
                         ClosedStreamClient::idle,
                         ClosedStreamClient::begin,
                         ClosedStreamClient::update,
                         ClosedStreamClient::draw,
                         ClosedStreamClient::draw,
                         ClosedStreamClient::shutdown};
  EXPECT_EQ(runFrames(client.scratch, steps), kExitCodeFailure);
  EXPECT_EQ(client.shutdowns, 1);
  EXPECT_EQ(client.draws, 0);
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{"tcp disconnected during bootstrap recv=0"});
}

}  // namespace
