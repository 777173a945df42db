// Tests of the expression compiler and evaluator: precedence and the compiled
// program, the value rules of every operator, LIKE and IN, compile errors,
// failed evaluations, variables, and the truth and text readings of values.
#include "engine/vekSQLExpression2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "allocation_counter.h"
#include "expression_test_util.h"

namespace vek::testing {
namespace {

// Fixture whose variable source holds named cells for the expressions below. Every cell is set as
// text, so a name such as a reads as the text "5" and becomes a number only where an operator
// converts it. Tests may overwrite a cell with Set or add their own names on top of these.
class Expression2Test : public ExpressionTest {
 protected:
  // The base set-up runs first, so the source exists before the cells are added to it.
  void SetUp() override {
    ExpressionTest::SetUp();
    source_.Set("a", "5");
    source_.Set("b", "4");
    source_.Set("minus_one", "-1");
    source_.Set("s", "a");
    source_.Set("x", "10");
    source_.Set("name", "Smith");
    source_.Set("one", "1");
    source_.Set("twelve", "12");
    source_.Set("nine", "9");
    source_.Set("zero", "0");
    // 1E308 lies close to the largest double, so multiplying it by 10 leaves the range and the
    // arithmetic test expects a failure; adding it to itself joins two texts instead.
    source_.Set("big", "1E308");
    // The empty value goes straight into the source's values, since every Set call here is given a
    // text.
    source_.values["nothing"] = rtl::Variant::Empty();
  }
};

// ---- Precedence ---------------------------------------------------------------

TEST_F(Expression2Test, PrecedenceAndGrouping) {
  // One compile-and-run case: the source text, the postfix program ToString should print, and the
  // result as Describe writes it, kind then value.
  struct Case {
    const char* text;
    const char* program;
    const char* value;
  };
  // The program column shows the compiled order: operands first, unary minus as u-, a function as
  // name/argument count, and an IN list as its members in brackets. For "1 + 2 * 3" the product
  // comes before the sum, giving 7, and "10 - 2 + 3" keeps left-to-right order, giving 11. "not a
  // = b" negates the comparison, so not binds looser than =, and "and" binds tighter than "or". In
  // "+'1' + '1'" the unary plus turns the first text into a number, so the sum is 2 rather than
  // the text 11.
  const Case cases[] = {
      {"10 - 2 + 3", "10 2 - 3 +", "number:11"},
      {"10 / 2 * 5", "10 2 / 5 *", "number:25"},
      {"2 * 3 - 1", "2 3 * 1 -", "number:5"},
      {"1 + 2 * 3", "1 2 3 * +", "number:7"},
      {"(1 + 2) * 3", "1 2 + 3 *", "number:9"},
      {"a - 1 = b", "a 1 - b =", "bool:True"},
      {"a = b + 1", "a b 1 + =", "bool:True"},
      {"b = a - 1", "b a 1 - =", "bool:True"},
      {"minus_one = -1", "minus_one 1 u- =", "bool:True"},
      {"a = -1", "a 1 u- =", "bool:False"},
      {"- 5", "5 u-", "number:-5"},
      {"-a", "a u-", "number:-5"},
      {"- - 5", "5 u- u-", "number:5"},
      {"-2 * 3", "2 u- 3 *", "number:-6"},
      {"2 * -3", "2 3 u- *", "number:-6"},
      {"-a + b", "a u- b +", "number:-1"},
      {"+'1' + '1'", "'1' u+ '1' +", "number:2"},
      {"not a = b", "a b = not", "bool:True"},
      {"not 1 = 1 and 2 = 2", "1 1 = not 2 2 = and", "bool:False"},
      {"not (1 = 1 and 2 = 3)", "1 1 = 2 3 = and not", "bool:True"},
      {"a = 5 or b = 5 and a = 4", "a 5 = b 5 = a 4 = and or", "bool:True"},
      {"(a = 5 or b = 5) and a = 4", "a 5 = b 5 = or a 4 = and", "bool:False"},
      {"a = 1 and (b = 2 or a = 5)", "a 1 = b 2 = a 5 = or and", "bool:False"},
      {"not s in ('a', 'b')", "s in[a][b] not", "bool:False"},
      {"a + 1 in (6)", "a 1 + in[6]", "bool:True"},
      {"upper(name) = 'SMITH'", "name upper/1 'SMITH' =", "bool:True"},
      {"trunc(x/7, 2)", "x 7 / 2 trunc/2", "text:1.43"},
      {"left(upper(name), 1 + 1)", "name upper/1 1 1 + left/2", "text:SM"},
      {"name like 'S%' or a in (4)", "name 'S%' like a in[4] or", "bool:True"},
      {"'it''s'", "'it''s'", "text:it's"},
      {"(((a)))", "a", "text:5"},
  };
  // Each case gets a fresh expression, so no program or binding from an earlier case can carry
  // into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TvekSQLExpression2 e;
    e.SetVariableSource(&source_);
    // A failed compile stops this case here, since neither the program nor the value could be
    // checked after it.
    ASSERT_TRUE(e.SetExpression(c.text).ok());
    EXPECT_EQ(e.ToString(), c.program);
    // The value-returning Evaluate is used, and Describe prints the kind before the colon:
    // "(((a)))" shows the text 5 from the cell, not a number.
    EXPECT_EQ(Describe(e.Evaluate()), c.value);
  }
}

// ---- Value rules ----------------------------------------------------------------

// Kinds used below: texts are quoted constants or cells, numbers are number
// constants, whole numbers come from length(), Booleans from comparisons, and
// "nothing" is the empty value.
TEST_F(Expression2Test, ArithmeticByKinds) {
  // Two texts joined by + give "11", while -, * and / read both texts as numbers. A comparison's
  // true counts as -1, so (1=1) + (1=1) is -2. Whole numbers from length() stay whole under +, -
  // and *, but dividing them gives a floating number. The empty value carries through +, - and *
  // but fails a division. Division by zero yields INF, -INF or NAN instead of failing. The side
  // that holds a Boolean can decide the result's kind: (1=1) + length('ab') is whole:1, but
  // length('ab') + (1=1) is number:1.
  ExpectAll({
      {"'1' + '1'", "text:11"},
      {"one + one", "text:11"},
      {"'1' - '1'", "number:0"},
      {"'1' * '1'", "number:1"},
      {"'6' / '4'", "number:1.5"},
      {"'1' + 1", "number:2"},
      {"1 + '1'", "number:2"},
      {"one + 1", "number:2"},
      {"'a' + 1", "fail"},
      {"'a' - 'b'", "fail"},
      {"length('ab') + length('abc')", "whole:5"},
      {"length('ab') - length('abc')", "whole:-1"},
      {"length('ab') * length('abc')", "whole:6"},
      {"length('abc') / length('ab')", "number:1.5"},
      {"length('ab') * 3", "number:6"},
      {"'2' + length('abc')", "number:5"},
      {"(1=1) + (1=1)", "number:-2"},
      {"(1=1) - (1=0)", "number:-1"},
      {"(1=1) / (1=1)", "fail"},
      {"(1=1) + '3'", "number:2"},
      {"'3' * (1=1)", "number:-3"},
      {"(1=1) / '3'", "fail"},
      {"'3' / (1=1)", "fail"},
      {"(1=1) + 1.5", "number:0.5"},
      {"(1=1) / 2", "number:-0.5"},
      {"2 / (1=1)", "number:-2"},
      {"(1=1) + length('ab')", "whole:1"},
      {"(1=1) * length('ab')", "whole:-2"},
      {"(1=1) / length('ab')", "number:-0.5"},
      {"length('ab') + (1=1)", "number:1"},
      {"length('ab') / (1=1)", "fail"},
      {"nothing + 1", "empty"},
      {"'a' - nothing", "empty"},
      {"nothing * nothing", "empty"},
      {"nothing / 1", "fail"},
      {"1 / nothing", "fail"},
      {"1 / 0", "number:INF"},
      {"0 - 1 / 0", "number:-INF"},
      {"0 / 0", "number:NAN"},
      {"1 / 0 + 1", "number:INF"},
      {"big * 10", "fail"},
      {"big * big", "fail"},
      {"big + big", "text:1E3081E308"},
      {"0.1 + 0.2", "number:0.3"},
      {"1 / 3", "number:0.333333333333333"},
      {"2 / 3", "number:0.666666666666667"},
      {"x = (1 + 'a')", "fail"},
      // Whole numbers beyond 64 bits continue as floating numbers.
      {"sqr(3037000499) + sqr(3037000499)", "number:1.84467440618525E19"},
      {"sqr(3037000499) - sqr(3037000499)", "whole:0"},
      {"-length('abc')", "whole:-3"},
      {"-(1=1)", "number:1"},
      {"-'2.5'", "number:-2.5"},
      {"-'abc'", "fail"},
      {"-nothing", "empty"},
  });
}

// Three cells are added here. " 12", with a leading blank, still reads as 12 against a number,
// while "12 " with a trailing blank, the empty cell and "Smith" all fail. '9' > '10' holds because
// two texts compare by bytes. A whole number left of a Boolean is read as a truth value:
// length('a') is 1, true, so it equals (1=1), and length('') is 0, false, so it is below it.
TEST_F(Expression2Test, ComparisonsByKinds) {
  source_.Set("padded", " 12");
  source_.Set("trailing", "12 ");
  source_.Set("blank", "");
  ExpectAll({
      // Two texts compare byte by byte, unsigned, no case folding.
      {"'9' > '10'", "bool:True"},
      {"'abc' < 'abd'", "bool:True"},
      {"'ab' < 'abc'", "bool:True"},
      {"'ab' = 'ab'", "bool:True"},
      {"'a' = 'A'", "bool:False"},
      {"'b' > 'B'", "bool:True"},
      {"'\xC3\xA9' > 'z'", "bool:True"},
      {"'a' <> 'b'", "bool:True"},
      {"'a' <= 'a'", "bool:True"},
      {"'a' >= 'b'", "bool:False"},
      // A text with a number compares numerically.
      {"nine > 10", "bool:False"},
      {"twelve > 10", "bool:True"},
      {"padded > 10", "bool:True"},
      {"trailing > 10", "fail"},
      {"blank > 10", "fail"},
      {"name > 10", "fail"},
      {"twelve = length('abcdefghijkl')", "bool:True"},
      {"length('ab') = 2", "bool:True"},
      {"length('ab') < length('abc')", "bool:True"},
      {"1.5 >= 1.5", "bool:True"},
      // Texts with Booleans compare with "True" and "False".
      {"(1=1) = 'True'", "bool:True"},
      {"(1=1) = 'true'", "bool:False"},
      {"'False' = (1=0)", "bool:True"},
      {"(1=1) > (1=0)", "bool:True"},
      {"(1=0) = (2=3)", "bool:True"},
      // Booleans with numbers: true is -1.
      {"(1=1) < 0", "bool:True"},
      {"(1=1) = 0 - 1", "bool:True"},
      {"(1=1) < length('a')", "bool:True"},
      // A whole number on the left of a Boolean is read as a truth value.
      {"length('a') = (1=1)", "bool:True"},
      {"length('') < (1=1)", "bool:True"},
      // Empty equals empty and is less than everything else.
      {"nothing = nothing", "bool:True"},
      {"nothing < ''", "bool:True"},
      {"'' > nothing", "bool:True"},
      {"nothing < 0 - 5", "bool:True"},
      {"nothing <> 1", "bool:True"},
      // Numbers with no order.
      {"0 / 0 = 0 / 0", "bool:False"},
      {"0 / 0 <> 0 / 0", "bool:True"},
      {"0 / 0 < 1", "bool:False"},
  });
}

// Both operands are read as truth values: the texts true and false in any case, numbers by being
// non-zero, and the empty value as false. Any other text, the empty text included, fails the whole
// operation even when the other side already decides it, as "1 or 'abc'" shows.
TEST_F(Expression2Test, LogicalOperatorsOnTruthValues) {
  ExpectAll({
      {"1=1 and 1=0", "bool:False"},
      {"1=1 or 1=0", "bool:True"},
      {"not '1'", "bool:False"},
      {"not 0", "bool:True"},
      {"not 1", "bool:False"},
      {"not 0.5", "bool:False"},
      {"not 'false'", "bool:True"},
      {"not 'TRUE'", "bool:False"},
      {"not 'abc'", "fail"},
      {"not ''", "fail"},
      {"not nothing", "bool:True"},
      {"'true' and 1", "bool:True"},
      {"2 and 1", "bool:True"},
      {"2 and 'x'", "fail"},
      {"1 or 'abc'", "fail"},
      {"nothing and 1=1", "bool:False"},
      {"nothing or 1=1", "bool:True"},
      {"'' or 1=1", "fail"},
      {"length('ab') and (1=1)", "bool:True"},
      {"length('') or 'False'", "bool:False"},
  });
}

// ---- LIKE and IN ------------------------------------------------------------------

TEST_F(Expression2Test, Like) {
  struct Case {
    const char* value;
    const char* pattern;
    bool match;
  };
  // Without "%", the character "_" is plain, so "abc" does not match "a_c". With "%", the pieces
  // between the signs must appear in order without overlapping. "a" fails "a%a" because its one
  // "a" cannot serve as both the first and the last piece, and "axbc" fails "%x%x%" because it
  // holds only one x. Case then matters, so "abc" fails "%B%".
  const Case cases[] = {
      // Without "%": equal ignoring case under the locale.
      {"Smith", "smith", true},
      {"abc", "ABC", true},
      {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},  // été, ÉTÉ
      {"abc", "ab", false},
      {"a_c", "a_c", true},
      {"abc", "a_c", false},
      // With "%": literal pieces in order, byte for byte.
      {"abab", "%ab", true},
      {"ab", "%abc", false},
      {"abc", "%", true},
      {"abc", "%%", true},
      {"", "%", true},
      {"abc", "a%c", true},
      {"abc", "a%b%c", true},
      {"acb", "a%b%c", false},
      {"a", "a%a", false},
      {"aa", "a%a", true},
      {"abc", "%b%", true},
      {"abc", "%B%", false},
      {"abc", "A%", false},
      {"abc", "ab%", true},
      {"xabcx", "%abc%", true},
      {"axbxc", "%x%x%", true},
      {"axbc", "%x%x%", false},
  };
  // Value and pattern are both cells, so the pattern reaches LIKE through a variable at evaluation
  // time rather than as a quoted constant.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.value) + " like " + c.pattern);
    source_.Set("v", c.value);
    source_.Set("p", c.pattern);
    EXPECT_EQ(EvaluateText("v like p", &source_), c.match ? "bool:True" : "bool:False");
  }
  // A number is matched by its text.
  EXPECT_EQ(EvaluateText("12 like '1%'", &source_), "bool:True");
}

// IN compares texts exactly, with no case folding and no numeric reading, so the cell "1.50" is in
// (1.50) but not in (1.5). Values holding the bracket characters that the printed list form uses
// still match only a whole member. The empty list matches nothing, and a Boolean is matched by its
// text True.
TEST_F(Expression2Test, InTestsExactMembership) {
  source_.Set("price", "1.50");
  ExpectAll({
      {"'b' in ('a', 'b')", "bool:True"},
      {"'c' in ('a', 'b')", "bool:False"},
      {"'a]' in ('a')", "bool:False"},
      {"'a][b' in ('a', 'b')", "bool:False"},
      {"'a)b' in ('a)b')", "bool:True"},
      {"'A' in ('a')", "bool:False"},
      {"price in (1.5)", "bool:False"},
      {"price in (1.50)", "bool:True"},
      {"1 in (1, 2)", "bool:True"},
      {"'x' in ()", "bool:False"},
      {"'' in ('')", "bool:True"},
      {"(1=1) in ('True')", "bool:True"},
      // Long lists are hashed; the answers stay the same.
      {"'k' in ('a','b','c','d','e','f','g','h','i','j','k','l')", "bool:True"},
      {"'kk' in ('a','b','c','d','e','f','g','h','i','j','k','l')", "bool:False"},
  });
}

// ---- Compile errors -----------------------------------------------------------

TEST_F(Expression2Test, CompileErrorsNameTheProblem) {
  struct Case {
    const char* text;
    const char* message;
  };
  // Each message quotes the token where compiling stopped. "x in y", the "&" and the unclosed
  // quote are refused with a message that repeats the whole text instead.
  const Case cases[] = {
      {"(1 + 2", "Unbalanced brackets: missing \")\""},
      {"left('abc', 2", "Unbalanced brackets: missing \")\""},
      {"1 + 2)", "Unbalanced brackets: \")\" without \"(\""},
      {"a =", "Missing operand after \"=\""},
      {"a = = b", "Missing operand after \"=\""},
      {"* 2", "Missing operand before \"*\""},
      {"not", "Missing operand after \"not\""},
      {"()", "Missing operand after \"(\""},
      {"left('a',)", "Missing operand after \",\""},
      {"left(, 1)", "Missing operand after \"(\""},
      {"a b", "Missing operator between \"a\" and \"b\""},
      {"1 2", "Missing operator between \"1\" and \"2\""},
      {"a (b)", "Missing operator between \"a\" and \"(\""},
      {"a = 1 from t", "Keyword \"from\" is not allowed in an expression"},
      {"select", "Keyword \"select\" is not allowed in an expression"},
      {"a *= b", "The outer join operator \"*=\" is not supported"},
      {"a =* b", "The outer join operator \"=*\" is not supported"},
      {"a, b", "Comma outside a function call"},
      {"(a, b)", "Comma outside a function call"},
      {"a # b", "Unexpected \"#\" in an expression"},
      {"left 'abc'", "Function \"left\" needs its arguments in brackets"},
      {"upper", "Function \"upper\" needs its arguments in brackets"},
      {"x in y", "Could not tokenize: x in y"},
      {"a = 1 & b = 2", "Could not tokenize: a = 1 & b = 2"},
      {"'open", "Could not tokenize: 'open"},
  };
  // After every failed compile IsEmpty must hold, so no partly built program survives.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TvekSQLExpression2 e;
    Status s = e.SetExpression(c.text);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.message(), c.message);
    EXPECT_TRUE(e.IsEmpty());
  }
}

// 2000 nested brackets must be refused with a status instead of being parsed, while 100 levels
// still compile, so the limit lies between the two. The same object is then reused, which shows
// that a refused compile leaves it usable.
TEST_F(Expression2Test, DeepNestingIsRefusedNotOverflowed) {
  std::string deep = std::string(2000, '(') + "1" + std::string(2000, ')');
  TvekSQLExpression2 e;
  Status s = e.SetExpression(deep);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.message(), "Expression nested too deeply");

  std::string fine = std::string(100, '(') + "1" + std::string(100, ')');
  EXPECT_TRUE(e.SetExpression(fine).ok());
  EXPECT_EQ(Describe(e.Evaluate()), "number:1");
}

// The failed compile drops "1 + 1" as well. Evaluate then succeeds and replaces the whole number 7
// held in result with the empty text.
TEST_F(Expression2Test, FailedCompileReplacesTheEarlierProgram) {
  TvekSQLExpression2 e;
  ASSERT_TRUE(e.SetExpression("1 + 1").ok());
  EXPECT_FALSE(e.SetExpression("1 +").ok());
  EXPECT_TRUE(e.IsEmpty());
  EXPECT_EQ(e.ToString(), "");
  rtl::Variant result = rtl::Variant::Int(7);
  EXPECT_TRUE(e.Evaluate(result));
  EXPECT_EQ(Describe(result), "text:");
}

// Text of blanks only compiles without error to an empty program, which evaluates successfully to
// the empty text.
TEST_F(Expression2Test, EmptyExpressionGivesTheEmptyText) {
  TvekSQLExpression2 e;
  ASSERT_TRUE(e.SetExpression("   ").ok());
  EXPECT_TRUE(e.IsEmpty());
  rtl::Variant result;
  EXPECT_TRUE(e.Evaluate(result));
  EXPECT_EQ(Describe(result), "text:");
}

// The tokens of "select a + 1 from t" are select, a, +, 1, from and t at indexes 0 to 5. The range
// 1 to 3 covers "a + 1" with both ends included and gives 5 + 1 = 6. ExpressionText stays empty
// because no source text was given. A range ending before it starts, 3 to 2, compiles to an empty
// program, and 1 to 4 takes in "from" and is refused.
TEST_F(Expression2Test, CompilesATokenRange) {
  std::vector<TToken> tokens;
  ASSERT_TRUE(TvekSQLTokenizer().Tokenize("select a + 1 from t", tokens).ok());
  TvekSQLExpression2 e;
  e.SetVariableSource(&source_);
  ASSERT_TRUE(e.SetInfixTokens(tokens, 1, 3).ok());
  EXPECT_EQ(e.ToString(), "a 1 +");
  EXPECT_EQ(Describe(e.Evaluate()), "number:6");
  EXPECT_EQ(e.ExpressionText(), "");

  ASSERT_TRUE(e.SetInfixTokens(tokens, 3, 2).ok());
  EXPECT_TRUE(e.IsEmpty());

  Status s = e.SetInfixTokens(tokens, 1, 4);
  EXPECT_EQ(s.message(), "Keyword \"from\" is not allowed in an expression");
}

// ---- Functions as the evaluator calls them ---------------------------------

TEST_F(Expression2Test, FunctionArguments) {
  // A missing argument is the empty text. left needs a whole count, so left('abc') fails, while
  // upper() returns the empty text. With too many arguments the last ones are used: left('zzz',
  // 'abcdef', 2) gives "ab", and length('a', 'bcd') gives 3.
  ExpectAll({
      // A missing argument is the empty text, which is no whole number.
      {"left('abc')", "fail"},
      {"mid('abcdef', 2)", "fail"},
      {"upper()", "text:"},
      // Of surplus arguments the last ones are used.
      {"left('zzz', 'abcdef', 2)", "text:ab"},
      {"length('a', 'bcd')", "whole:3"},
      {"left((upper('ab')), 1)", "text:A"},
      {"left(upper('ab'), 1)", "text:A"},
  });
}

// ---- Variables -------------------------------------------------------------------

TEST_F(Expression2Test, UnknownNamesAreTheirOwnText) {
  // A name the source does not know evaluates to its own text, with its case and dots kept, so
  // colour equals 'colour'. Without any source every name is unknown, and "a + b" joins "a" and
  // "b".
  ExpectAll({
      {"colour = 'colour'", "bool:True"},
      {"Colour", "text:Colour"},
      {"t.a", "text:t.a"},
  });
  TvekSQLExpression2 e;
  ASSERT_TRUE(e.SetExpression("a + b").ok());
  EXPECT_EQ(Describe(e.Evaluate()), "text:ab");  // no source at all
}

// VariableNames lists every occurrence in program order, the repeated a included. Binding asks the
// source once per distinct name, and only when evaluation first happens. missing is unknown at
// that point and stays its own text, so 5 + 4 * 5 - 'missing' fails. Setting the source again
// binds all three names anew, making six lookups, and 25 - 1 gives 24.
TEST_F(Expression2Test, VariablesAreBoundOncePerProgram) {
  TvekSQLExpression2 e;
  e.SetVariableSource(&source_);
  ASSERT_TRUE(e.SetExpression("a + b * a - missing").ok());
  EXPECT_EQ(e.VariableNames(), (std::vector<std::string>{"a", "b", "a", "missing"}));
  EXPECT_TRUE(source_.bound.empty());  // nothing is bound before the first evaluation

  rtl::Variant v;
  EXPECT_FALSE(e.Evaluate(v));  // 25 - 'missing': the name is no number
  source_.Set("missing", "1");  // bound as unknown already: stays its own name
  EXPECT_FALSE(e.Evaluate(v));
  EXPECT_EQ(source_.bound, (std::vector<std::string>{"a", "b", "missing"}));

  e.SetVariableSource(&source_);  // binds again
  EXPECT_TRUE(e.Evaluate(v));
  EXPECT_EQ(Describe(v), "number:24");
  EXPECT_EQ(source_.bound.size(), 6u);
}

// A lookup that fails and a source that throws are both expected to fail the evaluation, so
// neither kind of error escapes Evaluate.
TEST_F(Expression2Test, FailingVariablesFailTheEvaluation) {
  source_.failing = {"broken"};
  source_.throwing = {"thrower"};
  ExpectAll({
      {"broken", "fail"},
      {"1 + broken", "fail"},
      {"thrower = 1", "fail"},
  });
}

// Three runs of one program must give the same text, so nothing kept between evaluations changes a
// result. After the new program is compiled, changing the cell a changes the next result: a * x +
// length(name) is 2 * 10 + 5 = 25, then 35. "oops" cannot be multiplied, and the value overload
// gives the empty text. With a at 1 the result is 15 again, so one failure leaves no trace.
TEST_F(Expression2Test, RepeatedEvaluationGivesTheSameResult) {
  TvekSQLExpression2 e;
  e.SetVariableSource(&source_);
  ASSERT_TRUE(e.SetExpression("name + '-' + upper(name) + left('xyz', 1)").ok());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Describe(e.Evaluate()), "text:Smith-SMITHx");

  ASSERT_TRUE(e.SetExpression("a * x + length(name)").ok());
  source_.Set("a", "2");
  EXPECT_EQ(Describe(e.Evaluate()), "number:25");
  source_.Set("a", "3");
  EXPECT_EQ(Describe(e.Evaluate()), "number:35");
  source_.Set("a", "oops");
  EXPECT_EQ(Describe(e.Evaluate()), "text:");
  source_.Set("a", "1");
  EXPECT_EQ(Describe(e.Evaluate()), "number:15");
}

// With a at 5, b at 4, x at 10 and s "a", the left side is true: 5 * 2 + 1 > 3, and 4 is not 7. On
// the right, sqrt(10), about 3.16, is not below ceil(10 / 3) - 1 = 3. After one warm-up run, 100
// more runs must leave the allocation counter unchanged.
TEST_F(Expression2Test, NumericEvaluationAllocatesNothing) {
  TvekSQLExpression2 e;
  e.SetVariableSource(&source_);
  ASSERT_TRUE(
      e.SetExpression("(a * 2 + 1 > 3 and not b = 7) or sqrt(x) < ceil(x / 3) - length(s)").ok());
  rtl::Variant result;
  ASSERT_TRUE(e.Evaluate(result));  // warms the stack and the cells' buffers
  long before = allocations.load();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(e.Evaluate(result));
  EXPECT_EQ(allocations.load(), before);
  EXPECT_EQ(Describe(result), "bool:True");
}

// ---- Separators --------------------------------------------------------------------

TEST_F(Expression2Test, CellsAreReadWithTheProcessSeparators) {
  // With "," as the decimal separator, the cell "1.5" reads as 15 and "1,5" as one and a half, and
  // numbers print with a comma.
  rtl::ScopedSeparators separators(',', '.');
  source_.Set("dotted", "1.5");
  source_.Set("comma", "1,5");
  ExpectAll({
      {"dotted * 1", "number:15"},
      {"comma * 1", "number:1,5"},
      {"1.5 * 1", "number:1,5"},  // a literal's "." is SQL syntax
  });
}

// ---- Truth and text readings --------------------------------------------------

TEST_F(Expression2Test, ValueToBool) {
  struct Case {
    rtl::Variant value;
    const char* expected;  // "true", "false" or "none"
  };
  // Texts read as truth in any letter case or as numbers, so "tRuE" and "0.5" are true and "0" is
  // false. Texts that are neither, the empty text and "yes" included, fail, while the empty value
  // reads as false.
  const Case cases[] = {
      {rtl::Variant::Bool(true), "true"},   {rtl::Variant::Bool(false), "false"},
      {rtl::Variant::Float(0), "false"},    {rtl::Variant::Float(0.5), "true"},
      {rtl::Variant::Int(-1), "true"},      {rtl::Variant::Int(0), "false"},
      {rtl::Variant::Text("true"), "true"}, {rtl::Variant::Text("FALSE"), "false"},
      {rtl::Variant::Text("tRuE"), "true"}, {rtl::Variant::Text("1"), "true"},
      {rtl::Variant::Text("0"), "false"},   {rtl::Variant::Text("0.5"), "true"},
      {rtl::Variant::Text(""), "none"},     {rtl::Variant::Text("abc"), "none"},
      {rtl::Variant::Text("yes"), "none"},  {rtl::Variant::Empty(), "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.value));
    bool b = false;
    bool ok = ValueToBool(c.value, b);
    EXPECT_EQ(!ok ? "none" : b ? "true" : "false", std::string(c.expected));
  }
}

// Floats print with at most 15 significant digits, so 0.1 + 0.2 shows as 0.3. A whole float has no
// decimals, large values use the form 1E20, Booleans print as True and False, and the empty value
// prints as the empty text.
TEST_F(Expression2Test, ValueToText) {
  EXPECT_EQ(ValueToText(rtl::Variant::Text("abc")), "abc");
  EXPECT_EQ(ValueToText(rtl::Variant::Float(0.1 + 0.2)), "0.3");
  EXPECT_EQ(ValueToText(rtl::Variant::Float(2)), "2");
  EXPECT_EQ(ValueToText(rtl::Variant::Float(-2.5)), "-2.5");
  EXPECT_EQ(ValueToText(rtl::Variant::Float(1e20)), "1E20");
  // The smallest 64-bit value is written as a subtraction because the literal 9223372036854775808
  // does not fit a signed 64-bit integer.
  EXPECT_EQ(ValueToText(rtl::Variant::Int(-9223372036854775807 - 1)), "-9223372036854775808");
  EXPECT_EQ(ValueToText(rtl::Variant::Bool(true)), "True");
  EXPECT_EQ(ValueToText(rtl::Variant::Bool(false)), "False");
  EXPECT_EQ(ValueToText(rtl::Variant::Empty()), "");

  // AppendValueText adds to the end of text already present instead of replacing it.
  std::string out = "x=";
  AppendValueText(rtl::Variant::Int(42), out);
  EXPECT_EQ(out, "x=42");

  // The separators also shape ValueToText, so 1.5 prints as "1,5".
  rtl::ScopedSeparators separators(',', '.');
  EXPECT_EQ(ValueToText(rtl::Variant::Float(1.5)), "1,5");
}

}  // namespace
}  // namespace vek::testing
