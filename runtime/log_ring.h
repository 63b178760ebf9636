// The lock-free log ring: any thread enqueues text records, one consumer drains them in ticket order.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::size_t kLogRingSlots = 4096;
inline constexpr std::size_t kLogRecordTextBytes = 128;
inline constexpr std::size_t kCacheLineBytes = 64;
inline constexpr std::uint16_t kLogRecordKindText = 0;

struct alignas(kCacheLineBytes) LogRecord {
  std::atomic<std::uint64_t> seq;  // ticket held; 0 = free; published last with release ordering
  alignas(kCacheLineBytes) std::int64_t timestamp;
  std::uint16_t kind;
  std::uint16_t reserved;
  std::uint32_t length;
  char text[kLogRecordTextBytes];
};
static_assert(sizeof(LogRecord) == 256, "a log record is 256 bytes");

struct LogRing {
  LogRecord slots[kLogRingSlots];
  alignas(kCacheLineBytes) std::atomic<std::uint64_t> write_seq;  // last ticket handed out
  alignas(kCacheLineBytes) std::atomic<std::uint64_t> read_seq;   // last ticket drained
  alignas(kCacheLineBytes) std::atomic<std::uint64_t> dropped;    // records turned away when full
};

// Clock and wake-up hooks, installed by the platform side before the writer starts.
using LogClockFn = std::int64_t (*)();
using LogWakeFn = void (*)();
void setLogClock(LogClockFn clock);
void setLogWake(LogWakeFn wake);

// Enqueue one record (kind 0); any thread, never blocks, never allocates, never fails.
void enqueueLogRecord(std::uint16_t kind, std::string_view text);
// Cut to the usual message buffer, then enqueue as a text record.
void logText(std::string_view text);

// Single consumer: hands every published record, in ticket order, to the sink, then frees its slot.
// Stops at the first ticket not yet published. Returns how many records were drained.
using LogRecordSink = void (*)(const LogRecord& record, void* context);
std::size_t drainLogRing(LogRecordSink sink, void* context);

std::uint64_t logDroppedCount();

// Formats one record as a file line: "[" seconds "] " text "\n". Returns the length (<= capacity).
std::size_t formatLogLine(const LogRecord& record, std::int64_t ticks_per_second, char* out,
                          std::size_t capacity);
// Formats the drop report "[drops] <n> records dropped\n". Returns the length.
std::size_t formatDropReport(std::uint64_t dropped, char* out, std::size_t capacity);

// The process-wide ring (static storage). Tests may reset it between cases.
LogRing& logRing();
void resetLogRingForTest();
