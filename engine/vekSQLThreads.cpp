// The processors a statement's helpers may use, the worker setting (from the
// environment, and per statement from its engine) and the fault hook of the
// tests. The rules of threaded code are in vekSQLThreads.h.
#include "engine/vekSQLThreads.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vek {

namespace {

constexpr int kMaxWorkers = 64;

// Set by a WorkerScope; a thread without one uses the process's setting.
thread_local WorkerSetting scoped_setting;
thread_local bool scoped = false;

std::function<void(FaultPoint)>& FaultHook() {
  static std::function<void(FaultPoint)> hook;
  return hook;
}

WorkerSetting ReadEnvironment() {
  WorkerSetting setting;
  // Read once, before any helper runs: getenv's answer is not to be read on
  // a helper while anything may change the environment.
  if (const char* text = std::getenv("ORLENDA_WORKERS")) {
    int count = -1;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, count);
    if (error == std::errc() && at == end && count >= 0 && count <= kMaxWorkers) {
      setting.threads = count;
    }
  }
  if (const char* text = std::getenv("ORLENDA_WORKERS_ANY_SIZE")) {
    setting.any_size = std::strcmp(text, "1") == 0;
  }
  return setting;
}

}  // namespace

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

WorkerScope::WorkerScope(WorkerSetting setting)
    : previous_(scoped_setting), had_previous_(scoped) {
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

bool AnySizeToWorkers() { return scoped ? scoped_setting.any_size : ProcessWorkerSetting().any_size; }

void SetFaultHook(std::function<void(FaultPoint)> hook) { FaultHook() = std::move(hook); }

void InjectFault(FaultPoint point) {
  const std::function<void(FaultPoint)>& hook = FaultHook();
  if (hook) hook(point);
}

}  // namespace vek
