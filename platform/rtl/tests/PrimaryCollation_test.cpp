// Primary collation keys under C.UTF-8 and a language locale: each is the
// beginning of the text's whole collation key, and keys that differ order their
// texts as AnsiCompareStr does.
#include "rtl/PrimaryCollation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rtl/Locale.h"
#include "testing/collation.h"

namespace rtl {
namespace {

using testing::kLanguageLocale;
using testing::ScopedCollation;

std::string PrimaryKey(const PrimaryCollation& table, std::string_view text) {
  std::string key;
  table.AppendKey(text, key);
  return key;
}

int Sign(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

TEST(PrimaryCollationTest, KeysAreTheWholeKeysUpToTheirFirstLevel) {
  const std::vector<std::string> texts = testing::CollationTexts(1, 2000);
  for (const char* locale : {"C.UTF-8", kLanguageLocale}) {
    SCOPED_TRACE(locale);
    ScopedCollation collation(locale);
    ASSERT_TRUE(collation.ok()) << locale << " is missing: scripts/install-deps makes it";
    const auto table = PrimaryCollation::Current();
    for (const std::string& text : texts) {
      SCOPED_TRACE(::testing::PrintToString(text));
      std::string whole = CollationKey(text);
      whole.erase(std::find_if(whole.begin(), whole.end(),
                               [](char b) { return static_cast<unsigned char>(b) < 2; }),
                  whole.end());
      EXPECT_EQ(PrimaryKey(*table, text), whole);
    }
  }
}

TEST(PrimaryCollationTest, KeysThatDifferOrderTheTextsAsCompareStr) {
  const std::vector<std::string> texts = testing::CollationTexts(2, 400);
  for (const char* locale : {"C.UTF-8", kLanguageLocale}) {
    SCOPED_TRACE(locale);
    ScopedCollation collation(locale);
    ASSERT_TRUE(collation.ok()) << locale << " is missing: scripts/install-deps makes it";
    const auto table = PrimaryCollation::Current();
    std::vector<std::string> keys;
    for (const std::string& text : texts) keys.push_back(PrimaryKey(*table, text));
    for (std::size_t a = 0; a < texts.size(); ++a) {
      for (std::size_t b = 0; b < texts.size(); ++b) {
        const int by_key = Sign(keys[a].compare(keys[b]));
        if (by_key == 0) continue;
        ASSERT_EQ(by_key, AnsiCompareStr(texts[a], texts[b]))
            << ::testing::PrintToString(texts[a]) << " vs " << ::testing::PrintToString(texts[b]);
      }
    }
  }
}

TEST(PrimaryCollationTest, CompactKeysOrderAsPrimaryKeys) {
  std::vector<std::string> texts = testing::CollationTexts(3, 600);
  for (const char* locale : {"C.UTF-8", kLanguageLocale}) {
    SCOPED_TRACE(locale);
    ScopedCollation collation(locale);
    ASSERT_TRUE(collation.ok()) << locale << " is missing: scripts/install-deps makes it";
    const auto table = PrimaryCollation::Current();
    std::vector<std::string> compact;
    std::vector<std::string> primary;
    for (const std::string& text : texts) {
      std::string key = "kept";
      if (!table->AppendCompactKey(text, key)) {
        EXPECT_EQ(key, "kept");
        continue;
      }
      compact.push_back(key.substr(4));
      primary.push_back(PrimaryKey(*table, text));
    }
    ASSERT_GT(compact.size(), texts.size() / 4);
    for (std::size_t a = 0; a < compact.size(); ++a) {
      for (std::size_t b = 0; b < compact.size(); ++b) {
        ASSERT_EQ(Sign(compact[a].compare(compact[b])), Sign(primary[a].compare(primary[b])))
            << ::testing::PrintToString(primary[a]) << " vs "
            << ::testing::PrintToString(primary[b]);
      }
    }
  }
}

// Under the language locale case and punctuation are left to the texts' own
// comparison, and printable ASCII is keyed from the table, not the C library.
TEST(PrimaryCollationTest, LanguageLocaleKeysLettersWithoutCaseFromTheTable) {
  ScopedCollation collation(kLanguageLocale);
  ASSERT_TRUE(collation.ok()) << kLanguageLocale << " is missing: scripts/install-deps makes it";
  const auto table = PrimaryCollation::Current();
  EXPECT_EQ(PrimaryKey(*table, "Apple"), PrimaryKey(*table, "apple"));
  EXPECT_EQ(PrimaryKey(*table, "co-op"), PrimaryKey(*table, "coop"));
  EXPECT_LT(PrimaryKey(*table, "apple"), PrimaryKey(*table, "Banana"));
  EXPECT_LT(PrimaryKey(*table, "9"), PrimaryKey(*table, "a"));
  for (int c = 0x20; c < 0x7F; ++c) {
    EXPECT_TRUE(table->Knows(static_cast<char>(c))) << static_cast<char>(c);
  }
  EXPECT_FALSE(table->Knows('\xc3'));
  std::string compact;
  EXPECT_TRUE(table->AppendCompactKey("Abcdefghij", compact));
  EXPECT_EQ(compact.size(), 10u);
  EXPECT_FALSE(table->AppendCompactKey("\xc3\xa9t\xc3\xa9", compact));
}

// Whole keys of made-up collations, laid out as the C library lays out its
// own: the first level, byte 1, then the text itself standing for the later
// levels.
std::string Keyed(std::string first, std::string_view text) {
  first += '\x01';
  first += text;
  return first;
}

// Each character weighs as its own byte.
std::string PlainKey(std::string_view text) { return Keyed(std::string(text), text); }

// "ch" is one letter, after "h", as in an alphabet with that letter.
std::string ContractionKey(std::string_view text) {
  std::string first;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "ch") {
      first += '\x90';
      ++i;
    } else {
      first += text[i];
    }
  }
  return Keyed(first, text);
}

// A text of more than two characters opens with a weight for its length: its
// single characters and pairs join as their texts do, longer texts do not.
std::string LengthKey(std::string_view text) {
  std::string first(text);
  if (text.size() > 2) first.insert(first.begin(), static_cast<char>(0x80 + text.size() % 64));
  return Keyed(first, text);
}

// "b" weighs as "a" twice: keys join character by character, but the weight of
// "a" begins the weight of "b", so the weights cannot be numbered.
std::string PrefixKey(std::string_view text) {
  std::string first;
  for (char c : text) first += c == 'b' ? std::string("aa") : std::string(1, c);
  return Keyed(first, text);
}

// Whatever the table can use, a text's primary key is its whole key's first
// level, and compact keys are refused rather than wrong.
TEST(PrimaryCollationTest, FallsBackToTheWholeKeyWhereTheTableCannotFollow) {
  struct Case {
    const char* name;
    PrimaryCollation::WholeKey whole_key;
    std::string unknown;  // characters left to the whole key
    bool others_known;    // every other printable character keyed by the table
    bool compact;         // compact keys for texts of known characters
  };
  const Case cases[] = {
      {"plain keys come from the table", &PlainKey, "", true, true},
      {"letters that combine are left to the whole key", &ContractionKey, "ch", true, true},
      {"keys the characters do not add up to leave every text to the whole key", &LengthKey,
       "abcht", false, false},
      {"weights that begin others give no compact keys", &PrefixKey, "", true, false},
  };
  const std::vector<std::string> texts = {"chat", "hat", "Cab", "cab", "a b", "abcabc",
                                          "chch", "x",   "",    "bah", "tat", "\xc3\xa9t\xc3\xa9"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto table = PrimaryCollation::FromWholeKeys(c.whole_key);
    for (const std::string& text : texts) {
      SCOPED_TRACE(::testing::PrintToString(text));
      std::string whole = c.whole_key(text);
      EXPECT_EQ(PrimaryKey(*table, text), whole.substr(0, whole.find('\x01')));
      std::string compact = "kept";
      if (table->AppendCompactKey(text, compact)) {
        EXPECT_TRUE(c.compact);
        EXPECT_EQ(text.find_first_of(c.unknown), std::string::npos);
      } else {
        EXPECT_EQ(compact, "kept");
      }
    }
    for (char u : c.unknown) EXPECT_FALSE(table->Knows(u)) << u;
    EXPECT_EQ(table->Knows('x'), c.others_known);
    std::string compact;
    EXPECT_EQ(table->AppendCompactKey("tax", compact), c.compact);
  }
}

}  // namespace
}  // namespace rtl
