// A WHERE of column-with-constant comparisons read straight from the cells
// gives the general evaluator's truth values and failures on cells that are
// hard to read as numbers, under every separator setting.
#include "engine/vekSQL_where.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "records_test_util.h"
#include "rtl/Separators.h"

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

}  // namespace
}  // namespace vek
