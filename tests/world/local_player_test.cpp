#include "world/local_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "runtime/frame.h"
#include "session/game_session.h"
#include "session/orientation.h"
#include "support/test_arena.h"
#include "world/chunk_neighbourhood.h"

namespace {

PlayerState standingAt(float yaw) {
  PlayerState p{};
  p.position = Vector3{0.0f, kFloorEyeHeight, 0.0f};
  p.yaw = yaw;
  refreshOrientation(p);
  return p;
}

KeyState keys(const char* held) {
  KeyState k{};
  for (const char* c = held; *c != 0; ++c) {
    if (*c == 'W') k.key_w = true;
    if (*c == 'S') k.key_s = true;
    if (*c == 'A') k.key_a = true;
    if (*c == 'D') k.key_d = true;
    if (*c == ' ') k.key_space = true;
  }
  return k;
}

}  // namespace

TEST(LocalPlayerTest, WalkingTable) {
  const float d = 0.6f / std::sqrt(2.0f);
  const struct {
    const char* held;
    float yaw;
    float dx, dz;
  } cases[] = {
      {"W", 0.0f, 0.0f, 0.6f},      {"S", 0.0f, 0.0f, -0.6f},
      {"WD", 0.0f, d, d},           {"WS", 0.0f, 0.0f, 0.0f},
      {"AD", 0.0f, 0.0f, 0.0f},     {"", 0.0f, 0.0f, 0.0f},
      {"W", kHalfPi, 0.6f, 0.0f},   {"D", kHalfPi, 0.0f, -0.6f},
  };
  for (const auto& c : cases) {
    PlayerState p = standingAt(c.yaw);
    simulateMovement(p, keys(c.held), 0.1f);
    EXPECT_NEAR(p.position.x, c.dx, 2e-4f) << c.held << " yaw " << c.yaw;
    EXPECT_NEAR(p.position.z, c.dz, 2e-4f) << c.held << " yaw " << c.yaw;
    EXPECT_EQ(p.position.y, kFloorEyeHeight);  // standing ends every step on the floor
    EXPECT_EQ(p.vertical_velocity, 0.0f);
  }
}

TEST(LocalPlayerTest, PitchNeverTiltsMovement) {
  PlayerState p = standingAt(0.0f);
  p.pitch = 1.2f;
  refreshOrientation(p);
  simulateMovement(p, keys("W"), 0.1f);
  EXPECT_NEAR(p.position.z, 0.6f, 2e-4f);
}

TEST(LocalPlayerTest, JumpFromTheFloorAndGravity) {
  PlayerState p = standingAt(0.0f);
  simulateMovement(p, keys(" "), 0.1f);
  EXPECT_FLOAT_EQ(p.vertical_velocity, 5.6f);
  EXPECT_FLOAT_EQ(p.position.y, 1.65f + 0.56f);

  // Refused while rising or above the floor.
  const float rising_velocity = p.vertical_velocity;
  simulateMovement(p, keys(" "), 0.1f);
  EXPECT_FLOAT_EQ(p.vertical_velocity, rising_velocity - 2.4f);
  PlayerState falling = standingAt(0.0f);
  falling.position.y = 2.0f;
  simulateMovement(falling, keys(" "), 0.1f);
  EXPECT_FLOAT_EQ(falling.vertical_velocity, -2.4f);

  // Landing stops the fall at the floor.
  for (int i = 0; i < 20; ++i) simulateMovement(p, keys(""), 0.1f);
  EXPECT_EQ(p.position.y, kFloorEyeHeight);
  EXPECT_EQ(p.vertical_velocity, 0.0f);
}

TEST(LocalPlayerTest, GroundedIsFalseForNaN) {
  PlayerState p = standingAt(0.0f);
  EXPECT_TRUE(isGrounded(p));
  p.vertical_velocity = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(isGrounded(p));
}

TEST(LocalPlayerTest, MouseLookTurnsWrapsAndClamps) {
  PlayerState p = standingAt(0.0f);
  applyLookDelta(p, 100, 0);
  EXPECT_NEAR(p.yaw, 0.22f, 1e-6f);
  p.yaw = 3.1f;
  p.pitch = 1.4f;
  applyLookDelta(p, 100, 100);
  EXPECT_NEAR(p.yaw, 3.1f + 0.22f - 6.2831855f, 1e-5f);
  EXPECT_EQ(p.pitch, kPitchLimitRadians);
  applyLookDelta(p, 0, -10000);
  EXPECT_EQ(p.pitch, -kPitchLimitRadians);
  const Quaternion expected = yawPitchQuat(p.yaw, p.pitch);
  EXPECT_EQ(p.orientation.x, expected.x);
  EXPECT_EQ(p.orientation.w, expected.w);

  EXPECT_EQ(wrapAngle(kPi), kPi);
  EXPECT_EQ(wrapAngle(-kPi), kPi);
  EXPECT_NEAR(wrapAngle(7.0f), 7.0f - 6.2831855f, 1e-6f);
  EXPECT_TRUE(std::isinf(wrapAngle(std::numeric_limits<float>::infinity())));  // returns, unchanged
}

TEST(LocalPlayerTest, KeysFromFrameUseTheLowBitAndButtonsTheirBits) {
  FrameInput frame{};
  frame.key_w = 1;
  frame.key_s = 2;  // low bit clear
  frame.key_space = 3;
  const KeyState k = keysFromFrame(frame);
  EXPECT_TRUE(k.key_w);
  EXPECT_FALSE(k.key_s);
  EXPECT_TRUE(k.key_space);
  const KeyState b = keysFromButtons(0x10 | kButtonD);  // 0x10 is not Space
  EXPECT_TRUE(b.key_d);
  EXPECT_FALSE(b.key_space);
  EXPECT_FALSE(b.key_w);
}

TEST(LocalPlayerTest, SequenceOrderAcrossTheWrap) {
  EXPECT_TRUE(sequenceNewer(11, 10));
  EXPECT_FALSE(sequenceNewer(10, 10));
  EXPECT_FALSE(sequenceNewer(9, 10));
  EXPECT_TRUE(sequenceNewer(1, 0xFFFFFFFF));
  EXPECT_FALSE(sequenceNewer(0xFFFFFFFF, 1));

  InputSample samples[4] = {{5, {}, 1}, {0xFFFFFFFF, {}, 2}, {5, {}, 3}, {1, {}, 4}};
  sortSamplesBySeq(samples, 4, 0xFFFFFFF0);
  const std::uint16_t order[4] = {2, 4, 1, 3};  // stable for the two 5s
  for (int i = 0; i < 4; ++i) EXPECT_EQ(samples[i].buttons, order[i]) << i;
}

namespace {

struct ReplayTest : ::testing::Test {
  TestArena arena;
  std::unique_ptr<GameSession> session = std::make_unique<GameSession>(initGameSession(arena, ""));

  // What replaying the given buttons one after another at 1/60 s does to the current player.
  PlayerState expectedAfter(std::initializer_list<std::uint16_t> buttons) const {
    PlayerState p = session->player;
    for (std::uint16_t b : buttons) simulateMovement(p, keysFromButtons(b), kReplayStepSeconds);
    return p;
  }

  void expectPlayer(const PlayerState& expected) const {
    EXPECT_EQ(session->player.position.x, expected.position.x);
    EXPECT_EQ(session->player.position.y, expected.position.y);
    EXPECT_EQ(session->player.position.z, expected.position.z);
    EXPECT_EQ(session->player.vertical_velocity, expected.vertical_velocity);
  }
};

}  // namespace

TEST_F(ReplayTest, ReplaysNewerSamplesOldestFirst) {
  session->last_acked_input_seq = 10;
  // Newest first; only the order tells where in the replay the jump happens.
  session->input_sender.history = {InputSample{13, {}, kButtonSpace}, InputSample{12, {}, kButtonD},
                                   InputSample{11, {}, 0}, InputSample{10, {}, kButtonW}};
  const PlayerState expected = expectedAfter({0, kButtonD, kButtonSpace});
  replayInputs(*session);
  expectPlayer(expected);
  EXPECT_GT(session->player.vertical_velocity, 7.0f);  // the jump came last
}

TEST_F(ReplayTest, ReplayAcrossTheWrapAndNeverSampleZero) {
  session->last_acked_input_seq = 0xFFFFFFFE;
  session->input_sender.history = {InputSample{2, {}, 0}, InputSample{1, {}, kButtonW},
                                   InputSample{0, {}, kButtonS}, InputSample{0xFFFFFFFF, {}, kButtonSpace}};
  const PlayerState expected = expectedAfter({kButtonSpace, kButtonW, 0});
  replayInputs(*session);
  expectPlayer(expected);
}

TEST_F(ReplayTest, NothingNewerMeansNoStep) {
  session->last_acked_input_seq = 0xFFFFFFF0;
  session->input_sender.history = {InputSample{0, {}, kButtonW}, InputSample{0, {}, kButtonW},
                                   InputSample{0xFFFFFFF0, {}, kButtonW}, InputSample{0x7FFFFFF0, {}, kButtonW}};  // half a turn ahead counts as older
  session->player.position.y = 3.0f;  // a step would let gravity pull
  const PlayerState before = session->player;
  replayInputs(*session);
  expectPlayer(before);
}

TEST(ChunkNeighbourhoodTest, NineChunksAroundThePlayersOwn) {
  ChunkId ids[9];
  ASSERT_EQ(computeNeighbourhood(100.0f, 1.65f, -1.0f, 64.0f, ids), 9u);
  const ChunkId expected[9] = {{0, 0, -2}, {1, 0, -2}, {2, 0, -2}, {0, 0, -1}, {1, 0, -1},
                               {2, 0, -1}, {0, 0, 0},  {1, 0, 0},  {2, 0, 0}};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(ids[i].x, expected[i].x) << i;
    EXPECT_EQ(ids[i].y, expected[i].y) << i;
    EXPECT_EQ(ids[i].z, expected[i].z) << i;
  }
  ChunkId few[4];
  EXPECT_EQ(computeNeighbourhood(0.0f, 0.0f, 0.0f, 64.0f, few), 4u);  // capacity bounds it
}

TEST(ChunkNeighbourhoodTest, PositionsWhoseChunksDoNotFitHaveNone) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float x, y, z;
    std::size_t count;
  } cases[] = {
      {32766.0f * 64.0f, 0.0f, 0.0f, 9},    // chunk 32766: neighbour 32767 fits
      {32767.0f * 64.0f, 0.0f, 0.0f, 0},    // chunk 32767: its neighbour would not
      {-32768.0f * 64.0f, 0.0f, 0.0f, 0},
      {0.0f, 0.0f, -32768.0f * 64.0f, 0},
      {0.0f, 32767.0f * 64.0f, 0.0f, 9},    // y is never varied
      {0.0f, 2097152.0f * 2.0f, 0.0f, 0},
      {inf, 0.0f, 0.0f, 0},
      {0.0f, 0.0f, -inf, 0},
  };
  for (const auto& c : cases) {
    ChunkId ids[9];
    EXPECT_EQ(computeNeighbourhood(c.x, c.y, c.z, 64.0f, ids), c.count) << c.x << " " << c.y << " " << c.z;
  }
  EXPECT_EQ(chunkCoordinate(std::numeric_limits<float>::quiet_NaN(), 64.0f), std::optional<std::int16_t>{0});
  EXPECT_EQ(chunkCoordinate(-0.5f, 64.0f), std::optional<std::int16_t>{-1});
}

TEST(ChunkNeighbourhoodTest, UpdateStoresIntoTheEntityTable) {
  TestArena arena;
  auto session = std::make_unique<GameSession>(initGameSession(arena, ""));
  session->player.position = Vector3{-1.0f, 1.65f, 130.0f};  // chunk (-1, 0, 2)
  updateChunkNeighbourhood(*session);
  EXPECT_EQ(session->entity_table.neighbourhood_count, 9);
  EXPECT_EQ(session->entity_table.neighbourhood[kOwnChunkIndex].x, -1);
  EXPECT_EQ(session->entity_table.neighbourhood[kOwnChunkIndex].z, 2);
  session->player.position.x = std::numeric_limits<float>::infinity();
  updateChunkNeighbourhood(*session);
  EXPECT_EQ(session->entity_table.neighbourhood_count, 0);
}
