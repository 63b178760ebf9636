/*
 * Tests the log-formatting appenders and the LogMessage builder. Each appender writes a value at a
 * position in a buffer of given capacity and returns how many bytes it wrote, cutting the text
 * where the capacity ends. The builder chains appenders into one message, and enqueue puts it on
 * the log ring as one record cut to 128 bytes.
 */
#include "runtime/log_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "support/log_capture.h"

namespace {

using Appender = std::function<std::size_t(char*, std::size_t, std::size_t)>;

// One appender call starting at position in a buffer of capacity bytes. expected gives both the
// text and the count it must return.
struct Case {
  const char* name;
  std::size_t capacity;
  std::size_t position;  // bytes already used (filled with '.')
  Appender append;
  std::string expected;  // what the appender wrote
};

}  // namespace

TEST(LogFormatTest, AppenderTable) {
  const std::string long_text(300, 's');
  // Hex is 0x plus eight zero-padded lowercase digits. Cut cases keep the leading bytes that fit:
  // one byte gives the 0 of 0x, three give 0xa, and -5 with one byte gives only its sign. A slice
  // is copied as is, braces and all, and 256 - 10 leaves 246 bytes of the 300.
  const Case cases[] = {
      {"u64 zero", 32, 0, [](char* b, std::size_t c, std::size_t p) { return appendU64(b, c, p, 0); }, "0"},
      {"u64 max", 32, 0,
       [](char* b, std::size_t c, std::size_t p) { return appendU64(b, c, p, UINT64_MAX); },
       "18446744073709551615"},
      {"u32 max", 32, 0,
       [](char* b, std::size_t c, std::size_t p) { return appendU32(b, c, p, UINT32_MAX); }, "4294967295"},
      {"u16", 32, 0, [](char* b, std::size_t c, std::size_t p) { return appendU16(b, c, p, 65535); }, "65535"},
      {"u8", 32, 0, [](char* b, std::size_t c, std::size_t p) { return appendU8(b, c, p, 7); }, "7"},
      {"usize", 32, 0, [](char* b, std::size_t c, std::size_t p) { return appendUsize(b, c, p, 1024); }, "1024"},
      {"i16 min", 32, 0,
       [](char* b, std::size_t c, std::size_t p) { return appendI16(b, c, p, INT16_MIN); }, "-32768"},
      {"i16 -1", 32, 0, [](char* b, std::size_t c, std::size_t p) { return appendI16(b, c, p, -1); }, "-1"},
      {"i16 max", 32, 0,
       [](char* b, std::size_t c, std::size_t p) { return appendI16(b, c, p, INT16_MAX); }, "32767"},
      {"hex 0", 32, 0, [](char* b, std::size_t c, std::size_t p) { return appendHex32(b, c, p, 0); },
       "0x00000000"},
      {"hex 255", 32, 0, [](char* b, std::size_t c, std::size_t p) { return appendHex32(b, c, p, 255); },
       "0x000000ff"},
      {"hex max", 32, 0,
       [](char* b, std::size_t c, std::size_t p) { return appendHex32(b, c, p, 0xDEADBEEF); }, "0xdeadbeef"},
      // Cut at the buffer's end.
      {"hex one byte left", 32, 31,
       [](char* b, std::size_t c, std::size_t p) { return appendHex32(b, c, p, 0xABCDEF12); }, "0"},
      {"hex three bytes left", 32, 29,
       [](char* b, std::size_t c, std::size_t p) { return appendHex32(b, c, p, 0xABCDEF12); }, "0xa"},
      {"decimal one byte left", 32, 31,
       [](char* b, std::size_t c, std::size_t p) { return appendU32(b, c, p, 1234); }, "1"},
      {"decimal full", 32, 32, [](char* b, std::size_t c, std::size_t p) { return appendU32(b, c, p, 1234); }, ""},
      {"i16 no room for the sign", 32, 32,
       [](char* b, std::size_t c, std::size_t p) { return appendI16(b, c, p, -5); }, ""},
      {"i16 room for the sign only", 32, 31,
       [](char* b, std::size_t c, std::size_t p) { return appendI16(b, c, p, -5); }, "-"},
      {"char", 4, 3, [](char* b, std::size_t c, std::size_t p) { return appendChar(b, c, p, 'z'); }, "z"},
      {"char full", 4, 4, [](char* b, std::size_t c, std::size_t p) { return appendChar(b, c, p, 'z'); }, ""},
      {"text with braces unchanged", 32, 0,
       [](char* b, std::size_t c, std::size_t p) { return appendSlice(b, c, p, "{d}{s}"); }, "{d}{s}"},
      {"300-byte slice after 10 bytes keeps 246", 256, 10,
       [&](char* b, std::size_t c, std::size_t p) { return appendSlice(b, c, p, long_text); },
       std::string(246, 's')},
      {"text cut", 8, 5, [](char* b, std::size_t c, std::size_t p) { return appendText(b, c, p, "abcdef"); },
       "abc"},
  };
  for (const Case& c : cases) {
    // Eight '#' bytes past the capacity catch any write beyond it.
    std::string buffer(c.capacity + 8, '#');  // guard bytes after the capacity
    for (std::size_t i = 0; i < c.position; ++i) buffer[i] = '.';
    const std::size_t written = c.append(buffer.data(), c.capacity, c.position);
    EXPECT_EQ(buffer.substr(c.position, written), c.expected) << c.name;
    EXPECT_EQ(written, c.expected.size()) << c.name;
    EXPECT_EQ(buffer.substr(c.capacity), std::string(8, '#')) << c.name;
  }
}

TEST(LogFormatTest, MessageBuilderFormatsAndEnqueuesOneRecord) {
  clearLogRing();
  LogMessage<kLogMessageCapacity> m;
  // All calls append to one buffer. hex32 pads 0x1f to eight digits, and i16 writes the minus
  // sign.
  m.text("world not ready attempts=").u32(30001).text(" id=").hex32(0x1f).text(" x=").i16(-3);
  m.text(" s=").slice("abc");
  EXPECT_EQ(m.view(), "world not ready attempts=30001 id=0x0000001f x=-3 s=abc");
  m.enqueue();
  EXPECT_EQ(drainLogLines(), std::vector<std::string>{std::string(m.view())});
}

TEST(LogFormatTest, LongMessageIsCutToTheBufferThenToTheRecord) {
  clearLogRing();
  const std::string value(300, 'v');
  LogMessage<kLogMessageCapacity> m;
  // The 310 bytes are cut to the 256-byte buffer, and the record then keeps its first 128: the
  // prefix and 118 'v's.
  m.text("prefix=123").slice(value);
  EXPECT_EQ(m.view().size(), 256u);
  m.enqueue();
  LogMessage<kLogShortMessageCapacity> short_message;
  // "windows 10.0." takes 13 bytes and UINT64_MAX 20 more, leaving 15 of the 48 for the slice.
  // This message is never enqueued, so only one line drains.
  short_message.text("windows ").u32(10).text(".").u32(0).text(".").u64(UINT64_MAX).slice(value);
  EXPECT_EQ(short_message.view().size(), 48u);
  const std::vector<std::string> lines = drainLogLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "prefix=123" + std::string(118, 'v'));
}
