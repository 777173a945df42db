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

}  // namespace
}  // namespace rtl
