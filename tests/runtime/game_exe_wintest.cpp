// Runs the real game.exe and looks at its exit code and the log file beside it.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/win_test_files.h"

namespace {

constexpr DWORD kGameTimeoutMs = 60000;

// Starts the executable at path (no arguments) and returns its exit code, or -1 when it could not
// be started.
long long runExe(const std::string& path) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  std::string command = "\"" + path + "\"";
  const BOOL started = CreateProcessA(path.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &process);
  if (!started) return -1;
  DWORD code = 0;
  if (WaitForSingleObject(process.hProcess, kGameTimeoutMs) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 99);
    code = 99;
  } else {
    GetExitCodeProcess(process.hProcess, &code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

std::string directoryOf(const std::string& path) { return path.substr(0, path.find_last_of('\\') + 1); }

// The texts of the lines after the "[seconds] " stamp; a line without a stamp keeps a marker.
std::vector<std::string> stampedTexts(const std::string& content) {
  std::vector<std::string> texts;
  const std::regex stamped(R"(^\[\d+\] (.*)$)");
  for (const std::string& line : splitLines(content)) {
    std::smatch match;
    texts.push_back(std::regex_match(line, match, stamped) ? match[1].str() : "<unstamped> " + line);
  }
  return texts;
}

// No game server listens while the unit tests run: start-up logs its five start lines, fails to
// connect and exits with code 1 after releasing what it set up.
void expectStartLinesAndConnectFailure(const std::vector<std::string>& texts, const std::string& log_path) {
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[0], "logging initialized, to file: " + log_path);
  EXPECT_EQ(texts[1], "client started");
  EXPECT_TRUE(std::regex_match(texts[2], std::regex(R"(windows \d+\.\d+\.\d+)"))) << texts[2];
  EXPECT_TRUE(std::regex_match(texts[3], std::regex(R"(cpus [1-9]\d* arch=\d+)"))) << texts[3];
  EXPECT_TRUE(std::regex_match(texts[4], std::regex(R"(memory [1-9]\d* mb)"))) << texts[4];
  EXPECT_EQ(texts[5], "error: connect failed");
}

// A copy of game.exe under dir whose full path is exactly total_length bytes.
std::string copyGameToPathOfLength(const std::string& dir, std::size_t total_length) {
  const std::string prefix = dir + "\\";
  const std::string name = std::string(total_length - prefix.size() - 4, 'g') + ".exe";
  const std::string path = prefix + name;
  if (!CopyFileA(windowsPathOf(GAME_EXE_PATH).c_str(), path.c_str(), FALSE)) return "";
  return path;
}

}  // namespace

TEST(GameExeTest, StartsLogsAndReportsTheMissingServer) {
  const std::string exe = windowsPathOf(GAME_EXE_PATH);
  const std::string log_path = directoryOf(exe) + "client.log";
  const std::string before = fileExists(log_path) ? readFile(log_path) : "";
  ASSERT_EQ(runExe(exe), 1);
  const std::string after = readFile(log_path);
  ASSERT_GE(after.size(), before.size());
  EXPECT_EQ(after.substr(0, before.size()), before);  // appended, old content kept
  expectStartLinesAndConnectFailure(stampedTexts(after.substr(before.size())), log_path);
}

TEST(GameExeTest, LongestExecutablePathStillLogs) {
  TempDir dir("gamepath");
  ASSERT_LT(dir.path().size() + 1 + 16, 259u);
  const std::string fits = copyGameToPathOfLength(dir.path(), 259);
  ASSERT_FALSE(fits.empty());
  dir.file(fits.substr(dir.path().size() + 1));
  dir.file("client.log");
  ASSERT_EQ(runExe(fits), 1);
  const std::string log_path = dir.path() + "\\client.log";
  // "logging initialized, to file: " and the path are cut at a record's 128 bytes.
  const std::vector<std::string> texts = stampedTexts(readFile(log_path));
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(texts[0], ("logging initialized, to file: " + log_path).substr(0, 128));
  EXPECT_EQ(texts[5], "error: connect failed");
  // One byte more cannot even be started here (Wine refuses executables of MAX_PATH bytes); the
  // system's count of 260 for such a name is covered by the portable path tests.
}
