// Log enqueue: the lock-free ring against a mutex + condition-variable queue of the same 256-byte
// records and capacity, each with a consumer thread draining it the way the writer thread does.
//
// Uncontended, both sides are bound by the same two costs: one locked read-modify-write (the
// ring's ticket, the mutex's lock), which waits for the previous record's stores to drain, and the
// stores of the record itself (four cache lines for the ring, whose ticket word sits alone on the
// first). A free mutex adds only its unlock and an empty signal, so the ring cannot be several
// times faster here; its advantage shows with several producers.
//
// Contended (1, 4 and 8 producers with one consumer), both sides count only records delivered:
// a producer that finds the queue full backs off and tries again, so nothing is dropped, and the
// run fails when a record is dropped or not delivered. The mutex queue refuses a record under its
// lock; the ring's enqueue cannot say whether it took one, so its producers wait while the ring
// holds kLogRingSlots - producers records or more, which keeps every ticket within the ring.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "runtime/log_ring.h"

namespace {

constexpr std::string_view kMessage = "chunk skipped id=(12,-3,40) err=ChunkFetchFailed";

// The comparison queue: one lock around a fixed ring of records; a full queue drops the record.
class MutexLogQueue {
 public:
  // Kept out of line and out of interprocedural optimisation, like the ring's enqueue, which lives
  // in the library: otherwise the compiler clones it for the one constant message and turns the
  // text copy into stores of precomputed constants, work the ring's enqueue cannot skip.
  // False, and the record not taken, when the queue is full.
  [[gnu::noipa]] bool push(std::string_view text) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (count_ == kLogRingSlots) {
        ++dropped_;
        return false;
      }
      Record& slot = slots_[(head_ + count_) % kLogRingSlots];
      slot.timestamp = 0;  // the ring's clock is not installed in this program either
      slot.kind = kLogRecordKindText;
      slot.reserved = 0;
      const std::size_t length = text.size() < kLogRecordTextBytes ? text.size() : kLogRecordTextBytes;
      slot.length = static_cast<std::uint32_t>(length);
      char padded[kLogRecordTextBytes] = {};  // the same copy as the ring's enqueue
      std::memcpy(padded, text.data(), length);
      std::memcpy(slot.text, padded, kLogRecordTextBytes);
      ++count_;
    }
    ready_.notify_one();
    return true;
  }

  // Waits for a record or the stop request; false once stopped.
  bool pop(char (&out)[kLogRecordTextBytes]) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [this] { return count_ > 0 || stop_; });
    if (count_ == 0) return false;
    std::memcpy(out, slots_[head_].text, kLogRecordTextBytes);
    head_ = (head_ + 1) % kLogRingSlots;
    --count_;
    return true;
  }

  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = count_ = 0;
    dropped_ = 0;
    stop_ = false;
  }
  // Empties the queue where it stands, so that it cycles through all its slots as the ring does.
  void discardAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    head_ = (head_ + count_) % kLogRingSlots;
    count_ = 0;
  }
  // Records refused because the queue was full.
  std::uint64_t dropped() {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
  }

  void stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    ready_.notify_all();
  }

 private:
  // The same 256-byte, cache-line aligned record as the ring's slot, without its ticket line.
  struct alignas(64) Record {
    std::int64_t timestamp;
    std::uint16_t kind;
    std::uint16_t reserved;
    std::uint32_t length;
    char text[kLogRecordTextBytes];
    char unused[sizeof(LogRecord) - 16 - kLogRecordTextBytes];
  };
  static_assert(sizeof(Record) == sizeof(LogRecord));
  Record slots_[kLogRingSlots];
  std::size_t head_ = 0;
  std::size_t count_ = 0;
  std::uint64_t dropped_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable ready_;
};

MutexLogQueue* g_mutex_queue = nullptr;
std::atomic<bool> g_stop_ring_consumer{false};
std::atomic<std::uint64_t> g_delivered{0};  // records the consumer has taken out
std::thread g_consumer;

void sinkRecord(const LogRecord& record, void*) { benchmark::DoNotOptimize(record.text[0]); }

void ringConsumer() {
  while (!g_stop_ring_consumer.load(std::memory_order_relaxed)) {
    const std::size_t drained = drainLogRing(sinkRecord, nullptr);
    if (drained == 0) {
      std::this_thread::yield();
    } else {
      g_delivered.fetch_add(drained, std::memory_order_relaxed);
    }
  }
}

void mutexConsumer() {
  char text[kLogRecordTextBytes];
  while (g_mutex_queue->pop(text)) {
    benchmark::DoNotOptimize(text[0]);
    g_delivered.fetch_add(1, std::memory_order_relaxed);
  }
}

// Uncontended: one producer fills a batch into an empty queue, then the queue is emptied, so every
// enqueue is an accepted record and no consumer competes for the cores. Only the filling is timed
// (manual time around the batch): pausing and resuming the library's timer costs about 2 us, more
// than a whole batch of 64 enqueues, and would drown what is measured.
// The argument is the batch: 64 records stay in the first-level cache, 1024 stream through memory.
template <class Enqueue, class Empty>
void timeBatches(benchmark::State& state, Enqueue enqueue, Empty empty) {
  const auto batch = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < batch; ++i) enqueue();
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    empty();
  }
  state.SetItemsProcessed(state.iterations() * batch);
}

void BM_LogEnqueueLockFree(benchmark::State& state) {
  resetLogRingForTest();
  timeBatches(
      state, [] { enqueueLogRecord(kLogRecordKindText, kMessage); },
      [] { drainLogRing(sinkRecord, nullptr); });
  state.counters["dropped"] = static_cast<double>(logDroppedCount());
}

void BM_LogEnqueueMutexQueue(benchmark::State& state) {
  g_mutex_queue->reset();
  timeBatches(
      state, [] { g_mutex_queue->push(kMessage); }, [] { g_mutex_queue->discardAll(); });
  state.counters["dropped"] = static_cast<double>(g_mutex_queue->dropped());
}

// Contended: several producers at once while a consumer thread drains, as the writer does. Every
// iteration is one record accepted; after the last, the consumer is given time to take them all
// out (untimed), and the run fails unless every record was delivered and none dropped.
void waitForDelivery(benchmark::State& state, std::uint64_t dropped) {
  const std::uint64_t produced = static_cast<std::uint64_t>(state.iterations()) * state.threads();
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (g_delivered.load() < produced && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::yield();
  }
  state.counters["delivered"] = static_cast<double>(g_delivered.load());
  state.counters["dropped"] = static_cast<double>(dropped);
  if (dropped != 0 || g_delivered.load() != produced) state.SkipWithError("records were dropped or not delivered");
}

void BM_LogEnqueueLockFreeProducers(benchmark::State& state) {
  if (state.thread_index() == 0) {
    resetLogRingForTest();
    g_delivered = 0;
    g_stop_ring_consumer = false;
    g_consumer = std::thread(ringConsumer);
  }
  const std::uint64_t most_waiting = kLogRingSlots - static_cast<std::uint64_t>(state.threads());
  const LogRing& ring = logRing();
  for (auto _ : state) {
    for (;;) {
      const std::uint64_t drained = ring.read_seq.load(std::memory_order_acquire);
      if (ring.write_seq.load(std::memory_order_relaxed) - drained < most_waiting) break;
      std::this_thread::yield();
    }
    enqueueLogRecord(kLogRecordKindText, kMessage);
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    waitForDelivery(state, logDroppedCount());
    g_stop_ring_consumer = true;
    g_consumer.join();
  }
}

void BM_LogEnqueueMutexQueueProducers(benchmark::State& state) {
  if (state.thread_index() == 0) {
    g_mutex_queue->reset();
    g_delivered = 0;
    g_consumer = std::thread(mutexConsumer);
  }
  for (auto _ : state) {
    while (!g_mutex_queue->push(kMessage)) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations());
  if (state.thread_index() == 0) {
    waitForDelivery(state, 0);  // every refused record was pushed again
    state.counters["full"] = static_cast<double>(g_mutex_queue->dropped());
    g_mutex_queue->stop();
    g_consumer.join();
  }
}

BENCHMARK(BM_LogEnqueueLockFree)->Arg(64)->Arg(1024)->UseManualTime();
BENCHMARK(BM_LogEnqueueMutexQueue)->Arg(64)->Arg(1024)->UseManualTime();
BENCHMARK(BM_LogEnqueueLockFreeProducers)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
BENCHMARK(BM_LogEnqueueMutexQueueProducers)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  static MutexLogQueue queue;  // 1 MiB: static, not on the stack
  g_mutex_queue = &queue;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
