// The filter parser over a fake field list and record: every operator and
// function on string, number, date and boolean fields, null fields, precedence,
// "*" patterns and the matching options, IS NULL, LIKE and IN, the date and time
// parts of date texts, SUBSTR by characters, error texts, texts far longer than a
// scratch buffer, numeric verdicts, and a failed compile leaving the dataset's
// previous parser in force.
#include "datasets/vobufdataset_parser.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/DatabaseError.h"
#include "rtl/Dates.h"
#include "rtl/Numbers.h"
#include "rtl/Separators.h"

namespace {

using db::FieldType;
using Type = TExpressionType;

// The field list every parser here is built on; a field's position in it is the index the value
// source is asked for. NOTE's width of 20000 leaves room for the long-text test; WIDE's 200 is
// over the 100-character result limit that ErrorTexts expects to be refused; COST, AT and MEMO
// have the types the parser rejects. "Unit Price" holds a blank, so only a filter text that is
// exactly its name can refer to it.
const std::vector<TFilterField> kFields = {
    {"NAME", FieldType::ftString, 50},    {"CITY", FieldType::ftString, 20},
    {"NOTE", FieldType::ftString, 20000}, {"WIDE", FieldType::ftString, 200},
    {"QTY", FieldType::ftInteger, 0},     {"SMALL", FieldType::ftSmallint, 0},
    {"ID", FieldType::ftAutoInc, 0},      {"BIG", FieldType::ftLargeint, 0},
    {"PRICE", FieldType::ftFloat, 0},     {"BORN", FieldType::ftDate, 0},
    {"STAMP", FieldType::ftDateTime, 0},  {"ACTIVE", FieldType::ftBoolean, 0},
    {"COST", FieldType::ftCurrency, 0},   {"AT", FieldType::ftTime, 0},
    {"MEMO", FieldType::ftMemo, 0},       {"Unit Price", FieldType::ftFloat, 0},
};

// Finds a name by exact, case-sensitive comparison. An unknown name records a non-fatal failure
// and returns 0, so the test goes on but the value lands in NAME's slot.
int FieldIndex(const std::string& name) {
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i].Name == name) return static_cast<int>(i);
  }
  ADD_FAILURE() << "no field " << name;
  return 0;
}

// One record: a value per field, absent for null. Counts the reads.
class FakeRecord {
 public:
  // Each setter replaces the field's whole slot through emplace, so a value set earlier for that
  // field, of any kind, is dropped. The setters return the record so they can be chained, as the
  // fixture constructor does.
  FakeRecord& Text(const std::string& field, std::string value) {
    Slot(field).emplace().text = std::move(value);
    return *this;
  }
  // Whole numbers of every integer kind, and the boolean ACTIVE (1 or 0), are stored in data.i.
  FakeRecord& Int(const std::string& field, std::int64_t value) {
    Slot(field).emplace().data.i = value;
    return *this;
  }
  FakeRecord& Float(const std::string& field, double value) {
    Slot(field).emplace().data.f = value;
    return *this;
  }
  // A date is a day number plus a fraction of a day, so time 0.5 is noon. This is why the
  // fixture's STAMP gives HOUR 12 and TIME "12:00:00" while BORN, on the same day, gives
  // "00:00:00". The result of EncodeDate is dereferenced, so only valid dates may be passed.
  FakeRecord& Date(const std::string& field, int year, int month, int day, double time = 0.0) {
    return Float(field, *rtl::EncodeDate(year, month, day) + time);
  }
  // Leaves the key in the map but with no value, which the value source reports as null.
  FakeRecord& Null(const std::string& field) {
    Slot(field).reset();
    return *this;
  }

  // The callback captures this, so the record must outlive every evaluation that uses it. It looks
  // fields up with the map's operator[], so a field never set gets an empty slot and reads as
  // null; that is how NOTE stays null in the fixture and every field of a default record does. For
  // a field that holds a value, the stored data is copied and data.s is then set from the text,
  // which is empty for numeric fields.
  TFilterValueSource Source() {
    return [this](int field_index, db::FieldData& data) {
      ++reads;
      const auto& value = values_[field_index];
      if (!value) return false;
      data = value->data;
      data.s = value->text;
      return true;
    };
  }

  // Counts every call of the callback; tests set it to 0 before the evaluation whose reads they
  // check.
  int reads = 0;

 private:
  // The numeric part and the owned text of one non-null value.
  struct Value {
    db::FieldData data;
    std::string text;
  };
  std::optional<Value>& Slot(const std::string& field) { return values_[FieldIndex(field)]; }
  // Keyed by the field's position in kFields; a disengaged optional means null.
  std::map<int, std::optional<Value>> values_;
};

// The value of an evaluation as text: "B:true", "I:7", "L:5000000001",
// "F:2.5", "D:36925", "S:'abc'".
std::string Show(const TFilterResult& result) {
  // Each result type gets a one-letter prefix. Integer and large-integer results both print
  // result.Integer and differ only in the prefix. Date-times print the day number, so the null
  // date shows as "D:0", which DTOS turns into "18991230".
  switch (result.Type) {
    case Type::etBoolean:
      return result.Boolean ? "B:true" : "B:false";
    case Type::etInteger:
      return "I:" + rtl::IntToText(result.Integer);
    case Type::etLargeInt:
      return "L:" + rtl::IntToText(result.Integer);
    case Type::etFloat:
      return "F:" + rtl::FloatToText(result.Float);
    case Type::etDateTime:
      return "D:" + rtl::FloatToText(result.Float);
    case Type::etString:
      return "S:'" + std::string(result.Text) + "'";
  }
  // Reached only when Type holds none of the listed enumerators.
  return "?";
}

class FilterParserTest : public ::testing::Test {
 protected:
  // Runs once for the suite. It takes the locale from the environment, and if that locale has only
  // single-byte characters it tries C.UTF-8, so that é, ë and 日本語 count as single characters. If
  // C.UTF-8 cannot be set, the locale stays as it was.
  static void SetUpTestSuite() {
    std::setlocale(LC_ALL, "");
    if (MB_CUR_MAX == 1) std::setlocale(LC_ALL, "C.UTF-8");
  }

  // A new parser compares without regard to case and without patterns, as MatchingOptions checks.
  // The fixture switches both options before any compile. parser_ is already built at this point,
  // because its member initializer runs before this body.
  FilterParserTest() {
    // The program's own filters: case-sensitive, with "*" patterns.
    parser_.SetCaseInsensitive(false);
    parser_.SetPartialMatch(true);
    // BIG is above the 32-bit range, so arithmetic on it gives large-integer results. STAMP is
    // BORN plus half a day. Fields not set here (CITY aside) read as null.
    record_.Text("NAME", "Smith")
        .Text("CITY", "Berlin")
        .Int("QTY", 5)
        .Int("SMALL", -3)
        .Int("ID", 7)
        .Int("BIG", 5000000000)
        .Float("PRICE", 2.5)
        .Date("BORN", 2001, 2, 3)
        .Date("STAMP", 2001, 2, 3, 0.5)
        .Int("ACTIVE", 1);
  }

  // A compile error is thrown out of this helper and fails the test, so it suits only texts that
  // are meant to compile.
  std::string Eval(const std::string& text) {
    parser_.CompileFilter(text);
    return Show(parser_.EvaluateRecord(record_.Source()));
  }
  // Returns the parser's verdict on the record rather than its value; VerdictOfEachResultType
  // shows how each type of value is judged.
  bool Accepts(const std::string& text) {
    parser_.CompileFilter(text);
    return parser_.AcceptsRecord(record_.Source());
  }
  // Returns the message of the DatabaseError, or "(compiled)" when no error is thrown, so a text
  // that compiles by mistake shows up as a readable mismatch in EXPECT_EQ.
  std::string CompileError(const std::string& text) {
    try {
      parser_.CompileFilter(text);
    } catch (const db::DatabaseError& error) {
      return error.what();
    }
    return "(compiled)";
  }

  TVoBufDatasetParser parser_{kFields};
  FakeRecord record_;
};

struct ValueCase {
  const char* text;
  const char* expected;
};

// Operators of the same level group left to right, and * and / bind tighter than + and -. Any
// division gives a float, and 1 / 0 gives infinity rather than an error. An integer mixed with a
// float gives a float. An integer literal too big for 32 bits, or arithmetic with BIG, gives a
// large integer, except when multiplied by a float or divided. + joins texts.
TEST_F(FilterParserTest, ArithmeticPrecedenceAndTypes) {
  const ValueCase cases[] = {
      {"1 + 2 * 3", "I:7"},
      {"(1 + 2) * 3", "I:9"},
      {"2 * 3 - 4 * 5", "I:-14"},
      {"1 - 2 + 3", "I:2"},  // left to right, not 1 - (2 + 3)
      {"10 - 4 - 3", "I:3"},
      {"8 / 4 * 2", "F:4"},  // not 8 / (4 * 2)
      {"12 / 2 / 3", "F:2"},
      {"7 / 2", "F:3.5"},
      {"1 / 0", "F:INF"},
      {"QTY * 2 + 1", "I:11"},
      {"SMALL + ID", "I:4"},
      {"PRICE * 2", "F:5"},
      {"QTY + PRICE", "F:7.5"},
      {"PRICE - QTY", "F:-2.5"},
      {"BIG + 1", "L:5000000001"},
      {"QTY + BIG", "L:5000000005"},
      {"BIG - QTY", "L:4999999995"},
      {"BIG * 2", "L:10000000000"},
      {"BIG * 0.5", "F:2500000000"},
      {"BIG / 2", "F:2500000000"},
      {"2147483648", "L:2147483648"},
      {"-QTY", "I:-5"},
      {"5 - -3", "I:8"},
      {"-3 + 5", "I:2"},
      {"+4", "I:4"},
      {"-(PRICE + 1)", "F:-3.5"},
      {".5 + 1", "F:1.5"},
      {"'ab' + 'cd'", "S:'abcd'"},
      {"NAME + ', ' + CITY", "S:'Smith, Berlin'"},
  };
  // SCOPED_TRACE puts the expression text into the message of any failure inside the loop.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Eval(c.text), c.expected);
  }
  // Sixty brackets around QTY give 5, and -(-(2)) gives 2, so the result is 5 * 2 = 10. This depth
  // is far below the 5000 levels that ErrorTexts expects to be refused.
  EXPECT_EQ(Eval(std::string(60, '(') + "QTY" + std::string(60, ')') + " * -(-(2))"), "I:10");
  parser_.CompileFilter("1 + 2 * 3 - 4 / 5");
  // ToString prints the tree in prefix form. 4 / 5 is a separate operand of the outer -, and (1 +
  // 2 * 3) is grouped first.
  EXPECT_EQ(parser_.ToString(), "(- (+ 1 (* 2 3)) (/ 4 5))");
}

// STR pads to a width of 10 with no decimals unless told otherwise, and rounds, so 2.5 gives "3".
// A width too small for the number gives asterisks, and a width of 0 gives the empty text. SUBSTR
// counts from 1 and treats a start of 0 as 1. A start past the end, or a negative length, gives
// the empty text. DTOS ignores the time part of a date-time.
TEST_F(FilterParserTest, Functions) {
  const ValueCase cases[] = {
      {"STR(QTY)", "S:'         5'"},
      {"STR(QTY, 4, 2)", "S:'5.00'"},
      {"STR(PRICE, 6, 2)", "S:'  2.50'"},
      {"STR(2.5)", "S:'         3'"},
      {"STR(-2.5, 5, 1)", "S:' -2.5'"},
      {"STR(BIG, 12)", "S:'  5000000000'"},
      {"STR(12345, 3)", "S:'***'"},
      {"STR(QTY, 0)", "S:''"},
      {"DTOS(BORN)", "S:'20010203'"},
      {"DTOS(STAMP)", "S:'20010203'"},
      {"SUBSTR(NAME, 2, 3)", "S:'mit'"},
      {"SUBS(NAME, 4, 10)", "S:'th'"},
      {"SUBSTR(NAME, 0, 2)", "S:'Sm'"},
      {"SUBSTR(NAME, 9, 2)", "S:''"},
      {"SUBSTR(NAME, 1, -1)", "S:''"},
      {"UPPER(NAME)", "S:'SMITH'"},
      {"UpperCase(CITY)", "S:'BERLIN'"},
      {"LOWER(NAME)", "S:'smith'"},
      {"lowercase(NAME + CITY)", "S:'smithberlin'"},
      {"UPPER('café')", "S:'CAFÉ'"},
      {"STR(QTY) + DTOS(BORN)", "S:'         520010203'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Eval(c.text), c.expected);
  }
}

struct VerdictCase {
  const char* text;
  bool accepted;
};

// Comparisons work across integer and float, across large integer and integer, and between dates
// and date-times. Texts compare in collation order. A boolean field on its own is a verdict. Both
// quote characters enclose texts, and each may hold the other, as the last case shows.
TEST_F(FilterParserTest, ComparisonsAndLogic) {
  const VerdictCase cases[] = {
      {"QTY = 5", true},
      {"QTY <> 5", false},
      {"QTY < 6", true},
      {"QTY > 4", true},
      {"QTY <= 5", true},
      {"QTY >= 6", false},
      {"QTY = 5.0", true},
      {"PRICE = 2.5", true},
      {"PRICE > QTY", false},
      {"BIG > QTY", true},
      {"BIG = 5000000000", true},
      {"SMALL < 0", true},
      {"ID = 7", true},
      {"QTY > 2 * 2", true},  // arithmetic before comparison
      {"NAME = 'Smith'", true},
      {"CITY = \"Berlin\"", true},
      {"NAME <> 'Smith'", false},
      {"NAME < 'Zed'", true},
      {"NAME > 'Adams'", true},
      {"NAME <= 'Smith'", true},
      {"NAME >= 'Smitha'", false},
      {"BORN = BORN", true},
      {"BORN < STAMP", true},
      {"STAMP <= BORN", false},
      {"DTOS(BORN) >= '20010101'", true},
      {"ACTIVE", true},
      {"NOT ACTIVE", false},
      {"NOT NOT ACTIVE", true},
      {"NOT QTY = 6", true},  // NOT (QTY = 6)
      {"QTY = 5 AND NAME = 'Smith'", true},
      {"QTY = 6 OR NAME = 'Smith'", true},
      {"ACTIVE OR QTY = 6 AND NAME = 'X'", true},  // AND before OR
      {"(ACTIVE OR QTY = 6) AND NAME = 'X'", false},
      {"NOT ACTIVE AND QTY = 6 OR NOT ACTIVE", false},
      {"'say \"hi\"' = \"say \" + '\"hi\"'", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Accepts(c.text), c.accepted);
  }
  // The tree shows NOT binding looser than = but tighter than AND, and AND tighter than OR.
  parser_.CompileFilter("NOT QTY = 6 AND ACTIVE OR ACTIVE");
  EXPECT_EQ(parser_.ToString(), "(OR (AND (NOT (= QTY 6)) ACTIVE) ACTIVE)");
}

// Only a literal on the right of = is a pattern, and only a leading or trailing asterisk acts as a
// wildcard, so 'S*h' fails. With <> and > the asterisk is an ordinary character: "Smith" differs
// from "Sm*" and sorts after it.
TEST_F(FilterParserTest, PatternsOnTheRightOfEqualsOnly) {
  const VerdictCase cases[] = {
      {"NAME = 'Sm*'", true},    {"NAME = '*th'", true},  {"NAME = '*mi*'", true},
      {"NAME = 'Smith*'", true}, {"NAME = '*'", true},    {"NAME = 'Smith'", true},
      {"NAME = 'Sm'", false},    {"NAME = 'sm*'", false}, {"NAME = '*TH'", false},
      {"NAME = '*x*'", false},   {"NAME = 'S*h'", false}, {"NAME <> 'Sm*'", true},
      {"NAME > 'Sm*'", true},    {"'Sm*' = NAME", false}, {"NAME = CITY", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Accepts(c.text), c.accepted);
  }
}

// Each case uses a fresh parser with its options set before the compile. Without partial matching,
// 'Caf*' must equal the whole text. Case-insensitive matching must also fold the two-byte É.
TEST_F(FilterParserTest, MatchingOptions) {
  struct OptionCase {
    const char* text;
    bool case_insensitive;
    bool partial;
    bool accepted;
  };
  // The é of Café is a multi-byte character under the suite's UTF-8 locale.
  record_.Text("NAME", "Café");
  const OptionCase cases[] = {
      {"NAME = 'Caf*'", false, false, false},  // whole texts: the asterisk is a letter
      {"NAME = 'Café'", false, false, true},       {"NAME = 'CAFÉ'", false, false, false},
      {"NAME = 'CAFÉ'", true, false, true},        {"NAME = 'caf*'", true, false, false},
      {"NAME = 'caf*'", true, true, true},         {"NAME = '*FÉ'", true, true, true},
      {"NAME = '*AF*'", true, true, true},         {"NAME = '*AF*'", false, true, false},
      {"NAME < 'cz'", true, true, true},           {"NAME <> 'café'", true, true, false},
      {"UPPER(NAME) = 'CAFÉ'", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.case_insensitive ? " nocase" : " case") +
                 (c.partial ? " partial" : " whole"));
    TVoBufDatasetParser parser(kFields);
    parser.SetCaseInsensitive(c.case_insensitive);
    parser.SetPartialMatch(c.partial);
    parser.CompileFilter(c.text);
    EXPECT_EQ(parser.AcceptsRecord(record_.Source()), c.accepted);
  }

  // A new parser compares without regard to case and without patterns; changing
  // an option compiles the current text again under it.
  TVoBufDatasetParser parser(kFields);
  // These are the defaults of a new parser, the reverse of the fixture's settings.
  EXPECT_TRUE(parser.CaseInsensitive());
  EXPECT_FALSE(parser.PartialMatch());
  parser.CompileFilter("NAME = 'café'");
  EXPECT_TRUE(parser.AcceptsRecord(record_.Source()));
  // Changing an option keeps CurrentExpression and compiles it again, so the same text now rejects
  // "Café".
  parser.SetCaseInsensitive(false);
  EXPECT_EQ(parser.CurrentExpression(), "NAME = 'café'");
  EXPECT_FALSE(parser.AcceptsRecord(record_.Source()));
}

// IS NULL: a null field of any kind, or an empty text (an empty cell of a table
// file); a zero is not null.
TEST_F(FilterParserTest, IsNullTellsAnEmptyCellFromAText) {
  // An empty text counts as null, as the IsNull cases show, but a stored zero does not. NOTE was
  // never set, so its slot reads as null.
  record_.Text("CITY", "").Null("QTY").Int("SMALL", 0).Null("BORN");  // NOTE stays null
  const VerdictCase cases[] = {
      {"NAME IS NULL", false},
      {"NAME IS NOT NULL", true},
      {"CITY IS NULL", true},
      {"NOTE IS NULL", true},
      {"CITY is not null", false},
      {"QTY IS NULL", true},
      {"SMALL IS NULL", false},
      {"PRICE IS NULL", false},
      {"BORN IS NULL", true},
      {"STAMP IS NOT NULL", true},
      {"ACTIVE IS NULL", false},
      {"TRIM(CITY + ' ') IS NULL", true},
      {"SUBSTR(NAME, 9, 1) IS NULL", true},
      {"NAME + CITY IS NULL", false},
      {"NOT NAME IS NULL", true},
      {"CITY IS NULL AND NAME IS NOT NULL", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Accepts(c.text), c.accepted);
  }
  // A null date holds no date parts either.
  EXPECT_EQ(Eval("YEAR(BORN)"), "I:0");
  EXPECT_EQ(Eval("DATE(BORN)"), "S:''");
  parser_.CompileFilter("CITY IS NULL OR NAME IS NOT NULL");
  // IS NULL and IS NOT NULL appear in the tree as one-operand operators.
  EXPECT_EQ(parser_.ToString(), "(OR (IS NULL CITY) (IS NOT NULL NAME))");
}

// LIKE: "%" any run, "_" one character. As the SQL engine's LIKE, a pattern
// without wildcards ignores case and one with them does not, unless the parser
// compares without regard to case.
TEST_F(FilterParserTest, LikeWithItsWildcards) {
  // With the fixture's case-sensitive setting, 'sm%' fails, yet 'smith' matches because it has no
  // wildcard. "_" takes one character, not one byte: 'Zo_' matches the two-byte ë. Four a's cannot
  // match three, and the empty text matches only a pattern that can stand for nothing.
  const VerdictCase cases[] = {
      {"NAME LIKE 'Sm%'", true},
      {"NAME LIKE 'sm%'", false},
      {"NAME LIKE '%ith'", true},
      {"NAME LIKE '%mi%'", true},
      {"NAME LIKE 'S%h'", true},
      {"NAME LIKE 'S%i%h'", true},
      {"NAME LIKE '%t%t%'", false},
      {"NAME LIKE 'Smith%'", true},  // "%" also stands for nothing
      {"NAME LIKE '%'", true},
      {"NAME LIKE 'S_ith'", true},
      {"NAME LIKE 'S_th'", false},
      {"NAME LIKE '_____'", true},
      {"NAME LIKE '______'", false},
      {"NAME LIKE 'smith'", true},
      {"NAME LIKE 'Smit'", false},
      {"NAME LIKE 'Sm*'", false},  // "*" is a letter here
      {"'Zoë' LIKE 'Zo_'", true},  // one character of two bytes
      {"'aaa' LIKE '%a%a%a%a'", false},
      {"'' LIKE '%'", true},
      {"'' LIKE '_'", false},
      {"CITY LIKE 'B%' AND NAME LIKE '%h'", true},
      {"NOT NAME LIKE 'X%'", true},
      {"NAME + CITY LIKE '%hB%'", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Accepts(c.text), c.accepted);
  }
  // Turns on case-insensitive comparison; each Accepts compiles its text again, so the cases below
  // run under it.
  parser_.SetCaseInsensitive(true);
  const VerdictCase without_case[] = {
      {"NAME LIKE 'sm%'", true},
      {"NAME LIKE '%TH'", true},
      {"'ZOË' LIKE 'zo_'", true},
      {"NAME LIKE 's_x%'", false},
  };
  for (const auto& c : without_case) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Accepts(c.text), c.accepted);
  }
}

// IN: equal to one of the listed values, compared as "=" compares whole values.
TEST_F(FilterParserTest, InAList) {
  // The list items are expressions: 1 + 3 and 2 * 3 give 4 and 6, neither of which is 5. An
  // integer matches a float item of equal value. Texts match whole and case-sensitively, so an
  // asterisk is an ordinary character. BORN and STAMP differ by half a day, so BORN is not IN
  // (STAMP).
  const VerdictCase cases[] = {
      {"CITY IN ('Paris', 'Berlin')", true},
      {"CITY IN ('Paris')", false},
      {"CITY IN ('berlin')", false},
      {"CITY IN ('Ber*')", false},
      {"QTY IN (1, 5, 9)", true},
      {"QTY IN (5.0)", true},
      {"QTY IN (1 + 3, 2 * 3)", false},
      {"PRICE IN (2, 2.5)", true},
      {"BIG IN (5000000000)", true},
      {"QTY IN (QTY)", true},
      {"BORN IN (STAMP)", false},
      {"UPPER(CITY) IN ('X', UPPER(NAME), 'BERLIN')", true},
      {"NAME + CITY IN ('SmithBerlin')", true},
      {"NOT QTY IN (5)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Accepts(c.text), c.accepted);
  }
  parser_.CompileFilter("CITY IN ('a', 'b')");
  EXPECT_EQ(parser_.ToString(), "(IN CITY 'a' 'b')");
  // Under case-insensitive comparison, IN ignores case just as = does.
  parser_.SetCaseInsensitive(true);
  EXPECT_TRUE(Accepts("CITY IN ('berlin')"));
}

// The date and time parts of date fields and of date texts, read as the
// dataset reads the texts of its date fields; a text holding no date gives 0
// and the empty text.
TEST_F(FilterParserTest, TextDateAndTimeFunctions) {
  // A date text may have a "T" or a blank before the time, one-digit month and day, and
  // surrounding blanks. A text that holds no valid date or time, such as 2013-02-29 or 24:00,
  // gives 0 or the empty text. TIME of a date without a time gives midnight. GETDATE works with or
  // without brackets and compares with a date text.
  const ValueCase cases[] = {
      {"SUBSTRING(NAME, 2, 3)", "S:'mit'"},
      {"TRIM(' \ta b  ')", "S:'a b'"},
      {"TRIMLEFT('  a ')", "S:'a '"},
      {"TrimRight('  a ')", "S:'  a'"},
      {"Trim(NAME) + '|'", "S:'Smith|'"},
      {"YEAR('2012-03-04')", "I:2012"},
      {"Month('2012-03-04 10:20:30')", "I:3"},
      {"DAY('2012-03-04T10:20:30')", "I:4"},
      {"HOUR('2012-03-04T10:20:30')", "I:10"},
      {"MINUTE('10:20')", "I:20"},
      {"SECOND('10:20:30')", "I:30"},
      {"DAY(' 2012-3-4 ')", "I:4"},
      {"YEAR('10:20:30')", "I:0"},
      {"HOUR('2012-03-04')", "I:0"},
      {"YEAR('garbage')", "I:0"},
      {"MONTH('2013-02-29')", "I:0"},
      {"HOUR('24:00')", "I:0"},
      {"YEAR(BORN)", "I:2001"},
      {"MONTH(BORN) * 100 + DAY(BORN)", "I:203"},
      {"HOUR(STAMP)", "I:12"},
      {"DATE(STAMP)", "S:'2001-02-03'"},
      {"TIME(STAMP)", "S:'12:00:00'"},
      {"TIME(BORN)", "S:'00:00:00'"},
      {"DATE('2012-03-04T10:20:30')", "S:'2012-03-04'"},
      {"TIME('2012-03-04 10:20')", "S:'10:20:00'"},
      {"TIME('2012-03-04')", "S:'00:00:00'"},
      {"TIME('7:05')", "S:'07:05:00'"},
      {"DATE('10:20')", "S:''"},
      {"DATE(NAME)", "S:''"},
      {"TIME('x')", "S:''"},
      // Before 1899-12-30 the time still counts forward from midnight.
      {"DATE('1899-12-29 18:00')", "S:'1899-12-29'"},
      {"HOUR('1899-12-29 18:00')", "I:18"},
      {"DATE(GETDATE) = DATE(GETDATE())", "B:true"},
      {"GETDATE > '2000-01-01'", "B:true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Eval(c.text), c.expected);
  }
  // The length of GETDATE's result is that of its text form, 19 characters.
  parser_.CompileFilter("GetDate");
  EXPECT_EQ(parser_.ResultLength(), 19);  // "yyyy-mm-dd hh:mm:ss"
  EXPECT_EQ(parser_.ToString(), "(GETDATE)");
  // A field of that name stays the field; with brackets it is the function.
  TVoBufDatasetParser with_field({{"GetDate", FieldType::ftString, 10}});
  with_field.CompileFilter("GETDATE = 'x' OR GETDATE() = 'x'");
  EXPECT_EQ(with_field.ToString(), "(OR (= GetDate 'x') (= (GETDATE) 'x'))");
}

// SUBSTR counts characters of the locale's encoding, as UPPER and LOWER do, so
// a character of several UTF-8 bytes is never cut in half.
TEST_F(FilterParserTest, SubstrCountsCharacters) {
  // Zoë is three characters but four bytes, so starting at character 4 gives the empty text, not
  // the second byte of ë.
  record_.Text("NAME", "Zoë");
  const ValueCase cases[] = {
      {"SUBSTR(NAME, 3, 1) = 'ë'", "B:true"},
      {"SUBSTR(NAME, 1, 3)", "S:'Zoë'"},
      {"SUBSTR(NAME, 3, 5)", "S:'ë'"},
      {"SUBSTR(NAME, 4, 1)", "S:''"},
      {"SUBSTRING('ëa', 2, 1)", "S:'a'"},
      {"SUBS('日本語', 2, 1)", "S:'本'"},
      {"SUBSTR('a\xff"
       "b', 3, 1)",
       "S:'b'"},  // a stray byte counts as one
      {"UPPER(SUBSTR(NAME, 3, 1))", "S:'Ë'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Eval(c.text), c.expected);
  }
}

// Every field of a default record reads as null: texts are empty, numbers are 0, booleans are
// false, and the date is day 0, 1899-12-30.
TEST_F(FilterParserTest, NullFieldsReadAsEmptyZeroAndFalse) {
  // Every read inserts an empty slot for the field, so the record stays null throughout.
  FakeRecord empty;  // every field null
  const ValueCase cases[] = {
      {"NAME = ''", "B:true"},
      {"NAME + CITY", "S:''"},
      {"QTY = 0", "B:true"},
      {"BIG + 1", "L:1"},
      {"PRICE", "F:0"},
      {"ACTIVE", "B:false"},
      {"NOT ACTIVE", "B:true"},
      {"STR(QTY)", "S:'         0'"},
      {"DTOS(BORN)", "S:'18991230'"},
      {"BORN", "D:0"},
      // Compared by the locale's collation with texts that differ from it.
      {"NAME = 'é'", "B:false"},
      {"NAME < 'é'", "B:true"},
      {"NAME > 'abc'", "B:false"},
      {"'Zoë' > NAME", "B:true"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    parser_.CompileFilter(c.text);
    EXPECT_EQ(Show(parser_.EvaluateRecord(empty.Source())), c.expected);
  }
}

// The verdict is the value itself: any number or date other than zero, a
// non-empty text, a true boolean. 256 and 1.0 have a zero first byte.
TEST_F(FilterParserTest, VerdictOfEachResultType) {
  // 256 and 1LL << 40 have a zero low byte and are still accepted, so the verdict takes the whole
  // value. A text starting with a NUL byte is rejected even though it is two bytes long.
  // SUBSTR(NAME, 2, 1) of "ab" gives "b", which is accepted.
  struct Case {
    const char* text;
    std::function<void(FakeRecord&)> set;
    bool accepted;
  };
  const Case cases[] = {
      {"QTY", [](FakeRecord& r) { r.Int("QTY", 256); }, true},
      {"QTY", [](FakeRecord& r) { r.Int("QTY", 0); }, false},
      {"QTY * 1", [](FakeRecord& r) { r.Int("QTY", 256); }, true},
      {"BIG", [](FakeRecord& r) { r.Int("BIG", 1LL << 40); }, true},
      {"PRICE", [](FakeRecord& r) { r.Float("PRICE", 1.0); }, true},
      {"PRICE + 0", [](FakeRecord& r) { r.Float("PRICE", 1.0); }, true},
      {"PRICE", [](FakeRecord& r) { r.Float("PRICE", 0.0); }, false},
      {"PRICE", [](FakeRecord& r) { r.Null("PRICE"); }, false},
      {"BORN", [](FakeRecord& r) { r.Date("BORN", 2020, 1, 1); }, true},
      {"BORN", [](FakeRecord& r) { r.Null("BORN"); }, false},
      {"ACTIVE", [](FakeRecord& r) { r.Int("ACTIVE", 1); }, true},
      {"ACTIVE", [](FakeRecord& r) { r.Int("ACTIVE", 0); }, false},
      {"ACTIVE", [](FakeRecord& r) { r.Null("ACTIVE"); }, false},
      {"NAME", [](FakeRecord& r) { r.Text("NAME", "x"); }, true},
      {"NAME", [](FakeRecord& r) { r.Text("NAME", ""); }, false},
      {"NAME", [](FakeRecord& r) { r.Null("NAME"); }, false},
      {"NAME", [](FakeRecord& r) { r.Text("NAME", std::string("\0x", 2)); }, false},
      {"SUBSTR(NAME, 2, 1)", [](FakeRecord& r) { r.Text("NAME", "ab"); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh record per case, so none of the fixture's values take part.
    FakeRecord record;
    c.set(record);
    parser_.CompileFilter(c.text);
    EXPECT_EQ(parser_.AcceptsRecord(record.Source()), c.accepted);
  }
}

TEST_F(FilterParserTest, FieldAloneAndFieldNames) {
  // "name" resolves to NAME, and a bare field is not an expression. Its result length is the
  // field's declared size, 50.
  parser_.CompileFilter("name");  // found without regard to case
  EXPECT_FALSE(parser_.IsExpression());
  EXPECT_EQ(parser_.FieldType(), Type::etString);
  EXPECT_EQ(parser_.ResultLength(), 50);
  EXPECT_EQ(Show(parser_.EvaluateRecord(record_.Source())), "S:'Smith'");

  // A whole text that is a field's name is that field, even one no expression
  // could name.
  record_.Float("Unit Price", 3.0);
  // The whole text equals the field name, blank included, so it resolves to the field. The verdict
  // is the float 3.0, which is non-zero.
  parser_.CompileFilter("Unit Price");
  EXPECT_FALSE(parser_.IsExpression());
  EXPECT_EQ(parser_.FieldType(), Type::etFloat);
  EXPECT_EQ(parser_.ResultLength(), 8);
  EXPECT_TRUE(parser_.AcceptsRecord(record_.Source()));

  // QTY appears three times, spelled differently, and still counts once. FieldVars lists the
  // fields in order of first appearance under the spelling declared in kFields, and each record
  // reads only those two fields.
  parser_.CompileFilter("QTY > 1 AND qty < 10 AND NAME = 'Smith' AND Qty <> 3");
  EXPECT_TRUE(parser_.IsExpression());
  EXPECT_EQ(parser_.GetResultType(), Type::etBoolean);
  EXPECT_EQ(parser_.ResultLength(), 1);
  ASSERT_EQ(parser_.FieldVars().size(), 2u);
  EXPECT_EQ(parser_.FieldVars()[0].FieldName, "QTY");
  EXPECT_EQ(parser_.FieldVars()[1].FieldName, "NAME");
  record_.reads = 0;
  EXPECT_TRUE(parser_.AcceptsRecord(record_.Source()));
  EXPECT_EQ(record_.reads, 2);  // each field read once per record, no other field

  // The result lengths of non-text types: 4 for integer, 8 for large integer, float and date, and
  // 1 for boolean.
  const struct {
    const char* text;
    int length;
  } lengths[] = {{"QTY", 4}, {"BIG", 8}, {"PRICE * 2", 8}, {"BORN", 8}, {"ACTIVE", 1}};
  for (const auto& c : lengths) {
    SCOPED_TRACE(c.text);
    parser_.CompileFilter(c.text);
    EXPECT_EQ(parser_.ResultLength(), c.length);
  }
}

// Number literals always take "." whatever the separators are, so with the separators switched
// "2,5" fails. The comma is the tenth character of "PRICE = 2,5", and positions count from 1.
TEST_F(FilterParserTest, NumberLiteralsIgnoreTheDecimalSeparator) {
  rtl::ScopedSeparators separators(',', '.');
  EXPECT_EQ(Eval("PRICE = 2.5"), "B:true");
  EXPECT_EQ(Eval("STR(PRICE, 6, 2)"), "S:'  2.50'");
  EXPECT_EQ(CompileError("PRICE = 2,5"), "Unexpected \",\" at position 10.");
}

// Text lengths come from the texts themselves, with no scratch buffer between:
// a text of 10000 bytes in a field of 20000 is read, searched and joined whole.
TEST_F(FilterParserTest, TextsLongerThanAnyBuffer) {
  // 10000 + 6 + 9990 = 19996 bytes, within NOTE's 20000. The needle begins at byte 10001, counting
  // from 1, which is the start used in the SUBSTR below.
  std::string note = std::string(10000, 'a') + "needle" + std::string(9990, 'b');
  record_.Text("NOTE", note);
  EXPECT_TRUE(Accepts("NOTE = '*needle*'"));
  EXPECT_TRUE(Accepts("NOTE = '*b'"));
  EXPECT_FALSE(Accepts("NOTE = 'b*'"));
  EXPECT_TRUE(Accepts("UPPER(NOTE) = '*NEEDLE*'"));
  EXPECT_EQ(Eval("SUBSTR(NOTE, 10001, 6)"), "S:'needle'");
  EXPECT_TRUE(Accepts("NOTE + NOTE > NOTE"));
  parser_.CompileFilter("NOTE + 'x'");
  // NOTE plus one byte: 19997 bytes, with nothing cut off.
  EXPECT_EQ(parser_.EvaluateRecord(record_.Source()).Text.size(), note.size() + 1);
}

// The length check of a text result takes every field null, whichever record is
// current: NAME + NAME is 0 long however long the names are.
TEST_F(FilterParserTest, ResultLengthWithEveryFieldNull) {
  // Each length is that of the result with every field null: a null NAME adds 0, STR adds its
  // width, and DTOS adds 8. STR(QTY, 100) sits exactly at the limit; 101 is refused in ErrorTexts.
  const struct {
    const char* text;
    int length;
  } cases[] = {{"NAME + NAME", 0},
               {"NAME + 'x'", 1},
               {"STR(QTY, 20) + NAME", 20},
               {"DTOS(BORN)", 8},
               {"STR(QTY, 100)", 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    parser_.CompileFilter(c.text);
    EXPECT_EQ(parser_.ResultLength(), c.length);
  }
  // Evaluation is not bound by that length: three names of 50 bytes join into 150 bytes, although
  // the checked length of NAME + NAME was 0.
  record_.Text("NAME", std::string(50, 'n'));
  parser_.CompileFilter("NAME + NAME + NAME");
  EXPECT_EQ(parser_.EvaluateRecord(record_.Source()).Text.size(), 150u);
}

// Positions count from 1, and messages repeat operators and function names as the text spelled
// them ("and", "dtos", "GetDate"). An unknown function name is reported as an unknown field. A
// comparison of booleans, or of a date with a number, is a type error. Five thousand brackets or
// minus signs give the nesting error.
TEST_F(FilterParserTest, ErrorTexts) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"NOPE = 1", "Index based on unknown field \"NOPE\"."},
      {"nope", "Index based on unknown field \"nope\"."},
      {"SOUNDEX(NAME)", "Index based on unknown field \"SOUNDEX\"."},
      {"GETDATE(", "Unexpected end of the filter expression."},
      {"COST > 1", "Field \"COST\" has an invalid field type (Currency) to base index on."},
      {"at", "Field \"AT\" has an invalid field type (Time) to base index on."},
      {"MEMO = 'x'", "Field \"MEMO\" has an invalid field type (Memo) to base index on."},
      {"WIDE", "Index result for \"WIDE\" too long, >100 characters (200)."},
      {"STR(QTY, 101)", "Index result for \"STR(QTY, 101)\" too long, >100 characters (101)."},
      {"", "Unexpected end of the filter expression."},
      {"NAME = ", "Unexpected end of the filter expression."},
      {"(QTY = 5", "Unexpected end of the filter expression."},
      {"QTY = 5)", "Unexpected \")\" at position 8."},
      {"1 2", "Unexpected \"2\" at position 3."},
      {"QTY(1)", "Unexpected \"(\" at position 4."},
      {"QTY = AND", "Unexpected \"AND\" at position 7."},
      {"STR(QTY,)", "Unexpected \")\" at position 9."},
      {"NAME = 'abc", "Missing closing quote of the text at position 8."},
      {"QTY # 5", "Invalid character \"#\" at position 5."},
      {"QTY != 5", "Invalid character \"!\" at position 5."},
      {"NAME > 5", "Operator \">\" cannot be applied to string and integer."},
      {"NAME + 1", "Operator \"+\" cannot be applied to string and integer."},
      {"NAME * 'x'", "Operator \"*\" cannot be applied to string and string."},
      {"QTY and ACTIVE", "Operator \"and\" cannot be applied to integer and boolean."},
      {"ACTIVE OR NAME", "Operator \"OR\" cannot be applied to boolean and string."},
      {"NOT QTY", "Operator \"NOT\" cannot be applied to integer."},
      {"-NAME", "Operator \"-\" cannot be applied to string."},
      {"BORN + 1", "Operator \"+\" cannot be applied to date-time and integer."},
      {"BORN = 1", "Operator \"=\" cannot be applied to date-time and integer."},
      {"ACTIVE = ACTIVE", "Operator \"=\" cannot be applied to boolean and boolean."},
      {"QTY = 5 = 5", "Operator \"=\" cannot be applied to boolean and integer."},
      {"BIG = '5'", "Operator \"=\" cannot be applied to large integer and string."},
      {"PRICE < STAMP", "Operator \"<\" cannot be applied to float and date-time."},
      {"STR(NAME)", "Function STR cannot be applied to (string)."},
      {"STR(QTY, 1.5)", "Function STR cannot be applied to (integer, float)."},
      {"STR(QTY, 1, 2, 3)",
       "Function STR cannot be applied to (integer, integer, integer, integer)."},
      {"SUBSTR(NAME, 1)", "Function SUBSTR cannot be applied to (string, integer)."},
      {"dtos(QTY)", "Function dtos cannot be applied to (integer)."},
      {"UPPER()", "Function UPPER cannot be applied to ()."},
      {"LOWER(NAME, NAME)", "Function LOWER cannot be applied to (string, string)."},
      {"TRIM(QTY)", "Function TRIM cannot be applied to (integer)."},
      {"YEAR(QTY)", "Function YEAR cannot be applied to (integer)."},
      {"DATE()", "Function DATE cannot be applied to ()."},
      {"GetDate(1)", "Function GetDate cannot be applied to (integer)."},
      {"QTY + 1 IS NULL", "Operator \"IS NULL\" cannot be applied to integer."},
      {"QTY = 1 IS NOT NULL", "Operator \"IS NOT NULL\" cannot be applied to boolean."},
      {"NAME IS 5", "Unexpected \"5\" at position 9."},
      {"NAME IS NOT", "Unexpected end of the filter expression."},
      {"QTY LIKE '1%'", "Operator \"LIKE\" cannot be applied to integer and string."},
      {"NAME IN ('a', 1)", "Operator \"IN\" cannot be applied to string and integer."},
      {"NAME IN ()", "Unexpected \")\" at position 10."},
      {"NAME IN 'a'", "Unexpected \"'a'\" at position 9."},
      {"NAME IN ('a',)", "Unexpected \")\" at position 14."},
      {std::string(5000, '(') + "1" + std::string(5000, ')'),
       "The filter expression is nested too deeply."},
      {std::string(5000, '-') + "1", "The filter expression is nested too deeply."},
  };
  // Every case runs on the same parser_. After each failure it must report nothing compiled, an
  // empty text and no fields, so no state is left over from an earlier case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CompileError(c.text), c.expected);
    EXPECT_FALSE(parser_.Compiled());
    EXPECT_EQ(parser_.CurrentExpression(), "");
    EXPECT_TRUE(parser_.FieldVars().empty());
  }
}

// The dataset compiles each new text into a fresh parser and keeps it only on
// success: a bad text leaves the previous expression and its text in force.
TEST_F(FilterParserTest, FailedCompileLeavesThePreviousParserInForce) {
  // Mirrors the dataset's way of setting a filter. The candidate replaces current only after
  // CompileFilter returns, so a throw skips the move and the previous parser stays.
  std::unique_ptr<TVoBufDatasetParser> current;
  auto set_filter = [&current](const std::string& text) {
    auto candidate = std::make_unique<TVoBufDatasetParser>(kFields);
    candidate->SetCaseInsensitive(false);
    candidate->SetPartialMatch(true);
    candidate->CompileFilter(text);
    current = std::move(candidate);
  };
  set_filter("QTY = 5");
  EXPECT_THROW(set_filter("NOPE = 1"), db::DatabaseError);
  EXPECT_THROW(set_filter("QTY = "), db::DatabaseError);
  ASSERT_NE(current, nullptr);
  EXPECT_EQ(current->CurrentExpression(), "QTY = 5");
  EXPECT_TRUE(current->AcceptsRecord(record_.Source()));
  // The kept parser still reads the record's current values: QTY is now 6, so QTY = 5 fails.
  record_.Int("QTY", 6);
  EXPECT_FALSE(current->AcceptsRecord(record_.Source()));

  // Within one parser a failed compile drops what it held, and evaluating then
  // reads nothing.
  parser_.CompileFilter("QTY = 6");
  // The failed compile on the same parser drops "QTY = 6", so no expression is left and the
  // evaluation below reads no field at all.
  EXPECT_THROW(parser_.CompileFilter("QTY = 'x'"), db::DatabaseError);
  EXPECT_FALSE(parser_.Compiled());
  record_.reads = 0;
  parser_.EvaluateRecord(record_.Source());
  EXPECT_EQ(record_.reads, 0);
}

}  // namespace
