#include "runtime/log_ring.h"

#include <cstring>

#include "runtime/log_format.h"

namespace {

LogRing g_ring;
std::atomic<LogClockFn> g_clock{nullptr};
std::atomic<LogWakeFn> g_wake{nullptr};

std::int64_t nowTicks() {
  const LogClockFn clock = g_clock.load(std::memory_order_acquire);
  return clock != nullptr ? clock() : 0;
}

// Takes a ticket only while the ring has room, so that no ticket is ever left unpublished: the
// drain stops at the first unpublished ticket and would otherwise stall behind a dropped record.
// `last` may be older than `drained` (other producers took tickets and the drain wrote them since
// it was read); the ring is then not full, and the exchange fails and brings `last` up to date.
// Only when `drained` <= `last` does their difference count the records still waiting.
bool takeTicket(std::uint64_t& ticket) {
  std::uint64_t last = g_ring.write_seq.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint64_t drained = g_ring.read_seq.load(std::memory_order_acquire);
    if (drained <= last && last - drained >= kLogRingSlots) return false;
    if (g_ring.write_seq.compare_exchange_weak(last, last + 1, std::memory_order_acq_rel,
                                               std::memory_order_relaxed)) {
      ticket = last + 1;
      return true;
    }
  }
}

}  // namespace

void setLogClock(LogClockFn clock) { g_clock.store(clock, std::memory_order_release); }
void setLogWake(LogWakeFn wake) { g_wake.store(wake, std::memory_order_release); }

LogRing& logRing() { return g_ring; }

void enqueueLogRecord(std::uint16_t kind, std::string_view text) {
  std::uint64_t ticket = 0;
  if (!takeTicket(ticket)) {
    g_ring.dropped.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  LogRecord& slot = g_ring.slots[ticket % kLogRingSlots];
  const std::size_t length = text.size() < kLogRecordTextBytes ? text.size() : kLogRecordTextBytes;
  slot.timestamp = nowTicks();
  slot.kind = kind;
  slot.reserved = 0;
  slot.length = static_cast<std::uint32_t>(length);
  // Whole-record copies of a fixed size compile to a few vector stores; a fill of a varying tail
  // would cost more than the rest of the enqueue.
  char padded[kLogRecordTextBytes] = {};
  std::memcpy(padded, text.data(), length);
  std::memcpy(slot.text, padded, kLogRecordTextBytes);
  slot.seq.store(ticket, std::memory_order_release);
  const LogWakeFn wake = g_wake.load(std::memory_order_acquire);
  if (wake != nullptr) wake();
}

void enqueueLogText(std::string_view text) { enqueueLogRecord(kLogRecordKindText, text); }

void logText(std::string_view text) {
  enqueueLogText(text.size() > kLogMessageCapacity ? text.substr(0, kLogMessageCapacity) : text);
}

std::size_t drainLogRing(LogRecordSink sink, void* context) {
  std::size_t drained = 0;
  for (;;) {
    const std::uint64_t next = g_ring.read_seq.load(std::memory_order_relaxed) + 1;
    if (next > g_ring.write_seq.load(std::memory_order_acquire)) break;
    LogRecord& slot = g_ring.slots[next % kLogRingSlots];
    if (slot.seq.load(std::memory_order_acquire) != next) break;
    sink(slot, context);
    slot.seq.store(0, std::memory_order_relaxed);
    g_ring.read_seq.store(next, std::memory_order_release);
    ++drained;
  }
  return drained;
}

std::uint64_t logDroppedCount() { return g_ring.dropped.load(std::memory_order_relaxed); }

std::size_t formatLogLine(const LogRecord& record, std::int64_t ticks_per_second, char* out,
                          std::size_t capacity) {
  const std::int64_t per_second = ticks_per_second < 1 ? 1 : ticks_per_second;
  const std::uint64_t magnitude = record.timestamp < 0
                                      ? 0 - static_cast<std::uint64_t>(record.timestamp)
                                      : static_cast<std::uint64_t>(record.timestamp);
  const std::uint64_t seconds = magnitude / static_cast<std::uint64_t>(per_second);
  std::size_t length = appendChar(out, capacity, 0, '[');
  length += appendU64(out, capacity, length, seconds);
  length += appendText(out, capacity, length, "] ");
  const std::size_t text_length = record.length < kLogRecordTextBytes ? record.length : kLogRecordTextBytes;
  length += appendText(out, capacity, length, std::string_view(record.text, text_length));
  length += appendChar(out, capacity, length, '\n');
  return length;
}

std::size_t formatDropReport(std::uint64_t dropped, char* out, std::size_t capacity) {
  std::size_t length = appendText(out, capacity, 0, "[drops] ");
  length += appendU64(out, capacity, length, dropped);
  length += appendText(out, capacity, length, " records dropped\n");
  return length;
}

void resetLogRingForTest() {
  for (LogRecord& slot : g_ring.slots) slot.seq.store(0, std::memory_order_relaxed);
  g_ring.write_seq.store(0, std::memory_order_relaxed);
  g_ring.read_seq.store(0, std::memory_order_relaxed);
  g_ring.dropped.store(0, std::memory_order_relaxed);
}
