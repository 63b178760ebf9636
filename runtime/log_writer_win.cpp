#include <windows.h>

#include <atomic>
#include <cstring>

#include "runtime/clock.h"
#include "runtime/exe_files.h"
#include "runtime/log_format.h"
#include "runtime/log_ring.h"
#include "runtime/log_writer.h"

extern "C" NTSYSAPI LONG NTAPI RtlGetVersion(PRTL_OSVERSIONINFOW version_information);

namespace {

constexpr std::uint64_t kBytesPerMebibyte = 1024u * 1024u;

// Process-wide logging state: set before the writer starts, closed after it ends.
struct LogWriter {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::atomic<HANDLE> wake_event{nullptr};
  HANDLE thread = nullptr;
  std::int64_t ticks_per_second = 1;
  std::atomic<bool> stop{false};
  bool file_opened = false;
};

LogWriter g_writer;

void signalWakeEvent() {
  const HANDLE event = g_writer.wake_event.load(std::memory_order_acquire);
  if (event != nullptr) SetEvent(event);
}

// One write per piece; a failed write is ignored and the piece is lost.
void writeLogBytes(const char* bytes, std::size_t length) {
  if (g_writer.file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(g_writer.file, bytes, static_cast<DWORD>(length), &written, nullptr);
}

void writeLogLine(const LogRecord& record, void*) {
  char line[kLogFileLineCapacity];
  const std::size_t length = formatLogLine(record, g_writer.ticks_per_second, line, sizeof line);
  writeLogBytes(line, length);
}

void writeDropReport() {
  const std::uint64_t dropped = logDroppedCount();
  if (dropped == 0) return;
  char line[kLogFileLineCapacity];
  writeLogBytes(line, formatDropReport(dropped, line, sizeof line));
}

DWORD WINAPI logWriterMain(LPVOID) {
  while (!g_writer.stop.load(std::memory_order_acquire)) {
    WaitForSingleObject(g_writer.wake_event.load(std::memory_order_acquire), kLogWriterWaitMs);
    if (g_writer.stop.load(std::memory_order_acquire)) break;  // shutdown drains the rest
    drainLogRing(writeLogLine, nullptr);
  }
  return 0;
}

void logWindowsVersion() {
  RTL_OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (RtlGetVersion(&version) < 0) {
    logText("windows version unavailable");
    return;
  }
  LogMessage<kLogShortMessageCapacity> m;
  m.text("windows ").u32(version.dwMajorVersion).text(".").u32(version.dwMinorVersion);
  m.text(".").u32(version.dwBuildNumber);
  logText(m.view());
}

void logProcessors() {
  SYSTEM_INFO info{};
  GetSystemInfo(&info);
  LogMessage<kLogShortMessageCapacity> m;
  m.text("cpus ").u32(info.dwNumberOfProcessors).text(" arch=").u16(info.wProcessorArchitecture);
  logText(m.view());
}

void logMemory() {
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  if (!GlobalMemoryStatusEx(&status)) {
    logText("memory info unavailable");
    return;
  }
  LogMessage<kLogShortMessageCapacity> m;
  m.text("memory ").u64(status.ullTotalPhys / kBytesPerMebibyte).text(" mb");
  logText(m.view());
}

// The log file's path beside the executable, zero-terminated; false when it cannot be formed.
bool formLogPath(char (&path)[kPathBufferBytes], std::size_t& length) {
  const Result<std::size_t> directory = getExeDir(path, sizeof path);
  if (!directory.ok()) return false;
  if (directory.value() + kLogFileName.size() + 1 > kPathBufferBytes) return false;
  std::memcpy(path + directory.value(), kLogFileName.data(), kLogFileName.size());
  length = directory.value() + kLogFileName.size();
  path[length] = '\0';
  return true;
}

}  // namespace

Status openLogFile(const char* path) {
  const HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ClientError::HandleCreationFailed;
  g_writer.file = file;
  g_writer.file_opened = true;
  // The seconds of every line need the frequency, also when the writer then fails to start and
  // shutdown writes the waiting records.
  const std::int64_t frequency = perfFrequency();
  g_writer.ticks_per_second = frequency > 0 ? frequency : 1;
  return Status::success();
}

Status startLogWriter() {
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return ClientError::HandleCreationFailed;
  g_writer.wake_event.store(event, std::memory_order_release);
  setLogWake(signalWakeEvent);
  g_writer.stop.store(false, std::memory_order_release);
  const HANDLE thread = CreateThread(nullptr, 0, logWriterMain, nullptr, 0, nullptr);
  if (thread == nullptr) return ClientError::ThreadCreationFailed;
  g_writer.thread = thread;
  return Status::success();
}

void logStartLines(std::string_view path) {
  LogMessage<kLogMessageCapacity> m;
  m.text("logging initialized, to file: ").slice(path);
  m.enqueue();
  logText("client started");
  logWindowsVersion();
  logProcessors();
  logMemory();
}

void initLogging() {
  setLogClock(perfCounter);
  char path[kPathBufferBytes];
  std::size_t path_length = 0;
  if (!formLogPath(path, path_length)) return;
  if (!openLogFile(path).ok()) return;
  if (!startLogWriter().ok()) return;
  logStartLines(std::string_view(path, path_length));
}

void shutdownLogging() {
  g_writer.stop.store(true, std::memory_order_release);
  signalWakeEvent();
  if (g_writer.thread != nullptr) {
    WaitForSingleObject(g_writer.thread, INFINITE);
    CloseHandle(g_writer.thread);
    g_writer.thread = nullptr;
  }
  drainLogRing(writeLogLine, nullptr);
  writeDropReport();
  const HANDLE event = g_writer.wake_event.exchange(nullptr, std::memory_order_acq_rel);
  if (event != nullptr) {
    setLogWake(nullptr);
    CloseHandle(event);
  }
  if (g_writer.file_opened && g_writer.file != INVALID_HANDLE_VALUE) CloseHandle(g_writer.file);
  g_writer.file = INVALID_HANDLE_VALUE;
  g_writer.file_opened = false;
}
