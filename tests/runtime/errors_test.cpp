#include "runtime/errors.h"

#include <gtest/gtest.h>

#include <iterator>
#include <set>
#include <string>

#include "support/log_capture.h"

TEST(ClientErrorTest, EveryValueHasAName) {
  for (int i = 0; i < kClientErrorCount; ++i) {
    EXPECT_FALSE(errorName(static_cast<ClientError>(i)).empty()) << i;
  }
  EXPECT_EQ(errorName(ClientError::ThreadCreationFailed), "ThreadCreationFailed");
}

// The whole list in declaration order, written out apart from the table it checks: a name moved,
// swapped with another or misspelt fails here (the log lines and skip lines print these names).
TEST(ClientErrorTest, NameTableMatchesTheListWhole) {
  const char* const kNames[] = {
      "ArenaFull", "HRESULTFailure", "InvalidMesh", "InvalidShader", "AdapterNotFound", "SendFailed",
      "WorldNotReady", "TcpRecvBufferFull", "TcpDisconnected", "UnexpectedBootstrapMessage",
      "HorizonFrameInvalid", "ChunkEnqueueFailed", "ChunkFetchFailed", "ChunkHashFailed", "MeshFetchFailed",
      "MeshHashFailed", "MeshParseFailed", "MaterialFetchFailed", "MaterialHashFailed",
      "MaterialLoadFailed", "PrefabFetchFailed", "PrefabHashFailed", "AvatarPrefabFetchFailed",
      "AvatarPrefabHashFailed", "ObjectCacheFull", "ChunkSlotsFull", "ChunkInstancesFull", "PathTooLong",
      "FileOpenFailed", "FileReadFailed", "SocketCreateFailed", "ConnectFailed", "UdpCreateFailed",
      "InvalidObdPort", "InvalidServerUrl", "WinsockStartupFailed", "ClassRegistrationFailed",
      "WindowCreationFailed", "HostResolveFailed", "InvalidMagic", "UnsupportedFormatVersion",
      "HashMismatch", "TruncatedBody", "BodyTooLarge", "HttpFailed", "UnsupportedVersion", "TooManyEntries",
      "BufferTooShort", "HandleCreationFailed", "ThreadCreationFailed",
  };
  ASSERT_EQ(std::size(kNames), static_cast<std::size_t>(kClientErrorCount));
  for (int i = 0; i < kClientErrorCount; ++i) {
    EXPECT_EQ(errorName(static_cast<ClientError>(i)), kNames[i]) << i;
  }
}

TEST(ClientErrorTest, EveryValueLogsOneLineOfTextNeverANumber) {
  std::set<std::string> names;
  for (int i = 0; i < kClientErrorCount; ++i) {
    const auto error = static_cast<ClientError>(i);
    names.insert(std::string(errorName(error)));
    clearLogRing();
    EXPECT_EQ(reportError(error), error);
    const std::vector<std::string> lines = drainLogLines();
    ASSERT_EQ(lines.size(), 1u) << i;
    const std::string_view fixed = errorFixedText(error);
    const std::string expected = fixed.empty()
                                     ? "error: platform (" + std::string(errorName(error)) + ")"
                                     : std::string(fixed);
    EXPECT_EQ(lines[0], expected) << i;
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kClientErrorCount));  // no two share a name
}

TEST(ClientErrorTest, FixedTextTable) {
  struct Case {
    ClientError error;
    const char* text;
  };
  const Case cases[] = {
      {ClientError::ArenaFull, "arena full"},
      {ClientError::InvalidMesh, "error: invalid mesh"},
      {ClientError::InvalidShader, "error: invalid shader"},
      {ClientError::AdapterNotFound, "error: adapter not found"},
      {ClientError::PathTooLong, "error: file io"},
      {ClientError::FileOpenFailed, "error: file io"},
      {ClientError::FileReadFailed, "error: file io"},
      {ClientError::ConnectFailed, "error: connect failed"},
      {ClientError::InvalidObdPort, "error: invalid obd port"},
      {ClientError::InvalidServerUrl, "error: invalid server url"},
      {ClientError::WinsockStartupFailed, "error: winsock startup"},
      {ClientError::ClassRegistrationFailed, "error: class registration"},
      {ClientError::WindowCreationFailed, "error: window creation"},
      {ClientError::HostResolveFailed, "error: server host resolve failed"},
      {ClientError::HRESULTFailure, "error: platform (HRESULTFailure)"},
      {ClientError::TcpDisconnected, "error: platform (TcpDisconnected)"},
      {ClientError::UdpCreateFailed, "error: platform (UdpCreateFailed)"},
      {ClientError::WorldNotReady, "error: platform (WorldNotReady)"},
  };
  int fixed_count = 0;
  for (int i = 0; i < kClientErrorCount; ++i) {
    if (!errorFixedText(static_cast<ClientError>(i)).empty()) ++fixed_count;
  }
  EXPECT_EQ(fixed_count, 14);
  for (const Case& c : cases) {
    clearLogRing();
    logErrorText(c.error);
    EXPECT_EQ(drainLogLines(), std::vector<std::string>{c.text}) << c.text;
  }
}

TEST(ClientErrorTest, CheckHresult) {
  EXPECT_TRUE(checkHresult(0).ok());
  EXPECT_TRUE(checkHresult(1).ok());
  EXPECT_TRUE(checkHresult(INT32_MAX).ok());
  EXPECT_EQ(checkHresult(INT32_MIN).error(), ClientError::HRESULTFailure);
  EXPECT_EQ(checkHresult(static_cast<std::int32_t>(0x80004005u)).error(), ClientError::HRESULTFailure);
}

TEST(ClientErrorTest, ResultAndStatusCarryOneValue) {
  const Result<int> value = 5;
  EXPECT_TRUE(value.ok());
  EXPECT_EQ(value.value(), 5);
  EXPECT_TRUE(value.status().ok());
  const Result<int> failure = ClientError::BufferTooShort;
  EXPECT_FALSE(failure.ok());
  EXPECT_EQ(failure.status().error(), ClientError::BufferTooShort);
}
