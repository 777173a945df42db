// The side-by-side benchmark's own types: the engines, the options, one run's
// sample and how runs are filed; shared by bench_run.cpp and its report
// (bench_report.h).
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench_answers.h"
#include "bench_process.h"
#include "workloads.h"

namespace bench::run {

// glibc's tunable that puts its heap on transparent huge pages, for the peers'
// twin runs (--peer-hugepages). Orlenda never gets it: the engine advises its
// own large blocks, so it runs as the program does.
constexpr const char* kTunables = "GLIBC_TUNABLES";
constexpr const char* kHugePageHeap = "glibc.malloc.hugetlb=1";

// kOrlendaDataset runs the workloads that go through TVoQueryDataSet, and only
// those; every other engine runs all the rest.
enum class Kind { kOrlenda, kOrlendaDataset, kCsvtable, kImport, kDuck };

struct Engine {
  std::string label;
  Kind kind;
  bool pinned;                 // run on one core
  bool typed;                  // DuckDB: typed columns, else all_varchar
  bool hugepage_heap = false;  // a peer run with kHugePageHeap
};

struct Options {
  long rows = 100000;
  std::string data, work, node_prefix, csvtable, queries, results;
  int reps = 5;
  int cpu = -1;
  int timeout = 900;
  bool smoke = false, warm = true, duckdb = true, peer_hugepages = false;
  // Every engine runs under each (LC_ALL), Orlenda's runners through the
  // program's locale step: byte order and a usual desktop's collation.
  std::vector<std::string> locales = {"C.UTF-8", "en_US.UTF-8"};
  bool locales_given = false;  // by --locale, so each must be installed
};

struct Sample {
  bool ok = false;
  std::string failure;
  std::string answer;
  bench::ChildResult child;
  bench::WarmTime warm;
  // Cold DuckDB: the start-up of its setting measured in the same round; 0
  // when none was.
  double startup = 0;
};

inline double Wall(const Sample& s, bool warm) { return warm ? s.warm.wall : s.child.wall; }

inline bool RunsOn(const Engine& e, const Workload& w) {
  return (e.kind == Kind::kOrlendaDataset) == (w.through_dataset != nullptr);
}

inline std::string StartupKey(const Engine& e) {
  return std::string("node + DuckDB instance, ") + (e.pinned ? "threads=1" : "default threads") +
         (e.hugepage_heap ? ", huge-page heap" : "");
}

// Every run, by mode (warm or not), locale, workload and engine.
using SampleKey = std::tuple<bool, std::string, std::string, const Engine*>;
using Samples = std::map<SampleKey, std::vector<Sample>>;
// DuckDB's start-up runs, by locale and what was started.
using Startups = std::map<std::pair<std::string, std::string>, std::vector<Sample>>;

}  // namespace bench::run
