#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/window_win.h"
#include "support/log_capture.h"

namespace {

struct ResizeCall {
  std::uint32_t width;
  std::uint32_t height;
};

void recordResize(void* context, std::uint32_t width, std::uint32_t height) {
  static_cast<std::vector<ResizeCall>*>(context)->push_back({width, height});
}

// A real window under the test display, torn down after each test with its queue drained.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_.window = &window_;
    context_.input = &input_;
    ASSERT_TRUE(createWindow(context_, kWindowTitle, kDefaultClientWidth_px, kDefaultClientHeight_px).ok());
    hwnd_ = static_cast<HWND>(window_.hwnd);
    ASSERT_NE(hwnd_, nullptr);
  }
  void TearDown() override {
    destroyWindow(window_);
    InputState drain;
    pumpMessages(drain);
  }

  LRESULT send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
    return SendMessageW(hwnd_, message, wparam, lparam);
  }
  POINT clientCentreOnScreen() const {
    RECT rect;
    GetClientRect(hwnd_, &rect);
    POINT centre{(rect.right - rect.left) / 2, (rect.bottom - rect.top) / 2};
    ClientToScreen(hwnd_, &centre);
    return centre;
  }

  WindowState window_;
  InputState input_;
  WindowContext context_;
  HWND hwnd_ = nullptr;
};

TEST_F(WindowTest, CreatesTheGameWindowWithTheRequestedClientArea) {
  wchar_t text[64];
  ASSERT_GT(GetClassNameW(hwnd_, text, 64), 0);
  EXPECT_EQ(std::wstring(text), L"GameWindowClass");
  ASSERT_GT(GetWindowTextW(hwnd_, text, 64), 0);
  EXPECT_EQ(std::wstring(text), L"game");
  RECT client;
  ASSERT_TRUE(GetClientRect(hwnd_, &client));
  EXPECT_EQ(client.right - client.left, 1280);
  EXPECT_EQ(client.bottom - client.top, 720);
  EXPECT_EQ(window_.client_width, 1280u);
  EXPECT_EQ(window_.client_height, 720u);
  EXPECT_FALSE(window_.mouse_captured);
  EXPECT_EQ(window_.hinstance, GetModuleHandleW(nullptr));
  EXPECT_EQ(GetWindowLongPtrW(hwnd_, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&context_));
  EXPECT_TRUE(IsWindowVisible(hwnd_));

  RECT outer;
  ASSERT_TRUE(GetWindowRect(hwnd_, &outer));
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int outer_width = outer.right - outer.left;
  EXPECT_LE(std::abs(outer.left - (screen_width - outer_width) / 2), 1);
}

TEST_F(WindowTest, KeyMessagesSetAndClearTheKeyBytes) {
  send(WM_KEYDOWN, 'W');
  send(WM_SYSKEYDOWN, 'A');  // with Alt held
  send(WM_KEYDOWN, VK_SPACE);
  send(WM_KEYDOWN, 'Q');
  EXPECT_EQ(input_.key_w, 1);
  EXPECT_EQ(input_.key_a, 1);
  EXPECT_EQ(input_.key_space, 1);
  EXPECT_EQ(input_.key_s + input_.key_d + input_.quit, 0);
  send(WM_KEYUP, 'W');
  send(WM_SYSKEYUP, 'A');
  EXPECT_EQ(input_.key_w + input_.key_a, 0);
  EXPECT_EQ(input_.key_space, 1);
  // Only the low 32 bits of wParam name the key.
  send(WM_KEYDOWN, (WPARAM{1} << 32) | 'D');
  EXPECT_EQ(input_.key_d, 1);
}

TEST_F(WindowTest, AltF4DoesNotCloseTheWindow) {
  send(WM_SYSKEYDOWN, VK_F4, 1 << 29);
  send(WM_SYSKEYUP, VK_F4, 1 << 29);
  InputState pumped = input_;
  pumpMessages(pumped);
  EXPECT_TRUE(IsWindow(hwnd_));
  EXPECT_EQ(pumped.quit, 0);
}

TEST_F(WindowTest, EscapeQuitsWhileHeldAndIsForgottenOnRelease) {
  send(WM_KEYDOWN, VK_ESCAPE);
  send(WM_KEYUP, VK_ESCAPE);
  pumpMessages(input_);
  EXPECT_EQ(input_.quit, 0);
  send(WM_KEYDOWN, VK_ESCAPE);
  pumpMessages(input_);
  EXPECT_EQ(input_.quit, 1);
}

// Key messages queued between two pumps, as a frame sees them: only an Escape still down when the
// pump has drained the queue asks to quit.
TEST_F(WindowTest, EscapeTappedBetweenTwoPumpsDoesNotQuit) {
  struct Case {
    const char* name;
    std::vector<UINT> messages;  // each posted with VK_ESCAPE, in order
    std::uint8_t want_quit;
  };
  const Case cases[] = {
      {"held", {WM_KEYDOWN}, 1},
      {"tapped", {WM_KEYDOWN, WM_KEYUP}, 0},
      {"tapped with Alt", {WM_SYSKEYDOWN, WM_SYSKEYUP}, 0},
      {"tapped, then held", {WM_KEYDOWN, WM_KEYUP, WM_KEYDOWN}, 1},
      {"auto-repeat, then released", {WM_KEYDOWN, WM_KEYDOWN, WM_KEYUP}, 0},
  };
  for (const Case& c : cases) {
    pumpMessages(input_);  // an empty queue and released keys to start from
    input_ = InputState{};
    for (const UINT message : c.messages) ASSERT_TRUE(PostMessageW(hwnd_, message, VK_ESCAPE, 0)) << c.name;
    EXPECT_EQ(input_.quit, 0) << c.name << ": nothing is seen before the pump";
    pumpMessages(input_);
    EXPECT_EQ(input_.quit, c.want_quit) << c.name;
  }
}

TEST_F(WindowTest, FocusLossClearsKeysAndReleasesTheMouse) {
  for (const UINT message : {UINT{WM_KILLFOCUS}, UINT{WM_ACTIVATE}}) {
    send(WM_RBUTTONDOWN);
    send(WM_KEYDOWN, 'W');
    send(WM_KEYDOWN, VK_ESCAPE);
    input_.mouse_dx = 7;
    ASSERT_TRUE(window_.mouse_captured);
    send(message, message == WM_ACTIVATE ? WA_INACTIVE : 0);
    EXPECT_EQ(input_.key_w, 0) << message;
    EXPECT_EQ(input_.quit, 0) << message;
    EXPECT_EQ(input_.mouse_dx, 7) << message;
    EXPECT_FALSE(window_.mouse_captured) << message;
  }
  send(WM_KEYDOWN, 'S');
  send(WM_ACTIVATE, WA_ACTIVE);
  EXPECT_EQ(input_.key_s, 1);
}

TEST_F(WindowTest, RightButtonCapturesAndReleasesOnce) {
  send(WM_RBUTTONUP);  // release without capture: nothing
  EXPECT_FALSE(window_.mouse_captured);
  send(WM_RBUTTONDOWN);
  EXPECT_TRUE(window_.mouse_captured);
  EXPECT_EQ(GetCapture(), hwnd_);
  send(WM_RBUTTONDOWN);
  EXPECT_TRUE(window_.mouse_captured);
  send(WM_RBUTTONUP);
  EXPECT_FALSE(window_.mouse_captured);
  EXPECT_NE(GetCapture(), hwnd_);
}

TEST_F(WindowTest, SizeMessagesUpdateTheStateAndAskForAResize) {
  std::vector<ResizeCall> calls;
  context_.resize_graphics = recordResize;
  context_.resize_context = &calls;
  RECT outer{0, 0, 800, 600};
  AdjustWindowRect(&outer, WS_OVERLAPPEDWINDOW, FALSE);
  SetWindowPos(hwnd_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
               SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_EQ(window_.client_width, 800u);
  EXPECT_EQ(window_.client_height, 600u);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].width, 800u);
  EXPECT_EQ(calls[0].height, 600u);

  send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(800, 600));  // unchanged size: no resize
  EXPECT_EQ(calls.size(), 1u);

  context_.resize_graphics = nullptr;  // before the renderer exists only the size is recorded
  SetWindowPos(hwnd_, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_NE(window_.client_width, 800u);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(WindowTest, MinimisingRecordsAZeroClientSize) {
  ShowWindow(hwnd_, SW_MINIMIZE);
  pumpMessages(input_);
  EXPECT_EQ(window_.client_width * window_.client_height, 0u);
}

TEST_F(WindowTest, MouseLookDeltaFromTheCentreClampsBeyond128Pixels) {
  pollMouse(window_, input_);  // not captured: nothing
  EXPECT_EQ(input_.mouse_dx, 0);
  EXPECT_EQ(input_.mouse_dy, 0);

  send(WM_RBUTTONDOWN);
  ASSERT_TRUE(window_.mouse_captured);
  const POINT centre = clientCentreOnScreen();
  struct Case {
    int dx, dy;
    std::int32_t want_dx, want_dy;
  };
  const Case cases[] = {{128, -128, 128, -128}, {-128, 128, -128, 128}, {129, 0, 0, 0},
                        {5, -129, 0, 0},        {3, 4, 3, 4}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SetCursorPos(centre.x + c.dx, centre.y + c.dy));
    input_.mouse_dx = 0;
    input_.mouse_dy = 0;
    pollMouse(window_, input_);
    EXPECT_EQ(input_.mouse_dx, c.want_dx) << c.dx << "," << c.dy;
    EXPECT_EQ(input_.mouse_dy, c.want_dy) << c.dx << "," << c.dy;
    POINT now;
    ASSERT_TRUE(GetCursorPos(&now));
    EXPECT_EQ(now.x, centre.x);
    EXPECT_EQ(now.y, centre.y);
  }
}

TEST_F(WindowTest, QuitMessageStopsThePumpAndLeavesLaterMessagesQueued) {
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0));
  ASSERT_TRUE(PostMessageW(hwnd_, WM_KEYDOWN, 'W', 0));
  pumpMessages(input_);
  EXPECT_EQ(input_.quit, 1);
  EXPECT_EQ(input_.key_w, 0);
  pumpMessages(input_);
  EXPECT_EQ(input_.key_w, 1);
}

TEST_F(WindowTest, CaptureClipsTheCursorToTheClientAreaAndReleaseFreesIt) {
  const auto clientOnScreen = [this] {
    RECT client;
    GetClientRect(hwnd_, &client);
    POINT top_left{client.left, client.top};
    POINT bottom_right{client.right, client.bottom};
    ClientToScreen(hwnd_, &top_left);
    ClientToScreen(hwnd_, &bottom_right);
    return RECT{top_left.x, top_left.y, bottom_right.x, bottom_right.y};
  };
  const auto clipIs = [](const RECT& want) {
    RECT clip;
    return GetClipCursor(&clip) && EqualRect(&clip, &want);
  };
  send(WM_RBUTTONDOWN);
  ASSERT_TRUE(window_.mouse_captured);
  EXPECT_TRUE(clipIs(clientOnScreen()));

  // A size message while captured clips to the new client area.
  SetWindowPos(hwnd_, nullptr, 0, 0, 640, 480, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(clipIs(clientOnScreen()));

  send(WM_RBUTTONUP);
  EXPECT_FALSE(clipIs(clientOnScreen()));
}

TEST_F(WindowTest, SizingMessageAsksForAResizeWhenTheSizeChanged) {
  std::vector<ResizeCall> calls;
  context_.resize_graphics = recordResize;
  context_.resize_context = &calls;
  RECT drag{0, 0, 100, 100};
  send(WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&drag));
  EXPECT_TRUE(calls.empty());  // the client size did not change

  window_.client_width = 1;  // as if the size had changed since it was last read
  send(WM_SIZING, WMSZ_RIGHT, reinterpret_cast<LPARAM>(&drag));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].width, 1280u);
  EXPECT_EQ(calls[0].height, 720u);
  EXPECT_EQ(window_.client_width, 1280u);
}

TEST_F(WindowTest, ClosingTheWindowRequestsQuitTwice) {
  send(WM_CLOSE);
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_EQ(input_.quit, 1);
  input_.quit = 0;
  pumpMessages(input_);
  EXPECT_EQ(input_.quit, 1);
}

TEST_F(WindowTest, DestroyWindowDetachesFirstAndUnregistersTheClass) {
  send(WM_RBUTTONDOWN);
  destroyWindow(window_);
  EXPECT_EQ(window_.hwnd, nullptr);
  EXPECT_FALSE(window_.mouse_captured);
  EXPECT_FALSE(IsWindow(hwnd_));
  EXPECT_EQ(input_.quit, 0);
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  EXPECT_FALSE(GetClassInfoExW(GetModuleHandleW(nullptr), L"GameWindowClass", &info));
  pumpMessages(input_);  // the quit message from the destroy still arrives
  EXPECT_EQ(input_.quit, 1);
}

TEST(WindowCreationTest, SecondRegistrationOfTheClassIsReported) {
  WindowState first_window, second_window;
  InputState first_input, second_input;
  WindowContext first{&first_window, &first_input, nullptr, nullptr};
  WindowContext second{&second_window, &second_input, nullptr, nullptr};
  ASSERT_TRUE(createWindow(first, kWindowTitle, 320, 200).ok());
  clearLogRing();
  const Status status = createWindow(second, kWindowTitle, 320, 200);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), ClientError::ClassRegistrationFailed);
  EXPECT_TRUE(logContains(drainLogLines(), "error: class registration"));
  destroyWindow(first_window);
  InputState drain;
  pumpMessages(drain);
}

}  // namespace
