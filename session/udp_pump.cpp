#include "session/udp_pump.h"

#include <cstring>

#include "runtime/frame.h"
#include "session/entity_slots.h"
#include "session/game_session.h"
#include "session/orientation.h"
#include "session/world_hooks.h"
#include "world/chunk_neighbourhood.h"
#include "world/local_player.h"

namespace {

// The two bytes of a port as they lie in memory in network order, read back as a number.
std::uint16_t hostToNetworkU16(std::uint16_t host) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(host >> 8), static_cast<std::uint8_t>(host & 0xFF)};
  std::uint16_t network = 0;
  std::memcpy(&network, bytes, sizeof(bytes));
  return network;
}

void correctPlayerFrom(GameSession& session, const EntitySlot& slot, std::uint32_t ack) {
  session.last_acked_input_seq = ack;
  session.player.position = slot.position;
  setOrientationFromQuaternion(session.player, slot.orientation);
  // On the floor or below it the player cannot still be falling or rising.
  if (slot.position.y <= kFloorEyeHeight) session.player.vertical_velocity = 0.0f;
  replayInputs(session);
}

}  // namespace

void reconcilePlayer(GameSession& session, const SnapshotDatagram& snapshot) {
  if (!sequenceNewer(snapshot.ack, session.last_acked_input_seq)) return;
  for (std::size_t i = 0; i < snapshot.record_count && i < kSnapshotMaxRecords; ++i) {
    const EntityRecord& record = snapshot.records[i];
    if (record.slot >= kEntitySlots || !recordHasPose(record)) continue;
    const EntitySlot& slot = session.entity_table.slots[record.slot];
    if (slot.entity_id != session.local_entity_id || slot.state != EntitySlotState::active) continue;
    correctPlayerFrom(session, slot, snapshot.ack);
  }
}

void handleDatagram(GameSession& session, std::span<const std::uint8_t> bytes, std::uint32_t sender_ipv4,
                    std::uint16_t sender_port_be, float dt_s) {
  if (sender_ipv4 != session.server_ipv4 || sender_port_be != hostToNetworkU16(session.udp_port)) return;
  const std::optional<SnapshotDatagram> snapshot = parseDatagram(bytes);
  if (!snapshot) {
    logMalformedDatagram(bytes.size());
    return;
  }
  if (snapshot->token != session.session_token) return;
  applySnapshot(session.entity_table, *snapshot, dt_s);
  reconcilePlayer(session, *snapshot);
}

Status pollUdp(GameSession& session, const FrameInput& frame) {
  updateChunkNeighbourhood(session);
  const UdpTransport& udp = session.udp_transport;
  std::uint8_t buffer[kUdpReceiveBufferBytes];
  // Without a receive slot (a session that never opened a socket) there is nothing to take.
  for (std::size_t received = 0; udp.receive != nullptr && received < kMaxDatagramsPerFrame; ++received) {
    const std::optional<UdpReceiveResult> result = udp.receive(udp.ctx, std::span<std::uint8_t>(buffer));
    if (!result) break;  // nothing waiting: the rest comes next frame
    if (result->discarded) continue;  // an oversized or empty datagram dropped; more may wait
    if (result->count > sizeof(buffer)) fatal();  // a receive never reports more than the buffer
    handleDatagram(session, std::span<const std::uint8_t>(buffer, result->count), result->sender_ipv4,
                   result->sender_port, frame.dt);
  }
  TRY_STATUS(ensureAvatarInScene(session));
  followPlayerWithAvatar(session);
  return Status::success();
}
