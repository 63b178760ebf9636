// The client's one top-level window and the input record its window procedure fills.
// The data here is portable (window and module handles are untyped pointers); the Win32 side is in
// window_win.cpp.
#pragma once

#include <cstdint>

inline constexpr const wchar_t* kWindowClassName = L"GameWindowClass";
inline constexpr const wchar_t* kWindowTitle = L"game";
inline constexpr std::uint32_t kDefaultClientWidth_px = 1280;
inline constexpr std::uint32_t kDefaultClientHeight_px = 720;
inline constexpr std::int32_t kMaxMouseLookJump_px = 128;  // a larger jump in one frame is dropped

inline constexpr std::uint32_t kVirtualKeyEscape = 27;
inline constexpr std::uint32_t kVirtualKeySpace = 32;
inline constexpr std::uint32_t kVirtualKeyA = 65;
inline constexpr std::uint32_t kVirtualKeyD = 68;
inline constexpr std::uint32_t kVirtualKeyS = 83;
inline constexpr std::uint32_t kVirtualKeyW = 87;

struct WindowState {
  void* hwnd = nullptr;  // HWND; none before creation and after destroyWindow
  const wchar_t* class_name = nullptr;
  void* hinstance = nullptr;  // HINSTANCE of the executable
  std::uint32_t client_width = 0;
  std::uint32_t client_height = 0;
  bool mouse_captured = false;
};

struct InputState {
  std::int32_t mouse_dx = 0;  // captured cursor movement this frame, client pixels, + right
  std::int32_t mouse_dy = 0;  // + down
  std::uint8_t key_w = 0;
  std::uint8_t key_s = 0;
  std::uint8_t key_a = 0;
  std::uint8_t key_d = 0;
  std::uint8_t key_space = 0;
  std::uint8_t quit = 0;
};

// Asked whenever a size message changes the recorded client size; null means only the size is
// recorded. Start-up installs it with the window, before the renderer exists, so the callee
// ignores requests until the renderer has been initialised (and sizes with a zero side).
using ResizeGraphicsFn = void (*)(void* context, std::uint32_t client_width, std::uint32_t client_height);

// What the window procedure reaches through the window's user data. It must outlive the window.
struct WindowContext {
  WindowState* window = nullptr;
  InputState* input = nullptr;
  ResizeGraphicsFn resize_graphics = nullptr;
  void* resize_context = nullptr;
};

struct ClientPoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct MouseDelta {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
};

// --- Portable helpers (window.cpp) ---

// Key down (1) or up (0) for the mapped keys; every other key is ignored.
void setKeyState(InputState& input, std::uint32_t virtual_key, std::uint8_t down);
// Clears the five movement keys and quit; the mouse deltas are untouched.
void clearKeys(InputState& input);
std::uint32_t absI32(std::int32_t value);
// The movement from the centre, or (0, 0) when either axis moved more than kMaxMouseLookJump_px.
MouseDelta mouseLookDelta(ClientPoint cursor, ClientPoint centre);
// Centre of a client rectangle, dividing with truncation towards zero.
ClientPoint rectCentre(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom);

// The Win32 operations are declared in platform/window_win.h.
