// Helper threads for work that one thread can also do alone: how many a
// thread may start (a setting of the thread, from the environment or a
// scope), starting and stopping them, work cut in parts side by side, text
// made in batches ahead, and the fault hook that lets tests make a helper
// fail. What such a helper may touch is the rules of the layer that uses it
// (the engine's: engine/vekSQLThreads.h); common to all of them:
// - Helpers are over before the work that started them returns (SideBySide
//   and AppendInBatches join theirs; a pool joins its own in its destructor).
// - Running out of memory (std::bad_alloc) on a helper, or when starting one,
//   never fails the work by itself: the starting thread does that part again,
//   and fails only if it runs out of memory there too. So a part of work
//   handed to a helper writes only its own outputs, from inputs it leaves as
//   they were.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace rtl {

// The processors this process may use beside the one it runs on, up to 7: a
// few helpers keep up with the thread that uses what they make. 0 where the
// process may run on one processor only.
int SpareProcessors();

// How many helpers a thread's work may start, and whether it starts them for
// work too small to pay for them.
struct WorkerSetting {
  int threads = -1;  // -1: SpareProcessors()
  bool any_size = false;
};

// The setting of a thread that holds no WorkerScope: ORLENDA_WORKERS (a count
// from 0 to 64; anything else is ignored, which standard error is told once)
// and ORLENDA_WORKERS_ANY_SIZE=1 from the environment, read once; else as
// processors allow, from sizes that pay.
WorkerSetting ProcessWorkerSetting();

// The setting the environment's texts give (null where a variable is not
// set): `workers` from ORLENDA_WORKERS, `any_size` from
// ORLENDA_WORKERS_ANY_SIZE. A `workers` that is no count from 0 to 64 is
// ignored, and `warning` then says so and what is used; else it is empty.
WorkerSetting WorkerSettingOf(const char* workers, const char* any_size, std::string& warning);

// Sets this thread's setting for as long as it lives (the engine's ExecuteSQL
// holds one for its engine's properties), putting back the one before.
class WorkerScope {
 public:
  explicit WorkerScope(WorkerSetting setting);
  ~WorkerScope();
  WorkerScope(const WorkerScope&) = delete;
  WorkerScope& operator=(const WorkerScope&) = delete;

 private:
  WorkerSetting previous_;
  bool had_previous_;
};

// The helpers the work on this thread may start, and whether work of any size
// goes to them: this thread's setting.
int Workers();
bool AnySizeToWorkers();

// Where SetFaultHook's hook is called: before a helper is started, and on the
// helper before it starts on a part of its work.
enum class FaultPoint { kStartHelper, kOnHelper };
// For tests: the hook may throw (std::bad_alloc) to make that step fail.
// Set only while no helper runs; empty (the default) calls nothing.
void SetFaultHook(std::function<void(FaultPoint)> hook);
void InjectFault(FaultPoint point);

// Runs job(part) for parts 0 .. parts - 1 side by side, part 0 on this thread;
// returns once every part is over, passing on an exception of any of them. A
// part for which no helper can be had, or which runs out of memory on its
// helper, runs (again) on this thread.
template <typename Job>
void SideBySide(std::size_t parts, const Job& job) {
  std::vector<std::future<void>> others;
  std::vector<std::size_t> started;  // the part of each of `others`
  std::vector<std::size_t> here;
  try {
    others.reserve(parts);
    started.reserve(parts);
    here.reserve(parts);
  } catch (const std::bad_alloc&) {
    for (std::size_t p = 0; p < parts; ++p) job(p);
    return;
  }
  here.push_back(0);
  for (std::size_t p = 1; p < parts; ++p) {
    try {
      InjectFault(FaultPoint::kStartHelper);
      others.push_back(std::async(std::launch::async, [&job, p] {
        InjectFault(FaultPoint::kOnHelper);
        job(p);
      }));
      started.push_back(p);
    } catch (const std::system_error&) {
      here.push_back(p);
    } catch (const std::bad_alloc&) {
      here.push_back(p);
    }
  }
  // Should a part here fail, the futures' destructors wait for the others.
  for (std::size_t p : here) job(p);
  for (std::size_t i = 0; i < others.size(); ++i) {
    try {
      others[i].get();
    } catch (const std::bad_alloc&) {
      job(started[i]);
    }
  }
}

// Starts `count` threads that each run work(i), i their number, until they
// are stopped: as many as can be had. With no thread or no memory left to
// start one, the ones started do the work (none: the caller's thread does it
// all, as the pools that use this are written to).
template <typename Work>
void StartHelpers(std::vector<std::thread>& threads, int count, const Work& work) {
  try {
    threads.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
      InjectFault(FaultPoint::kStartHelper);
      threads.emplace_back([work, i] { work(i); });
    }
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

// The parts to cut `count` items into, each at least `min_part` long (1 at
// any size), as many as there are helpers and this thread to run them: 1 for
// few items or no helpers.
inline std::size_t PartsFor(std::size_t count, std::size_t min_part) {
  if (AnySizeToWorkers()) min_part = 1;
  return std::max<std::size_t>(
      1, std::min<std::size_t>(static_cast<std::size_t>(Workers()) + 1, count / min_part));
}

// Runs job(from, to) over PartsFor(count, min_part) parts of [0, count) side
// by side.
template <typename Job>
void ForEachPart(std::size_t count, std::size_t min_part, const Job& job) {
  const std::size_t parts = PartsFor(count, min_part);
  SideBySide(parts, [&](std::size_t p) { job(count * p / parts, count * (p + 1) / parts); });
}

// Appends the text of items [0, count) to `out` in order, a batch at a time,
// and calls written() after each batch (false: stops there, returning false).
// make(from, to, text) appends the text of items [from, to) to `text`. From
// 2^18 items on (any number under AnySizeToWorkers) the batches after the one
// being written are made on helpers meanwhile: `make` then runs on several
// threads at once, reading only what stays unchanged until this returns and
// writing only its `text`. A batch a helper could not make (no
// helper to be had, out of memory on it) is made here. With no helpers, items
// go a few at a time, written() after each few.
using BatchText = std::function<void(std::size_t from, std::size_t to, std::string& text)>;
bool AppendInBatches(std::size_t count, const BatchText& make, std::string& out,
                     const std::function<bool()>& written);

}  // namespace rtl
