// What the benchmarks share: wall time, the median of a series, the ratios of
// paired runs, and scratch folders that go with the benchmark.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace bench {

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The middle value; of an even number of values, the mean of the two middle
// ones. Not the upper one: of 8 runs of a step that takes 0.05 s or 0.12 s
// depending on what ran before it, four of each, the upper middle value is
// 0.12 s, the whole of one side.
constexpr double Median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}
static_assert(Median({3.0}) == 3.0);
static_assert(Median({2.0, 0.5, 2.0, 0.5}) == 1.25);
static_assert(Median({4.0, 1.0, 3.0}) == 3.0);

// One side's time against another's, run by run: each run's figure of `a`
// over the figure of `b` taken right beside it in the same run, so that both
// met the same load and the same state of the process. Their median, fastest
// and slowest; zeros when the series are empty or of different lengths.
struct Ratios {
  double median = 0;
  double min = 0;
  double max = 0;
};
inline Ratios PairedRatios(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.empty() || a.size() != b.size()) return {};
  std::vector<double> ratios;
  for (std::size_t i = 0; i < a.size(); ++i) ratios.push_back(a[i] / b[i]);
  const auto [min, max] = std::minmax_element(ratios.begin(), ratios.end());
  return {Median(ratios), *min, *max};
}

// A new folder under the system's temporary folder, "<prefix>-XXXXXX", with a
// trailing "/"; removed with everything in it when the benchmark ends. Ends
// the benchmark when it cannot be made.
inline std::string ScratchFolder(const char* prefix) {
  struct Folders {
    std::vector<std::string> paths;
    ~Folders() {
      std::error_code ec;
      for (const std::string& path : paths) std::filesystem::remove_all(path, ec);
    }
  };
  static Folders folders;
  // Appended, not a temporary concatenation: GCC 12's optimiser warns falsely
  // (-Warray-bounds) about the std::string code it inlines for `prefix + "-XXXXXX"`.
  std::string name = prefix;
  name += "-XXXXXX";
  std::string pattern = (std::filesystem::temp_directory_path() / name).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a temporary folder under %s\n", pattern.c_str());
    std::exit(1);
  }
  folders.paths.push_back(pattern);
  return pattern + "/";
}

}  // namespace bench
