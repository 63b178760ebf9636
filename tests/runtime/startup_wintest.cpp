// Start-up failing at each stage, run in this process on a thread of its own: what start-up
// released, and the lines it logged (each once) after the start lines.
#include <objbase.h>
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/loopback_win.h"
#include "platform/window.h"
#include "runtime/client_app.h"
#include "runtime/log_writer.h"
#include "runtime/startup.h"
#include "support/log_capture.h"
#include "support/win_test_files.h"

namespace {

constexpr SIZE_T kStartupThreadStackBytes = 16u << 20;  // as the client's main thread
constexpr std::size_t kStartLines = 5;  // "logging initialized ...", "client started", three system lines
constexpr std::uint16_t kConfiguredServerPort = 27500;

// Runs the body on a new thread, which has entered no COM apartment yet.
void onFreshThread(const std::function<void()>& body) {
  const HANDLE thread = CreateThread(
      nullptr, kStartupThreadStackBytes,
      [](void* context) -> DWORD {
        (*static_cast<const std::function<void()>*>(context))();
        return 0;
      },
      const_cast<std::function<void()>*>(&body), STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

std::string logPath() {
  char module[MAX_PATH];
  const std::string exe(module, GetModuleFileNameA(nullptr, module, MAX_PATH));
  return exe.substr(0, exe.find_last_of('\\') + 1) + std::string(kLogFileName);
}

// The lines start-up wrote after its start lines, without their "[seconds] " stamps.
std::vector<std::string> linesAfterStart(const std::string& appended) {
  std::vector<std::string> texts;
  const std::regex stamped(R"(^\[\d+\] (.*)$)");
  for (const std::string& line : splitLines(appended)) {
    std::smatch match;
    texts.push_back(std::regex_match(line, match, stamped) ? match[1].str() : line);
  }
  if (texts.size() < kStartLines) return texts;
  return {texts.begin() + kStartLines, texts.end()};
}

// Runs start-up as wWinMain does when it fails: initClient, then the stop of logging.
struct StartupRun {
  std::unique_ptr<ClientApp> app = std::make_unique<ClientApp>();
  Status status;
  std::vector<std::string> lines;

  void run() {
    const std::string path = logPath();
    const std::size_t before = fileExists(path) ? readFile(path).size() : 0;
    clearLogRing();
    status = initClient(*app);
    shutdownLogging();
    lines = linesAfterStart(readFile(path).substr(before));
  }
};

// COM on this thread was left (or never entered) when the thread can enter it anew.
bool comIsFreshOnThisThread() {
  const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (SUCCEEDED(entered)) CoUninitialize();
  return entered == S_OK;
}

bool windowClassRegistered() {
  WNDCLASSEXW info{};
  info.cbSize = sizeof(info);
  return GetClassInfoExW(GetModuleHandleW(nullptr), kWindowClassName, &info) != 0;
}

bool serverListening() {
  loopback::WinsockScope winsock;
  const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(kConfiguredServerPort);
  const bool connected = connect(probe, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  closesocket(probe);
  return connected;
}

}  // namespace

// Entering COM fails (the thread is already in another apartment): nothing was set up, so nothing
// is released, and the error is logged once.
TEST(StartupTest, ComFailureReleasesNothing) {
  StartupRun run;
  onFreshThread([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    run.run();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);  // the test's own entry stays
    CoUninitialize();
    CoUninitialize();
  });
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.status.error(), ClientError::HRESULTFailure);
  EXPECT_EQ(run.lines, std::vector<std::string>{"error: platform (HRESULTFailure)"});
  EXPECT_FALSE(run.app->com_entered);
  EXPECT_EQ(run.app->window.hwnd, nullptr);
}

// The window class cannot be registered (it already is): COM is left, and the window's line
// stands once.
TEST(StartupTest, WindowFailureLeavesComAndLogsItsLineOnce) {
  StartupRun run;
  onFreshThread([&] {
    WNDCLASSEXW taken{};
    taken.cbSize = sizeof(taken);
    taken.lpfnWndProc = DefWindowProcW;
    taken.hInstance = GetModuleHandleW(nullptr);
    taken.lpszClassName = kWindowClassName;
    ASSERT_NE(RegisterClassExW(&taken), 0);
    run.run();
    EXPECT_TRUE(comIsFreshOnThisThread());
    UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
  });
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.status.error(), ClientError::ClassRegistrationFailed);
  EXPECT_EQ(run.lines, std::vector<std::string>{"error: class registration"});
  EXPECT_FALSE(run.app->com_entered);
}

// No game server: the connect fails after networking started, and start-up releases everything:
// the UDP socket and Winsock, the connections, the window and its class, COM.
TEST(StartupTest, ConnectFailureReleasesEverything) {
  if (serverListening()) GTEST_SKIP() << "a game server listens on the configured port";
  StartupRun run;
  onFreshThread([&] {
    run.run();
    EXPECT_TRUE(comIsFreshOnThisThread());
  });
  ASSERT_FALSE(run.status.ok());
  EXPECT_EQ(run.status.error(), ClientError::ConnectFailed);
  EXPECT_EQ(run.lines, std::vector<std::string>{"error: connect failed"});
  EXPECT_EQ(run.app->udp_socket, kInvalidSocket);
  EXPECT_FALSE(run.app->winsock_started);
  EXPECT_EQ(run.app->session.tcp_connection.socket, kInvalidSocket);
  EXPECT_EQ(run.app->window.hwnd, nullptr);
  EXPECT_FALSE(windowClassRegistered());
  EXPECT_FALSE(run.app->com_entered);
}
