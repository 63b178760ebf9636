#include "runtime/log_writer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "runtime/clock.h"
#include "runtime/log_ring.h"
#include "support/log_capture.h"
#include "support/win_test_files.h"

namespace {

// Strips "[<seconds>] " and checks the seconds are the counter's whole seconds now (give or take).
std::string textOfLine(const std::string& line) {
  const std::regex stamped(R"(^\[(\d+)\] (.*)$)");
  std::smatch match;
  if (!std::regex_match(line, match, stamped)) return "<unstamped> " + line;
  const long long seconds = std::stoll(match[1].str());
  const long long now = perfCounter() / perfFrequency();
  if (seconds > now || seconds < now - 30) return "<bad seconds> " + line;
  return match[2].str();
}

// Every test starts as initLogging does: records carry the performance counter.
class LogWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogClock(perfCounter);
    clearLogRing();
  }
};

}  // namespace

TEST_F(LogWriterTest, AppendsStampedLinesAfterExistingContent) {
  clearLogRing();
  TempDir dir("logwriter");
  const std::string path = dir.file("client.log");
  writeFile(path, "old line\n");

  ASSERT_TRUE(openLogFile(path.c_str()).ok());
  ASSERT_TRUE(startLogWriter().ok());
  logStartLines(path);
  logText("hello");
  logText(std::string(200, 'L'));
  Sleep(250);  // the writer drains on its own within its 100 ms wait
  {
    // Readable by others while open, and the writer already wrote without being stopped.
    const std::string partial = readFile(path);
    EXPECT_NE(partial.find("] hello\n"), std::string::npos);
  }
  logText("last before shutdown");
  shutdownLogging();

  const std::vector<std::string> lines = splitLines(readFile(path));
  ASSERT_EQ(lines.size(), 9u) << readFile(path);
  EXPECT_EQ(lines[0], "old line");
  EXPECT_EQ(textOfLine(lines[1]), "logging initialized, to file: " + path);
  EXPECT_EQ(textOfLine(lines[2]), "client started");
  EXPECT_TRUE(std::regex_match(textOfLine(lines[3]), std::regex(R"(windows \d+\.\d+\.\d+)"))) << lines[3];
  EXPECT_TRUE(std::regex_match(textOfLine(lines[4]), std::regex(R"(cpus [1-9]\d* arch=\d+)"))) << lines[4];
  EXPECT_TRUE(std::regex_match(textOfLine(lines[5]), std::regex(R"(memory [1-9]\d* mb)"))) << lines[5];
  EXPECT_EQ(textOfLine(lines[6]), "hello");
  EXPECT_EQ(textOfLine(lines[7]), std::string(128, 'L'));
  EXPECT_EQ(textOfLine(lines[8]), "last before shutdown");
  const std::string content = readFile(path);
  EXPECT_EQ(content.back(), '\n');
  EXPECT_EQ(content.find("[drops]"), std::string::npos);  // nothing dropped, no report
}

TEST_F(LogWriterTest, RecordsWaitingBeforeTheWriterAndTheDropReport) {
  clearLogRing();
  TempDir dir("logdrops");
  const std::string path = dir.file("client.log");
  // The file is open but no writer runs: everything waits in the ring until shutdown.
  ASSERT_TRUE(openLogFile(path.c_str()).ok());
  for (int i = 0; i < 5000; ++i) logText("record " + std::to_string(i));
  shutdownLogging();

  const std::vector<std::string> lines = splitLines(readFile(path));
  ASSERT_EQ(lines.size(), 4097u);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(textOfLine(lines[i]), "record " + std::to_string(i));
  EXPECT_EQ(lines[4096], "[drops] 904 records dropped");
  clearLogRing();
}

TEST_F(LogWriterTest, NoFileMeansLinesAreDiscardedQuietly) {
  clearLogRing();
  TempDir dir("lognofile");
  const std::string path = dir.path() + "\\missing\\client.log";
  const Status opened = openLogFile(path.c_str());
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), ClientError::HandleCreationFailed);
  ASSERT_TRUE(startLogWriter().ok());
  for (int i = 0; i < 5000; ++i) logText("lost");
  shutdownLogging();
  EXPECT_FALSE(fileExists(path));
  EXPECT_EQ(logRing().read_seq.load(), logRing().write_seq.load());  // drained, not stuck
  clearLogRing();
}
