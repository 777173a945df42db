// The direct evaluation of a WHERE of column-with-constant comparisons. Every
// comparison is evaluated, none skipped by and or or, since any one that fails
// fails the whole condition in the general evaluator as well.
#include "engine/vekSQL_where.h"

#include "engine/vekSQLOperators.h"
#include "rtl/Numbers.h"
#include "rtl/Separators.h"

namespace vek {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSign(char c) { return c == '+' || c == '-'; }

}  // namespace

CellNumberReader::CellNumberReader() : decimal_(rtl::DecimalSeparator()) {
  const char thousand = rtl::ThousandSeparator();
  // With "," as both separators "1,5" reads as 15; with a digit as the
  // thousand separator nothing reads plainly.
  plain_ok_ = !IsDigit(decimal_) && !IsSign(decimal_) && !IsDigit(thousand) && !IsSign(thousand) &&
              thousand != decimal_;
}

std::optional<double> CellNumberReader::Read(std::string_view text) const {
  // "5982.68", "-3", "7,25" under a decimal comma: at most 15 digits are a
  // whole number below 2^53, and one division by an exact power of ten gives
  // the nearest double, as the library's reading does for the same digits.
  // Anything else ("1e3", " 5", "1.000,5") is read by the library itself.
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (plain_ok_) {
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p < end && IsSign(*p)) negative = *p++ == '-';
    std::uint64_t mantissa = 0;
    int digits = 0;
    int fraction = -1;  // digits after the separator; -1 before it
    bool plain = true;
    for (; p < end; ++p) {
      const unsigned digit = static_cast<unsigned>(*p) - '0';
      if (digit < 10) {
        mantissa = mantissa * 10 + digit;
        if (++digits > 15) break;
        if (fraction >= 0) ++fraction;
      } else if (*p == decimal_ && fraction < 0) {
        fraction = 0;
      } else {
        plain = false;
        break;
      }
    }
    if (plain && p == end && digits > 0) {
      const double whole = static_cast<double>(mantissa);
      const double value = fraction > 0 ? whole / kPowersOfTen[fraction] : whole;
      return negative ? -value : value;
    }
  }
  return rtl::TextToFloat(text);
}

bool DirectCondition::Compile(TvekSQLExpression2& condition, const RowResolver& rows) {
  rows_ = nullptr;
  if (!condition.ConditionSteps(steps_)) return false;
  stack_.assign(steps_.size(), 0);
  numbers_ = CellNumberReader();
  rows_ = &rows;
  return true;
}

bool DirectCondition::Compare(const Step& step, bool& out) const {
  const std::optional<std::string_view> cell = rows_->CellText(step.handle);
  // A null compares as nothing, so every comparison with it is false.
  if (!cell) {
    out = false;
    return true;
  }
  const rtl::Variant& constant = *step.constant;
  int c;
  if (constant.type == rtl::VarType::kText) {
    // Texts byte by byte, as unsigned bytes.
    const int bytes = step.variable_left ? cell->compare(constant.s)
                                         : std::string_view(constant.s).compare(*cell);
    c = (bytes > 0) - (bytes < 0);
  } else {
    const std::optional<double> number = numbers_.Read(*cell);
    if (!number) return false;
    const double a = step.variable_left ? *number : constant.f;
    const double b = step.variable_left ? constant.f : *number;
    c = a < b ? -1 : a > b ? 1 : a == b ? 0 : kUnordered;
  }
  switch (step.compare) {
    case Step::Compare::kEq:
      out = c == 0;
      break;
    case Step::Compare::kNe:
      out = c != 0;
      break;
    case Step::Compare::kLt:
      out = c == -1;
      break;
    case Step::Compare::kLe:
      out = c == -1 || c == 0;
      break;
    case Step::Compare::kGt:
      out = c == 1;
      break;
    case Step::Compare::kGe:
      out = c == 1 || c == 0;
      break;
  }
  return true;
}

bool DirectCondition::Holds(bool& holds) {
  std::size_t sp = 0;
  for (const Step& step : steps_) {
    switch (step.kind) {
      case Step::Kind::kCompare: {
        bool out;
        if (!Compare(step, out)) return false;
        stack_[sp++] = out;
        break;
      }
      case Step::Kind::kAnd:
        --sp;
        stack_[sp - 1] = stack_[sp - 1] && stack_[sp];
        break;
      case Step::Kind::kOr:
        --sp;
        stack_[sp - 1] = stack_[sp - 1] || stack_[sp];
        break;
      case Step::Kind::kNot:
        stack_[sp - 1] = !stack_[sp - 1];
        break;
    }
  }
  holds = stack_[0] != 0;
  return true;
}

}  // namespace vek
