// The per-frame UDP pump: rebuilds the chunk neighbourhood, takes up to 64 snapshot datagrams from
// the game server, applies them to the entity slots, corrects the predicted player when the server
// acknowledges newer input, and keeps the avatar made and placed.
#pragma once

#include <cstddef>

#include "runtime/errors.h"
#include "session/snapshot_decode.h"

struct FrameInput;
struct GameSession;

inline constexpr std::size_t kMaxDatagramsPerFrame = 64;
inline constexpr std::size_t kUdpReceiveBufferBytes = kSnapshotMaxBytes;

// A datagram too long for the buffer, or an empty one, counts as one of the 64 and is dropped.
// Fails only when making the avatar fails.
Status pollUdp(GameSession& session, const FrameInput& frame);
// Applies one received datagram: sender, decode, token, slots, then the correction.
void handleDatagram(GameSession& session, std::span<const std::uint8_t> bytes, std::uint32_t sender_ipv4,
                    std::uint16_t sender_port_be, float dt_s);
// When the snapshot acknowledges a newer sample and carries a pose for the local entity's active
// slot: take the server's pose and replay the samples it has not applied yet.
void reconcilePlayer(GameSession& session, const SnapshotDatagram& snapshot);
