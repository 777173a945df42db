// Ordering by text keys under C.UTF-8 and a language locale, against a plain
// stable sort by the C library's strcoll of the cells (a NUL compared as a
// blank): texts of every kind, one and several keys, ascending and descending,
// few rows and so many that they are sorted in parts side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/vekSQL.h"
#include "engine/vekSQL_select.h"
#include "records_test_util.h"
#include "rtl/Locale.h"
#include "rtl/Separators.h"
#include "testing/collation.h"

namespace vek {
namespace {

using rtl::testing::kLanguageLocale;
using rtl::testing::ScopedCollation;

int Strcoll(const std::string& a, const std::string& b) {
  const int c = std::strcoll(a.c_str(), b.c_str());
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

struct Order {
  const char* text;
  bool text_ascending;
  int number_direction;  // of the "#n" key: 0 none, 1 ascending, -1 descending
  bool number_first;
};

bool PrintableAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

// The row numbers of `rows` rows in the order a stable sort by strcoll gives,
// and in the order the engine gives, for each order. With `ascii` only texts
// of printable ASCII, which a language locale keys in their compact form.
void ExpectStrcollOrder(int rows, bool ascii, const std::vector<Order>& orders) {
  std::vector<std::string> texts = rtl::testing::CollationTexts(7, ascii ? 2 * rows : rows);
  if (ascii) {
    texts.erase(std::remove_if(texts.begin(), texts.end(),
                               [](const std::string& t) { return !PrintableAscii(t); }),
                texts.end());
    ASSERT_GE(texts.size(), static_cast<std::size_t>(rows));
    texts.resize(rows);
  }
  std::mt19937 random(3);
  testing::CellRows cells;
  std::vector<std::string> blanked;  // what strcoll compares: each NUL a blank
  std::vector<int> numbers;
  for (int i = 0; i < rows; ++i) {
    numbers.push_back(static_cast<int>(random() % 3));
    cells.push_back({texts[i], std::to_string(numbers.back()), std::to_string(i)});
    blanked.push_back(texts[i]);
    std::replace(blanked.back().begin(), blanked.back().end(), '\0', ' ');
  }
  TvekSQL engine;
  for (const Order& order : orders) {
    SCOPED_TRACE(order.text);
    std::vector<int> expected(cells.size());
    for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<int>(i);
    std::stable_sort(expected.begin(), expected.end(), [&](int x, int y) {
      const int t = Strcoll(blanked[x], blanked[y]);
      const int by_text = order.text_ascending ? t : -t;
      const int n = numbers[x] < numbers[y] ? -1 : (numbers[x] > numbers[y] ? 1 : 0);
      const int by_number = n * order.number_direction;
      const int first = order.number_first ? by_number : by_text;
      const int second = order.number_first ? by_text : by_number;
      return first != 0 ? first < 0 : second < 0;
    });
    TvekRecordSet set = testing::MakeSet({"s", "n", "i"}, cells);
    set.Name = "$$$0";
    ASSERT_TRUE(OrderBy(engine, set, order.text).ok());
    std::vector<int> got;
    for (const TvekRecord& row : set.Records) got.push_back(std::stoi(std::string(row.Cell(2))));
    ASSERT_EQ(got.size(), expected.size());
    const auto wrong = std::mismatch(got.begin(), got.end(), expected.begin());
    EXPECT_TRUE(wrong.first == got.end())
        << "first wrong row " << (wrong.first - got.begin()) << ": got "
        << ::testing::PrintToString(texts[*wrong.first]) << ", expected "
        << ::testing::PrintToString(texts[*wrong.second]);
  }
}

class CollationOrderTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(collation_.ok()) << GetParam() << " is missing: scripts/install-deps makes it";
  }

  rtl::ScopedSeparators separators_{'.', ','};
  ScopedCollation collation_{GetParam()};
};

TEST_P(CollationOrderTest, RowsComeOutAsAStableSortByStrcoll) {
  for (bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "printable ASCII" : "all texts");
    ExpectStrcollOrder(3000, ascii,
                       {{"s", true, 0, false},
                        {"s-", false, 0, false},
                        {"s;#n-", true, -1, false},
                        {"s-;#n", false, 1, false},
                        {"#n;s-", false, 1, true}});
  }
}

TEST_P(CollationOrderTest, ManyRowsSortedInPartsComeOutAsAStableSortByStrcoll) {
  for (bool ascii : {false, true}) {
    SCOPED_TRACE(ascii ? "printable ASCII" : "all texts");
    ExpectStrcollOrder(300000, ascii, {{"s-;#n", false, 1, false}});
  }
}

// Where glibc's keys (strxfrm) and strcoll disagree, the order is strcoll's:
// under en_US.UTF-8 the key of "10  B" is below that of "10B", while strcoll
// puts "10B" first.
TEST(LanguageCollationOrderTest, FollowsStrcollWhereTheLibrarysKeysDisagree) {
  ScopedCollation collation(kLanguageLocale);
  ASSERT_TRUE(collation.ok()) << kLanguageLocale << " is missing: scripts/install-deps makes it";
  ASSERT_GT(std::strcoll("10  B", "10B"), 0);
  ASSERT_LT(rtl::CollationKey("10  B"), rtl::CollationKey("10B"));
  TvekSQL engine;
  TvekRecordSet set = testing::MakeSet({"s"}, {{"10  B"}, {"a B"}, {"10B"}, {"ab"}});
  set.Name = "$$$0";
  ASSERT_TRUE(OrderBy(engine, set, "s").ok());
  std::vector<std::string> got;
  for (const TvekRecord& row : set.Records) got.emplace_back(row.Cell(0));
  EXPECT_EQ(got, (std::vector<std::string>{"10B", "10  B", "ab", "a B"}));
}

INSTANTIATE_TEST_SUITE_P(Locales, CollationOrderTest, ::testing::Values("C.UTF-8", kLanguageLocale),
                         [](const auto& info) {
                           std::string name = info.param;
                           name.erase(std::remove_if(name.begin(), name.end(),
                                                     [](char c) { return !std::isalnum(c); }),
                                      name.end());
                           return name;
                         });

}  // namespace
}  // namespace vek
