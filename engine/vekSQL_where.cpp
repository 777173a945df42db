// The direct evaluation of a WHERE of column-with-constant comparisons. The
// general evaluator evaluates every comparison, and any one that fails fails
// the whole condition; so and and or skip only an operand that cannot fail.
#include "engine/vekSQL_where.h"

#include <algorithm>
#include <utility>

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
  // A missing cell is a view without bytes; the library reads the empty text
  // as no number.
  if (text.empty()) return std::nullopt;
  return rtl::TextToFloat(text);
}

bool DirectCondition::Compile(TvekSQLExpression2& condition, const RowResolver& rows) {
  rows_ = nullptr;
  nodes_.clear();
  std::vector<Step> steps;
  if (!condition.ConditionSteps(steps)) return false;
  // The steps are in postfix order, so each one's operands are the nodes
  // last made before it.
  std::vector<int> operands;
  for (const Step& step : steps) {
    Node node;
    node.step = step;
    switch (step.kind) {
      case Step::Kind::kCompare:
        node.constant = *step.constant;
        node.step.constant = nullptr;
        node.can_fail = node.constant.type != rtl::VarType::kText;
        break;
      case Step::Kind::kNot:
        node.left = operands.back();
        operands.pop_back();
        break;
      case Step::Kind::kAnd:
      case Step::Kind::kOr:
        node.right = operands.back();
        operands.pop_back();
        node.left = operands.back();
        operands.pop_back();
        break;
    }
    if (node.left >= 0) {
      const Node& left = nodes_[node.left];
      const Node* right = node.right >= 0 ? &nodes_[node.right] : nullptr;
      node.can_fail = left.can_fail || (right != nullptr && right->can_fail);
      node.depth = 1 + std::max(left.depth, right != nullptr ? right->depth : 0);
      // Evaluate recurses once a level: "id = 1 or id = 2 or ... or id = 200000"
      // is 200,000 levels, which the general evaluator, without recursion, takes.
      if (node.depth > kMaxDepth) {
        nodes_.clear();
        return false;
      }
    }
    operands.push_back(static_cast<int>(nodes_.size()));
    nodes_.push_back(node);
  }
  numbers_ = CellNumberReader();
  rows_ = &rows;
  return true;
}

bool DirectCondition::Compare(const Node& node, bool& out) const {
  const Step& step = node.step;
  const std::optional<std::string_view> cell = rows_->CellText(step.handle);
  // A null compares as nothing, so every comparison with it is false.
  if (!cell) {
    out = false;
    return true;
  }
  const rtl::Variant& constant = node.constant;
  int c;
  if (constant.type == rtl::VarType::kText) {
    if (step.compare == Step::Compare::kEq || step.compare == Step::Compare::kNe) {
      out = (*cell == constant.s) == (step.compare == Step::Compare::kEq);
      return true;
    }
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

bool DirectCondition::Evaluate(int index, bool& out) const {
  const Node& node = nodes_[index];
  switch (node.step.kind) {
    case Step::Kind::kCompare:
      return Compare(node, out);
    case Step::Kind::kNot:
      if (!Evaluate(node.left, out)) return false;
      out = !out;
      return true;
    case Step::Kind::kAnd:
    case Step::Kind::kOr:
      break;
  }
  // The operand that can fail first: "amount > 9900 and cat = 'delta'" reads
  // the amount of every row and compares the cat only where it decides.
  const bool settles = node.step.kind == Step::Kind::kOr;  // the value that decides
  int first = node.left;
  int second = node.right;
  if (!nodes_[first].can_fail && nodes_[second].can_fail) std::swap(first, second);
  bool a;
  if (!Evaluate(first, a)) return false;
  if (a == settles && !nodes_[second].can_fail) {
    out = settles;
    return true;
  }
  bool b;
  if (!Evaluate(second, b)) return false;
  out = settles ? (a || b) : (a && b);
  return true;
}

bool DirectCondition::Holds(bool& holds) {
  return Evaluate(static_cast<int>(nodes_.size()) - 1, holds);
}

}  // namespace vek
