// Runs the benchmark side by side: every workload on Orlenda and on each peer
// present (sqlite3 with csvtable, the sqlite3 shell with .import, DuckDB through
// Node.js), cold (one process per query) and warm (the statement alone), under
// each locale, checks that all engines agree, and prints per locale the cold
// table with the warm figures beside it, the warm details, and Orlenda under
// each locale against the first; with --results, keeps the medians per size
// and prints the cost per extra row against every other size kept. Exits 1
// when an engine fails or the answers disagree; never on a time.
#include "bench_run.h"

#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "bench_kept.h"
#include "bench_report.h"

namespace fs = std::filesystem;
using bench::kOrlendaAllCores;
using bench::kOrlendaOneCore;
using bench::Output;
using bench::Workload;
using namespace bench::run;

namespace {

// Bumped whenever bench_gen's output changes, so cached data is regenerated.
constexpr const char* kDataStamp = "bench_gen v1";
const Options* g_options = nullptr;
std::string g_tools;  // the folder holding bench_gen and the Orlenda runners

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "bench_run: %s\n", message.c_str());
  std::exit(1);
}

bool OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  for (std::string_view dir : bench::Split(path, ':')) {
    if (access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

// Runs a helper process to completion (unmeasured); dies when it fails.
void RunStep(const std::vector<std::string>& argv, const std::string& stdout_file) {
  bench::ChildCommand command;
  command.argv = argv;
  command.stdout_file = stdout_file;
  command.stderr_file = g_options->work + "/step.err";
  command.timeout_seconds = 3600;
  bench::ChildResult r = bench::RunChild(command);
  if (!r.ok) Die(argv[0] + ": " + r.failure);
}

// Generates the data unless the folder already holds it for this size, and the
// Q5 reference: t.txt with qty + 1 on the 'alpha' rows, written by awk, which
// shares nothing with the engines.
void EnsureData(const Options& o) {
  std::string stamp = std::string(kDataStamp) + " rows=" + std::to_string(o.rows) + "\n";
  std::string stamp_file = o.data + "/stamp.txt";
  if (bench::ReadFile(stamp_file) == stamp && fs::exists(o.data + "/t.q5ref.txt")) return;
  std::fprintf(stderr, "Generating %ld rows into %s\n", o.rows, o.data.c_str());
  fs::remove(stamp_file);
  fs::create_directories(o.data);
  RunStep({g_tools + "/bench_gen", "--rows", std::to_string(o.rows), "--out", o.data},
          o.work + "/step.out");
  RunStep({"awk", "BEGIN { FS = OFS = \";\" } NR > 1 && $3 == \"alpha\" { $7 = $7 + 1 } { print }",
           o.data + "/t.txt"},
          o.data + "/t.q5ref.txt");
  std::ofstream(stamp_file) << stamp;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

// ---- One run of one workload on one engine ---------------------------------

std::string SqliteScript(const Engine& e, const Workload& w, bool warm, const std::string& out) {
  const std::string& data = g_options->data;
  std::string script;
  if (e.kind == Kind::kCsvtable) {
    script = ".load " + g_options->csvtable + "\n";
    script += "CREATE VIRTUAL TABLE t USING csvtable('" + data + "/t.txt', 1, ';');\n";
    if (w.reads_g)
      script += "CREATE VIRTUAL TABLE g USING csvtable('" + data + "/g.txt', 1, ';');\n";
  } else {
    // .import into a new table: every column TEXT, named from the header line.
    script = ".mode csv\n.separator ;\n.import \"" + data + "/t.txt\" t\n";
    if (w.reads_g) script += ".import \"" + data + "/g.txt\" g\n";
  }
  script += ".mode list\n.separator ;\n";
  if (warm) script += ".timer on\n";
  const char* body = e.kind == Kind::kCsvtable && *w.sqlite_readonly ? w.sqlite_readonly : w.sqlite;
  return script + Replace(body, "{out}", out) + "\n";
}

std::string DuckSource(const std::string& file, bool typed, bool is_t) {
  std::string source = "read_csv('" + g_options->data + "/" + file + "', delim=';', header=true, ";
  if (!typed) return source + "all_varchar=true)";
  if (is_t) {
    return source +
           "columns={'id': 'BIGINT', 'grp': 'VARCHAR', 'cat': 'VARCHAR', 'name': 'VARCHAR', "
           "'city': 'VARCHAR', 'amount': 'DECIMAL(6,2)', 'qty': 'INTEGER', 'dt': 'DATE'})";
  }
  return source +
         "columns={'grp': 'VARCHAR', 'region': 'VARCHAR', 'manager': 'VARCHAR', "
         "'budget': 'INTEGER'})";
}

std::string DuckRequest(const Engine& e, const Workload* w, bool warm, const std::string& out) {
  std::vector<std::string> setup, statements;
  if (w != nullptr) {
    // Cold queries read the file in place; warm ones and the UPDATE work on a
    // table loaded into DuckDB first.
    std::string kind = warm || w->output == Output::kRewrittenT ? "TABLE" : "VIEW";
    setup.push_back("CREATE " + kind + " t AS SELECT * FROM " + DuckSource("t.txt", e.typed, true));
    if (w->reads_g) {
      setup.push_back("CREATE " + kind + " g AS SELECT * FROM " +
                      DuckSource("g.txt", e.typed, false));
    }
    std::string body = Replace(e.typed ? w->duck_typed : w->duck_varchar, "{out}", out);
    for (std::string_view s : bench::Split(body, '\n')) statements.emplace_back(s);
  }
  auto list = [](const std::vector<std::string>& items) {
    std::string text = "[";
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + JsonString(items[i]);
    return text + "]";
  };
  std::string sums = "null";
  if (w != nullptr && w->output == Output::kRows) {
    const std::vector<int> columns = bench::CheckColumns(*w);
    sums = "[";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      sums += (i ? "," : "") + std::to_string(columns[i]);
    }
    sums += "]";
  }
  return std::string("{\"threads\":") + (e.pinned ? "\"1\"" : "\"\"") +
         ",\"setup\":" + list(setup) + ",\"statements\":" + list(statements) + ",\"sums\":" + sums +
         ",\"warm\":" + (warm ? "true" : "false") + "}";
}

std::string DuckScript() { return fs::path(BENCH_SOURCE_DIR) / "duckdb_run.js"; }

// What is wrong with an answer that agreement alone would not catch (every
// engine could be wrong alike); empty when nothing is.
std::string WrongAnswer(const Workload& w, const std::string& answer) {
  std::string all_rows = "rows=" + std::to_string(g_options->rows) + " ";
  switch (w.output) {
    case Output::kRows:
      if (w.id == std::string("Q0") &&
          answer != "rows=1 sums=" + std::to_string(g_options->rows) + ".00") {
        return answer;
      }
      return "";
    case Output::kSortedFile:
      if (answer.find(all_rows) == std::string::npos || !answer.ends_with(" ascending"))
        return answer;
      return "";
    case Output::kRewrittenT:
      return answer.rfind("identical", 0) == 0 ? "" : answer;
  }
  return "";
}

// The collation the Orlenda runner ended with after the program's locale step
// ("locale collate=NAME", see bench_locale.h); empty when it printed none.
std::string RunnerCollation(const std::string& output) {
  const std::string tag = "locale collate=";
  std::istringstream lines(output);
  std::string line, collation;
  while (std::getline(lines, line)) {
    if (line.rfind(tag, 0) == 0) collation = line.substr(tag.size());
  }
  return collation;
}

// The child's part common to every run: output files, timeout, the core of
// a one-core run and the locale of the environment it runs under.
bench::ChildCommand BaseCommand(bool pinned, bool hugepage_heap, const std::string& locale) {
  const Options& o = *g_options;
  bench::ChildCommand command;
  command.stdout_file = o.work + "/child.out";
  command.stderr_file = o.work + "/child.err";
  command.cpu = pinned ? o.cpu : -1;
  command.timeout_seconds = o.timeout;
  command.env.emplace_back("LC_ALL", locale);
  if (hugepage_heap) command.env.emplace_back(kTunables, kHugePageHeap);
  return command;
}

Sample RunOnce(const Engine& e, const Workload& w, bool warm, const std::string& locale) {
  const Options& o = *g_options;
  std::string scratch = o.work + "/run";
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  std::string out = scratch + "/out.txt";

  bench::ChildCommand command = BaseCommand(e.pinned, e.hugepage_heap, locale);
  switch (e.kind) {
    case Kind::kOrlenda: {
      // Statements that write work in a folder of their own: Q3 adds sorted.txt
      // beside links to the data, Q5 rewrites a copy of t.txt.
      std::string folder = o.data;
      if (w.output != Output::kRows) {
        folder = scratch;
        for (const char* name : {"t.txt", "g.txt"}) {
          if (w.output == Output::kRewrittenT) {
            fs::copy_file(o.data + "/" + name, scratch + "/" + name);
          } else {
            fs::create_symlink(o.data + "/" + name, scratch + "/" + name);
          }
        }
        out = scratch + (w.output == Output::kSortedFile ? "/sorted.txt" : "/t.txt");
      }
      command.argv = {g_tools + "/bench_orlenda", "--folder", folder, "--query", w.id};
      if (warm) command.argv.push_back("--warm");
      break;
    }
    case Kind::kOrlendaDataset:
      command.argv = {g_tools + "/bench_dataset_q7", "--folder", o.data, "--query", w.id};
      break;
    case Kind::kCsvtable:
    case Kind::kImport:
      command.stdin_file = scratch + "/script.sql";
      std::ofstream(command.stdin_file) << SqliteScript(e, w, warm, out);
      command.argv = {"sqlite3", "-batch", ":memory:"};
      break;
    case Kind::kDuck:
      command.argv = {"node", DuckScript(), o.node_prefix, DuckRequest(e, &w, warm, out)};
      break;
  }

  Sample s;
  s.child = bench::RunChild(command);
  if (!s.child.ok) {
    s.failure = s.child.failure;
    return s;
  }
  std::string output = bench::ReadFile(command.stdout_file);
  if (e.kind == Kind::kOrlenda || e.kind == Kind::kOrlendaDataset) {
    const std::string collation = RunnerCollation(output);
    if (collation != locale) {
      s.failure = "the program's locale step gave the collation \"" + collation + "\", not " +
                  locale + " (is the locale installed?)";
      return s;
    }
  }
  switch (w.output) {
    case Output::kRows:
      if (e.kind == Kind::kCsvtable || e.kind == Kind::kImport) {
        s.answer = bench::SummarizeShellRows(output, bench::CheckColumns(w), w.sum_columns.size());
      } else if (!bench::ParseAnswerLine(output, w.sum_columns.size(), s.answer)) {
        s.failure = "printed no answer line";
        return s;
      }
      break;
    case Output::kSortedFile:
      s.answer = bench::DigestSortedFile(out);
      break;
    case Output::kRewrittenT:
      s.answer = bench::CompareWithReference(out, o.data + "/t.q5ref.txt");
      break;
  }
  std::string wrong = WrongAnswer(w, s.answer);
  if (!wrong.empty()) {
    s.failure = "wrong answer: " + wrong;
    return s;
  }
  if (warm && !bench::ParseWarmTime(output, s.warm)) {
    s.failure = "printed no warm time";
    return s;
  }
  fs::remove_all(scratch);
  s.ok = true;
  return s;
}

// ---- Rounds ----------------------------------------------------------------------

const char* kNodeAlone = "node, empty script";

// Node.js with DuckDB loaded and an instance made but no query, in `e`'s
// setting: what every cold DuckDB run pays before its query starts. With no
// engine, Node.js alone (on one core).
Sample RunStartup(const Engine* e, const std::string& locale) {
  bench::ChildCommand command =
      BaseCommand(e == nullptr || e->pinned, e != nullptr && e->hugepage_heap, locale);
  command.argv = e == nullptr
                     ? std::vector<std::string>{"node", "-e", ""}
                     : std::vector<std::string>{"node", DuckScript(), g_options->node_prefix,
                                                DuckRequest(*e, nullptr, false, "")};
  Sample s;
  s.child = bench::RunChild(command);
  s.ok = s.child.ok;
  return s;
}

// What a round runs: one workload on one engine under one locale; with no
// workload, the start-up of the engine's DuckDB setting (of Node.js alone when
// there is no engine either).
struct Task {
  const Engine* engine;
  const Workload* workload;
  std::string locale;
};

// Runs `group` (a workload and those that run it through the dataset layer)
// on every engine under every locale, `reps` rounds. Each round runs every
// task once, cold ones also every DuckDB setting's start-up, whose time goes
// with the runs of that round. The rounds rotate one cyclic order: round r
// starts r x n / reps along the list of the n tasks, so no task always runs
// first, but each runs right after the same other task in every round where
// it is not the first (Q1 on DuckDB after Q1 on sqlite3, say).
void RunRounds(const std::vector<Engine>& engines, const std::vector<const Workload*>& group,
               bool warm, Samples& samples, Startups& startups) {
  const Options& o = *g_options;
  std::vector<Task> tasks;
  for (const std::string& locale : o.locales) {
    std::set<std::string> settings;
    for (const Engine& e : engines) {
      for (const Workload* w : group) {
        if (!RunsOn(e, *w) || (warm && w->through_dataset != nullptr)) continue;
        tasks.push_back({&e, w, locale});
        if (!warm && e.kind == Kind::kDuck && settings.insert(StartupKey(e)).second) {
          tasks.push_back({&e, nullptr, locale});
        }
      }
    }
    if (!settings.empty()) tasks.push_back({nullptr, nullptr, locale});
  }
  if (tasks.empty()) return;
  const std::size_t n = tasks.size();
  for (int rep = 0; rep < o.reps; ++rep) {
    std::map<std::pair<std::string, std::string>, double> round_startup;
    std::vector<std::pair<SampleKey, Sample>> round;
    const std::size_t offset = static_cast<std::size_t>(rep) * n / o.reps;
    for (std::size_t i = 0; i < n; ++i) {
      const Task& task = tasks[(i + offset) % n];
      if (task.workload == nullptr) {
        const std::string what = task.engine == nullptr ? kNodeAlone : StartupKey(*task.engine);
        Sample s = RunStartup(task.engine, task.locale);
        if (!s.ok) continue;
        round_startup[{task.locale, what}] = s.child.wall;
        startups[{task.locale, what}].push_back(s);
        continue;
      }
      const Engine& e = *task.engine;
      std::fprintf(stderr, "%s %s, %s, %s ...", warm ? "warm" : "cold", task.workload->id,
                   e.label.c_str(), task.locale.c_str());
      Sample s = RunOnce(e, *task.workload, warm, task.locale);
      std::fprintf(stderr, " %s\n",
                   s.ok ? (std::to_string(Wall(s, warm)) + " s").c_str() : "FAILED");
      round.push_back({{warm, task.locale, task.workload->id, &e}, s});
    }
    for (auto& [key, s] : round) {
      const Engine& e = *std::get<3>(key);
      if (!warm && e.kind == Kind::kDuck) {
        auto it = round_startup.find({std::get<1>(key), StartupKey(e)});
        if (it != round_startup.end()) s.startup = it->second;
      }
      samples[key].push_back(s);
    }
  }
}

[[noreturn]] void UsageExit() {
  std::fprintf(stderr,
               "usage: bench_run --data DIR --work DIR [--rows N] [--reps R] [--smoke] "
               "[--no-warm] [--queries Q0,Q3] [--node-prefix DIR] [--no-duckdb] "
               "[--csvtable FILE.so] [--cpu C] [--timeout S] [--peer-hugepages] "
               "[--results DIR] [--locale L[,L...]]\n"
               "  --smoke: one run each, Orlenda plus the sqlite3 variants already installed;\n"
               "           never DuckDB, never installs anything.\n"
               "  --peer-hugepages: each peer also runs with glibc's heap on huge pages.\n"
               "  --results DIR: keeps this size's medians in DIR/ROWS.tsv and prints the cost\n"
               "           per extra row against every other size kept there.\n"
               "  --locale: the locales every engine runs under (LC_ALL), each in the same\n"
               "           rounds; default C.UTF-8,en_US.UTF-8 (one not installed is skipped).\n");
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) UsageExit();
      return argv[++i];
    };
    if (arg == "--data")
      o.data = value();
    else if (arg == "--work")
      o.work = value();
    else if (arg == "--rows")
      o.rows = std::stol(value());
    else if (arg == "--reps")
      o.reps = std::max(1, std::stoi(value()));
    else if (arg == "--queries")
      o.queries = value();
    else if (arg == "--node-prefix")
      o.node_prefix = value();
    else if (arg == "--csvtable")
      o.csvtable = value();
    else if (arg == "--cpu")
      o.cpu = std::stoi(value());
    else if (arg == "--timeout")
      o.timeout = std::stoi(value());
    else if (arg == "--smoke")
      o.smoke = true;
    else if (arg == "--no-warm")
      o.warm = false;
    else if (arg == "--no-duckdb")
      o.duckdb = false;
    else if (arg == "--peer-hugepages")
      o.peer_hugepages = true;
    else if (arg == "--results")
      o.results = value();
    else if (arg == "--locale") {
      o.locales.clear();
      for (std::string_view l : bench::Split(value(), ',')) {
        if (!l.empty()) o.locales.emplace_back(l);
      }
      if (o.locales.empty()) UsageExit();
      o.locales_given = true;
    } else
      UsageExit();
  }
  if (o.data.empty() || o.work.empty()) UsageExit();
  if (o.smoke) {
    o.reps = 1;
    o.duckdb = false;
  }
  if (o.cpu < 0) o.cpu = bench::FirstAllowedCpu();
  o.data = fs::absolute(o.data);
  o.work = fs::absolute(o.work);
  if (!o.node_prefix.empty()) o.node_prefix = fs::absolute(o.node_prefix);
  if (!o.results.empty()) o.results = fs::absolute(o.results);
  return o;
}

std::vector<Engine> FindEngines(const Options& o, std::vector<std::string>& skipped) {
  std::vector<Engine> engines = {
      {kOrlendaOneCore, Kind::kOrlenda, true, false},
      {kOrlendaAllCores, Kind::kOrlenda, false, false},
      {"Orlenda through TVoQueryDataSet", Kind::kOrlendaDataset, true, false}};
  bool sqlite = OnPath("sqlite3");
  if (sqlite && !o.csvtable.empty() && fs::exists(o.csvtable)) {
    engines.push_back({"sqlite3 + csvtable", Kind::kCsvtable, true, false});
  } else {
    skipped.push_back("sqlite3 + csvtable (needs sqlite3 and libsqlite3-mod-csvtable)");
  }
  if (sqlite) {
    engines.push_back({"sqlite3 .import", Kind::kImport, true, false});
  } else {
    skipped.push_back("sqlite3 .import (needs sqlite3)");
  }
  bool duck = o.duckdb && OnPath("node") && !o.node_prefix.empty() &&
              fs::exists(o.node_prefix + "/node_modules/@duckdb/node-api");
  if (duck) {
    engines.push_back({"DuckDB typed, threads=1", Kind::kDuck, true, true});
    engines.push_back({"DuckDB varchar, threads=1", Kind::kDuck, true, false});
    engines.push_back({"DuckDB typed, default threads", Kind::kDuck, false, true});
    engines.push_back({"DuckDB varchar, default threads", Kind::kDuck, false, false});
  } else {
    skipped.push_back("DuckDB (needs node and @duckdb/node-api under --node-prefix)");
  }
  if (o.peer_hugepages) {
    // A twin of every peer with the heap setting Orlenda does not need, so that
    // both figures are in the table.
    const std::size_t count = engines.size();
    for (std::size_t i = 0; i < count; ++i) {
      Engine twin = engines[i];
      if (twin.kind == Kind::kOrlenda || twin.kind == Kind::kOrlendaDataset) continue;
      twin.label += ", huge-page heap";
      twin.hugepage_heap = true;
      engines.push_back(twin);
    }
  }
  return engines;
}

// Whether the C library has the locale; "C.UTF-8" is built into it.
bool LocaleInstalled(const std::string& name) {
  locale_t l = ::newlocale(LC_ALL_MASK, name.c_str(), static_cast<locale_t>(nullptr));
  if (l == static_cast<locale_t>(nullptr)) return false;
  ::freelocale(l);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options = ParseOptions(argc, argv);
  g_options = &options;
  // Every engine starts from the allocator's defaults, as a user's program does;
  // only the peers' huge-page twins set the tunable, each for itself.
  ::unsetenv(kTunables);
  g_tools = fs::canonical("/proc/self/exe").parent_path();
  fs::create_directories(options.work);

  std::vector<std::string> skipped;
  // A locale asked for by name must be there; of the default two, a missing
  // one is skipped, loudly.
  std::vector<std::string> locales;
  for (const std::string& locale : options.locales) {
    if (LocaleInstalled(locale)) {
      locales.push_back(locale);
    } else if (options.locales_given) {
      Die("the locale " + locale +
          " is not installed (scripts/install-deps generates en_US.UTF-8)");
    } else {
      skipped.push_back("locale " + locale + " (not installed; scripts/install-deps generates it)");
    }
  }
  if (locales.empty()) Die("none of the locales is installed");
  options.locales = locales;
  EnsureData(options);

  // "Q7" names Q7a and Q7b; a workload through the dataset brings the engine
  // workload its answer is checked against.
  std::string queries = "," + options.queries + ",";
  auto named = [&](const std::string& id) {
    if (queries.find("," + id + ",") != std::string::npos) return true;
    bool variant = std::isalpha(static_cast<unsigned char>(id.back()));
    return variant && queries.find("," + id.substr(0, id.size() - 1) + ",") != std::string::npos;
  };
  std::vector<const Workload*> workloads;
  for (const Workload& w : bench::Workloads()) {
    bool wanted = options.queries.empty() || named(w.id);
    for (const Workload& other : bench::Workloads()) {
      if (other.through_dataset != nullptr && other.through_dataset == std::string(w.id) &&
          named(other.id)) {
        wanted = true;
      }
    }
    if (wanted) workloads.push_back(&w);
  }
  if (workloads.empty()) Die("no workload matches --queries " + options.queries);
  // The rounds of a workload also run the workloads through the dataset layer
  // that are compared with it.
  std::vector<std::vector<const Workload*>> groups;
  for (const Workload* w : workloads) {
    if (w->through_dataset != nullptr) continue;
    groups.push_back({w});
    for (const Workload* other : workloads) {
      if (other->through_dataset != nullptr && other->through_dataset == std::string(w->id)) {
        groups.back().push_back(other);
      }
    }
  }

  std::vector<Engine> engines = FindEngines(options, skipped);
  std::string locale_list;
  for (const std::string& locale : options.locales) {
    locale_list += (locale_list.empty() ? "" : ", ") + locale;
  }
  std::printf("## Benchmark: t.txt %ld rows, %.1f MB; %ld cores; locales %s\n", options.rows,
              fs::file_size(options.data + "/t.txt") / 1e6, sysconf(_SC_NPROCESSORS_ONLN),
              locale_list.c_str());
  std::printf(
      "Orlenda / peer: Orlenda's wall time divided by the peer's, both measured in the same "
      "rounds (below 1: Orlenda is faster), Orlenda on one core against a peer on one core and on "
      "all cores against a peer on all cores; for cold DuckDB also with the start-up of DuckDB's "
      "setting (Node.js, the library, an instance) measured in each round taken from that "
      "round's run. Q7a and Q7b (cold only, in Q1's and Q2's rounds): Q1 and Q2 through "
      "TVoQueryDataSet, their wall time as a multiple of Orlenda's Q1 and Q2. Each round runs "
      "every engine under every locale (LC_ALL), each round starting further along one cyclic "
      "order; "
      "Orlenda's runners take the program's locale step. Every engine runs with the allocator's "
      "defaults, as the program does%s.\n",
      options.peer_hugepages ? "; the peers' twins marked \"huge-page heap\" run with "
                               "GLIBC_TUNABLES=glibc.malloc.hugetlb=1"
                             : "");
  for (const std::string& s : skipped) std::printf("Skipped: %s\n", s.c_str());
  std::fflush(stdout);

  Samples samples;
  Startups startups;
  for (const auto& group : groups) RunRounds(engines, group, false, samples, startups);
  if (options.warm) {
    for (const auto& group : groups) RunRounds(engines, group, true, samples, startups);
  }

  int problems = 0;
  std::vector<bench::Kept> kept;
  std::vector<std::pair<Table, Table>> tables;
  for (const std::string& locale : options.locales) {
    Table cold = MakeTable(engines, workloads, samples, false, locale);
    Table warm = options.warm ? MakeTable(engines, workloads, samples, true, locale) : Table{};
    PrintHeadline(options, cold, options.warm ? &warm : nullptr, locale, kept);
    if (options.warm) PrintWarm(options, warm, locale);
    PrintStartups(startups, locale);
    problems += cold.problems + warm.problems;
    tables.emplace_back(std::move(cold), std::move(warm));
  }
  PrintLocales(options, tables);
  std::printf("\n");
  problems += CheckAcrossLocales(options, tables);
  if (!options.results.empty()) {
    fs::create_directories(options.results);
    if (!bench::WriteKept(options.results, options.rows, kept)) {
      Die("cannot write " + bench::KeptFile(options.results, options.rows));
    }
    for (long other : bench::OtherKeptSizes(options.results, options.rows)) {
      bench::PrintCostPerRow(options.results, options.rows, kept, other);
    }
  }
  if (problems > 0) {
    std::printf("\n!!!!! %d FAILURE%s OR DISAGREEMENT%s: see the notes above !!!!!\n", problems,
                problems == 1 ? "" : "S", problems == 1 ? "" : "S");
    return 1;
  }
  std::printf("\nAll engines agree on every workload%s.\n",
              options.locales.size() > 1 ? " under every locale" : "");
  return 0;
}
