// The locally predicted player: mouse look, the movement step (walking, jumping, gravity, a flat
// floor at eye height) and the replay of input samples the server has not acknowledged yet.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/input_sender.h"
#include "session/player_state.h"
#include "world/placement_math.h"

struct FrameInput;
struct GameSession;

// The keys of one movement step.
struct KeyState {
  bool key_w = false;
  bool key_s = false;
  bool key_a = false;
  bool key_d = false;
  bool key_space = false;
};

inline constexpr float kWalkSpeedPerSecond = 6.0f;
inline constexpr float kJumpSpeedPerSecond = 8.0f;
inline constexpr float kGravityPerSecondSquared = 24.0f;
inline constexpr float kFloorEyeHeight = 1.65f;          // lowest eye height
inline constexpr float kLookRadiansPerCount = 0.0022f;   // mouse sensitivity
inline constexpr float kPitchLimitRadians = 1.45f;
inline constexpr float kWholeTurnRadians = 6.2831855f;
inline constexpr float kReplayStepSeconds = 1.0f / 60.0f;
static_assert(kFloorEyeHeight == kSpawnEyeHeight);

// Turns the player by this frame's mouse delta; runs every frame, also before any welcome.
void applyMouseLook(GameSession& session, const FrameInput& frame);
// Positive dx turns right, positive dy looks down; yaw stays in (-pi, pi], pitch in [-1.45, 1.45].
void applyLookDelta(PlayerState& player, std::int32_t dx, std::int32_t dy);
float wrapAngle(float a);  // into (-pi, pi]

// Moves the player by this frame's keys and frame time, then keeps the avatar on it.
void updateLocalPlayer(GameSession& session, const FrameInput& frame);
KeyState keysFromFrame(const FrameInput& frame);
KeyState keysFromButtons(std::uint16_t buttons);
void simulateMovement(PlayerState& player, const KeyState& keys, float dt_s);
bool isGrounded(const PlayerState& player);
Vector3 forwardVector(Quaternion orientation);  // horizontal: pitch never tilts movement
Vector3 rightVector(Quaternion orientation);

// Serial-number order of 32-bit sample numbers: true when a is newer than b, across the wrap.
bool sequenceNewer(std::uint32_t a, std::uint32_t b);
// After a correction: re-runs, oldest first, the kept samples newer than the acknowledged one.
void replayInputs(GameSession& session);
// Stable insertion sort, oldest first, in serial-number order counted from `after`.
void sortSamplesBySeq(InputSample* samples, std::size_t count, std::uint32_t after);
