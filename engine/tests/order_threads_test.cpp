// Sorting and writing with helpers gives what one thread gives: the same rows
// in the same order, ties included, and the same bytes in the saved file,
// under C.UTF-8 and a language locale, for tables from a few rows (fewer than
// the helpers) to thousands, sorted in parts, merged in slices.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/vekSQL.h"
#include "engine/vekSQLThreads.h"
#include "engine/vekSQL_select.h"
#include "records_test_util.h"
#include "rtl/Separators.h"
#include "testing/collation.h"
#include "testing/temp_folder.h"

namespace vek {
namespace {

using rtl::testing::ScopedCollation;
using rtl::testing::TempFolder;
using testing::CellRows;

// Rows of i (the row's number), s (texts of every kind: equal ones, case and
// punctuation apart, accents, bytes that are no character, NUL), n (three
// numbers, so most rows tie), e (mostly empty) and w (one text for all).
CellRows Table(int rows) {
  const std::vector<std::string> texts = rtl::testing::CollationTexts(11, rows);
  std::mt19937 random(5);
  CellRows cells;
  for (int i = 0; i < rows; ++i) {
    const std::string e = random() % 4 == 0 ? texts[(i * 7) % rows] : "";
    cells.push_back({std::to_string(i), texts[i], std::to_string(random() % 3), e, "same"});
  }
  return cells;
}

const char* const kOrders[] = {
    "s", "s-", "n;s", "#n-;s", "s;#n-", "e;i", "e-;s-", "w", "#w", "w-;#i-", "#i-",
};

const int kSizes[] = {1, 3, 257, 3000};

class OrderThreadsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(collation_.ok()) << GetParam() << " is missing: scripts/install-deps makes it";
  }

  rtl::ScopedSeparators separators_{'.', ','};
  ScopedCollation collation_{GetParam()};
};

// The row numbers in the order OrderBy leaves them with `setting`.
std::vector<std::string> SortedIds(const CellRows& cells, const char* order,
                                   WorkerSetting setting) {
  WorkerScope scope(setting);
  TvekSQL engine;
  TvekRecordSet set = testing::MakeSet({"i", "s", "n", "e", "w"}, cells);
  set.Name = "$$$0";
  EXPECT_TRUE(OrderBy(engine, set, order).ok());
  std::vector<std::string> ids;
  for (const TvekRecord& row : set.Records) ids.emplace_back(row.Cell(0));
  return ids;
}

TEST_P(OrderThreadsTest, HelpersSortAsOneThreadDoes) {
  for (int size : kSizes) {
    const CellRows cells = Table(size);
    for (const char* order : kOrders) {
      SCOPED_TRACE(std::to_string(size) + " rows by " + order);
      const std::vector<std::string> one = SortedIds(cells, order, {0, false});
      for (int helpers : {1, 2, 4, 7}) {
        SCOPED_TRACE(std::to_string(helpers) + " helpers");
        EXPECT_EQ(SortedIds(cells, order, {helpers, true}), one);
      }
    }
  }
}

// The saved file of "ASSIGN TO sorted SELECT ... ORDER BY ...; SAVE TABLE
// sorted", read from a table file, with `helpers` helpers at any size.
std::string SavedSort(const std::string& table, const char* order, int helpers) {
  TempFolder dir;
  dir.Write("t.txt", table);
  TvekSQL engine;
  engine.WorkerThreads = helpers;
  engine.WorkersAtAnySize = true;
  EXPECT_EQ(engine.ExecuteSQL("connect to '" + dir.path() + "'"), -1);
  const std::string batch =
      "ASSIGN TO sorted SELECT i, s, e, n FROM t ORDER BY " + std::string(order) + "; SAVE TABLE sorted";
  EXPECT_NE(engine.ExecuteSQL(batch), 0) << TvekSQL::GetLastError();
  return dir.Read("sorted.txt");
}

TEST_P(OrderThreadsTest, SortedAndSavedFilesAreTheSameBytes) {
  for (int size : kSizes) {
    // The table file as the engine writes it, its cells encoded.
    TempFolder dir;
    TvekRecordSet set = testing::MakeSet({"i", "s", "n", "e", "w"}, Table(size));
    ASSERT_TRUE(set.SaveToFile(dir.File("t.txt")).ok());
    const std::string table = dir.Read("t.txt");
    for (const char* order : {"s", "n, s DESC", "e DESC, #i"}) {
      SCOPED_TRACE(std::to_string(size) + " rows by " + order);
      const std::string one = SavedSort(table, order, 0);
      EXPECT_FALSE(one.empty());
      EXPECT_EQ(SavedSort(table, order, 4), one);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Locales, OrderThreadsTest,
                         ::testing::Values("C.UTF-8", rtl::testing::kLanguageLocale),
                         [](const auto& info) {
                           return std::string(info.param).substr(0, 5) == "C.UTF" ? "C"
                                                                                  : "Language";
                         });

}  // namespace
}  // namespace vek
