// A WHERE of column-with-constant comparisons read straight from the cells
// gives the general evaluator's truth values and failures on cells that are
// hard to read as numbers, under every separator setting; and a SELECT of
// counts alone counts the rows the same WHERE keeps, with helpers or without.
#include "engine/vekSQL_where.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "records_test_util.h"
#include "rtl/Numbers.h"
#include "rtl/Separators.h"
#include "testing/engine_test_util.h"

namespace vek {
namespace {

// Cells of column a that are numbers, almost numbers or no numbers; b is a
// short text, missing in the last row.
const testing::CellRows kRows = {
    {"", "x"},
    {"5", "x"},
    {" 5", "y"},
    {"5 ", "x"},
    {"1e3", "y"},
    {"1E-2", "x"},
    {"1,000", "x"},
    {"1.000,5", "y"},
    {"1,5", "x"},
    {"1.5", "y"},
    {"-0", "x"},
    {"+7", "y"},
    {"0.1", "x"},
    {"9900", "y"},
    {"9900.01", "x"},
    {"123456789012345", "x"},
    {"1234567890123456789", "y"},
    {"0.30000000000000004", "x"},
    {"00012", "x"},
    {".5", "y"},
    {"5.", "x"},
    {"-", "x"},
    {".", "y"},
    {"1.2.3", "x"},
    {"\t5", "y"},
    {"nan", "x"},
    {"inf", "y"},
    {"0x10", "x"},
    {"1e400", "x"},
    {"abc", "y"},
    {"True", "x"},
    {"-12,75", "y"},
    {"7"},
};

// Conditions of the shape read directly: every comparison, the constant on
// either side, texts against numbers, and, or and not.
const char* const kConditions[] = {
    "a > 9900",
    "a = 5",
    "a <> 5",
    "a < 0.5",
    "a <= 0",
    "a >= 1.5",
    "5 < a",
    "1000 = a",
    "a = 'abc'",
    "a > '5'",
    "'b' > a",
    "a = ''",
    "b = 'x'",
    "b <> 'y'",
    "not a = 5",
    "a > 1 and b = 'x'",
    "b = 'x' or a > 1",
    "not (a < 1 or b <> 'y')",
    "b = 'x' and b <> 'x' or a = 7",
    "a > 1 or b > 5",
    "a < 1 and b < 5",
};

// Separator settings: decimal point and comma, thousand separators that a
// plain number holds or does not, and both separators the same.
const std::pair<char, char> kSeparators[] = {{'.', ','},  {',', '.'}, {',', ' '},
                                             {'.', '\''}, {',', ','}, {'.', '.'}};

class DirectConditionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rows_.AddEntry(std::make_shared<TvekRecordSet>(testing::MakeSet({"a", "b"}, kRows)), "t", "t",
                   false);
  }
  RowResolver rows_;
};

TEST_F(DirectConditionTest, GivesTheEvaluatorsTruthValuesAndFailures) {
  for (auto [decimal, thousand] : kSeparators) {
    rtl::ScopedSeparators separators(decimal, thousand);
    for (const char* text : kConditions) {
      SCOPED_TRACE(std::string(text) + " with separators " + decimal + thousand);
      TvekSQLExpression2 general;
      general.SetVariableSource(&rows_);
      ASSERT_TRUE(general.SetExpression(text).ok());
      TvekSQLExpression2 compiled;
      compiled.SetVariableSource(&rows_);
      ASSERT_TRUE(compiled.SetExpression(text).ok());
      DirectCondition direct;
      ASSERT_TRUE(direct.Compile(compiled, rows_));
      rtl::Variant value;
      for (std::size_t r = 0; r < kRows.size(); ++r) {
        SCOPED_TRACE("row " + std::to_string(r) + ": " + kRows[r][0]);
        rows_.SetRow(0, static_cast<int>(r));
        bool expected = false;
        const bool expected_ok = general.Evaluate(value) && ValueToBool(value, expected);
        bool holds = false;
        const bool ok = direct.Holds(holds);
        EXPECT_EQ(ok, expected_ok);
        if (ok && expected_ok) {
          EXPECT_EQ(holds, expected);
        }
      }
    }
  }
}

// SELECT compiles its HAVING into the expression that held the WHERE.
TEST_F(DirectConditionTest, KeepsItsConstantsWhenTheConditionIsCompiledAnew) {
  TvekSQLExpression2 expression;
  expression.SetVariableSource(&rows_);
  ASSERT_TRUE(expression.SetExpression("b = 'x' and a > 4").ok());
  DirectCondition direct;
  ASSERT_TRUE(direct.Compile(expression, rows_));
  ASSERT_TRUE(expression.SetExpression("a = 'a text long enough to be on the heap'").ok());
  rows_.SetRow(0, 1);  // 5, x
  bool holds = false;
  ASSERT_TRUE(direct.Holds(holds));
  EXPECT_TRUE(holds);
}

// Random short texts of digits, separators, signs and a few other bytes, the
// lengths around the eight bytes read as one word.
TEST(CellNumberReaderTest, ReadsWhatTheLibraryReads) {
  const std::string alphabet = "0123456789012345678.,.,-+ e\x80\xca'";
  std::mt19937 random(20261211);
  for (auto [decimal, thousand] : kSeparators) {
    rtl::ScopedSeparators separators(decimal, thousand);
    const CellNumberReader reader;
    for (int i = 0; i < 20000; ++i) {
      std::string text(random() % 12, ' ');
      for (char& c : text) c = alphabet[random() % alphabet.size()];
      SCOPED_TRACE("\"" + text + "\" with separators " + decimal + thousand);
      const std::optional<double> expected = rtl::TextToFloat(text);
      const std::optional<double> read = reader.Read(text);
      ASSERT_EQ(read.has_value(), expected.has_value());
      // Compared as bits, so that -0 and 0 differ.
      if (read) {
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*read), std::bit_cast<std::uint64_t>(*expected));
      }
    }
  }
}

TEST_F(DirectConditionTest, LeavesOtherConditionsToTheEvaluator) {
  const char* const kOthers[] = {"a + 1 > 2",
                                 "a = b",
                                 "a like 'x%'",
                                 "a",
                                 "a in ('x')",
                                 "c = 1",
                                 "1 = 1",
                                 "a = 1 and b",
                                 "not a",
                                 "upper(a) = 'X'",
                                 "(a = 1) = (b = 'x')"};
  for (const char* text : kOthers) {
    SCOPED_TRACE(text);
    TvekSQLExpression2 expression;
    expression.SetVariableSource(&rows_);
    ASSERT_TRUE(expression.SetExpression(text).ok());
    DirectCondition direct;
    EXPECT_FALSE(direct.Compile(expression, rows_));
    EXPECT_FALSE(direct.Active());
  }
}

// ---- Through SQL -----------------------------------------------------------------

class DirectSelectTest : public testing::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    std::string text = "id;a;b\n";
    for (std::size_t r = 0; r < kRows.size(); ++r) {
      text += std::to_string(r) + ";\"" + kRows[r][0] + "\"";
      if (kRows[r].size() > 1) text += ";" + kRows[r][1];
      text += "\n";
    }
    dir_.Write("t.txt", text);
    // Cells that all read as numbers under "." and ",", so that comparisons
    // with numbers give rows rather than the failure some cell of t gives.
    dir_.Write("u.txt",
               "id;a;b\n1;5;x\n2;1e3;y\n3;1,000;x\n4;1.5;y\n5;-0;x\n6;+7;y\n7;0.1;x\n"
               "8;9900;y\n9;9900.01;x\n10;123456789012345;y\n11;1234567890123456789;x\n"
               "12;0.30000000000000004;y\n13;00012;x\n14;.5;y\n15;5.;x\n16; 5;y\n"
               "17;-12.75;x\n18;0.5;y\n19;1000;x\n20;0;y\n");
  }

  // The answer of `sql` run twice (the table scanned from its file, then read
  // from memory), each time as "rows" or "error: text".
  std::vector<std::string> Twice(const std::string& sql) {
    std::vector<std::string> answers;
    for (int i = 0; i < 2; ++i) {
      const int n = engine_.ExecuteSQL(sql);
      if (n <= 0) {
        answers.push_back("error: " + TvekSQL::GetLastError());
        continue;
      }
      const std::vector<std::string> rows = testing::Rows(*engine_.GetRecordSet(n));
      std::string joined;
      for (const std::string& row : rows) joined += row + "\n";
      answers.push_back(joined);
    }
    return answers;
  }
};

// "(condition) = (1 = 1)" has the condition's truth values and failures but
// is no comparison of a column with a constant: the general evaluator's
// answer, to compare with the direct one.
TEST_F(DirectSelectTest, WhereGivesTheEvaluatorsAnswersWithAndWithoutHelpers) {
  // The error names the condition as written, which differs between the two.
  auto without_condition_text = [](std::vector<std::string> answers) {
    for (std::string& answer : answers) {
      const std::size_t at = answer.find("condition is not a truth value: ");
      if (at != std::string::npos) answer.resize(at);
    }
    return answers;
  };
  for (int workers : {0, 3}) {
    engine_.WorkerThreads = workers;
    engine_.WorkersAtAnySize = workers > 0;
    for (const std::string table : {"t", "u"}) {
      for (const char* condition : kConditions) {
        SCOPED_TRACE(table + ": " + condition + " with " + std::to_string(workers) + " helpers");
        const std::string select = "SELECT id, a FROM " + table + " WHERE ";
        engine_.ExecuteSQL("RELEASE TABLE " + table);
        const std::vector<std::string> direct = without_condition_text(Twice(select + condition));
        engine_.ExecuteSQL("RELEASE TABLE " + table);
        const std::vector<std::string> general =
            without_condition_text(Twice(select + "(" + condition + ") = (1 = 1)"));
        EXPECT_EQ(direct, general);
      }
    }
  }
}

TEST_F(DirectSelectTest, CountTheRowsTheWhereKeepsWithAndWithoutHelpers) {
  const std::string kWheres[] = {"",
                                 " WHERE b = 'x'",
                                 " WHERE a > 1 and b = 'x'",
                                 " WHERE b = 'none'",
                                 " WHERE a > 5",
                                 " WHERE a + 0 > 5"};
  for (int workers : {0, 3}) {
    engine_.WorkerThreads = workers;
    engine_.WorkersAtAnySize = workers > 0;
    for (const std::string& where : kWheres) {
      SCOPED_TRACE(where + " with " + std::to_string(workers) + " helpers");
      engine_.ExecuteSQL("RELEASE TABLE t");
      const std::vector<std::string> ids = Twice("SELECT id FROM t" + where);
      const std::vector<std::string> counts =
          Twice("SELECT count(id) AS n, count(*) AS m, count(a + 1) FROM t" + where);
      for (int i = 0; i < 2; ++i) {
        if (ids[i].starts_with("error: ")) {
          EXPECT_EQ(counts[i], ids[i]);
          continue;
        }
        // The rows' lines after the header, one per kept row.
        const auto kept = std::count(ids[i].begin(), ids[i].end(), '\n') - 1;
        const std::string n = kept == 0 ? "0" : std::to_string(kept);
        EXPECT_EQ(counts[i], "n|m|a+1\n" + n + "|" + n + "|" + n + "\n");
      }
    }
  }
}

// "id = 0 or id = 1 or ... " is read without nesting, so it may be as long as
// a user writes it; the evaluator takes any length, and so must the direct
// path (which would recurse once a term).
TEST_F(DirectSelectTest, ALongChainOfOrAnswersAsTheEvaluatorDoes) {
  std::string where = "id = 3";
  for (int k = 100000; k < 300000; ++k) where += " or id = " + std::to_string(k);
  where += " or id = 5";
  const std::vector<std::string> rows = Query("SELECT id FROM u WHERE " + where);
  EXPECT_EQ(rows, (std::vector<std::string>{"id", "3", "5"})) << TvekSQL::GetLastError();
}

// No state of a statement outlives it: the next one sees every change.
TEST_F(DirectSelectTest, TheNextStatementSeesEveryChange) {
  auto count = [&](const std::string& where) {
    const std::vector<std::string> rows = Query("SELECT count(id) AS n FROM t WHERE " + where);
    return rows.empty() ? std::string("no answer") : rows.back();
  };
  const int x_rows = static_cast<int>(std::count_if(
      kRows.begin(), kRows.end(), [](const auto& r) { return r.size() > 1 && r[1] == "x"; }));
  EXPECT_EQ(count("b = 'x'"), std::to_string(x_rows));
  ASSERT_EQ(engine_.ExecuteSQL("UPDATE t SET b = 'x' WHERE id = 2"), -1);
  EXPECT_EQ(count("b = 'x'"), std::to_string(x_rows + 1));
  ASSERT_EQ(engine_.ExecuteSQL("INSERT INTO t (id, a, b) VALUES (100, 9901, 'x')"), -1);
  EXPECT_EQ(count("b = 'x'"), std::to_string(x_rows + 2));
  EXPECT_EQ(count("id = 100 and b = 'x'"), "1");
  ASSERT_EQ(engine_.ExecuteSQL("DELETE FROM t WHERE b = 'x'"), -1);
  EXPECT_EQ(count("b = 'x'"), "0");
}

}  // namespace
}  // namespace vek
