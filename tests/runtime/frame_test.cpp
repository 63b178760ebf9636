/*
 * Tests the frame clock's delta and the per-frame update. frameDeltaSeconds turns a tick
 * difference into seconds, caps it at 0.1 and moves the last tick to now. updateFrame runs on a
 * session whose receive never finds data: first to check how it clears its output and copies quit,
 * then with a ready one-object world to check the draw list it hands over.
 */
#include "runtime/frame.h"

#include <gtest/gtest.h>

#include "render/draw_list.h"
#include "runtime/update_frame.h"
#include "session/game_session.h"
#include "support/test_arena.h"
#include "world/scene.h"

TEST(FrameClockTest, DeltaSecondsTable) {
  struct Case {
    std::int64_t last, per_second, now;
    float expected;
  };
  // Seconds are (now - last) / per_second. For example, 16 ticks at 1000 per second give 0.016,
  // and a million ticks at ten million per second give exactly the 0.1 cap.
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
    // Each call moves last to now, even on the backward step.
    EXPECT_EQ(last, c.now);
  }
}

TEST(FrameClockTest, LongPauseGivesExactlyTheCap) {
  std::int64_t last = 0;
  // 9e9 / 3e6 is 3000 seconds. EXPECT_EQ, not FLOAT_EQ, requires the cap itself to come back
  // exactly.
  EXPECT_EQ(frameDeltaSeconds(last, 3'000'000, 9'000'000'000), 0.1f);
}

namespace {

// A session whose game server has sent nothing: every receive finds no data.
GameSession quietSession(Arena& arena) {
  GameSession session = initGameSession(arena, "cache");
  // Every receive reports nothing, whatever socket it is handed.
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
  // Stale values are preset to show that updateFrame clears the output before filling it.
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

TEST(UpdateFrameTest, ReadyWorldHandsOverDrawListFromThePlayersEye) {
  TestArena arena;
  GameSession session = quietSession(arena);
  const MeshVertex vertices[3] = {};
  const DrawRange range{0, 3, 0};
  const Result<MeshPrototype> prototype = copyMeshToArena(arena, vertices, std::span(&range, 1));
  ASSERT_TRUE(prototype.ok());
  ASSERT_TRUE(appendMeshPrototype(session.scene, arena, prototype.value()).ok());
  Matrix4 ahead = quatToMatrix(quatIdentity());
  ahead.m[14] = 10.0f;  // 10 units along +Z
  ASSERT_TRUE(addSceneObject(session.scene, 0, ahead).ok());
  ASSERT_TRUE(addMaterial(session.scene, MaterialColor{1, 0, 0, 1}, 0).ok());
  // With one loaded chunk slot and a dirty scene, the update hands over the draw list checked
  // below.
  session.chunk_slots.count = 1;
  session.chunk_slots.slots[0].loaded = true;
  session.scene_dirty = true;
  session.player.position = {0, 0, 0};
  session.player.yaw = 0.0f;  // mouse look rebuilds the orientation from yaw and pitch
  session.player.pitch = 0.0f;
  session.player.orientation = quatIdentity();

  FrameInput frame;
  frame.client_width = 1280;
  frame.client_height = 0;  // aspect 1.0
  FrameOutput output;
  ASSERT_TRUE(updateFrame(session, kDefaultCameraSettings, frame, output).ok());
  // The output points into the session's own draw list and materials.
  ASSERT_EQ(output.draw_list, &session.draw_list);
  EXPECT_EQ(output.materials, &session.scene.materials);
  EXPECT_EQ(output.vertex_count, 3u);
  ASSERT_EQ(session.draw_list.count, 1u);
  EXPECT_EQ(session.draw_list.vertex_count[0], 3u);
  // The object's origin is straight ahead at depth 10; aspect 1.0 keeps x and y scales equal.
  const Matrix4& mvp = session.draw_list.mvp[0];
  EXPECT_NEAR(mvp.m[15], 10.0f, 1e-4f);
  EXPECT_NEAR(mvp.m[0], mvp.m[5], 1e-5f);
  // The render camera takes the player's position, which is left at the origin.
  EXPECT_FLOAT_EQ(session.render_camera.position.z, 0.0f);
}
