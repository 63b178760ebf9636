#include "runtime/log_ring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "runtime/log_format.h"
#include "support/log_capture.h"

namespace {

std::string numbered(const char* prefix, int n) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %d", prefix, n);
  return text;
}

void fillRecord(LogRecord& record, std::int64_t timestamp, const std::string& text) {
  record.timestamp = timestamp;
  record.length = static_cast<std::uint32_t>(text.size());
  text.copy(record.text, text.size());
}

}  // namespace

TEST(LogRingTest, FullRingKeepsTheFirst4096AndCountsTheRest) {
  clearLogRing();
  for (int i = 0; i < 5000; ++i) logText(numbered("record", i));
  EXPECT_EQ(logDroppedCount(), 904u);
  const std::vector<std::string> lines = drainLogLines();
  ASSERT_EQ(lines.size(), 4096u);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(lines[i], numbered("record", i));
}

TEST(LogRingTest, DrainCarriesOnAfterDrops) {
  clearLogRing();
  for (int i = 0; i < 4100; ++i) logText(numbered("first", i));  // 4 dropped
  std::vector<std::string> lines = drainLogLines();
  ASSERT_EQ(lines.size(), 4096u);
  logText("after the drops");
  for (int i = 0; i < 10; ++i) logText(numbered("second", i));
  lines = drainLogLines();
  ASSERT_EQ(lines.size(), 11u);
  EXPECT_EQ(lines[0], "after the drops");
  EXPECT_EQ(lines[10], "second 9");
  EXPECT_EQ(logDroppedCount(), 4u);
  // Half drained, the freed slots take new records again.
  for (int i = 0; i < 4096; ++i) logText("x");
  EXPECT_EQ(logDroppedCount(), 4u);
  logText("one too many");
  EXPECT_EQ(logDroppedCount(), 5u);
}

TEST(LogRingTest, RecordsAreCutTo128AndZeroPadded) {
  clearLogRing();
  enqueueLogRecord(kLogRecordKindText, std::string(200, 'a'));
  logText(std::string(300, 'b'));
  enqueueLogRecord(kLogRecordKindText, "short");
  struct Seen {
    std::vector<std::uint32_t> lengths;
    bool padding_zero = true;
  } seen;
  drainLogRing(
      [](const LogRecord& record, void* context) {
        auto& s = *static_cast<Seen*>(context);
        s.lengths.push_back(record.length);
        for (std::size_t i = record.length; i < kLogRecordTextBytes; ++i) {
          if (record.text[i] != 0) s.padding_zero = false;
        }
        if (record.kind != 0 || record.reserved != 0) s.padding_zero = false;
      },
      &seen);
  EXPECT_EQ(seen.lengths, (std::vector<std::uint32_t>{128, 128, 5}));
  EXPECT_TRUE(seen.padding_zero);
}

TEST(LogRingTest, RecordLayout) {
  EXPECT_EQ(sizeof(LogRecord), 256u);
  EXPECT_EQ(alignof(LogRecord), 64u);
  EXPECT_EQ(offsetof(LogRecord, timestamp), 64u);
  EXPECT_EQ(sizeof(LogRing::slots), 1024u * 1024u);
}

TEST(LogRingTest, LineFormatTable) {
  struct Case {
    std::int64_t timestamp, ticks_per_second;
    std::string text, expected;
  };
  const Case cases[] = {
      {0, 1000, "client started", "[0] client started\n"},
      {12'345, 1000, "tcp connected", "[12] tcp connected\n"},
      {-5'000, 1000, "negative", "[5] negative\n"},  // the magnitude
      {9'999, 10'000, "x", "[0] x\n"},               // whole seconds, truncated
      {7, 0, "no frequency", "[7] no frequency\n"},  // never below 1 tick per second
      {INT64_MIN, 1, "min", "[9223372036854775808] min\n"},
      {3, 1, std::string(128, 'm'), "[3] " + std::string(128, 'm') + "\n"},
  };
  for (const Case& c : cases) {
    LogRecord record{};
    fillRecord(record, c.timestamp, c.text);
    char line[kLogFileLineCapacity];
    const std::size_t length = formatLogLine(record, c.ticks_per_second, line, sizeof line);
    EXPECT_EQ(std::string(line, length), c.expected);
  }
  char line[kLogFileLineCapacity];
  EXPECT_EQ(std::string(line, formatDropReport(904, line, sizeof line)), "[drops] 904 records dropped\n");
}

// Many producers at once: every accepted record comes out exactly once, whole, and in each
// producer's own order; the drop count makes up the rest.
TEST(LogRingConcurrentTest, ProducersLoseDuplicateAndTearNothing) {
  clearLogRing();
  constexpr int kProducers = 8;
  constexpr int kPerProducer = 20000;
  std::atomic<bool> producing{true};
  std::atomic<int> finished{0};
  struct Tally {
    std::vector<int> next[kProducers];
    std::vector<int> seen_count[kProducers];
    int torn = 0;
    int out_of_order = 0;
    std::uint64_t total = 0;
  } tally;
  for (int p = 0; p < kProducers; ++p) tally.seen_count[p].assign(kPerProducer, 0);

  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, &finished] {
      for (int i = 0; i < kPerProducer; ++i) {
        char text[kLogRecordTextBytes];
        // A long body repeating the producer's digit so that a torn record shows.
        const int n = std::snprintf(text, sizeof text, "p%d i%06d ", p, i);
        for (int k = n; k < 100; ++k) text[k] = static_cast<char>('a' + p);
        enqueueLogRecord(kLogRecordKindText, std::string_view(text, 100));
      }
      finished.fetch_add(1);
    });
  }
  auto sink = [](const LogRecord& record, void* context) {
    auto& t = *static_cast<Tally*>(context);
    ++t.total;
    int p = -1, i = -1;
    if (record.length != 100 || std::sscanf(record.text, "p%d i%d ", &p, &i) != 2 || p < 0 ||
        p >= kProducers || i < 0 || i >= kPerProducer) {
      ++t.torn;
      return;
    }
    for (std::uint32_t k = 11; k < 100; ++k) {
      if (record.text[k] != static_cast<char>('a' + p)) {
        ++t.torn;
        return;
      }
    }
    if (!t.next[p].empty() && i <= t.next[p].back()) ++t.out_of_order;
    t.next[p].push_back(i);
    ++t.seen_count[p][i];
  };
  while (finished.load() < kProducers) drainLogRing(sink, &tally);
  for (std::thread& t : producers) t.join();
  producing = false;
  drainLogRing(sink, &tally);

  EXPECT_EQ(tally.torn, 0);
  EXPECT_EQ(tally.out_of_order, 0);
  int duplicates = 0;
  for (int p = 0; p < kProducers; ++p) {
    for (int count : tally.seen_count[p]) duplicates += count > 1 ? 1 : 0;
  }
  EXPECT_EQ(duplicates, 0);
  EXPECT_EQ(tally.total + logDroppedCount(), static_cast<std::uint64_t>(kProducers) * kPerProducer);
  EXPECT_EQ(logRing().write_seq.load(), tally.total);  // every ticket handed out was drained
}

// Producers that log only while few records wait, one thread draining all the time: the ring never
// comes near full, so nothing may be dropped and every record comes out. A producer whose view of
// the ticket counter went stale while the drain moved past it (it was preempted between reading
// the two counters) must not take the ring for full. Oversubscribing the cores makes such
// preemptions frequent. The run ends at the first drop, or after a few seconds on a slow build.
TEST(LogRingConcurrentTest, ProducersKeepingTheRingNearlyEmptyDropNothing) {
  clearLogRing();
  const unsigned cores = std::thread::hardware_concurrency();
  const int producer_count = static_cast<int>(cores < 4 ? 16 : 4 * cores);
  constexpr std::uint64_t kMostWaiting = 64;
  constexpr int kPerProducer = 20000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  std::atomic<int> finished{0};
  std::atomic<std::uint64_t> produced{0};
  std::atomic<std::uint64_t> drained{0};
  std::vector<std::thread> producers;
  for (int p = 0; p < producer_count; ++p) {
    producers.emplace_back([&] {
      int i = 0;
      for (; i < kPerProducer && logDroppedCount() == 0; ++i) {
        if (i % 1024 == 0 && std::chrono::steady_clock::now() > deadline) break;
        const LogRing& ring = logRing();
        for (;;) {
          const std::uint64_t done = ring.read_seq.load();
          if (ring.write_seq.load() - done < kMostWaiting) break;
          std::this_thread::yield();
        }
        enqueueLogRecord(kLogRecordKindText, "x");
      }
      produced.fetch_add(static_cast<std::uint64_t>(i));
      finished.fetch_add(1);
    });
  }
  std::thread drainer([&] {
    const auto count = [](const LogRecord&, void* context) { ++*static_cast<std::uint64_t*>(context); };
    std::uint64_t total = 0;
    while (finished.load() < producer_count) drainLogRing(count, &total);
    drainLogRing(count, &total);
    drained = total;
  });
  for (std::thread& t : producers) t.join();
  drainer.join();

  EXPECT_EQ(logDroppedCount(), 0u);
  EXPECT_EQ(drained.load(), produced.load());
  EXPECT_GT(produced.load(), 0u);
}
