// Short sort keys under the locale's collation, for sorting many texts without a
// full collation key each: a language locale's keys are several times longer
// than the text ("abcdefghij" gives 78 bytes under en_US.UTF-8) and costly to
// make, while their first part alone orders almost every pair.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rtl {

// The primary key of a text is the beginning of its collation key (CollationKey)
// up to the first byte below 2. In the C library's keys such a byte ends the
// first level, the base letters without case, accents or punctuation: "Apple",
// "apple" and "ap-ple" share one primary key. A primary key stops where the
// whole key ends or holds a byte below any byte a longer primary key can hold
// there, and strcoll, like the keys, compares the first level of two texts
// before anything else, so:
//   primary keys that differ (byte order, unsigned; a beginning is the smaller)
//   order their texts as AnsiCompareStr does;
//   texts with equal primary keys are ordered by AnsiCompareStr itself (not by
//   their whole keys, which disagree with it on a few texts, see CollationKey).
class PrimaryCollation {
 public:
  // The table for the collation in force (LC_COLLATE), made on first use per
  // locale: it asks the C library for the keys of single characters and of
  // pairs, and uses them only for characters whose keys join as their texts do.
  // Call it on the thread that owns the locale; the table may then be used
  // from any thread while the collation stays the same.
  static std::shared_ptr<const PrimaryCollation> Current();

  // A text's whole collation key, as CollationKey gives it.
  using WholeKey = std::string (*)(std::string_view text);
  // The table over another key function (for tests: a locale whose letters
  // combine, or whose keys the table cannot follow, without installing one).
  static std::shared_ptr<const PrimaryCollation> FromWholeKeys(WholeKey whole_key);

  // Appends the primary key of `text` to `key`. A text of the characters the
  // table knows (printable ASCII in the usual locales) is keyed from the table;
  // any other text through the C library's whole key.
  void AppendKey(std::string_view text, std::string& key) const;

  // The primary key in a compact form, one byte per character that has a
  // weight ("abcdefghij" in 10 bytes, not 16): appends it and returns true
  // when the table knows every character of `text`, else returns false and
  // leaves `key` as it was. Compact keys order texts as their primary keys do,
  // but only against compact keys from the same table.
  bool AppendCompactKey(std::string_view text, std::string& key) const;

  // True when the table keys `c` itself (for tests).
  bool Knows(char c) const { return weights_[static_cast<unsigned char>(c)].size <= kMaxWeight; }

 private:
  static constexpr std::uint8_t kMaxWeight = 6;
  static constexpr std::uint8_t kUnknown = 0xFF;
  // A character's part of the primary key: up to kMaxWeight bytes, kUnknown
  // for a character keyed through the whole key.
  struct Weight {
    std::uint8_t size = kUnknown;
    char bytes[kMaxWeight] = {};
  };

  explicit PrimaryCollation(WholeKey whole_key);
  void RankWeights();
  std::string PrimaryOfWholeKey(std::string_view text) const;

  WholeKey whole_key_;
  std::array<Weight, 256> weights_;
  // Each known character's weight numbered in the weights' order from 1, 0
  // for a character without weight; all 0 when the weights cannot be
  // numbered (more than 255, or one the beginning of another).
  std::array<std::uint8_t, 256> ranks_ = {};
  bool ranked_ = false;
};

}  // namespace rtl
