#include "session/game_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "session/world_hooks.h"
#include "support/test_arena.h"

namespace {

std::unique_ptr<GameSession> makeSession(Arena& arena, std::string_view dir) {
  return std::make_unique<GameSession>(initGameSession(arena, dir));
}

TEST(GameSessionTest, FreshSessionHasItsDefaults) {
  TestArena arena;
  const auto s = makeSession(arena, "C:/game/cache/chunk");
  EXPECT_EQ(s->persistent, &arena);
  EXPECT_FALSE(s->udp_ready);
  EXPECT_EQ(s->local_entity_id, 0u);
  EXPECT_EQ(s->session_token, 0u);
  EXPECT_FALSE(anyChunkLoaded(s->chunk_slots));
  EXPECT_EQ(s->content_index.count, 0u);
  EXPECT_EQ(s->content_host_len, 0u);
  EXPECT_EQ(s->content_port, 8080);
  EXPECT_FALSE(s->content_tls);
  EXPECT_EQ(s->tcp_recv_len, 0u);
  EXPECT_EQ(s->tcp_connection.socket, kInvalidSocket);
  EXPECT_EQ(s->input_sender.interval_ticks, 0);
  EXPECT_EQ(s->input_sender.next_sequence, 1u);
  EXPECT_EQ(s->entity_table.slots[15].orientation.w, 1.0f);
  EXPECT_EQ(cacheDir(*s), "C:/game/cache/chunk");
  EXPECT_EQ(s->tcp_transport.send, nullptr);  // installed later by start-up
}

TEST(GameSessionTest, PlayerAndCameraStartAtTheSpawnPose) {
  TestArena arena;
  const auto s = makeSession(arena, "");
  const Quaternion facing = yawPitchQuat(3.1415927f, 0.0f);
  for (const auto& [position, orientation] :
       {std::pair{s->player.position, s->player.orientation},
        std::pair{s->render_camera.position, s->render_camera.orientation}}) {
    EXPECT_EQ(position.x, 32.0f);
    EXPECT_EQ(position.y, 1.65f);
    EXPECT_EQ(position.z, 32.0f);
    EXPECT_EQ(orientation.y, facing.y);
    EXPECT_EQ(orientation.w, facing.w);
  }
  EXPECT_EQ(s->player.yaw, 3.1415927f);
  EXPECT_EQ(s->player.pitch, 0.0f);
  EXPECT_EQ(s->player.vertical_velocity, 0.0f);
}

TEST(GameSessionTest, LongCacheDirectoryIsCutTo260Bytes) {
  TestArena arena;
  const std::string path(300, 'p');
  const auto s = makeSession(arena, path);
  EXPECT_EQ(s->cache_dir_len, 260u);
  EXPECT_EQ(cacheDir(*s), path.substr(0, 260));
}

}  // namespace
