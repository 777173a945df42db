// Primary collation keys from a table of single characters' keys. The table is
// taken from the C library's own keys and checked against them (pairs, then
// longer texts), so a locale whose characters combine ("ch" as one letter) or
// whose keys are built otherwise falls back to the C library character by
// character or entirely, never to another order.
#include "rtl/PrimaryCollation.h"

#include <algorithm>
#include <clocale>
#include <cstring>
#include <mutex>
#include <vector>

#include "rtl/Locale.h"

namespace rtl {
namespace {

// The characters the table may hold: printable ASCII, which covers most texts
// and combines with nothing in the usual locales.
constexpr int kFirstChar = 0x20;
constexpr int kEndChar = 0x7F;

// The longer texts the table is checked against, the same on every run.
constexpr int kCheckTexts = 400;
constexpr std::size_t kCheckLength = 40;

}  // namespace

// The whole key cut before its first byte below 2: the C library ends its
// first level with byte 1 (and keys hold no byte 0).
std::string PrimaryCollation::PrimaryOfWholeKey(std::string_view text) const {
  std::string key = whole_key_(text);
  key.erase(std::find_if(key.begin(), key.end(),
                         [](char b) { return static_cast<unsigned char>(b) < 2; }),
            key.end());
  return key;
}

PrimaryCollation::PrimaryCollation(WholeKey whole_key) : whole_key_(whole_key) {
  for (int c = kFirstChar; c < kEndChar; ++c) {
    const std::string key = PrimaryOfWholeKey(std::string(1, static_cast<char>(c)));
    if (key.size() > kMaxWeight) continue;
    weights_[c].size = static_cast<std::uint8_t>(key.size());
    std::memcpy(weights_[c].bytes, key.data(), key.size());
  }
  // Every pair keyed as its two characters: a character that forms one letter
  // with another or is weighed by its neighbour is left to the whole key.
  std::vector<char> combining;
  for (int x = kFirstChar; x < kEndChar; ++x) {
    for (int y = kFirstChar; y < kEndChar; ++y) {
      const char pair[2] = {static_cast<char>(x), static_cast<char>(y)};
      if (!Knows(pair[0]) || !Knows(pair[1])) continue;
      std::string joined;
      AppendKey(std::string_view(pair, 2), joined);
      if (joined != PrimaryOfWholeKey(std::string_view(pair, 2))) {
        combining.push_back(pair[0]);
        combining.push_back(pair[1]);
      }
    }
  }
  for (char c : combining) weights_[static_cast<unsigned char>(c)].size = kUnknown;
  std::string known;
  for (int c = kFirstChar; c < kEndChar; ++c) {
    if (Knows(static_cast<char>(c))) known += static_cast<char>(c);
  }
  if (known.empty()) return;
  // Longer texts of the known characters, for keys built otherwise than
  // character by character: one that disagrees leaves every text to the
  // whole key.
  std::uint32_t state = 12345;
  auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
  for (int t = 0; t < kCheckTexts; ++t) {
    std::string text;
    const std::size_t length = 3 + next() % (kCheckLength - 2);
    while (text.size() < length) text += known[next() % known.size()];
    std::string joined;
    AppendKey(text, joined);
    if (joined != PrimaryOfWholeKey(text)) {
      weights_.fill(Weight{});
      return;
    }
  }
  RankWeights();
}

// Numbers stand for the weights in compact keys. Comparing two texts' weights
// one by one is comparing their primary keys when no weight is the beginning
// of another (then two different weights differ in a byte both have), so the
// numbers, in the weights' order, compare the same.
void PrimaryCollation::RankWeights() {
  std::vector<std::string> weights;
  for (const Weight& w : weights_) {
    if (w.size != kUnknown && w.size > 0) weights.emplace_back(w.bytes, w.size);
  }
  std::sort(weights.begin(), weights.end());
  weights.erase(std::unique(weights.begin(), weights.end()), weights.end());
  if (weights.size() > 255) return;
  for (std::size_t i = 1; i < weights.size(); ++i) {
    if (weights[i].starts_with(weights[i - 1])) return;
  }
  for (std::size_t c = 0; c < weights_.size(); ++c) {
    const Weight& w = weights_[c];
    if (w.size == kUnknown || w.size == 0) continue;
    const auto at = std::lower_bound(weights.begin(), weights.end(), std::string(w.bytes, w.size));
    ranks_[c] = static_cast<std::uint8_t>(at - weights.begin() + 1);
  }
  ranked_ = true;
}

std::shared_ptr<const PrimaryCollation> PrimaryCollation::FromWholeKeys(WholeKey whole_key) {
  return std::shared_ptr<const PrimaryCollation>(new PrimaryCollation(whole_key));
}

std::shared_ptr<const PrimaryCollation> PrimaryCollation::Current() {
  static std::mutex mutex;
  // Guarded by mutex: the last table made and the collation it was made for.
  static std::string made_for;
  static std::shared_ptr<const PrimaryCollation> table;

  const char* name = std::setlocale(LC_COLLATE, nullptr);
  const std::string collation = name == nullptr ? std::string() : std::string(name);
  std::lock_guard<std::mutex> lock(mutex);
  if (table == nullptr || collation != made_for) {
    table = FromWholeKeys(&CollationKey);
    made_for = collation;
  }
  return table;
}

void PrimaryCollation::AppendKey(std::string_view text, std::string& key) const {
  const std::size_t start = key.size();
  for (char c : text) {
    const Weight& weight = weights_[static_cast<unsigned char>(c)];
    if (weight.size > kMaxWeight) {
      key.resize(start);
      key += PrimaryOfWholeKey(text);
      return;
    }
    key.append(weight.bytes, weight.size);
  }
}

bool PrimaryCollation::AppendCompactKey(std::string_view text, std::string& key) const {
  if (!ranked_) return false;
  // At most one byte per character, written in place: a sort keys a million
  // texts this way, and appending byte by byte checks the room every time.
  const std::size_t start = key.size();
  key.resize(start + text.size());
  char* out = key.data() + start;
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (weights_[byte].size == kUnknown) {
      key.resize(start);
      return false;
    }
    *out = static_cast<char>(ranks_[byte]);
    out += ranks_[byte] != 0;
  }
  key.resize(static_cast<std::size_t>(out - key.data()));
  return true;
}

}  // namespace rtl
