// The medians bench_run keeps per size (<results>/<rows>.tsv) and the cost per
// extra row it prints from two sizes: the difference of an engine's medians
// divided by the extra rows, so that start-up cancels out.
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench_answers.h"

namespace bench {

// One median kept for the cost per extra row between two sizes. `mode` is
// "cold" or "warm" and the locale ("cold C.UTF-8").
struct Kept {
  std::string mode, workload, engine;
  double wall = 0;
  long peak_kib = 0;
  bool pinned = true;  // this run only: read back from a file, it is not known
};

// The engines whose labels start with this are Orlenda's own rows.
inline const char* kOrlendaOneCore = "Orlenda";
inline const char* kOrlendaAllCores = "Orlenda, all cores";

using KeptTable = std::map<std::string, Kept>;  // mode|workload|engine -> median

inline std::string KeptKey(const std::string& mode, const std::string& workload,
                           const std::string& engine) {
  return mode + "|" + workload + "|" + engine;
}

inline std::string KeptFile(const std::string& results, long rows) {
  return results + "/" + std::to_string(rows) + ".tsv";
}

// False when the file cannot be written.
inline bool WriteKept(const std::string& results, long rows, const std::vector<Kept>& kept) {
  std::ofstream out(KeptFile(results, rows), std::ios::trunc);
  for (const Kept& k : kept) {
    char wall[32];
    std::snprintf(wall, sizeof wall, "%.6f", k.wall);
    out << k.mode << '\t' << k.workload << '\t' << k.engine << '\t' << wall << '\t' << k.peak_kib
        << '\n';
  }
  return static_cast<bool>(out);
}

inline KeptTable ReadKept(const std::string& results, long rows) {
  KeptTable table;
  std::ifstream in(KeptFile(results, rows));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string_view> f = Split(line, '\t');
    if (f.size() != 5) continue;
    Kept k{std::string(f[0]), std::string(f[1]), std::string(f[2]), Number(f[3]),
           std::strtol(std::string(f[4]).c_str(), nullptr, 10)};
    table[KeptKey(k.mode, k.workload, k.engine)] = k;
  }
  return table;
}

// The sizes other than `rows` with medians kept in `results`.
inline std::vector<long> OtherKeptSizes(const std::string& results, long rows) {
  std::vector<long> sizes;
  for (const auto& entry : std::filesystem::directory_iterator(results)) {
    const std::string stem = entry.path().stem();
    if (entry.path().extension() != ".tsv" || stem.empty() ||
        !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    if (std::stol(stem) != rows) sizes.push_back(std::stol(stem));
  }
  std::sort(sizes.begin(), sizes.end());
  return sizes;
}

// What one more row costs each engine between this run's size and
// `other_rows`, per mode in the order of `order` (this run's medians), and
// Orlenda's cost per extra row divided by the peer's.
inline void PrintCostPerRow(const std::string& results, long rows, const std::vector<Kept>& order,
                            long other_rows) {
  const long small = std::min(other_rows, rows);
  const long large = std::max(other_rows, rows);
  const KeptTable at_small = ReadKept(results, small), at_large = ReadKept(results, large);
  std::vector<std::string> modes;
  for (const Kept& k : order) {
    if (std::find(modes.begin(), modes.end(), k.mode) == modes.end()) modes.push_back(k.mode);
  }
  for (const std::string& mode : modes) {
    auto ns_per_row = [&](const std::string& workload, const std::string& engine, double& ns) {
      auto a = at_small.find(KeptKey(mode, workload, engine));
      auto b = at_large.find(KeptKey(mode, workload, engine));
      if (a == at_small.end() || b == at_large.end()) return false;
      ns = (b->second.wall - a->second.wall) / static_cast<double>(large - small) * 1e9;
      return true;
    };
    bool head = false;
    for (const Kept& k : order) {
      double ns = 0;
      if (k.mode != mode || !ns_per_row(k.workload, k.engine, ns)) continue;
      if (!head) {
        std::printf(
            "\n### Cost per extra row, %ld to %ld rows (%s): the difference of the medians of "
            "the two runs divided by the extra rows\n\n",
            small, large, mode.c_str());
        std::printf(
            "| query | engine | wall s at %ld | wall s at %ld | ns per extra row | "
            "Orlenda / peer | peak MB at %ld | peak MB at %ld |\n",
            small, large, small, large);
        std::printf("|---|---|---:|---:|---:|---:|---:|---:|\n");
        head = true;
      }
      const Kept& a = at_small.at(KeptKey(mode, k.workload, k.engine));
      const Kept& b = at_large.at(KeptKey(mode, k.workload, k.engine));
      std::string ratio;
      double orlenda_ns = 0;
      if (k.engine.rfind("Orlenda", 0) != 0 && ns > 0 &&
          ns_per_row(k.workload, k.pinned ? kOrlendaOneCore : kOrlendaAllCores, orlenda_ns)) {
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.2f", orlenda_ns / ns);
        ratio = buffer;
      }
      std::printf("| %s | %s | %.3f | %.3f | %.1f | %s | %.0f | %.0f |\n", k.workload.c_str(),
                  k.engine.c_str(), a.wall, b.wall, ns, ratio.c_str(), a.peak_kib / 1024.0,
                  b.peak_kib / 1024.0);
    }
  }
}

}  // namespace bench
