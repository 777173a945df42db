// The side-by-side benchmark's report: the runs summarized per mode and
// locale, the cross-engine check, and the tables bench_run prints (the cold
// headline with the warm figures beside it, the warm details, DuckDB's
// start-up, Orlenda under each locale against the first).
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench_kept.h"
#include "bench_run.h"

namespace bench::run {

// The successful runs of one engine on one workload in one mode: the run with
// the median wall time (cold: the process; warm: the statement) and the spread;
// for cold DuckDB also the median of its rounds' start-ups and the median of
// its runs less the start-up of their own round (0 when none was measured).
struct Runs {
  Sample median;
  double min_wall = 0, max_wall = 0;
  int count = 0;
  double startup = 0, less_startup = 0;
};

struct Row {
  std::string workload;
  const Engine* engine;
  Runs runs;
  bool ok;
};

// The lower middle value, as the median run is chosen; `values` not empty.
inline double Middle(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[(values.size() - 1) / 2];
}

// `samples` holds at least one run.
inline Runs Summarize(std::vector<Sample> samples, bool warm) {
  std::sort(samples.begin(), samples.end(),
            [&](const Sample& a, const Sample& b) { return Wall(a, warm) < Wall(b, warm); });
  Runs r{samples[(samples.size() - 1) / 2], Wall(samples.front(), warm), Wall(samples.back(), warm),
         static_cast<int>(samples.size())};
  std::vector<double> startups, less;
  for (const Sample& s : samples) {
    if (s.startup <= 0) continue;
    startups.push_back(s.startup);
    less.push_back(s.child.wall - s.startup);
  }
  if (!startups.empty()) {
    r.startup = Middle(startups);
    r.less_startup = Middle(less);
  }
  return r;
}

inline std::string Cores(const Engine& e) {
  return e.pinned ? "1" : "all " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN));
}

inline std::string Fixed(double value, int decimals) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

inline std::string Spread(const Runs& r) {
  return Fixed(r.min_wall, 3) + "-" + Fixed(r.max_wall, 3);
}

// One mode's results under one locale: a row per workload and engine, the
// notes of the check, and the answer every engine agreed on per workload.
struct Table {
  bool warm = false;
  std::vector<Row> rows;
  std::vector<std::string> notes;
  int problems = 0;
  std::map<std::string, std::string> agreed;
  // Orlenda's median wall per workload, on one core and on all cores.
  std::map<std::string, double> orlenda_one, orlenda_all;

  const Row* Find(const std::string& workload, const Engine* engine) const {
    for (const Row& r : rows) {
      if (r.workload == workload && r.engine == engine) return &r;
    }
    return nullptr;
  }
};

inline bool Agree(const std::string& a, const std::string& b) {
  return AnswersAgree(a, b, kNearTolerance);
}

// Summarizes one mode under one locale and checks that the engines agree.
inline Table MakeTable(const std::vector<Engine>& engines,
                       const std::vector<const Workload*>& workloads, const Samples& samples,
                       bool warm, const std::string& locale) {
  Table t;
  t.warm = warm;
  for (const Workload* w : workloads) {
    // Every dataset run reconnects and reads its tables afresh: no warm state.
    if (warm && w->through_dataset != nullptr) continue;
    // Answers that agree, each with the engines that gave it; the first
    // engine's answer stands for its group.
    std::vector<std::pair<std::string, std::vector<std::string>>> answers;
    for (const Engine& e : engines) {
      if (!RunsOn(e, *w)) continue;
      auto it = samples.find({warm, locale, w->id, &e});
      std::vector<Sample> good;
      for (const Sample& s : it == samples.end() ? std::vector<Sample>{} : it->second) {
        if (!s.ok) {
          t.notes.push_back(std::string("FAILED: ") + w->id + " on " + e.label + ": " + s.failure);
          ++t.problems;
          continue;
        }
        good.push_back(s);
        auto same = std::find_if(answers.begin(), answers.end(),
                                 [&](const auto& a) { return Agree(a.first, s.answer); });
        if (same == answers.end()) {
          answers.push_back({s.answer, {e.label}});
        } else if (same->second.back() != e.label) {
          same->second.push_back(e.label);
        }
      }
      t.rows.push_back({w->id, &e, good.empty() ? Runs{} : Summarize(good, warm), !good.empty()});
    }
    if (answers.size() > 1) {
      ++t.problems;
      std::string text = std::string("DISAGREEMENT on ") + w->id + ":";
      for (const auto& [answer, who] : answers) {
        text += "\n    " + answer + "  <- ";
        for (std::size_t i = 0; i < who.size(); ++i) text += (i ? ", " : "") + who[i];
      }
      t.notes.push_back(text);
    } else if (!answers.empty() && w->through_dataset != nullptr) {
      // Only Orlenda runs it: its answer must be the engine workload's.
      const std::string& answer = answers.front().first;
      auto base = t.agreed.find(w->through_dataset);
      if (base == t.agreed.end()) {
        t.notes.push_back(std::string(w->id) + ": " + answer + " (" + w->through_dataset +
                          " gave no agreed answer to compare with)");
      } else if (!Agree(base->second, answer)) {
        ++t.problems;
        t.notes.push_back(std::string("DISAGREEMENT on ") + w->id + ": " + answer + " but " +
                          w->through_dataset + " gave " + base->second);
      } else {
        t.notes.push_back(std::string(w->id) + " agreed with " + w->through_dataset + ": " +
                          answer);
      }
    } else if (!answers.empty()) {
      t.agreed[w->id] = answers.front().first;
      t.notes.push_back(std::string(w->id) + " agreed: " + answers.front().first);
    }
  }
  for (const Row& r : t.rows) {
    if (r.engine->kind == Kind::kOrlenda && r.ok) {
      (r.engine->pinned ? t.orlenda_one : t.orlenda_all)[r.workload] = Wall(r.runs.median, warm);
    }
  }
  return t;
}

// The "Orlenda / peer" cell of a row: a peer against Orlenda on as many cores;
// Orlenda on all cores against itself on one; a dataset run against its
// engine workload. Empty when there is nothing to compare with.
inline std::string Ratio(const Table& t, const Row& r) {
  const double wall = Wall(r.runs.median, t.warm);
  const std::map<std::string, double>& orlenda = r.engine->pinned ? t.orlenda_one : t.orlenda_all;
  auto of = [](const std::map<std::string, double>& m, const std::string& workload) {
    auto it = m.find(workload);
    return it == m.end() ? 0.0 : it->second;
  };
  if (r.engine->kind == Kind::kOrlenda && !r.engine->pinned) {
    const double one = of(t.orlenda_one, r.workload);
    return one > 0 ? Fixed(wall / one, 2) + " x 1 core" : "";
  }
  if (r.engine->kind == Kind::kOrlendaDataset) {
    const Workload* w = FindWorkload(r.workload);
    const double base = of(orlenda, w->through_dataset);
    return base > 0 ? Fixed(wall / base, 2) + " x " + w->through_dataset : "";
  }
  if (r.engine->kind == Kind::kOrlenda || wall <= 0 || of(orlenda, r.workload) <= 0) return "";
  return Fixed(of(orlenda, r.workload) / wall, 2);
}

// The headline table: every cold row, DuckDB's start-up of the same rounds
// and the ratio without it, and the warm row's time and ratio beside it
// (`warm` null without warm runs). Keeps the medians of both modes in `kept`.
inline void PrintHeadline(const Options& o, const Table& cold, const Table* warm,
                          const std::string& locale, std::vector<Kept>& kept) {
  std::printf(
      "\n### %s, locale %s, t.txt %ld rows, median of %d round%s (min-max); one core = CPU %d "
      "(wall, user, sys and peak of the whole process%s)\n\n",
      warm != nullptr ? "Cold (one process per query) and warm (tables open, the statement alone)"
                      : "Cold (one process per query)",
      locale.c_str(), o.rows, o.reps, o.reps == 1 ? "" : "s", o.cpu,
      warm != nullptr ? "; warm: the statement's time measured inside the process" : "");
  std::printf(
      "| query | engine | cores | wall s | min-max s | user s | sys s | peak MB | peak / t.txt | "
      "Orlenda / peer | start-up s | Orlenda / (peer - start-up) |%s\n",
      warm != nullptr ? " warm s | warm Orlenda / peer |" : "");
  std::printf("|---|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|%s\n",
              warm != nullptr ? "---:|---:|" : "");
  const double t_bytes = static_cast<double>(std::filesystem::file_size(o.data + "/t.txt"));
  for (const Row& r : cold.rows) {
    std::string warm_cells;
    if (warm != nullptr) {
      const Row* w = warm->Find(r.workload, r.engine);
      warm_cells = w != nullptr && w->ok ? " " + Fixed(Wall(w->runs.median, true), 3) + " | " +
                                               Ratio(*warm, *w) + " |"
                                         : " | |";
      if (w != nullptr && w->ok) {
        kept.push_back({"warm " + locale, r.workload, r.engine->label, Wall(w->runs.median, true),
                        w->runs.median.child.peak_kib, r.engine->pinned});
      }
    }
    if (!r.ok) {
      std::printf("| %s | %s | %s | failed | | | | | | | | |%s\n", r.workload.c_str(),
                  r.engine->label.c_str(), Cores(*r.engine).c_str(), warm_cells.c_str());
      continue;
    }
    const Sample& m = r.runs.median;
    kept.push_back({"cold " + locale, r.workload, r.engine->label, m.child.wall, m.child.peak_kib,
                    r.engine->pinned});
    std::string startup, less_startup;
    const auto& orlenda = r.engine->pinned ? cold.orlenda_one : cold.orlenda_all;
    if (r.runs.startup > 0) {
      startup = Fixed(r.runs.startup, 3);
      if (orlenda.count(r.workload) && r.runs.less_startup > 0) {
        less_startup = Fixed(orlenda.at(r.workload) / r.runs.less_startup, 2);
      }
    }
    std::printf("| %s | %s | %s | %.3f | %s | %.3f | %.3f | %.0f | %.2f | %s | %s | %s |%s\n",
                r.workload.c_str(), r.engine->label.c_str(), Cores(*r.engine).c_str(), m.child.wall,
                Spread(r.runs).c_str(), m.child.user, m.child.sys, m.child.peak_kib / 1024.0,
                m.child.peak_kib * 1024.0 / t_bytes, Ratio(cold, r).c_str(), startup.c_str(),
                less_startup.c_str(), warm_cells.c_str());
  }
  std::printf("\n");
  for (const std::string& note : cold.notes) std::printf("%s\n", note.c_str());
}

// The warm runs in detail: spread, user and system time of the statement.
inline void PrintWarm(const Options& o, const Table& warm, const std::string& locale) {
  std::printf(
      "\n### Warm (tables open, the statement alone), locale %s, t.txt %ld rows, median of %d "
      "round%s (min-max); one core = CPU %d (time measured inside the process; peak is the "
      "whole process)\n\n",
      locale.c_str(), o.rows, o.reps, o.reps == 1 ? "" : "s", o.cpu);
  std::printf(
      "| query | engine | cores | wall s | min-max s | user s | sys s | peak MB | Orlenda / peer "
      "|\n|---|---|---|---:|---:|---:|---:|---:|---:|\n");
  for (const Row& r : warm.rows) {
    if (!r.ok) {
      std::printf("| %s | %s | %s | failed | | | | | |\n", r.workload.c_str(),
                  r.engine->label.c_str(), Cores(*r.engine).c_str());
      continue;
    }
    const Sample& m = r.runs.median;
    std::printf("| %s | %s | %s | %.3f | %s | %.3f | %.3f | %.0f | %s |\n", r.workload.c_str(),
                r.engine->label.c_str(), Cores(*r.engine).c_str(), m.warm.wall,
                Spread(r.runs).c_str(), m.warm.user, m.warm.sys, m.child.peak_kib / 1024.0,
                Ratio(warm, r).c_str());
  }
  std::printf("\n");
  for (const std::string& note : warm.notes) std::printf("%s\n", note.c_str());
}

inline void PrintStartups(const Startups& startups, const std::string& locale) {
  bool head = false;
  for (const auto& [key, samples] : startups) {
    if (key.first != locale || samples.empty()) continue;
    if (!head) {
      std::printf(
          "\n### DuckDB start-up, locale %s: run in every cold round beside its queries (each "
          "cold DuckDB run less its round's start-up gives the ratio without it); median "
          "(min-max)\n\n",
          locale.c_str());
      std::printf(
          "| what | cores | runs | wall s | min-max s | user s | sys s | peak MB |\n"
          "|---|---|---:|---:|---:|---:|---:|---:|\n");
      head = true;
    }
    const Runs r = Summarize(samples, false);
    const bool all_cores = key.second.find("default threads") != std::string::npos;
    std::printf("| %s | %s | %d | %.3f | %s | %.3f | %.3f | %.0f |\n", key.second.c_str(),
                all_cores ? ("all " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN))).c_str() : "1",
                r.count, r.median.child.wall, Spread(r).c_str(), r.median.child.user,
                r.median.child.sys, r.median.child.peak_kib / 1024.0);
  }
}

// Orlenda's rows under every other locale against the first (run in the same
// rounds): wall time and peak memory. The peers' answers and times do not
// depend on the locale (they compare bytes), Orlenda's sorting does.
inline void PrintLocales(const Options& o, const std::vector<std::pair<Table, Table>>& tables) {
  const std::vector<std::string>& locales = o.locales;
  if (locales.size() < 2) return;
  const bool warm = o.warm;
  const double t_bytes = static_cast<double>(std::filesystem::file_size(o.data + "/t.txt"));
  for (std::size_t k = 1; k < locales.size(); ++k) {
    const std::string& base = locales[0];
    const std::string& other = locales[k];
    std::printf("\n### Orlenda under %s against %s, same rounds\n\n", other.c_str(), base.c_str());
    std::printf(
        "| query | engine | cold s %s | cold s %s | ratio | peak / t.txt %s | peak / t.txt %s "
        "|%s\n|---|---|---:|---:|---:|---:|---:|%s\n",
        base.c_str(), other.c_str(), base.c_str(), other.c_str(),
        warm ? (" warm s " + base + " | warm s " + other + " | ratio |").c_str() : "",
        warm ? "---:|---:|---:|" : "");
    for (const Row& a : tables[0].first.rows) {
      if (a.engine->kind == Kind::kCsvtable || a.engine->kind == Kind::kImport ||
          a.engine->kind == Kind::kDuck) {
        continue;
      }
      const Row* b = tables[k].first.Find(a.workload, a.engine);
      if (!a.ok || b == nullptr || !b->ok) continue;
      const auto& ma = a.runs.median.child;
      const auto& mb = b->runs.median.child;
      std::string warm_cells;
      if (warm) {
        const Row* wa = tables[0].second.Find(a.workload, a.engine);
        const Row* wb = tables[k].second.Find(a.workload, a.engine);
        warm_cells = " | | |";
        if (wa != nullptr && wb != nullptr && wa->ok && wb->ok) {
          const double x = wa->runs.median.warm.wall, y = wb->runs.median.warm.wall;
          warm_cells = " " + Fixed(x, 3) + " | " + Fixed(y, 3) + " | " +
                       (x > 0 ? Fixed(y / x, 2) : std::string()) + " |";
        }
      }
      std::printf("| %s | %s | %.3f | %.3f | %.2f | %.2f | %.2f |%s\n", a.workload.c_str(),
                  a.engine->label.c_str(), ma.wall, mb.wall, ma.wall > 0 ? mb.wall / ma.wall : 0.0,
                  ma.peak_kib * 1024.0 / t_bytes, mb.peak_kib * 1024.0 / t_bytes,
                  warm_cells.c_str());
    }
  }
}

// Every locale's agreed answer must be the first locale's: the answers, and
// the files written, do not depend on the locale for this data (its names are
// lower-case ASCII letters, whose collation is their byte order).
inline int CheckAcrossLocales(const Options& o,
                              const std::vector<std::pair<Table, Table>>& tables) {
  int problems = 0;
  const std::vector<std::string>& locales = o.locales;
  for (std::size_t k = 1; k < tables.size(); ++k) {
    for (const auto& [workload, answer] : tables[0].first.agreed) {
      auto other = tables[k].first.agreed.find(workload);
      if (other == tables[k].first.agreed.end() || Agree(answer, other->second)) continue;
      ++problems;
      std::printf("DISAGREEMENT on %s between locales: %s under %s, %s under %s\n",
                  workload.c_str(), answer.c_str(), locales[0].c_str(), other->second.c_str(),
                  locales[k].c_str());
    }
  }
  return problems;
}

}  // namespace bench::run
