/*
 * Tests the snapshot datagram decoder and the entity slot table that applies decoded snapshots.
 * Datagrams are built with the fixture's big-endian writers and parsed with parseDatagram. Slot
 * tests then apply them to a table whose neighbourhood lists the nine chunks around the origin.
 * Decoder tests check two things: a bad length, magic, type or record count is rejected as a
 * whole, and accepted fields land at the layout's offsets. Slot tests follow the free, active and
 * stale transitions that full records, partial records, the presence mask and the ageing time step
 * drive. Log tests clear the shared log ring first and drain it afterwards.
 */
#include "session/snapshot_decode.h"

#include <gtest/gtest.h>

#include "session/entity_slots.h"
#include "snapshot_fixture.h"
#include "support/log_capture.h"

namespace {

std::optional<SnapshotDatagram> parse(const Bytes& b) { return parseDatagram(std::span<const std::uint8_t>(b)); }

// A neighbourhood around chunk (0, 0, 0) at index 4, as the UDP pump builds it for a player at spawn.
EntityTable tableAroundOrigin() {
  // The loop runs z rows from -1 to 1 with x inner, so a chunk's index is (dz + 1) * 3 + (dx + 1):
  // (-1, 0, -1) is 0, (0, 0, 0) is 4 and (1, 0, 0) is 5.
  EntityTable table{};
  std::size_t n = 0;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dx = -1; dx <= 1; ++dx)
      table.neighbourhood[n++] = ChunkId{static_cast<std::int16_t>(dx), 0, static_cast<std::int16_t>(dz)};
  table.neighbourhood_count = 9;
  return table;
}

// ASSERT_TRUE in a void helper returns only from the helper on failure; the test is still marked
// failed. dt is handed to applySnapshot as the ageing step for stale slots.
void applyBytes(EntityTable& table, const Bytes& b, float dt = 0.016f) {
  const std::optional<SnapshotDatagram> s = parse(b);
  ASSERT_TRUE(s.has_value());
  applySnapshot(table, *s, dt);
}

}  // namespace

TEST(SnapshotDecodeTest, MalformedDatagramTable) {
  struct Case {
    const char* what;
    Bytes bytes;
  };
  // snapshotHeader writes 2 magic + 8 token + 1 type + 4 ack + 4 mask + 1 count + 1 reserved = 21
  // bytes, so dropping the reserved byte leaves one byte short of the smallest datagram.
  Bytes twenty = snapshotHeader(1, 0, 0);
  twenty.pop_back();
  // The first 11 bytes hold only magic, token and type.
  const Bytes header_only(twenty.begin(), twenty.begin() + 11);
  Bytes bad_magic = snapshotHeader(1, 0, 0);
  // Only the second magic byte changes; the length and everything after it stay valid.
  bad_magic[1] = 0x4E;
  Bytes trailing = snapshotHeader(1, 1, 1);
  putFullRecord(trailing, 0, 5, 4, {});
  // After one complete 30-byte record, the extra byte makes the summed record sizes fall one short
  // of the datagram length.
  trailing.push_back(0);
  Bytes cut_full = snapshotHeader(1, 1, 1);
  putFullRecord(cut_full, 0, 5, 4, {});
  cut_full.pop_back();
  Bytes cut_partial = snapshotHeader(1, 1, 1);
  putPartialRecord(cut_partial, 0, kRecordPose | kRecordState);
  // Pose and state make a 21-byte record (2 + 18 + 1), and the last byte is cut from it.
  cut_partial.pop_back();
  Bytes one_byte_record = snapshotHeader(1, 1, 1);
  // A lone byte is a slot with no flags byte, so even the 2-byte record header is incomplete.
  one_byte_record.push_back(0);
  Bytes missing_record = snapshotHeader(1, 1, 2);
  // The count says 2, but only one 2-byte record follows.
  putPartialRecord(missing_record, 0, 0);
  // All 17 records are present and well formed; the count alone exceeds the 16-record limit.
  Bytes too_many = snapshotHeader(1, 0, 17);
  for (int i = 0; i < 17; ++i) putPartialRecord(too_many, static_cast<std::uint8_t>(i), 0);
  const Case cases[] = {
      {"empty", {}},
      {"header only", header_only},
      {"20 bytes", twenty},
      {"wrong magic", bad_magic},
      {"type 2 (input)", snapshotHeader(1, 0, 0, kSnapshotTestToken, 2)},
      {"type 4", snapshotHeader(1, 0, 0, kSnapshotTestToken, 4)},
      {"17 records", too_many},
      {"byte after last record", trailing},
      {"full record cut short", cut_full},
      {"partial record cut short", cut_partial},
      {"record of one byte", one_byte_record},
      {"fewer records than counted", missing_record},
  };
  // parse must return an empty optional for every case, and the case name is printed if it
  // doesn't.
  for (const Case& c : cases) EXPECT_FALSE(parse(c.bytes).has_value()) << c.what;
}

TEST(SnapshotDecodeTest, EmptySnapshotOf21BytesIsValid) {
  // An ack and a mask near the top of the 32-bit range show all four bytes of each are read
  // big-endian.
  const std::optional<SnapshotDatagram> s = parse(snapshotHeader(0xFFFFFFFE, 0xABCD0001, 0));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->token, kSnapshotTestToken);
  EXPECT_EQ(s->ack, 0xFFFFFFFEu);
  EXPECT_EQ(s->presence_mask, 0xABCD0001u);
  EXPECT_EQ(s->record_count, 0);
}

TEST(SnapshotDecodeTest, FullRecordByteTableWithAllFlagsIsReadAsFull) {
  // One full record with flags 0x0F: always 30 bytes, the other flag bits ignored.
  Bytes b = snapshotHeader(9, 0x0002, 1);
  // The record is written by hand rather than through the fixture, so the field offsets are
  // checked independently of putFullRecord.
  const Bytes record = {
      0x01, 0x0F,                                      // slot 1, flags
      0xDE, 0xAD, 0xBE, 0xEF,                          // entity id
      0x01, 0x02,                                      // mesh id 258
      0x42,                                            // server state
      0x07,                                            // chunk index
      0xFF, 0xFF, 0xFC, 0x18,                          // x -1000 mm
      0x00, 0x00, 0x06, 0x72,                          // y 1650 mm
      0x00, 0x01, 0x86, 0xA0,                          // z 100000 mm
      0xF8, 0x30,                                      // pitch -2000 cdeg
      0x23, 0x28,                                      // yaw 9000 cdeg
      0x12, 0x34,                                      // reserved
      0x56, 0x78,                                      // not read
  };
  ASSERT_EQ(record.size(), kFullRecordBytes);
  b.insert(b.end(), record.begin(), record.end());
  const std::optional<SnapshotDatagram> s = parse(b);
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->record_count, 1);
  const EntityRecord& r = s->records[0];
  EXPECT_EQ(r.slot, 1);
  // The flags byte is kept as read; bit 0 alone makes the record full, whatever the other bits
  // say.
  EXPECT_EQ(r.flags, 0x0F);
  EXPECT_EQ(r.entity_id, 0xDEADBEEFu);
  EXPECT_EQ(r.mesh_id, 258);
  EXPECT_EQ(r.server_state, 0x42);
  EXPECT_EQ(r.chunk_index, 7);
  EXPECT_EQ(r.pose.x_mm, -1000);
  EXPECT_EQ(r.pose.y_mm, 1650);
  EXPECT_EQ(r.pose.z_mm, 100000);
  EXPECT_EQ(r.pose.pitch_cdeg, -2000);
  EXPECT_EQ(r.pose.yaw_cdeg, 9000);
  // The reserved angle 0x12 0x34 is decoded as a signed 16-bit field; the last two bytes, 0x56
  // 0x78, map to no field.
  EXPECT_EQ(r.pose.reserved_cdeg, 0x1234);
}

// A record has a 2-byte header, and then pose adds 18 (three 4-byte and three 2-byte fields),
// state adds 1 and chunk index adds 1. So 0x0E is 2 + 18 + 1 + 1 = 22. Any flags with bit 0 set is
// a 30-byte full record, and bits 4 to 7 add nothing.
TEST(SnapshotDecodeTest, PartialRecordSizesAndOrder) {
  const struct {
    std::uint8_t flags;
    std::size_t size;
  } sizes[] = {{0x00, 2}, {0x02, 20}, {0x04, 3}, {0x08, 3}, {0x0E, 22}, {0xF0, 2}, {0x01, 30}, {0xFF, 30}};
  for (const auto& c : sizes) EXPECT_EQ(entityRecordSize(c.flags), c.size) << int{c.flags};

  // 0x0E: pose, then state, then chunk index; then a state-only record.
  Bytes b = snapshotHeader(1, 0, 2);
  putPartialRecord(b, 3, 0x0E, {-5, 6, 7, -8, 9}, 0x81, 2);
  putPartialRecord(b, 4, 0x04, {}, 0x02);
  // 21 + 22 + 3 = 46 bytes, so the second record ends exactly at the datagram's end.
  ASSERT_EQ(b.size(), 21u + 22u + 3u);
  const std::optional<SnapshotDatagram> s = parse(b);
  ASSERT_TRUE(s.has_value());
  const EntityRecord& r = s->records[0];
  EXPECT_EQ(r.pose.x_mm, -5);
  EXPECT_EQ(r.pose.z_mm, 7);
  EXPECT_EQ(r.pose.pitch_cdeg, -8);
  EXPECT_EQ(r.pose.yaw_cdeg, 9);
  EXPECT_EQ(r.server_state, 0x81);
  EXPECT_EQ(r.chunk_index, 2);
  EXPECT_EQ(s->records[1].slot, 4);
  EXPECT_EQ(s->records[1].server_state, 0x02);
  EXPECT_EQ(s->records[1].chunk_index, 0);  // absent parts are 0
}

TEST(SnapshotDecodeTest, MalformedDatagramLogLine) {
  clearLogRing();
  logMalformedDatagram(20);
  const std::vector<std::string> lines = drainLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "client udp malformed datagram len=20");
}

// Position is the chunk coordinate times 64 m plus the millimetres over 1000. Chunk index 5 is (1,
// 0, 0), so x = 64 + 1500 / 1000 = 65.5, while y and z come from the millimetres alone.
TEST(EntitySlotsTest, FullRecordResolvesThroughTheNeighbourhood) {
  EntityTable table = tableAroundOrigin();
  Bytes b = snapshotHeader(1, 0x0001, 1);
  putFullRecord(b, 0, 77, 5, {1500, 2000, -250, 0, 9000}, 4, 0x02);  // chunk (1, 0, 0)
  applyBytes(table, b);
  const EntitySlot& slot = table.slots[0];
  EXPECT_EQ(slot.state, EntitySlotState::active);  // a full record never frees, state 0x02 or not
  EXPECT_EQ(slot.entity_id, 77u);
  EXPECT_EQ(slot.mesh_id, 4);
  EXPECT_EQ(slot.server_state, 0x02);
  EXPECT_EQ(slot.chunk_index, 5);
  EXPECT_FLOAT_EQ(slot.position.x, 65.5f);
  EXPECT_FLOAT_EQ(slot.position.y, 2.0f);
  EXPECT_FLOAT_EQ(slot.position.z, -0.25f);
  // A yaw of 9000 centidegrees is 90 degrees, which is 1.5707964 radians; the pitch is 0.
  const Quaternion yaw90 = yawPitchQuat(1.5707964f, 0.0f);
  EXPECT_NEAR(slot.orientation.y, yaw90.y, 1e-5f);
  EXPECT_NEAR(slot.orientation.w, yaw90.w, 1e-5f);
}

TEST(EntitySlotsTest, IgnoredRecordsLeaveTheRestOfTheSnapshotApplying) {
  EntityTable table = tableAroundOrigin();
  // With mask 0xFFFF no slot goes stale by absence, so only the records themselves decide the
  // outcome. The test shows that a rejected record does not stop the ones after it.
  table.neighbourhood_count = 5;  // indices 0 to 4 resolve
  Bytes b = snapshotHeader(1, 0xFFFF, 4);
  putFullRecord(b, 20, 1, 4, {});             // slot 20: skipped
  // Chunk index 5 is not below neighbourhood_count 5, so the index can't be resolved and the whole
  // record is dropped.
  putFullRecord(b, 1, 2, 5, {});              // chunk index not below the count: ignored
  putPartialRecord(b, 2, kRecordPose, {1000}); // partial on a free slot: ignored
  putFullRecord(b, 3, 4, 4, {1000});          // applies
  applyBytes(table, b);
  EXPECT_EQ(table.slots[1].state, EntitySlotState::free);
  EXPECT_EQ(table.slots[2].state, EntitySlotState::free);
  EXPECT_EQ(table.slots[3].state, EntitySlotState::active);
  EXPECT_EQ(table.slots[3].entity_id, 4u);
}

TEST(EntitySlotsTest, PresenceMaskMarksAbsentActiveSlotsStaleAndIgnoresHighBits) {
  EntityTable table = tableAroundOrigin();
  // Presence mask bit i stands for slot i. The second snapshot sets only bit 0 in the low 16 bits,
  // so active slot 1 turns stale, and slot 2, never active, stays free.
  Bytes b = snapshotHeader(1, 0x3, 2);
  putFullRecord(b, 0, 10, 4, {});
  putFullRecord(b, 1, 11, 4, {});
  applyBytes(table, b);
  applyBytes(table, snapshotHeader(1, 0xFFFF0001, 0), 0.1f);  // slot 1 absent; bits 16 to 31 mean nothing
  EXPECT_EQ(table.slots[0].state, EntitySlotState::active);
  EXPECT_EQ(table.slots[1].state, EntitySlotState::stale);
  EXPECT_FLOAT_EQ(table.slots[1].stale_age, 0.1f);  // the snapshot that makes it stale ages it
  EXPECT_EQ(table.slots[2].state, EntitySlotState::free);
}

TEST(EntitySlotsTest, StaleSlotIsFreedByThe51stAgeingAtOneTenthOfASecond) {
  EntityTable table = tableAroundOrigin();
  // Each absent snapshot adds its dt to stale_age. After 50 float additions of 0.1f the age is
  // still below 5.0, and the 51st addition frees the slot.
  Bytes b = snapshotHeader(1, 0x1, 1);
  putFullRecord(b, 0, 10, 4, {});
  applyBytes(table, b);
  // The slot is given object fields by hand so that the check after freeing can see they are left
  // as they were.
  table.slots[0].object = 6;
  table.slots[0].instantiated = true;
  const Bytes absent = snapshotHeader(1, 0, 0);
  for (int i = 1; i <= 50; ++i) applyBytes(table, absent, 0.1f);
  EXPECT_EQ(table.slots[0].state, EntitySlotState::stale);
  EXPECT_LT(table.slots[0].stale_age, 5.0f);
  applyBytes(table, absent, 0.1f);
  EXPECT_EQ(table.slots[0].state, EntitySlotState::free);
  EXPECT_EQ(table.slots[0].entity_id, 0u);
  EXPECT_EQ(table.slots[0].object, 6u);  // the entity objects remove it later
  EXPECT_TRUE(table.slots[0].instantiated);
}

// Each case starts once from active and once from stale. Server state bit 0x02 is the gone bit:
// 0x03 has it and frees the slot, 0x01 lacks it and keeps it.
TEST(EntitySlotsTest, PartialRecordTransitions) {
  struct Case {
    const char* what;
    std::uint8_t flags;
    std::uint8_t server_state;
    EntitySlotState expected;
  };
  const Case cases[] = {
      {"no parts keeps it alive", 0x00, 0, EntitySlotState::active},
      {"state without the gone bit", kRecordState, 0x01, EntitySlotState::active},
      {"gone bit frees even with a pose", kRecordPose | kRecordState, 0x03, EntitySlotState::free},
  };
  for (const Case& c : cases) {
    for (const bool start_stale : {false, true}) {
      EntityTable table = tableAroundOrigin();
      Bytes full = snapshotHeader(1, 1, 1);
      putFullRecord(full, 0, 10, 4, {});
      applyBytes(table, full);
      // An empty mask with dt 0.5 makes slot 0 stale with age 0.5 before the partial record
      // arrives.
      if (start_stale) applyBytes(table, snapshotHeader(1, 0, 0), 0.5f);
      Bytes b = snapshotHeader(1, 1, 1);
      putPartialRecord(b, 0, c.flags, {2000}, c.server_state);
      applyBytes(table, b, 0.5f);
      EXPECT_EQ(table.slots[0].state, c.expected) << c.what << " stale=" << start_stale;
      if (c.expected == EntitySlotState::active) {
        // A partial record that keeps the slot active also resets its stale age to zero.
        EXPECT_EQ(table.slots[0].stale_age, 0.0f) << c.what;
      }
    }
  }
}

TEST(EntitySlotsTest, PartialChunkIndexIsUsedForThePoseOfTheSameRecord) {
  EntityTable table = tableAroundOrigin();
  Bytes full = snapshotHeader(1, 1, 1);
  putFullRecord(full, 0, 10, 4, {1000, 1650, 1000});
  applyBytes(table, full);
  Bytes b = snapshotHeader(1, 1, 1);
  // The chunk index in this record replaces index 4 before its pose is placed: chunk (-1, 0, -1)
  // gives x = -64 + 1000 / 1000 = -63, and z likewise.
  putPartialRecord(b, 0, 0x0E, {1000, 1650, 1000}, 0x00, 0);  // chunk (-1, 0, -1)
  applyBytes(table, b);
  EXPECT_EQ(table.slots[0].chunk_index, 0);
  EXPECT_FLOAT_EQ(table.slots[0].position.x, -63.0f);
  EXPECT_FLOAT_EQ(table.slots[0].position.z, -63.0f);

  // An unresolvable pose is skipped; the record's other parts still apply.
  Bytes far = snapshotHeader(1, 1, 1);
  // Chunk index 12 is not below neighbourhood_count 9, so the pose can't be placed and the
  // position stays at -63. The state and the index are still stored.
  putPartialRecord(far, 0, 0x0E, {5000, 1650, 5000}, 0x10, 12);
  applyBytes(table, far);
  EXPECT_EQ(table.slots[0].chunk_index, 12);
  EXPECT_EQ(table.slots[0].server_state, 0x10);
  EXPECT_FLOAT_EQ(table.slots[0].position.x, -63.0f);
}
