#include "platform/window.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowInputTest, KeyMapSetsAndClearsEachByte) {
  struct Case {
    std::uint32_t key;
    std::uint8_t InputState::*byte;
  };
  const Case cases[] = {{27, &InputState::quit},  {32, &InputState::key_space}, {65, &InputState::key_a},
                        {68, &InputState::key_d}, {83, &InputState::key_s},     {87, &InputState::key_w}};
  for (const Case& c : cases) {
    InputState input;
    setKeyState(input, c.key, 1);
    EXPECT_EQ(input.*c.byte, 1) << c.key;
    setKeyState(input, c.key, 0);
    EXPECT_EQ(input.*c.byte, 0) << c.key;
  }
  InputState untouched;
  setKeyState(untouched, 'Q', 1);
  setKeyState(untouched, 0x100000000ull & 0xFFFFFFFF, 1);
  setKeyState(untouched, 87 + 256, 1);
  EXPECT_EQ(untouched.key_w + untouched.key_s + untouched.key_a + untouched.key_d +
                untouched.key_space + untouched.quit,
            0);
}

TEST(WindowInputTest, ClearKeysKeepsMouseDeltas) {
  InputState input{.mouse_dx = 5, .mouse_dy = -3, .key_w = 1, .key_s = 1, .key_a = 1, .key_d = 1,
                   .key_space = 1, .quit = 1};
  clearKeys(input);
  EXPECT_EQ(input.key_w + input.key_s + input.key_a + input.key_d + input.key_space + input.quit, 0);
  EXPECT_EQ(input.mouse_dx, 5);
  EXPECT_EQ(input.mouse_dy, -3);
}

TEST(WindowInputTest, MouseLookDropsJumpsBeyond128Pixels) {
  const ClientPoint centre{640, 360};
  struct Case {
    ClientPoint cursor;
    MouseDelta expected;
  };
  const Case cases[] = {{{768, 232}, {128, -128}}, {{512, 488}, {-128, 128}}, {{769, 360}, {0, 0}},
                        {{640, 231}, {0, 0}},      {{645, 500}, {0, 0}},       {{641, 359}, {1, -1}}};
  for (const Case& c : cases) {
    const MouseDelta d = mouseLookDelta(c.cursor, centre);
    EXPECT_EQ(d.dx, c.expected.dx) << c.cursor.x << "," << c.cursor.y;
    EXPECT_EQ(d.dy, c.expected.dy) << c.cursor.x << "," << c.cursor.y;
  }
  EXPECT_EQ(absI32(INT32_MIN), 0x80000000u);
}

TEST(WindowInputTest, RectCentreTruncatesTowardsZero) {
  EXPECT_EQ(rectCentre(0, 0, 1280, 720).x, 640);
  EXPECT_EQ(rectCentre(0, 0, 5, 3).y, 1);
  EXPECT_EQ(rectCentre(-5, 0, 0, 0).x, -3);  // -5 + 5/2 = -3
}

}  // namespace
