#include "world/local_player.h"

#include <cmath>

#include "runtime/frame.h"
#include "session/game_session.h"
#include "session/orientation.h"
#include "session/world_hooks.h"

void applyMouseLook(GameSession& session, const FrameInput& frame) {
  applyLookDelta(session.player, frame.mouse_dx, frame.mouse_dy);
}

float wrapAngle(float a) {
  // Finite only: an infinite or NaN angle would never leave the loops.
  if (!std::isfinite(a)) return a;
  while (a > kPi) a -= kWholeTurnRadians;
  while (a <= -kPi) a += kWholeTurnRadians;
  return a;
}

void applyLookDelta(PlayerState& player, std::int32_t dx, std::int32_t dy) {
  player.yaw = wrapAngle(player.yaw + static_cast<float>(dx) * kLookRadiansPerCount);
  float pitch = player.pitch + static_cast<float>(dy) * kLookRadiansPerCount;
  if (pitch > kPitchLimitRadians) pitch = kPitchLimitRadians;
  if (pitch < -kPitchLimitRadians) pitch = -kPitchLimitRadians;
  player.pitch = pitch;
  refreshOrientation(player);
}

KeyState keysFromFrame(const FrameInput& frame) {
  return KeyState{(frame.key_w & 1) != 0, (frame.key_s & 1) != 0, (frame.key_a & 1) != 0,
                  (frame.key_d & 1) != 0, (frame.key_space & 1) != 0};
}

KeyState keysFromButtons(std::uint16_t buttons) {
  return KeyState{(buttons & kButtonW) != 0, (buttons & kButtonS) != 0, (buttons & kButtonA) != 0,
                  (buttons & kButtonD) != 0, (buttons & kButtonSpace) != 0};
}

bool isGrounded(const PlayerState& player) {
  return player.position.y <= kFloorEyeHeight && player.vertical_velocity <= 0.0f;
}

Vector3 forwardVector(Quaternion orientation) {
  const float yaw = yawFromQuaternion(orientation);
  return Vector3{std::sin(yaw), 0.0f, std::cos(yaw)};
}

Vector3 rightVector(Quaternion orientation) {
  const float yaw = yawFromQuaternion(orientation);
  return Vector3{std::cos(yaw), 0.0f, -std::sin(yaw)};
}

void simulateMovement(PlayerState& player, const KeyState& keys, float dt_s) {
  float fwd = (keys.key_w ? 1.0f : 0.0f) - (keys.key_s ? 1.0f : 0.0f);
  float side = (keys.key_d ? 1.0f : 0.0f) - (keys.key_a ? 1.0f : 0.0f);
  const float len2 = side * side + fwd * fwd;
  if (len2 != 0.0f) {
    // Normalised so that a diagonal is no faster than a straight line.
    const float k = safeRecip(sqrtOrZero(len2));
    side *= k;
    fwd *= k;
    const Vector3 f = forwardVector(player.orientation);
    const Vector3 r = rightVector(player.orientation);
    const float step = kWalkSpeedPerSecond * dt_s;
    player.position.x += (f.x * fwd + r.x * side) * step;
    player.position.z += (f.z * fwd + r.z * side) * step;
  }
  if (keys.key_space && isGrounded(player)) player.vertical_velocity = kJumpSpeedPerSecond;
  player.vertical_velocity -= kGravityPerSecondSquared * dt_s;
  player.position.y += dt_s * player.vertical_velocity;
  if (player.position.y < kFloorEyeHeight) {
    player.position.y = kFloorEyeHeight;
    if (player.vertical_velocity < 0.0f) player.vertical_velocity = 0.0f;
  }
}

void updateLocalPlayer(GameSession& session, const FrameInput& frame) {
  simulateMovement(session.player, keysFromFrame(frame), frame.dt);
  if (session.avatar_instantiated) followPlayerWithAvatar(session);
}

bool sequenceNewer(std::uint32_t a, std::uint32_t b) {
  const std::uint32_t ahead = a - b;  // modulo 2^32
  return ahead != 0 && ahead < 0x80000000u;
}

void sortSamplesBySeq(InputSample* samples, std::size_t count, std::uint32_t after) {
  for (std::size_t i = 1; i < count; ++i) {
    const InputSample moving = samples[i];
    const std::uint32_t key = moving.sequence - after;
    std::size_t j = i;
    while (j > 0 && samples[j - 1].sequence - after > key) {
      samples[j] = samples[j - 1];
      --j;
    }
    samples[j] = moving;
  }
}

void replayInputs(GameSession& session) {
  InputSample kept[kInputHistoryLength];
  std::size_t count = 0;
  const std::uint32_t acked = session.last_acked_input_seq;
  for (const InputSample& sample : session.input_sender.history) {
    // Sequence 0 marks the entries a welcome resets the history with: never real input to replay.
    if (sample.sequence != 0 && sequenceNewer(sample.sequence, acked)) kept[count++] = sample;
  }
  if (count == 0) return;
  sortSamplesBySeq(kept, count, acked);
  // Every step moves along the orientation the correction has just set, not the sample's own.
  for (std::size_t i = 0; i < count; ++i) {
    simulateMovement(session.player, keysFromButtons(kept[i].buttons), kReplayStepSeconds);
  }
}
