// Start-up failing at each step that can be made to fail here, run in this process on a thread of
// its own as the process entry runs it: the exit code, every line logged after the start lines
// (in order, each as often as it stands) and what start-up released.
#include <objbase.h>
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "platform/loopback_win.h"
#include "platform/window.h"
#include "runtime/client_app.h"
#include "runtime/log_writer.h"
#include "runtime/startup.h"
#include "runtime/startup_world_win.h"
#include "session/client_config.h"
#include "support/log_capture.h"
#include "support/win_test_files.h"

namespace {

constexpr SIZE_T kStartupThreadStackBytes = 16u << 20;  // as the client's main thread
constexpr std::size_t kStartLines = 5;  // "logging initialized ...", "client started", three system lines
constexpr std::size_t kOversizedShaderBytes = 300 * 1024;  // more than the whole persistent arena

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

// Runs the client as the process entry does, with the given configuration table, on a start-up
// that fails: the exit code, and the lines logged after the start lines.
struct StartupRun {
  std::unique_ptr<ClientApp> app = std::make_unique<ClientApp>();
  int exit_code = -1;
  std::vector<std::string> lines;

  void run(std::span<const ConfigEntry> config_table) {
    const std::string path = logPath();
    const std::size_t before = fileExists(path) ? readFile(path).size() : 0;
    clearLogRing();
    exit_code = runClient(*app, config_table);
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

std::string exeDir() {
  const std::string path = logPath();
  return path.substr(0, path.find_last_of('\\') + 1);
}

// What a row sets up before start-up runs.
enum class Before {
  Nothing,
  ComEntered,        // the thread is in a multithreaded apartment: start-up cannot enter its own
  WindowClassTaken,  // the client's window class is registered already
  World,             // a game and content server that get start-up through the bootstrap wait
  WorldAndOversizedShader,  // and a vertex shader file larger than the persistent arena
};

// What start-up must have released by the time it returns.
enum class Released {
  Nothing,      // COM was never entered, no window exists
  Com,          // COM left, no window exists
  Everything,   // the UDP socket, Winsock, the TCP connection, the window and its class, COM
};

struct StartupRow {
  const char* what;
  Before before;
  // The configuration table; "{game}" stands for the game server's port, "{closed}" for a port on
  // which nothing listens.
  std::vector<std::pair<std::string, std::string>> config;
  std::vector<std::string> lines;
  Released released;
};

std::string withPorts(std::string value, std::uint16_t game_port, std::uint16_t closed_port) {
  const std::pair<std::string, std::uint16_t> ports[] = {{"{game}", game_port}, {"{closed}", closed_port}};
  for (const auto& [token, port] : ports) {
    const std::size_t at = value.find(token);
    if (at != std::string::npos) value.replace(at, token.size(), std::to_string(port));
  }
  return value;
}

// The shader files beside this executable: none, or an oversized vertex shader; the chunk cache
// beside it emptied, so that every world row fetches its chunk.
void prepareExeDir(Before before) {
  const std::string dir = exeDir();
  DeleteFileA((dir + "mesh_vertex.cso").c_str());
  DeleteFileA((dir + "mesh_pixel.cso").c_str());
  DeleteFileA((dir + "cache\\chunk\\0_0_0.chunk").c_str());
  if (before == Before::WorldAndOversizedShader) {
    writeFile(dir + "mesh_vertex.cso", std::string(kOversizedShaderBytes, '\x5a'));
  }
}

void expectReleased(const StartupRow& row, const ClientApp& app) {
  EXPECT_FALSE(app.com_entered) << row.what;
  EXPECT_EQ(app.window.hwnd, nullptr) << row.what;
  if (row.released != Released::Everything) return;
  EXPECT_EQ(app.udp_socket, kInvalidSocket) << row.what;
  EXPECT_FALSE(app.winsock_started) << row.what;
  EXPECT_EQ(app.session.tcp_connection.socket, kInvalidSocket) << row.what;
  EXPECT_FALSE(windowClassRegistered()) << row.what;
}

// Registers the client's window class first, so that start-up cannot.
bool takeWindowClass() {
  WNDCLASSEXW taken{};
  taken.cbSize = sizeof(taken);
  taken.lpfnWndProc = DefWindowProcW;
  taken.hInstance = GetModuleHandleW(nullptr);
  taken.lpszClassName = kWindowClassName;
  return RegisterClassExW(&taken) != 0;
}

// Runs one row on a fresh thread; checks the exit code, the lines and what was released.
void runRow(const StartupRow& row, std::uint16_t game_port, std::uint16_t closed_port) {
  std::vector<std::string> values;
  for (const auto& entry : row.config) values.push_back(withPorts(entry.second, game_port, closed_port));
  std::vector<ConfigEntry> table;  // views into row.config's keys and values' texts, which outlive the run
  for (std::size_t i = 0; i < values.size(); ++i) table.push_back(ConfigEntry{row.config[i].first, values[i]});
  prepareExeDir(row.before);
  StartupRun run;
  onFreshThread([&] {
    if (row.before == Before::ComEntered) {
      ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
    }
    if (row.before == Before::WindowClassTaken) {
      ASSERT_TRUE(takeWindowClass());
    }
    run.run(table);
    if (row.before == Before::ComEntered) {
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "the test's own entry stays";
      CoUninitialize();
      CoUninitialize();
    } else {
      EXPECT_TRUE(comIsFreshOnThisThread()) << row.what;
    }
    if (row.before == Before::WindowClassTaken) UnregisterClassW(kWindowClassName, GetModuleHandleW(nullptr));
  });
  EXPECT_EQ(run.exit_code, 1) << row.what;
  EXPECT_EQ(run.lines, row.lines) << row.what;
  expectReleased(row, *run.app);
}

// The lines of a start-up that got through the bootstrap wait with the small world.
const std::vector<std::string> kWorldLines = {
    "tcp connected", "content.index verified (0)", "welcome applied", "chunk loaded (0,0,0)", "bootstrap complete",
};

std::vector<std::string> worldLinesThen(std::vector<std::string> failure) {
  std::vector<std::string> lines = kWorldLines;
  lines.insert(lines.end(), failure.begin(), failure.end());
  return lines;
}

}  // namespace

TEST(StartupTest, EachFailingStepLogsItsLinesReleasesWhatWasSetUpAndExitsWithOne) {
  const std::optional<std::map<std::string, std::string>> bodies = startup_world::contentBodies();
  ASSERT_TRUE(bodies) << "the client's content key is not the development key";
  loopback::HttpResponder content(*bodies);
  const std::string content_url = "http://127.0.0.1:" + std::to_string(content.port());
  const std::uint16_t closed_port = loopback::closedTcpPort();
  const std::vector<std::pair<std::string, std::string>> unreached = {{"server_url", "127.0.0.1:{closed}"}};
  const std::vector<std::pair<std::string, std::string>> world = {{"server_url", "127.0.0.1:{game}"}};
  const StartupRow rows[] = {
      {"COM refused", Before::ComEntered, unreached, {"error: platform (HRESULTFailure)"}, Released::Nothing},
      {"window class taken", Before::WindowClassTaken, unreached,
       {"error: class registration", "error: class registration"}, Released::Com},
      {"server url without a host", Before::Nothing, {{"server_url", ":80"}}, {"error: invalid server url"},
       Released::Everything},
      {"obd port 0", Before::Nothing, {{"server_url", "127.0.0.1:{closed}"}, {"obd_port", "0"}},
       {"error: invalid obd port"}, Released::Everything},
      {"host that does not resolve", Before::Nothing, {{"server_url", "no-such-host.invalid:{closed}"}},
       {"error: server host resolve failed", "error: server host resolve failed"}, Released::Everything},
      {"no server listening", Before::Nothing, unreached, {"error: connect failed"}, Released::Everything},
      {"shader files missing", Before::World, world, worldLinesThen({"error: file io"}), Released::Everything},
      {"shader larger than the persistent arena", Before::WorldAndOversizedShader, world,
       worldLinesThen({"arena full", "arena full"}), Released::Everything},
  };
  for (const StartupRow& row : rows) {
    const bool with_world = row.before == Before::World || row.before == Before::WorldAndOversizedShader;
    std::optional<startup_world::GameServer> game;
    if (with_world) game.emplace(content_url);
    runRow(row, game ? game->port() : 0, closed_port);
    if (with_world) {
      EXPECT_TRUE(game->waitClosedByClient()) << row.what << ": the TCP connection was not closed";
    }
  }
  prepareExeDir(Before::Nothing);
}
