#include "session/udp_pump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <tuple>

#include "runtime/frame.h"
#include "session/game_session.h"
#include "session/orientation.h"
#include "snapshot_fixture.h"
#include "support/log_capture.h"
#include "support/test_arena.h"
#include "world/local_player.h"

namespace {

constexpr std::uint32_t kServerIpv4 = 0x0100007F;  // 127.0.0.1, octets in memory order
constexpr std::uint16_t kServerPort = 27501;      // host order, as the welcome stores it
constexpr std::uint32_t kLocalEntity = 42;

std::uint16_t networkOrder(std::uint16_t port) {
  const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port)};
  std::uint16_t value;
  std::memcpy(&value, bytes, 2);
  return value;
}

struct Incoming {
  Bytes bytes;
  std::uint32_t ipv4 = kServerIpv4;
  std::uint16_t port_be = networkOrder(kServerPort);
};

// Stands in for the non-blocking socket: hands out queued datagrams. One that does not fit the
// buffer, or an empty one, is gone and reported as discarded with a count of 0, as the real
// receive does; Windows has filled the buffer with the start of one that did not fit. The sender of
// a discarded datagram means nothing to the caller, so the stub gives the datagram's own: from the
// server, only the pump's handling of the discarded result, not its sender check, keeps it out.
struct StubUdp {
  std::deque<Incoming> queue;
  int receives = 0;

  static std::optional<UdpReceiveResult> receive(void* ctx, std::span<std::uint8_t> buffer) {
    auto* self = static_cast<StubUdp*>(ctx);
    ++self->receives;
    if (self->queue.empty()) return std::nullopt;
    const Incoming next = self->queue.front();
    self->queue.pop_front();
    const std::size_t kept = std::min(next.bytes.size(), buffer.size());
    if (kept != 0) std::memcpy(buffer.data(), next.bytes.data(), kept);
    if (next.bytes.size() > buffer.size() || next.bytes.empty()) {
      return UdpReceiveResult{0, next.ipv4, next.port_be, true};
    }
    return UdpReceiveResult{static_cast<std::uint32_t>(next.bytes.size()), next.ipv4, next.port_be};
  }
};

// A welcomed session at spawn that reads its datagrams from `udp`.
void prepareSession(GameSession& session, StubUdp& udp) {
  session.udp_transport = UdpTransport{&udp, nullptr, &StubUdp::receive, nullptr};
  session.server_ipv4 = kServerIpv4;
  session.udp_port = kServerPort;
  session.session_token = kSnapshotTestToken;
  session.local_entity_id = kLocalEntity;
  session.player.position = Vector3{32.0f, 1.65f, 32.0f};  // chunk (0, 0, 0), index 4
}

// Field by field, so that two sessions compare equal whatever their padding bytes hold.
auto slotFields(const EntitySlot& s) {
  return std::tuple{s.entity_id,     s.position.x,    s.position.y,    s.position.z,
                    s.orientation.x, s.orientation.y, s.orientation.z, s.orientation.w,
                    s.object,        s.stale_age,     s.mesh_id,       s.state,
                    s.server_state,  s.chunk_index,   s.instantiated};
}
auto chunkIdFields(const ChunkId& id) { return std::tuple{id.x, id.y, id.z}; }
auto chunkSlotFields(const ChunkSlot& s) {
  return std::tuple{s.loaded, s.id.x, s.id.y, s.id.z, s.object_count, s.objects};
}
auto playerFields(const PlayerState& p) {
  return std::tuple{p.position.x,    p.position.y,    p.position.z,    p.yaw,           p.pitch,
                    p.orientation.x, p.orientation.y, p.orientation.z, p.orientation.w, p.vertical_velocity};
}

// What a snapshot can reach: the entity slots, the neighbourhood stored right after them and the
// chunk slots after that, the acknowledged sample and the corrected player.
void expectSameSnapshotState(const GameSession& got, const GameSession& want) {
  for (std::size_t i = 0; i < kEntitySlots; ++i) {
    EXPECT_EQ(slotFields(got.entity_table.slots[i]), slotFields(want.entity_table.slots[i])) << "slot " << i;
  }
  EXPECT_EQ(got.entity_table.neighbourhood_count, want.entity_table.neighbourhood_count);
  for (std::size_t i = 0; i < kNeighbourhoodChunks; ++i) {
    EXPECT_EQ(chunkIdFields(got.entity_table.neighbourhood[i]), chunkIdFields(want.entity_table.neighbourhood[i]))
        << "neighbour " << i;
  }
  EXPECT_EQ(got.chunk_slots.count, want.chunk_slots.count);
  for (std::size_t i = 0; i < kMaxLoadedChunks; ++i) {
    EXPECT_EQ(chunkSlotFields(got.chunk_slots.slots[i]), chunkSlotFields(want.chunk_slots.slots[i]))
        << "chunk slot " << i;
  }
  EXPECT_EQ(got.last_acked_input_seq, want.last_acked_input_seq);
  EXPECT_EQ(playerFields(got.player), playerFields(want.player));
}

struct UdpPumpTest : ::testing::Test {
  TestArena arena;
  std::unique_ptr<GameSession> session = std::make_unique<GameSession>(initGameSession(arena, ""));
  StubUdp udp;
  FrameInput frame{};

  void SetUp() override {
    prepareSession(*session, udp);
    frame.dt = 0.016f;
    clearLogRing();
  }

  void pump() { ASSERT_TRUE(pollUdp(*session, frame).ok()); }

  // A snapshot acknowledging `ack` with the local entity in slot 0 at (x, y, z) mm of chunk 4.
  static Bytes localPose(std::uint32_t ack, PoseMm pose) {
    Bytes b = snapshotHeader(ack, 1, 1);
    putFullRecord(b, 0, kLocalEntity, 4, pose);
    return b;
  }
};

TEST_F(UdpPumpTest, DropsDatagramsFromOtherSendersAndTokensSilently) {
  Bytes other_token = snapshotHeader(1, 1, 1, 0x99);
  putFullRecord(other_token, 0, 5, 4, {});
  Bytes good = snapshotHeader(1, 1, 1);
  putFullRecord(good, 0, 5, 4, {});
  udp.queue.push_back({good, 0x0200007F});                        // another address
  udp.queue.push_back({good, kServerIpv4, networkOrder(27502)});  // another port
  udp.queue.push_back({good, kServerIpv4, kServerPort});          // right port, wrong byte order
  udp.queue.push_back({other_token});
  pump();
  EXPECT_EQ(session->entity_table.slots[0].state, EntitySlotState::free);
  EXPECT_TRUE(drainLogLines().empty());
  udp.queue.push_back({good});
  pump();
  EXPECT_EQ(session->entity_table.slots[0].state, EntitySlotState::active);
}

TEST_F(UdpPumpTest, MalformedDatagramIsLoggedWithItsLengthAndChangesNothing) {
  Bytes b = snapshotHeader(5, 1, 1);
  putFullRecord(b, 0, 5, 4, {});
  b.push_back(0);  // one byte too many
  udp.queue.push_back({b});
  pump();
  const std::vector<std::string> lines = drainLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "client udp malformed datagram len=52");
  EXPECT_EQ(session->entity_table.slots[0].state, EntitySlotState::free);
  EXPECT_EQ(session->last_acked_input_seq, 0u);
}

// One byte longer than the receive buffer: the receive throws it away, as it does an empty one.
Bytes oversizedDatagram() {
  Bytes big = snapshotHeader(1, 0, 0);
  big.resize(kSnapshotMaxBytes + 1);
  return big;
}

TEST_F(UdpPumpTest, ThrownAwayDatagramIsDroppedSilentlyAndTheFrameReadsOn) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {{"oversized", oversizedDatagram()}, {"empty", Bytes{}}};
  for (const auto& c : cases) {
    // Each case on its own: nothing the previous case left behind can stand in for its snapshot.
    udp.queue.clear();
    session->entity_table = EntityTable{};
    clearLogRing();
    Bytes good = snapshotHeader(1, 1, 1);
    putFullRecord(good, 0, 5, 4, {});
    udp.queue.push_back({c.bytes});
    udp.queue.push_back({good});
    pump();
    EXPECT_EQ(session->entity_table.slots[0].state, EntitySlotState::active) << c.what;  // in the same frame
    EXPECT_TRUE(udp.queue.empty()) << c.what;
    EXPECT_TRUE(drainLogLines().empty()) << c.what;
  }
}

TEST_F(UdpPumpTest, ThrownAwayDatagramsCountTowardsTheFramesLimit) {
  for (int i = 0; i < 35; ++i) {
    udp.queue.push_back({oversizedDatagram()});
    udp.queue.push_back({Bytes{}});
  }
  pump();
  EXPECT_EQ(udp.queue.size(), 6u);
  EXPECT_EQ(udp.receives, 64);
  EXPECT_TRUE(drainLogLines().empty());
}

TEST_F(UdpPumpTest, TakesAtMost64DatagramsPerFrameWhateverBecomesOfThem) {
  for (int i = 0; i < 70; ++i) udp.queue.push_back({Bytes{0x47}});  // all malformed
  pump();
  EXPECT_EQ(udp.queue.size(), 6u);
  EXPECT_EQ(drainLogLines().size(), 64u);
}

TEST_F(UdpPumpTest, NeighbourhoodFollowsThePlayerBeforeSnapshotsApply) {
  session->player.position = Vector3{100.0f, 1.65f, -1.0f};  // chunk (1, 0, -1)
  Bytes b = snapshotHeader(0, 1, 1);
  putFullRecord(b, 0, 5, 4, {500, 1650, 500});
  udp.queue.push_back({b});
  pump();
  EXPECT_EQ(session->entity_table.neighbourhood_count, 9);
  EXPECT_FLOAT_EQ(session->entity_table.slots[0].position.x, 64.5f);
  EXPECT_FLOAT_EQ(session->entity_table.slots[0].position.z, -63.5f);
}

// Slots 16 and up do not exist. Records for them, standing between valid ones, must leave the
// session exactly as the valid records alone leave it; were one written, slot 16 would land on the
// neighbourhood and the valid records after it would resolve against the wrong chunks.
TEST_F(UdpPumpTest, RecordsForSlotsPastTheTableChangeNothingInTheSession) {
  TestArena reference_arena;
  const auto reference = std::make_unique<GameSession>(initGameSession(reference_arena, ""));
  StubUdp reference_udp;
  prepareSession(*reference, reference_udp);

  Bytes occupied = snapshotHeader(1, 0xFFFF, 2);
  putFullRecord(occupied, 3, 7, 4, {1000, 1650, 1000});
  putFullRecord(occupied, 15, 8, 4, {2000, 1650, 2000});
  const auto putValid = [](Bytes& b, int which) {
    switch (which) {
      case 0: putFullRecord(b, 0, kLocalEntity, 4, {3000, 1650, 2500, 400, -4500}); break;  // corrects
      case 1: putPartialRecord(b, 3, kRecordPose, {1500, 1700, -500, 0, 9000}); break;
      case 2: putPartialRecord(b, 15, kRecordState, {}, kServerStateGone); break;
      default: putFullRecord(b, 5, 9, 5, {500, 1650, 500}); break;
    }
  };
  constexpr std::uint8_t kMissingSlots[] = {16, 17, 255};
  constexpr int kMissing = static_cast<int>(std::size(kMissingSlots));
  constexpr int kValidRecords = kMissing + 1;
  Bytes valid = snapshotHeader(5, 0xFFFF, kValidRecords);
  Bytes mixed = snapshotHeader(5, 0xFFFF, kValidRecords + 2 * kMissing);
  for (int i = 0; i < kValidRecords; ++i) {
    putValid(valid, i);
    putValid(mixed, i);
    if (i >= kMissing) continue;
    // Both records would apply to an existing slot: the full one resolves, the partial one
    // follows it onto the slot the full one made active.
    putFullRecord(mixed, kMissingSlots[i], kLocalEntity, 4, {7000, 1650, 7000, 100, 200}, 2, 0x01);
    putPartialRecord(mixed, kMissingSlots[i], kRecordPose | kRecordState | kRecordChunkIndex,
                     {6000, 1650, 6000}, 0x01, 3);
  }

  udp.queue.push_back({occupied});
  udp.queue.push_back({mixed});
  reference_udp.queue.push_back({occupied});
  reference_udp.queue.push_back({valid});
  pump();
  ASSERT_TRUE(pollUdp(*reference, frame).ok());

  // The valid records did their work, so the comparison is not between two untouched sessions.
  ASSERT_EQ(reference->last_acked_input_seq, 5u);
  ASSERT_EQ(reference->entity_table.slots[5].state, EntitySlotState::active);
  ASSERT_EQ(reference->entity_table.slots[15].state, EntitySlotState::free);
  expectSameSnapshotState(*session, *reference);
  EXPECT_TRUE(drainLogLines().empty());
}

TEST_F(UdpPumpTest, CorrectionOnlyForNewerAckWithALocalPose) {
  session->last_acked_input_seq = 10;
  session->player.vertical_velocity = 3.0f;
  struct Step {
    const char* what;
    Bytes bytes;
    std::uint32_t expected_ack;
    float expected_x;
  };
  Bytes other_entity = snapshotHeader(12, 2, 1);
  putFullRecord(other_entity, 1, 7, 4, {5000, 1650, 5000});
  Bytes no_pose = snapshotHeader(12, 1, 1);
  putPartialRecord(no_pose, 0, kRecordState, {}, 0);
  const Step steps[] = {
      {"older ack", localPose(9, {1000, 1650, 1000}), 10, 32.0f},
      {"equal ack", localPose(10, {2000, 1650, 1000}), 10, 32.0f},
      {"newer ack, other entity only", other_entity, 10, 32.0f},
      {"newer ack, local record without a pose", no_pose, 10, 32.0f},
      {"newer ack with the local pose", localPose(11, {3000, 1650, 1000}), 11, 3.0f},
  };
  for (const Step& s : steps) {
    udp.queue.push_back({s.bytes});
    pump();
    EXPECT_EQ(session->last_acked_input_seq, s.expected_ack) << s.what;
    EXPECT_FLOAT_EQ(session->player.position.x, s.expected_x) << s.what;
  }
  EXPECT_EQ(session->player.vertical_velocity, 0.0f);  // corrected onto the floor
}

TEST_F(UdpPumpTest, CorrectionTakesYawAndPitchAndKeepsVelocityAboveTheFloor) {
  for (const auto& [y_mm, velocity_after] : {std::pair{1200, 0.0f}, std::pair{3000, 2.5f}}) {
    session->last_acked_input_seq = 0;
    session->player.vertical_velocity = 2.5f;
    udp.queue.push_back({localPose(1, {1000, y_mm, 1000, 1000, -9000})});
    pump();
    EXPECT_FLOAT_EQ(session->player.position.y, static_cast<float>(y_mm) / 1000.0f);
    EXPECT_EQ(session->player.vertical_velocity, velocity_after) << y_mm;
    EXPECT_NEAR(session->player.yaw, -1.5707964f, 1e-3f);
    EXPECT_NEAR(session->player.pitch, 0.17453292f, 1e-3f);
  }
}

TEST_F(UdpPumpTest, StalePoseOfAnActiveLocalSlotStillCorrects) {
  udp.queue.push_back({localPose(0, {1000, 1650, 1000})});
  pump();
  Bytes unresolvable = snapshotHeader(3, 1, 1);
  putFullRecord(unresolvable, 0, kLocalEntity, 9, {9000, 1650, 9000});
  udp.queue.push_back({unresolvable});
  pump();
  EXPECT_EQ(session->last_acked_input_seq, 3u);
  EXPECT_FLOAT_EQ(session->player.position.x, 1.0f);  // the earlier pose
}

TEST_F(UdpPumpTest, CorrectionReplaysUnacknowledgedSamples) {
  session->last_acked_input_seq = 10;
  session->input_sender.history = {InputSample{13, {}, kButtonW}, InputSample{12, {}, kButtonW},
                                   InputSample{11, {}, kButtonW}, InputSample{10, {}, kButtonW}};
  udp.queue.push_back({localPose(11, {1000, 1650, 1000})});  // yaw 0: forward is +Z
  pump();
  EXPECT_EQ(session->last_acked_input_seq, 11u);
  EXPECT_FLOAT_EQ(session->player.position.x, 1.0f);
  EXPECT_NEAR(session->player.position.z, 1.0f + 2.0f * 6.0f / 60.0f, 1e-5f);  // 12 and 13
}

TEST_F(UdpPumpTest, AcknowledgementWrapsPastTheLargestSequence) {
  session->last_acked_input_seq = 0xFFFFFFFE;
  session->input_sender.history = {InputSample{2, {}, kButtonW}, InputSample{1, {}, kButtonW},
                                   InputSample{0, {}, kButtonW}, InputSample{0xFFFFFFFF, {}, kButtonW}};
  udp.queue.push_back({localPose(1, {1000, 1650, 1000})});
  pump();
  EXPECT_EQ(session->last_acked_input_seq, 1u);
  EXPECT_NEAR(session->player.position.z, 1.0f + 6.0f / 60.0f, 1e-5f);  // only 2 is newer than 1
  // A late datagram from before the wrap does not pull the player back.
  udp.queue.push_back({localPose(0xFFFFFFFF, {9000, 1650, 9000})});
  pump();
  EXPECT_EQ(session->last_acked_input_seq, 1u);
  EXPECT_FLOAT_EQ(session->player.position.x, 1.0f);
}

}  // namespace
