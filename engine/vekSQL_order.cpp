// Ordering of SELECT results by their ORDER BY keys: "#" keys by number, the
// others by the locale's collation. Every key is computed once per row (under a
// language locale the short primary collation key, equal ones decided by the
// cells), the row indexes are sorted stably (by eight bytes of the first key,
// then where those are equal by the whole keys), and the rows are moved into
// place once.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/vekSQLLargeArray.h"
#include "engine/vekSQL_select.h"
#include "engine/vekSQLThreads.h"
#include "rtl/Locale.h"
#include "rtl/Numbers.h"
#include "rtl/PrimaryCollation.h"

namespace vek {
namespace {

// Texts kept in blocks that never move, so that views of them stay valid.
// The blocks are sized for the keys of `rows` rows, up to a huge page: a
// million keys are about 10 MB, and on 4 KiB pages their first writes alone
// would cost as much as making them, while ten keys need no 2 MiB.
class KeyStore {
 public:
  explicit KeyStore(std::size_t rows)
      : block_bytes_(std::clamp<std::size_t>(rows * 16, 4096, kHugePage)) {}

  std::string_view Add(std::string_view text) {
    if (room_ < text.size() || blocks_.empty()) {
      const std::size_t size = std::max(block_bytes_, text.size());
      // The list has room before the block is taken: should growing it run
      // out of memory, no block is left without an owner.
      blocks_.reserve(blocks_.size() + 1);
      blocks_.emplace_back(static_cast<char*>(AllocateLarge(size)), LargeFree{size});
      next_ = blocks_.back().get();
      room_ = size;
    }
    if (!text.empty()) std::memcpy(next_, text.data(), text.size());
    const std::string_view stored(next_, text.size());
    next_ += text.size();
    room_ -= text.size();
    return stored;
  }

 private:
  struct LargeFree {
    std::size_t size;
    void operator()(char* block) const { FreeLarge(block, size); }
  };
  std::size_t block_bytes_;
  std::vector<std::unique_ptr<char, LargeFree>> blocks_;
  char* next_ = nullptr;
  std::size_t room_ = 0;
};

struct SortKey {
  int column = 0;
  bool ascending = true;
  bool numeric = false;
  LargeVector<double> numbers;          // numeric keys: one per row
  // Text keys: primary collation keys, or in byte order where a cell holds
  // NUL, the cells (copies with blanks for those).
  LargeVector<std::string_view> texts;
  std::vector<KeyStore> owned;  // the keys that `texts` views, unless cells
  // Set when `texts` are primary collation keys: rows whose keys are equal
  // are ordered by their cells.
  const TvekRows* rows = nullptr;
  // Set when the cells are their own keys (byte order, no NUL): `texts` is
  // then empty, as a million views of the cells would be 16 MB to fill.
  const TvekRows* cells = nullptr;

  std::string_view Text(std::uint32_t row) const {
    return cells != nullptr ? (*cells)[row].Cell(column) : texts[row];
  }
};

// A key text is "#" (numeric), the column name, then "+" (ascending) or "-"
// (descending). The marks are taken only at the ends, so a column named by its
// expression keeps its inner signs: "a-b-" is column a-b, descending.
Status ParseKey(const TvekRecordSet& result, std::string_view text, SortKey& key) {
  std::string_view name = text;
  if (!name.empty() && name.front() == '#') {
    key.numeric = true;
    name.remove_prefix(1);
  }
  if (!name.empty() && (name.back() == '+' || name.back() == '-')) {
    key.ascending = name.back() == '+';
    name.remove_suffix(1);
  }
  key.column = result.FieldIndex(name);
  if (key.column < 0) return Status::Error("ORDER BY: unknown column " + std::string(name));
  return Status::OK();
}

// Texts compare as copies in which every NUL byte is a blank.
std::string_view WithoutNul(std::string_view cell, std::string& scratch) {
  if (cell.find('\0') == std::string_view::npos) return cell;
  scratch.assign(cell);
  std::replace(scratch.begin(), scratch.end(), '\0', ' ');
  return scratch;
}

// Keys are computed for parts of the rows side by side (each part writes only
// its own rows' keys, so it can be done again: vekSQLThreads.h).
constexpr std::size_t kRowsPerPart = std::size_t{1} << 17;

void ComputeKey(const TvekRows& rows, bool byte_order, SortKey& key) {
  const std::size_t count = rows.size();
  if (key.numeric) {
    // A text that does not read as a number sorts where 0 does.
    key.numbers.resize(count);
    ForEachPart(count, kRowsPerPart, [&](std::size_t from, std::size_t to) {
      for (std::size_t i = from; i < to; ++i) {
        key.numbers[i] = NumberOrZero(rows[i].Cell(key.column));
      }
    });
    return;
  }
  if (byte_order) {
    // The cells stay where they are until the rows are moved, after the sort.
    std::atomic<bool> has_nul{false};
    ForEachPart(count, kRowsPerPart, [&](std::size_t from, std::size_t to) {
      bool nul = false;
      for (std::size_t i = from; i < to && !nul; ++i) {
        nul = rows[i].Cell(key.column).find('\0') != std::string_view::npos;
      }
      if (nul) has_nul = true;
    });
    if (!has_nul) {
      key.cells = &rows;
      return;
    }
  }
  key.texts.resize(count);
  // Under a language locale a row's key is its primary collation key: short,
  // made from a table for most texts, and deciding almost every comparison.
  // Its compact form, where every text allows it, puts more letters into the
  // eight bytes the sort looks at first: 8 of "abcdefghij", not 5.
  std::shared_ptr<const rtl::PrimaryCollation> primary;
  if (!byte_order) {
    primary = rtl::PrimaryCollation::Current();
    key.rows = &rows;
  }
  const std::size_t parts = PartsFor(count, kRowsPerPart);
  auto make_keys = [&](bool compact) {
    std::atomic<bool> made{true};
    key.owned.clear();
    for (std::size_t p = 0; p < parts; ++p) {
      key.owned.emplace_back(count * (p + 1) / parts - count * p / parts);
    }
    SideBySide(parts, [&](std::size_t p) {
      std::string scratch;
      std::string primary_key;
      for (std::size_t i = count * p / parts; i < count * (p + 1) / parts && made; ++i) {
        const std::string_view cell = rows[i].Cell(key.column);
        const std::string_view text = WithoutNul(cell, scratch);
        if (primary == nullptr) {
          key.texts[i] = text.data() == cell.data() ? cell : key.owned[p].Add(text);
          continue;
        }
        primary_key.clear();
        if (!compact) {
          primary->AppendKey(text, primary_key);
        } else if (!primary->AppendCompactKey(text, primary_key)) {
          made = false;
        }
        key.texts[i] = key.owned[p].Add(primary_key);
      }
    });
    return made.load();
  };
  if (!make_keys(primary != nullptr)) make_keys(false);
}

// Rows whose primary keys are equal, by the locale's comparison of their cells.
int CompareCells(const SortKey& key, std::uint32_t a, std::uint32_t b) {
  const std::string_view x = (*key.rows)[a].Cell(key.column);
  const std::string_view y = (*key.rows)[b].Cell(key.column);
  if (x == y) return 0;
  std::string scratch_x;
  std::string scratch_y;
  return rtl::AnsiCompareStr(WithoutNul(x, scratch_x), WithoutNul(y, scratch_y));
}

int Compare(const SortKey& key, std::uint32_t a, std::uint32_t b) {
  if (key.numeric) {
    double x = key.numbers[a];
    double y = key.numbers[b];
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  const int c = key.Text(a).compare(key.Text(b));
  return c != 0 || key.rows == nullptr ? c : CompareCells(key, a, b);
}

// The first key of a row as a number whose order is the key's ascending order,
// so that most comparisons need not look beyond the sort entries: a number's
// bits arranged to sort as unsigned integers, or eight bytes of a text key
// from `skip`, the length that all the keys share (customer1, customer2, ...).
// Equal prefixes of text keys are decided by the whole keys.
std::uint64_t NumberPrefix(double x) {
  if (x == 0) x = 0;  // -0 and 0 compare equal
  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  return (bits >> 63) != 0 ? ~bits : bits | (std::uint64_t{1} << 63);
}

std::uint64_t TextPrefix(std::string_view key, std::size_t skip) {
  std::uint64_t prefix = 0;
  for (std::size_t i = skip; i < skip + 8; ++i) {
    prefix = (prefix << 8) | (i < key.size() ? static_cast<unsigned char>(key[i]) : 0u);
  }
  return prefix;
}

std::size_t SharedLength(const SortKey& key, std::size_t count) {
  const std::string_view front = key.Text(0);
  std::atomic<std::size_t> shared{front.size()};
  ForEachPart(count, kRowsPerPart, [&](std::size_t from, std::size_t to) {
    std::size_t part = shared;
    for (std::size_t i = from; i < to && part > 0; ++i) {
      const std::string_view text = key.Text(static_cast<std::uint32_t>(i));
      std::size_t n = std::min(part, text.size());
      part = std::mismatch(text.begin(), text.begin() + n, front.begin()).first - text.begin();
    }
    for (std::size_t seen = shared; part < seen && !shared.compare_exchange_weak(seen, part);) {
    }
  });
  return shared;
}

struct Entry {
  std::uint64_t prefix;
  std::uint32_t row;
};

// Sorts the entries by their prefixes, keeping the order of equal ones: a
// counting pass per byte from the lowest, skipping the bytes every entry
// shares. Linear in the rows, where comparison sorts are not. `scratch` holds
// as many entries.
void SortByPrefix(Entry* entries, std::size_t count, Entry* scratch) {
  std::vector<std::array<std::size_t, 256>> counts(8);
  for (auto& c : counts) c.fill(0);
  for (std::size_t i = 0; i < count; ++i) {
    for (int b = 0; b < 8; ++b) ++counts[b][(entries[i].prefix >> (8 * b)) & 0xFF];
  }
  Entry* from = entries;
  Entry* to = scratch;
  for (int b = 0; b < 8; ++b) {
    std::array<std::size_t, 256>& c = counts[b];
    if (std::find(c.begin(), c.end(), count) != c.end()) continue;
    std::size_t at = 0;
    for (std::size_t& n : c) at += std::exchange(n, at);
    for (std::size_t i = 0; i < count; ++i) to[c[(from[i].prefix >> (8 * b)) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != entries) std::copy(from, from + count, entries);
}

// How many of the first `k` entries that merging the sorted x[0, nx) and
// y[0, ny) gives come from x: std::merge takes x's entry first among equal
// ones, so x[i] goes before y[j] unless y[j] is before x[i].
template <typename Before>
std::size_t FromFirst(const Entry* x, std::size_t nx, const Entry* y, std::size_t ny,
                      std::size_t k, const Before& before) {
  std::size_t lo = k > ny ? k - ny : 0;
  std::size_t hi = std::min(k, nx);
  while (lo < hi) {
    const std::size_t i = lo + (hi - lo) / 2;
    if (!before(y[k - i - 1], x[i])) {
      lo = i + 1;  // x[i] goes before y[k - i - 1]: among the first k
    } else {
      hi = i;
    }
  }
  return lo;
}

// Entries [begin, end) of the merge of x and y into out, as std::merge
// over the whole would place them.
template <typename Before>
void MergeSlice(const Entry* x, std::size_t nx, const Entry* y, std::size_t ny,
                std::size_t begin, std::size_t end, Entry* out, const Before& before) {
  const std::size_t xb = FromFirst(x, nx, y, ny, begin, before);
  const std::size_t xe = FromFirst(x, nx, y, ny, end, before);
  std::merge(x + xb, x + xe, y + (begin - xb), y + (end - xe), out + begin, before);
}

// Sorts the entries stably by `before` (prefixes first): by the prefixes, then
// each run of equal prefixes by the whole keys. With several processors the
// rows are cut into parts sorted side by side and merged, the earlier part's
// entries first among equal ones, which is the one stable order.
template <typename MakeEntry, typename RestBefore>
void SortEntries(LargeVector<Entry>& entries, const MakeEntry& make_entry, bool prefix_decides,
                 const RestBefore& rest_before) {
  auto before = [&](const Entry& x, const Entry& y) {
    if (x.prefix != y.prefix) return x.prefix < y.prefix;
    return !prefix_decides && rest_before(x, y);
  };
  const std::size_t count = entries.size();
  LargeVector<Entry> scratch(count);
  auto sort_part = [&](std::size_t from, std::size_t to) {
    // The part's entries are made here, from the rows: a comparison of long
    // cells takes memory, and a part whose stable_sort ran out of it part way
    // has lost entries to the sort's buffer; it is then done again from the
    // rows, never from what that sort left.
    for (std::size_t i = from; i < to; ++i) entries[i] = make_entry(i);
    SortByPrefix(entries.data() + from, to - from, scratch.data() + from);
    for (std::size_t run = from; run < to && !prefix_decides;) {
      std::size_t end = run + 1;
      while (end < to && entries[end].prefix == entries[run].prefix) ++end;
      if (end - run > 1) {
        std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(run),
                         entries.begin() + static_cast<std::ptrdiff_t>(end), rest_before);
      }
      run = end;
    }
  };
  const std::size_t parts = PartsFor(count, kRowsPerPart);
  std::vector<std::size_t> bounds;
  for (std::size_t p = 0; p <= parts; ++p) bounds.push_back(count * p / parts);
  SideBySide(parts, [&](std::size_t p) { sort_part(bounds[p], bounds[p + 1]); });
  // Parts merged two by two until one is left. Each pair's output is cut
  // into as many slices as there are helpers per pair, so that the last
  // merge, of all the rows, is not one thread's alone.
  Entry* from = entries.data();
  Entry* to = scratch.data();
  while (bounds.size() > 2) {
    const std::size_t pairs = bounds.size() / 2;  // of parts, the last perhaps alone
    const std::size_t slices = std::max<std::size_t>(1, parts / pairs);
    SideBySide(pairs * slices, [&](std::size_t task) {
      const std::size_t p = task / slices;
      const std::size_t a = bounds[2 * p];
      const std::size_t m = bounds[std::min(2 * p + 1, bounds.size() - 1)];
      const std::size_t e = bounds[std::min(2 * p + 2, bounds.size() - 1)];
      const std::size_t slice = task % slices;
      MergeSlice(from + a, m - a, from + m, e - m, (e - a) * slice / slices,
                 (e - a) * (slice + 1) / slices, to + a, before);
    });
    std::vector<std::size_t> merged;
    for (std::size_t i = 0; i < bounds.size(); i += 2) merged.push_back(bounds[i]);
    if (merged.back() != count) merged.push_back(count);
    bounds.swap(merged);
    std::swap(from, to);
  }
  if (from != entries.data()) entries.swap(scratch);
}

}  // namespace

Status OrderBy(TvekSQL& /*engine*/, TvekRecordSet& result, std::string_view order_text) {
  std::vector<std::string> texts;
  SplitText(order_text, texts);
  std::vector<SortKey> keys(texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    Status status = ParseKey(result, texts[i], keys[i]);
    if (!status.ok()) return status;
  }
  TvekRows& rows = result.Records;
  if (keys.empty() || rows.size() < 2) return Status::OK();

  // Where collation is byte order a text is its own key: no keys are built.
  const bool byte_order = rtl::CollationIsByteOrder();
  for (SortKey& key : keys) ComputeKey(rows, byte_order, key);

  const SortKey& first = keys.front();
  const std::size_t shared = first.numeric ? 0 : SharedLength(first, rows.size());
  // Stable, so rows with equal keys keep the order they had: first by the
  // prefixes (a descending key's complemented), then each run of equal
  // prefixes by the whole keys.
  LargeVector<Entry> entries(rows.size());
  auto make_entry = [&](std::size_t i) {
    const std::uint64_t prefix = first.numeric
                                     ? NumberPrefix(first.numbers[i])
                                     : TextPrefix(first.Text(static_cast<std::uint32_t>(i)), shared);
    return Entry{first.ascending ? prefix : ~prefix, static_cast<std::uint32_t>(i)};
  };
  // A numeric first key is decided by its prefix alone.
  const bool prefix_decides = first.numeric && keys.size() == 1;
  auto rest_before = [&](const Entry& x, const Entry& y) {
    for (const SortKey& key : keys) {
      if (&key == &first && key.numeric) continue;
      int c = Compare(key, x.row, y.row);
      if (c != 0) return key.ascending ? c < 0 : c > 0;
    }
    return false;
  };
  SortEntries(entries, make_entry, prefix_decides, rest_before);

  LargeVector<std::uint32_t> order(entries.size());
  ForEachPart(order.size(), kRowsPerPart, [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) order[i] = entries[i].row;
  });
  rows.Reorder(order);
  return Status::OK();
}

}  // namespace vek
