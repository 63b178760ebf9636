#include <windows.h>

#include "platform/window_win.h"

namespace {

constexpr UINT kWindowClassBytes = 80;
constexpr DWORD kMonitorInfoBytes = 40;
constexpr DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;

static_assert(sizeof(WNDCLASSEXW) == kWindowClassBytes, "window class record layout");
static_assert(sizeof(MONITORINFO) == kMonitorInfoBytes, "monitor info record layout");

HWND toHwnd(void* handle) { return static_cast<HWND>(handle); }

WindowContext* contextFromWindow(HWND hwnd) {
  return reinterpret_cast<WindowContext*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

ClientPoint clientCentre(HWND hwnd) {
  RECT rect{};
  GetClientRect(hwnd, &rect);  // a live window's client rectangle is always readable
  return rectCentre(rect.left, rect.top, rect.right, rect.bottom);
}

void centreCursor(HWND hwnd) {
  const ClientPoint centre = clientCentre(hwnd);
  POINT point{centre.x, centre.y};
  ClientToScreen(hwnd, &point);
  SetCursorPos(point.x, point.y);
}

void clipCursorToClient(const WindowState& window) {
  if (!window.mouse_captured) return;
  const HWND hwnd = toHwnd(window.hwnd);
  RECT rect{};
  GetClientRect(hwnd, &rect);
  POINT top_left{rect.left, rect.top};
  POINT bottom_right{rect.right, rect.bottom};
  ClientToScreen(hwnd, &top_left);
  ClientToScreen(hwnd, &bottom_right);
  const RECT screen{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
  ClipCursor(&screen);
}

void resizeIfChanged(WindowContext& context, bool changed) {
  if (!changed || context.resize_graphics == nullptr) return;
  context.resize_graphics(context.resize_context, context.window->client_width,
                          context.window->client_height);
}

void releaseAndClear(WindowContext& context) {
  releaseMouse(*context.window);
  clearKeys(*context.input);
}

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  WindowContext* context = contextFromWindow(hwnd);
  const std::uint32_t virtual_key = static_cast<std::uint32_t>(wparam);
  switch (message) {
    case WM_DESTROY:
      if (context != nullptr) context->input->quit = 1;
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      if (context != nullptr) {
        const bool changed = readClientSize(*context->window);
        clipCursorToClient(*context->window);
        resizeIfChanged(*context, changed);
      }
      return 0;
    case WM_ACTIVATE:
      if (context != nullptr && LOWORD(wparam) == WA_INACTIVE) releaseAndClear(*context);
      return 0;
    case WM_KILLFOCUS:
      if (context != nullptr) releaseAndClear(*context);
      return 0;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      if (context != nullptr) setKeyState(*context->input, virtual_key, 1);
      return 0;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      if (context != nullptr) setKeyState(*context->input, virtual_key, 0);
      return 0;
    case WM_RBUTTONDOWN:
      if (context != nullptr) captureMouse(*context->window);
      return 0;
    case WM_RBUTTONUP:
      if (context != nullptr) releaseMouse(*context->window);
      return 0;
    case WM_SIZING: {
      const LRESULT result = DefWindowProcW(hwnd, message, wparam, lparam);
      if (context != nullptr) resizeIfChanged(*context, readClientSize(*context->window));
      return result;
    }
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

// Where the window goes: centred on the primary monitor's full rectangle, or the system default.
POINT centredPosition(int outer_width, int outer_height) {
  POINT position{CW_USEDEFAULT, CW_USEDEFAULT};
  const HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  if (monitor == nullptr) return position;
  MONITORINFO info{};
  info.cbSize = kMonitorInfoBytes;
  if (!GetMonitorInfoW(monitor, &info)) return position;
  const int monitor_width = info.rcMonitor.right - info.rcMonitor.left;
  const int monitor_height = info.rcMonitor.bottom - info.rcMonitor.top;
  position.x = info.rcMonitor.left + (monitor_width - outer_width) / 2;
  position.y = info.rcMonitor.top + (monitor_height - outer_height) / 2;
  return position;
}

bool registerWindowClass(HINSTANCE instance) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = kWindowClassBytes;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = windowProc;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClassName;
  return RegisterClassExW(&window_class) != 0;
}

}  // namespace

bool readClientSize(WindowState& window) {
  const std::uint32_t old_width = window.client_width;
  const std::uint32_t old_height = window.client_height;
  RECT rect{};
  if (!GetClientRect(toHwnd(window.hwnd), &rect)) return false;
  window.client_width = static_cast<std::uint32_t>(rect.right - rect.left);
  window.client_height = static_cast<std::uint32_t>(rect.bottom - rect.top);
  return window.client_width != old_width || window.client_height != old_height;
}

void captureMouse(WindowState& window) {
  if (window.mouse_captured || window.hwnd == nullptr) return;
  const HWND hwnd = toHwnd(window.hwnd);
  window.mouse_captured = true;
  SetCapture(hwnd);
  ShowCursor(FALSE);
  clipCursorToClient(window);
  centreCursor(hwnd);
}

void releaseMouse(WindowState& window) {
  if (!window.mouse_captured) return;
  window.mouse_captured = false;
  ReleaseCapture();
  ClipCursor(nullptr);
  ShowCursor(TRUE);
}

Status createWindow(WindowContext& context, const wchar_t* title, std::uint32_t client_width,
                    std::uint32_t client_height) {
  if (context.window == nullptr || context.input == nullptr) fatal();
  WindowState& window = *context.window;
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  if (instance == nullptr) return reportError(ClientError::WindowCreationFailed);
  if (!registerWindowClass(instance)) return reportError(ClientError::ClassRegistrationFailed);

  window.class_name = kWindowClassName;
  window.hinstance = instance;
  window.client_width = client_width;
  window.client_height = client_height;
  window.mouse_captured = false;

  RECT outer{0, 0, static_cast<LONG>(client_width), static_cast<LONG>(client_height)};
  if (!AdjustWindowRect(&outer, kWindowStyle, FALSE)) return reportError(ClientError::WindowCreationFailed);
  const int outer_width = outer.right - outer.left;
  const int outer_height = outer.bottom - outer.top;
  const POINT position = centredPosition(outer_width, outer_height);

  const HWND hwnd = CreateWindowExW(0, kWindowClassName, title, kWindowStyle | WS_VISIBLE, position.x,
                                    position.y, outer_width, outer_height, nullptr, nullptr, instance,
                                    nullptr);
  if (hwnd == nullptr) return reportError(ClientError::WindowCreationFailed);

  window.hwnd = hwnd;
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&context));
  ShowWindow(hwnd, SW_SHOW);
  UpdateWindow(hwnd);
  (void)readClientSize(window);
  return Status::success();
}

void destroyWindow(WindowState& window) {
  releaseMouse(window);
  if (window.hwnd != nullptr) {
    const HWND hwnd = toHwnd(window.hwnd);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    window.hwnd = nullptr;
  }
  UnregisterClassW(window.class_name, static_cast<HINSTANCE>(window.hinstance));
}

void pumpMessages(InputState& input) {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      input.quit = 1;
      return;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void pollMouse(const WindowState& window, InputState& input) {
  if (!window.mouse_captured || window.hwnd == nullptr) return;
  const HWND hwnd = toHwnd(window.hwnd);
  const ClientPoint centre = clientCentre(hwnd);
  POINT cursor{};
  if (!GetCursorPos(&cursor)) {
    centreCursor(hwnd);
    return;
  }
  ScreenToClient(hwnd, &cursor);
  const MouseDelta delta = mouseLookDelta(ClientPoint{cursor.x, cursor.y}, centre);
  input.mouse_dx = delta.dx;
  input.mouse_dy = delta.dy;
  centreCursor(hwnd);
}
