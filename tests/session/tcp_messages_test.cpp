/*
 * Tests the TCP side of the session: the three-byte frame header (a type byte, then a big-endian
 * length), the hello encoder, the welcome, appearance and horizon decoders, and their log lines.
 * Expected byte images are built by hand with local big-endian writers, so each offset is checked
 * independently of the code under test. Welcome payloads are filled through a layout table and
 * then cut to length. One builder therefore covers both layouts, which the decoder chooses between
 * by payload size.
 */
#include "session/tcp_messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "runtime/byte_order.h"
#include "session/tcp_frame.h"
#include "support/log_capture.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes big-endian in place at a fixed offset of a presized vector, unlike the fixture's
// appending putBe; at + 1 must be inside the vector.
void putU16(Bytes& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void putU32(Bytes& b, std::size_t at, std::uint32_t v) {
  putU16(b, at, static_cast<std::uint16_t>(v >> 16));
  putU16(b, at + 2, static_cast<std::uint16_t>(v));
}

// A frame is a type byte, a 16-bit big-endian payload length and the payload. Nothing is returned
// until every payload byte is present: 0x00 0x0A asks for 10 bytes and only 9 follow.
TEST(TcpFrameTest, ParsesOnlyWholeFrames) {
  struct Case {
    Bytes bytes;
    bool complete;
    std::size_t consumed;
  } cases[] = {
      {{0x05, 0x00}, false, 0},                              // header incomplete
      {{0x05, 0x00, 0x0A, 1, 2, 3, 4, 5, 6, 7, 8, 9}, false, 0},  // 9 of 10 payload bytes
      {{0x04, 0x00, 0x00}, true, 3},                          // empty payload
      {{0x03, 0x00, 0x02, 0xAA, 0xBB, 0x07}, true, 5},        // next frame's byte stays
  };
  for (const Case& c : cases) {
    const auto parsed = parseTcpFrame(c.bytes);
    ASSERT_EQ(parsed.has_value(), c.complete);
    if (!c.complete) continue;
    EXPECT_EQ(parsed->consumed, c.consumed);
    EXPECT_EQ(parsed->frame.type, c.bytes[0]);
    // The payload points into the input bytes, so it is valid only while that buffer lives.
    EXPECT_EQ(parsed->frame.payload.data(), c.bytes.data() + 3);  // a view, not a copy
    EXPECT_EQ(parsed->frame.payload.size(), c.consumed - 3);
  }
}

TEST(TcpFrameTest, HeaderWriterAndQuaternionReader) {
  std::array<std::uint8_t, 3> header{};
  // Returns the 3 bytes written; a 2-byte buffer gets 0.
  EXPECT_EQ(writeFrameHeader(header, 5, 0x1234), 3u);
  EXPECT_EQ(header, (std::array<std::uint8_t, 3>{0x05, 0x12, 0x34}));
  EXPECT_EQ(writeFrameHeader(std::span(header).first(2), 5, 1), 0u);

  // Four big-endian IEEE 754 floats in x, y, z, w order: 0x3F800000 is 1.0, 0xBF800000 is -1.0,
  // 0x40000000 is 2.0 and all zeros is 0.0.
  const std::uint8_t q[16] = {0x3F, 0x80, 0, 0, 0xBF, 0x80, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0};
  const Result<Quaternion> read = readQuaternionBe(q);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().x, 1.0f);
  EXPECT_EQ(read.value().y, -1.0f);
  EXPECT_EQ(read.value().z, 2.0f);
  EXPECT_EQ(read.value().w, 0.0f);
  // Fifteen bytes are one short of four floats.
  EXPECT_EQ(readQuaternionBe(std::span(q).first(15)).error(), ClientError::BufferTooShort);
  const std::uint8_t minus_two[2] = {0xFF, 0xFE};
  EXPECT_EQ(readI16Be(minus_two), -2);
}

TEST(HelloTest, EncodesEveryByteOfTheFrame) {
  HelloMessage hello{};
  hello.player_name_len = 4;
  hello.player_name = {'k', 'e', 's', 't'};
  hello.access_phrase_len = 3;
  hello.access_phrase = {'a', 'b', 'c'};
  // The 134 bytes are 3 of header plus 131 of payload: version, name length, a 64-byte name area
  // at 5 to 68, phrase length at 69 and a 64-byte phrase area at 70 to 133, unused bytes zero.
  Bytes expected(134, 0);
  expected[0] = 1;                     // type
  putU16(expected, 1, 131);            // payload length
  expected[3] = 4;                     // version
  expected[4] = 4;                     // name length
  expected[5] = 'k', expected[6] = 'e', expected[7] = 's', expected[8] = 't';
  expected[69] = 3;                    // phrase length
  expected[70] = 'a', expected[71] = 'b', expected[72] = 'c';

  std::array<std::uint8_t, 512> buffer;
  // The 0xEE fill shows whether anything is written past the frame.
  buffer.fill(0xEE);
  ASSERT_EQ(encodeHello(buffer, hello), 134u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 134), expected);
  EXPECT_EQ(buffer[134], 0xEE);  // nothing past the frame
  // One byte short of the frame gives 0.
  EXPECT_EQ(encodeHello(std::span(buffer).first(133), hello), 0u);
}

// A welcome payload filled field by field at the layout's offsets.
Bytes welcomePayload(const WelcomeLayout& l, std::size_t size, std::uint16_t url_len) {
  // The vector is grown to at least the layout's minimum so every offset write below stays in
  // bounds, then resized to size at the end.
  Bytes b(std::max(size, l.minimum_bytes), 0);
  // The 8-byte token layout gets two words; the other layout gets a 4-byte token.
  if (l.token_bytes == 8) {
    putU32(b, 0, 0x01020304);
    putU32(b, 4, 0x05060708);
  } else {
    putU32(b, 0, 0xA1B2C3D4);
  }
  putU16(b, l.udp_port, 27501);
  putU32(b, l.acked_input_seq, 7);
  putU32(b, l.entity_id, 42);
  putU32(b, l.spawn_position, 0x3F800000);      // 1.0
  putU32(b, l.spawn_position + 4, 0x40000000);  // 2.0
  putU32(b, l.spawn_position + 8, 0xC0400000);  // -3.0
  putU32(b, l.spawn_orientation, 0x3E800000);       // x 0.25
  putU32(b, l.spawn_orientation + 4, 0xBF000000);   // y -0.5
  putU32(b, l.spawn_orientation + 8, 0x3F400000);   // z 0.75
  putU32(b, l.spawn_orientation + 12, 0x3F800000);  // w 1.0
  putU16(b, l.content_url_len, url_len);
  // The whole URL area is filled with a repeating alphabet whatever url_len says, so any zeros
  // after the length must come from the decoder.
  for (std::size_t i = 0; i < kContentUrlBytes; ++i) b[l.content_url + i] = static_cast<std::uint8_t>('a' + i % 26);
  putU16(b, l.avatar_prefab_id, 9);
  putU32(b, l.avatar_prefab_hash, 0xDEADBEEF);
  b[l.appearance] = 5;
  b.resize(size);  // a short payload is the full one cut off
  return b;
}

// The payload size picks the layout: 183 bytes or more gives layout A with an 8-byte token, 179 to
// 182 gives layout B with a 4-byte token, and 178 or an empty payload is invalid.
TEST(WelcomeDecodeTest, PayloadLengthChoosesTheLayout) {
  struct Case {
    std::size_t size;
    const WelcomeLayout* layout;
    std::uint64_t token;
  } cases[] = {
      {183, &kWelcomeLayoutA, 0x0102030405060708ull},
      {200, &kWelcomeLayoutA, 0x0102030405060708ull},  // trailing bytes ignored
      {182, &kWelcomeLayoutB, 0xA1B2C3D4ull},          // 32-bit token, zero high half
      {179, &kWelcomeLayoutB, 0xA1B2C3D4ull},
  };
  for (const Case& c : cases) {
    const Bytes payload = welcomePayload(*c.layout, c.size, 12);
    const BootstrapMessage m = decodeBootstrapMessage(2, payload);
    ASSERT_EQ(m.kind, BootstrapMessage::Kind::welcome) << c.size;
    const WelcomeMessage& w = m.welcome;
    EXPECT_EQ(w.session_token, c.token);
    EXPECT_EQ(w.udp_port, 27501);
    EXPECT_EQ(w.acked_input_seq, 7u);
    EXPECT_EQ(w.entity_id, 42u);
    EXPECT_EQ(w.spawn_position.x, 1.0f);
    EXPECT_EQ(w.spawn_position.y, 2.0f);
    EXPECT_EQ(w.spawn_position.z, -3.0f);
    EXPECT_EQ(w.spawn_orientation.x, 0.25f);  // x, y, z, w in wire order, as sent
    EXPECT_EQ(w.spawn_orientation.y, -0.5f);
    EXPECT_EQ(w.spawn_orientation.z, 0.75f);
    EXPECT_EQ(w.spawn_orientation.w, 1.0f);
    EXPECT_EQ(w.content_url_len, 12);
    // 'a' + 11 is 'l', the last byte within length 12.
    EXPECT_EQ(w.content_url[11], 'l');
    EXPECT_EQ(w.content_url[12], 0);  // zero after the URL's length
    EXPECT_EQ(w.avatar_prefab_id, 9);
    EXPECT_EQ(w.avatar_prefab_hash, 0xDEADBEEFu);
    EXPECT_EQ(w.appearance, 5);
  }
  EXPECT_EQ(decodeBootstrapMessage(2, welcomePayload(kWelcomeLayoutB, 178, 0)).kind,
            BootstrapMessage::Kind::invalid);
  EXPECT_EQ(decodeBootstrapMessage(2, Bytes{}).kind, BootstrapMessage::Kind::invalid);
}

// A length of 300 is larger than the URL area, yet the decoder reports it unchanged and keeps the
// area's bytes. Byte 127 is 'a' + 127 % 26 = 'x'.
TEST(WelcomeDecodeTest, OverlongUrlLengthKeepsTheAreaAndTheLength) {
  const BootstrapMessage m = decodeBootstrapMessage(2, welcomePayload(kWelcomeLayoutA, 183, 300));
  ASSERT_EQ(m.kind, BootstrapMessage::Kind::welcome);
  EXPECT_EQ(m.welcome.content_url_len, 300);
  EXPECT_EQ(m.welcome.content_url[127], static_cast<std::uint8_t>('a' + 127 % 26));
}

// An appearance payload is a 4-byte big-endian entity id and then an appearance byte; extra bytes
// are ignored. Type 5 is not decoded here, so it is invalid whatever its length.
TEST(AppearanceDecodeTest, NeedsFiveBytes) {
  EXPECT_EQ(decodeBootstrapMessage(3, Bytes{0, 0, 0, 7}).kind, BootstrapMessage::Kind::invalid);
  const BootstrapMessage m = decodeBootstrapMessage(3, Bytes{0x00, 0x01, 0x00, 0x02, 0x0B, 0xFF});
  ASSERT_EQ(m.kind, BootstrapMessage::Kind::appearance);
  EXPECT_EQ(m.appearance.entity_id, 0x00010002u);
  EXPECT_EQ(m.appearance.appearance, 0x0B);
  EXPECT_EQ(decodeBootstrapMessage(5, Bytes(200, 0)).kind, BootstrapMessage::Kind::invalid);
}

// Two loads and one unload, the layout byte by byte.
const Bytes kHorizonTwoLoadsOneUnload = {
    0x02, 0x01, 0xEE, 0xEE,                                      // L, U, two unread bytes
    0x00, 0x01, 0xFF, 0xFE, 0x00, 0x03, 0x12, 0x34,              // load 0: (1, -2, 3), junk in 6-7
    0xCA, 0xFE, 0xBA, 0xBE,                                      //   digest
    0x80, 0x00, 0x7F, 0xFF, 0x00, 0x00, 0x00, 0x00,              // load 1: (-32768, 32767, 0)
    0x00, 0x00, 0x00, 0x01,                                      //   digest
    0xFF, 0xFF, 0x00, 0x00, 0x00, 0x05, 0xAB, 0xCD,              // unload: (-1, 0, 5)
};

// The payload holds a load count, an unload count and two unread bytes, then the loads (an 8-byte
// chunk id and a 4-byte digest each), then the unloads (an 8-byte chunk id each): 4 + 24 + 8 = 36
// bytes.
TEST(HorizonDecodeTest, DecodesLoadsThenUnloadsInWireOrder) {
  std::array<HorizonLoad, 32> loads{};
  std::array<ChunkId, 32> unloads{};
  const auto frame = decodeHorizonFrame(5, kHorizonTwoLoadsOneUnload, loads, unloads);
  ASSERT_TRUE(frame.has_value());
  ASSERT_EQ(frame->loads.size(), 2u);
  ASSERT_EQ(frame->unloads.size(), 1u);
  EXPECT_EQ(frame->loads[0].chunk_id.x, 1);
  EXPECT_EQ(frame->loads[0].chunk_id.y, -2);
  EXPECT_EQ(frame->loads[0].chunk_id.z, 3);
  EXPECT_EQ(frame->loads[0].expected_hash, 0xCAFEBABEu);
  EXPECT_EQ(frame->loads[1].chunk_id.x, -32768);
  EXPECT_EQ(frame->loads[1].chunk_id.y, 32767);
  EXPECT_EQ(frame->loads[1].expected_hash, 1u);
  EXPECT_EQ(frame->unloads[0].x, -1);
  EXPECT_EQ(frame->unloads[0].z, 5);
}

TEST(HorizonDecodeTest, RejectsWholeFramesThatDoNotFit) {
  std::array<HorizonLoad, 32> loads{};
  std::array<ChunkId, 32> unloads{};
  // The payload has the full length for 33 entries, so the rejection comes from the count
  // exceeding the 32-entry arrays and not from a short buffer.
  Bytes too_many_loads(4 + 12 * 33, 0);
  too_many_loads[0] = 33;
  Bytes too_many_unloads(4 + 8 * 33, 0);
  too_many_unloads[1] = 33;
  const Bytes one_short(kHorizonTwoLoadsOneUnload.begin(), kHorizonTwoLoadsOneUnload.end() - 1);
  struct Case {
    std::uint8_t type;
    Bytes payload;
  } cases[] = {
      {5, too_many_loads}, {5, too_many_unloads}, {5, one_short}, {5, Bytes{0, 0, 0}},
      {4, kHorizonTwoLoadsOneUnload}, {4, Bytes{}},
  };
  for (const Case& c : cases) {
    // The marker shows that a rejected frame leaves the caller's arrays untouched.
    loads[0].expected_hash = 0x5A5A5A5A;
    EXPECT_FALSE(decodeHorizonFrame(c.type, c.payload, loads, unloads).has_value());
    EXPECT_EQ(loads[0].expected_hash, 0x5A5A5A5Au);  // nothing partly decoded
  }
  // Smaller caller arrays are limits too.
  EXPECT_FALSE(decodeHorizonFrame(5, kHorizonTwoLoadsOneUnload, std::span(loads).first(1), unloads));
  const Bytes empty_frame{0, 0, 0, 0};
  // Zero loads and zero unloads in 4 bytes is a valid frame with empty results.
  EXPECT_TRUE(decodeHorizonFrame(5, empty_frame, loads, unloads).has_value());
}

TEST(WireChunkIdTest, IgnoresItsLastTwoBytes) {
  // A chunk id is three big-endian signed 16-bit coordinates followed by two ignored bytes, so
  // 0xFFFF reads as -1 and seven bytes are too few.
  const Bytes a{0x00, 0x02, 0x00, 0x03, 0xFF, 0xFF, 0x00, 0x00};
  const Bytes b{0x00, 0x02, 0x00, 0x03, 0xFF, 0xFF, 0x12, 0x34};
  const auto ia = decodeWireChunkId(a);
  const auto ib = decodeWireChunkId(b);
  ASSERT_TRUE(ia && ib);
  EXPECT_EQ(ia->x, ib->x);
  EXPECT_EQ(ia->y, ib->y);
  EXPECT_EQ(ia->z, -1);
  EXPECT_EQ(ib->z, -1);
  EXPECT_FALSE(decodeWireChunkId(std::span(a).first(7)));
}

// The type byte is printed in decimal, so 255 appears as "255".
TEST(InvalidFrameLogTest, LinesCarryTheTypeByte) {
  clearLogRing();
  logHorizonFrameInvalid(255);
  logAppearanceFrameInvalid(3);
  const auto lines = drainLogLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "horizon frame invalid type=255");
  EXPECT_EQ(lines[1], "appearance frame invalid type=3");
}

}  // namespace
