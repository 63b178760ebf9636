#include "platform/window.h"

void setKeyState(InputState& input, std::uint32_t virtual_key, std::uint8_t down) {
  switch (virtual_key) {
    case kVirtualKeyEscape: input.quit = down; break;
    case kVirtualKeySpace: input.key_space = down; break;
    case kVirtualKeyA: input.key_a = down; break;
    case kVirtualKeyD: input.key_d = down; break;
    case kVirtualKeyS: input.key_s = down; break;
    case kVirtualKeyW: input.key_w = down; break;
    default: break;
  }
}

void clearKeys(InputState& input) {
  input.key_w = 0;
  input.key_s = 0;
  input.key_a = 0;
  input.key_d = 0;
  input.key_space = 0;
  input.quit = 0;
}

std::uint32_t absI32(std::int32_t value) {
  const std::uint32_t bits = static_cast<std::uint32_t>(value);
  return value < 0 ? 0u - bits : bits;
}

MouseDelta mouseLookDelta(ClientPoint cursor, ClientPoint centre) {
  MouseDelta delta{cursor.x - centre.x, cursor.y - centre.y};
  const std::uint32_t limit = static_cast<std::uint32_t>(kMaxMouseLookJump_px);
  if (absI32(delta.dx) > limit || absI32(delta.dy) > limit) delta = MouseDelta{};
  return delta;
}

ClientPoint rectCentre(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom) {
  return ClientPoint{left + (right - left) / 2, top + (bottom - top) / 2};
}
