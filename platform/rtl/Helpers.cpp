// The processors helpers may use, the worker setting (from the environment,
// and per scope from its owner) and the fault hook of the tests.
#include "rtl/Helpers.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

namespace rtl {

namespace {

constexpr int kMaxWorkers = 64;

// From this many items on, AppendInBatches makes their text on helpers.
constexpr std::size_t kManyRowsToWrite = std::size_t{1} << 18;

// Set by a WorkerScope; a thread without one uses the process's setting.
thread_local WorkerSetting scoped_setting;
thread_local bool scoped = false;

std::function<void(FaultPoint)>& FaultHook() {
  static std::function<void(FaultPoint)> hook;
  return hook;
}

WorkerSetting ReadEnvironment() {
  // Read once, before any helper runs: getenv's answer is not to be read on
  // a helper while anything may change the environment.
  std::string warning;
  const WorkerSetting setting = WorkerSettingOf(std::getenv("ORLENDA_WORKERS"),
                                                std::getenv("ORLENDA_WORKERS_ANY_SIZE"), warning);
  // A mistyped count would otherwise leave a test run or a measurement on as
  // many helpers as there are processors without a word.
  if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
  return setting;
}

}  // namespace

WorkerSetting WorkerSettingOf(const char* workers, const char* any_size, std::string& warning) {
  WorkerSetting setting;
  warning.clear();
  if (workers != nullptr) {
    int count = -1;
    const char* end = workers + std::strlen(workers);
    const auto [at, error] = std::from_chars(workers, end, count);
    if (error == std::errc() && at == end && count >= 0 && count <= kMaxWorkers) {
      setting.threads = count;
    } else {
      const int spare = SpareProcessors();
      warning = "ORLENDA_WORKERS=" + std::string(workers) + " is ignored (a count from 0 to " +
                std::to_string(kMaxWorkers) + " is expected): " + std::to_string(spare) +
                (spare == 1 ? " helper thread is" : " helper threads are") +
                " used, one per further processor up to 7";
    }
  }
  if (any_size != nullptr) setting.any_size = std::strcmp(any_size, "1") == 0;
  return setting;
}

int SpareProcessors() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 0;
  return std::min(CPU_COUNT(&allowed) - 1, 7);
}

WorkerSetting ProcessWorkerSetting() {
  static const WorkerSetting process = ReadEnvironment();
  return process;
}

WorkerScope::WorkerScope(WorkerSetting setting) : previous_(scoped_setting), had_previous_(scoped) {
  setting.threads = std::min(setting.threads, kMaxWorkers);
  scoped_setting = setting;
  scoped = true;
}

WorkerScope::~WorkerScope() {
  scoped_setting = previous_;
  scoped = had_previous_;
}

int Workers() {
  const WorkerSetting setting = scoped ? scoped_setting : ProcessWorkerSetting();
  return setting.threads >= 0 ? setting.threads : SpareProcessors();
}

bool AnySizeToWorkers() {
  return scoped ? scoped_setting.any_size : ProcessWorkerSetting().any_size;
}

void SetFaultHook(std::function<void(FaultPoint)> hook) { FaultHook() = std::move(hook); }

void InjectFault(FaultPoint point) {
  const std::function<void(FaultPoint)>& hook = FaultHook();
  if (hook) hook(point);
}

bool AppendInBatches(std::size_t count, const BatchText& make, std::string& out,
                     const std::function<bool()>& written) {
  const int threads = count < kManyRowsToWrite && !AnySizeToWorkers() ? 0 : Workers();
  if (threads == 0) {
    // A few items at a time: `make` may prepare per call, and `out` grows
    // past what written() takes by a few items at most.
    constexpr std::size_t kItemsHere = 16;
    for (std::size_t i = 0; i < count; i += kItemsHere) {
      make(i, std::min(count, i + kItemsHere), out);
      if (!written()) return false;
    }
    return true;
  }
  // The text of a batch made on a helper: about this much.
  constexpr std::size_t kBatchBytes = std::size_t{1} << 20;
  // Each batch aims at about kBatchBytes of text, going by the items written
  // so far (the first ones are small, for items that turn out wide). A helper
  // returns its text and reads nothing but what `make` reads, so a batch that
  // goes on any way out (its future waiting for the helper) leaves no helper
  // writing into freed memory.
  struct Batch {
    std::size_t from = 0;
    std::size_t to = 0;
    std::future<std::string> text;
  };
  std::deque<Batch> in_flight;
  // Texts written, kept for the next batches: a fresh megabyte costs 256 page
  // faults on its first write, more than making the text in it.
  std::vector<std::string> spare;
  std::size_t next = 0;
  std::size_t batch_items = 64;
  std::size_t items_written = 0;
  std::size_t bytes_written = 0;
  auto take_spare = [&spare] {
    std::string text;
    if (!spare.empty()) {
      text = std::move(spare.back());
      spare.pop_back();
    }
    return text;
  };
  auto start = [&] {
    Batch batch;
    batch.from = next;
    batch.to = std::min(count, next + batch_items);
    try {
      InjectFault(FaultPoint::kStartHelper);
      // It captures nothing of this function's own, whose locals may go
      // before the batches do; the text it fills is its own.
      batch.text = std::async(std::launch::async, [&make, from = batch.from, to = batch.to,
                                                   text = take_spare()]() mutable {
        InjectFault(FaultPoint::kOnHelper);
        text.clear();
        make(from, to, text);
        return std::move(text);
      });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    // No helper to be had: the batch is made when it is written.
    in_flight.push_back(std::move(batch));
    next = in_flight.back().to;
  };
  while (!in_flight.empty() || next < count) {
    while (next < count && in_flight.size() <= static_cast<std::size_t>(threads)) start();
    Batch batch = std::move(in_flight.front());
    in_flight.pop_front();
    std::string text;
    bool made = false;
    if (batch.text.valid()) {
      try {
        text = batch.text.get();
        made = true;
      } catch (const std::bad_alloc&) {
        // Made here instead: fails only if one thread would.
      }
    }
    if (!made) {
      text = take_spare();
      text.clear();
      make(batch.from, batch.to, text);
    }
    items_written += batch.to - batch.from;
    bytes_written += text.size();
    batch_items = std::clamp<std::size_t>(
        kBatchBytes * items_written / std::max<std::size_t>(bytes_written, 1), 1,
        std::size_t{1} << 16);
    out += text;
    spare.push_back(std::move(text));
    if (!written()) return false;
  }
  return true;
}

}  // namespace rtl
