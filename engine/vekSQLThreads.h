// Threads inside one statement, and the rules every piece of threaded engine
// code follows. A statement may share its work with helper threads as long as
// what it answers, writes and reports is the same as when its own thread does
// all of it; the rules below are what keeps it so. Code that runs on a helper
// points here instead of restating them.
//
// Who runs what
// - The statement's thread is the one that called TvekSQL::ExecuteSQL. It
//   alone touches the engine (its list of record sets, NameSpace,
//   CurrentRecordSet, ResultCounter, the last error text), the statement's
//   result set while it is built, and the reader of a table file
//   (TableFileReader): every file read happens on it, in the file's order.
// - Helpers are started by the statement's thread and are over before the
//   work that started them returns (SideBySide and AppendInBatches join them;
//   TableFileRows joins its own in its destructor, on every way out).
//   No helper outlives a statement, so nothing a statement holds needs to
//   outlive it for a helper's sake. Helpers start no helpers of their own: the
//   worker setting (WorkerScope below) is the statement thread's, and a
//   helper would see the process's instead.
//
// What a helper may read and write
// - It reads what the statement's thread made before handing the work over
//   and leaves unchanged until the helper is over: the rows of the tables, a
//   piece's bytes, the compiled expressions of its own work.
// - It writes only what was handed to it alone: its part of an output array
//   (ForEachPart's [from, to)), a piece it cuts (TableFileRows), the text of
//   a batch of rows it returns (AppendInBatches), its own PieceWork and what that
//   keeps. Two helpers never write the same object.
// - It never touches, even to read: the engine object or its record sets'
//   lists (NameSpace, the numbered sets), anything a RowResolver of the
//   statement's thread holds, the locale (no setlocale; reading it through
//   strxfrm, strtod and the rtl functions is fine), errno (no call whose
//   failure it must read from errno: files are read and written on the
//   statement's thread), and the C library's static buffers (localeconv,
//   localtime, strtok, strerror: the rtl reads localeconv under a lock;
//   the others are not used on helpers).
// - Evaluating an expression on a helper needs a TvekSQLExpression2 compiled
//   for that helper alone (see WhereMarks and ResultPieces in vekSQL_scan.cpp):
//   an expression keeps its stack and values inside itself.
//
// Locks
// - Data shared between running threads sits under one mutex, the fields it
//   guards grouped right under it with a comment that names it (TableFileRows
//   in vekSQLTableFile.h). Everything else is handed over whole: written
//   before the helper starts or is given the work, read after it is joined
//   or has said, under that mutex, that it is done.
//
// How a helper's failure reaches the statement
// - An error a helper meets in the data (a row too long, a condition that is
//   no truth value) travels with its work as a value (a piece's Status, a
//   mark) and is reported by the statement's thread where one thread would
//   have met it: in the file's order, after the rows before it.
// - An exception on a helper is caught there and handed to the statement's
//   thread. Running out of memory (std::bad_alloc) on a helper, or when
//   starting one, never fails a statement by itself: the statement's thread
//   does that part of the work again, and fails only if it runs out of memory
//   there too. (Memory the helpers hold meanwhile is not the statement
//   thread's: under a tight limit the statement's thread can run out where one
//   thread alone would not.) So a part of work handed to a helper must be safe
//   to do again after it failed: it writes only its own outputs, from inputs
//   it leaves as they were.
//
// Testing
// - Threaded paths run on any machine with a fixed number of helpers, also
//   for small inputs: TvekSQL::WorkerThreads and TvekSQL::WorkersAtAnySize,
//   or ORLENDA_WORKERS=4 ORLENDA_WORKERS_ANY_SIZE=1 for a whole test program
//   (scripts/test --tsan runs the engine's tests so under ThreadSanitizer).
// - SetFaultHook makes starting a helper, or the work on one, fail as running
//   out of memory would.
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

namespace vek {

// The processors this process may use beside the one it runs on, up to 7: a
// few helpers keep up with the thread that uses what they make. 0 where the
// process may run on one processor only.
int SpareProcessors();

// How many helpers a statement may start, and whether it starts them for
// work too small to pay for them.
struct WorkerSetting {
  int threads = -1;  // -1: SpareProcessors()
  bool any_size = false;
};

// The setting of a thread that runs no statement: ORLENDA_WORKERS (a count
// from 0 to 64; anything else is ignored, which standard error is told once)
// and ORLENDA_WORKERS_ANY_SIZE=1 from the environment, read once; else as
// processors allow, from sizes that pay.
WorkerSetting ProcessWorkerSetting();

// The setting the environment's texts give (null where a variable is not
// set): `workers` from ORLENDA_WORKERS, `any_size` from
// ORLENDA_WORKERS_ANY_SIZE. A `workers` that is no count from 0 to 64 is
// ignored, and `warning` then says so and what is used; else it is empty.
WorkerSetting WorkerSettingOf(const char* workers, const char* any_size, std::string& warning);

// Sets this thread's setting for as long as it lives (ExecuteSQL holds one
// for its engine's properties), putting back the one before.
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
// Set only while no statement runs; empty (the default) calls nothing.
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

// Tells the threads StartHelpers started to stop, `stop` being the flag they
// wait on under `mutex` with `wake`, and joins them.
inline void StopHelpers(std::vector<std::thread>& threads, std::mutex& mutex, bool& stop,
                        std::condition_variable& wake) {
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  wake.notify_all();
  for (std::thread& thread : threads) thread.join();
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

}  // namespace vek
