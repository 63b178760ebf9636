#include "platform/http.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HttpTextTest, WidenBytesMapsEachByteToOneUnitAndNeedsRoomForTheTerminator) {
  char16_t out[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(widenBytes(std::string_view("a\xE9\xFF", 3), out, 4), 3u);
  EXPECT_EQ(out[0], u'a');
  EXPECT_EQ(out[1], char16_t{0x00E9});
  EXPECT_EQ(out[2], char16_t{0x00FF});
  EXPECT_EQ(out[3], char16_t{0});
  EXPECT_FALSE(widenBytes(std::string_view("abcd"), out, 4).has_value());
  EXPECT_EQ(widenBytes(std::string_view(""), out, 1), 0u);
  EXPECT_FALSE(widenBytes(std::string_view(""), out, 0).has_value());
}

TEST(HttpTextTest, HeaderBlockStopsAtTheFirstPairThatWouldPassTheLimit) {
  const std::string long_value(kHttpHeaderBlockBytes - 4 - 1 - 8, 'v');
  const std::string_view names[] = {"A", "X", "B"};
  const std::string_view values[] = {"1234", long_value, "2"};
  char block[kHttpHeaderBlockBytes];
  // "A: 1234\r\n" is 9 bytes; the second pair then needs 9 + 1 + 499 + 4 > 512 and stops the block.
  const std::size_t used = buildHeaderBlock(names, values, block);
  EXPECT_EQ(std::string(block, used), "A: 1234\r\n");
}

TEST(HttpTextTest, HeaderBlockUsesThePairsOfTheShorterListAndCanFillExactly) {
  const std::string value(kHttpHeaderBlockBytes - 4 - 1, 'v');
  const std::string_view names[] = {"N", "Extra"};
  const std::string_view values[] = {value};
  char block[kHttpHeaderBlockBytes];
  const std::size_t used = buildHeaderBlock(names, values, block);
  EXPECT_EQ(used, kHttpHeaderBlockBytes);
  EXPECT_EQ(std::string(block, 3), "N: ");
  EXPECT_EQ(std::string(block + used - 2, 2), "\r\n");
  char16_t wide[kHttpHeaderBlockBytes];
  EXPECT_FALSE(widenBytes(std::string_view(block, used), wide, kHttpHeaderBlockBytes).has_value());
}

TEST(HttpTextTest, FailureLinesCarryThePortOnlyWhenGiven) {
  EXPECT_EQ(formatHttpFailureLine("http connect", 0x2efd, 8080).view(),
            "http connect err 0x00002efd p 0x00001f90");
  EXPECT_EQ(formatHttpFailureLine("http send", 12029, 0).view(), "http send err 0x00002efd");
  const std::string long_step(60, 's');
  EXPECT_EQ(formatHttpFailureLine(long_step, 1, 0).view().size(), kLogShortMessageCapacity);
}

}  // namespace
