// Evaluating a compiled filter tree over the field variables' current values,
// with the text comparisons (collation, case folding, "*" patterns, LIKE, IN),
// the text, date and time functions, and the tree's printed form.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "datasets/vobufdataset_parser_tree.h"
#include "db/Field.h"
#include "rtl/Dates.h"
#include "rtl/Format.h"
#include "rtl/Locale.h"
#include "rtl/Numbers.h"
#include "rtl/Separators.h"
#include "rtl/Text.h"

namespace vofilter {
namespace {

// Whole-number arithmetic wraps around in 64 bits instead of overflowing.
std::int64_t Wrap(std::uint64_t value) { return static_cast<std::int64_t>(value); }

int Sign(double a, double b) { return a < b ? -1 : (a > b ? 1 : 0); }

bool Holds(CompareOp op, int order) {
  switch (op) {
    case CompareOp::kEqual:
      return order == 0;
    case CompareOp::kNotEqual:
      return order != 0;
    case CompareOp::kLess:
      return order < 0;
    case CompareOp::kGreater:
      return order > 0;
    case CompareOp::kLessEqual:
      return order <= 0;
    case CompareOp::kGreaterEqual:
      return order >= 0;
  }
  return false;
}

// The locale's collation; equal bytes are equal without asking it.
int CompareTexts(std::string_view a, std::string_view b, bool case_insensitive) {
  if (case_insensitive) return rtl::AnsiCompareText(a, b);
  if (a == b) return 0;
  return rtl::AnsiCompareStr(a, b);
}

// "=" with "*" patterns on the right: '*A*' contains A, '*A' ends with A, 'A*'
// begins with A, anything else is the whole text. Without regard to case both
// sides are upper-cased first.
bool PartialEqual(std::string_view left, std::string_view right, bool case_insensitive) {
  bool leading = !right.empty() && right.front() == '*';
  bool trailing = !right.empty() && right.back() == '*';
  if (!leading && !trailing) return CompareTexts(left, right, case_insensitive) == 0;
  std::string_view pattern = right.substr(leading ? 1 : 0);
  if (trailing && !pattern.empty()) pattern.remove_suffix(1);
  std::string upper_left, upper_pattern;
  if (case_insensitive) {
    upper_left = rtl::AnsiUpperCase(left);
    upper_pattern = rtl::AnsiUpperCase(pattern);
    left = upper_left;
    pattern = upper_pattern;
  }
  if (leading && trailing) return left.find(pattern) != std::string_view::npos;
  return leading ? left.ends_with(pattern) : left.starts_with(pattern);
}

bool EvalCompare(const Node& node, const Vars& vars) {
  const Node& left = *node.args[0];
  const Node& right = *node.args[1];
  if (left.type == TExpressionType::etString) {
    std::string_view a = EvalText(left, vars);
    std::string_view b = EvalText(right, vars);
    if (node.partial) return PartialEqual(a, b, node.case_insensitive);
    return Holds(node.op, CompareTexts(a, b, node.case_insensitive));
  }
  if (IsWholeNumber(left.type) && IsWholeNumber(right.type)) {
    std::int64_t a = EvalInt(left, vars);
    std::int64_t b = EvalInt(right, vars);
    return Holds(node.op, a < b ? -1 : (a > b ? 1 : 0));
  }
  double a = EvalFloat(left, vars);
  double b = EvalFloat(right, vars);
  if (std::isnan(a) || std::isnan(b)) return node.op == CompareOp::kNotEqual;
  return Holds(node.op, Sign(a, b));
}

constexpr std::int64_t kStrDefaultWidth = 10;
constexpr std::int64_t kStrMaxWidth = 255;
constexpr std::int64_t kStrMaxDecimals = 18;

// STR(number, width, decimals): the number rounded to `decimals` places (0 when
// absent) with a full stop, right-aligned in `width` characters (10 when absent,
// at most 255); a number that does not fit gives `width` asterisks, a width
// below 1 the empty text. STR(3.14159, 6, 2) is "  3.14", STR(12345, 3) "***".
void FormatStr(const Node& node, const Vars& vars, std::string& out) {
  std::int64_t width = node.args.size() > 1 ? EvalInt(*node.args[1], vars) : kStrDefaultWidth;
  std::int64_t decimals = node.args.size() > 2 ? EvalInt(*node.args[2], vars) : 0;
  out.clear();
  if (width < 1) return;
  width = std::min(width, kStrMaxWidth);
  decimals = std::clamp<std::int64_t>(decimals, 0, kStrMaxDecimals);
  const Node& value = *node.args[0];
  if (IsWholeNumber(value.type)) {
    rtl::AppendIntText(EvalInt(value, vars), out);
    if (decimals > 0) {
      out.push_back('.');
      out.append(static_cast<std::size_t>(decimals), '0');
    }
  } else {
    rtl::FormatArg arg{rtl::FormatArgKind::kFloat, 0, 0.0, {}};
    arg.f = EvalFloat(value, vars);
    std::string format = "%." + rtl::IntToText(decimals) + "f";
    out = rtl::Format(format, arg).value_or(std::string());
    std::size_t separator = out.find(rtl::DecimalSeparator());
    if (decimals > 0 && separator != std::string::npos) out[separator] = '.';
  }
  auto size = static_cast<std::size_t>(width);
  if (out.size() > size) {
    out.assign(size, '*');
  } else {
    out.insert(0, size - out.size(), ' ');
  }
}

// DTOS(date): "yyyymmdd"; eight blanks for a serial outside the calendar.
void FormatDtos(double serial, std::string& out) {
  auto parts = rtl::DecodeDate(serial);
  if (!parts) {
    out.assign(8, ' ');
    return;
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", parts->year, parts->month, parts->day);
  out.assign(text);
}

// The byte offset `characters` characters into `text` (its size when it has
// fewer), counting characters of the locale's encoding: under UTF-8 the "ë" of
// "Zoë" is one character of two bytes.
std::size_t CharacterOffset(std::string_view text, std::int64_t characters) {
  std::size_t at = 0;
  for (; characters > 0 && at < text.size(); --characters) at += rtl::CharacterLength(text, at);
  return std::min(at, text.size());
}

// SUBSTR(text, from, count): `count` characters from character `from`
// (1-based); a start below 1 counts as 1; nothing when count is not positive or
// from is past the end. SUBSTR('Zoë', 3, 1) is "ë", whole.
std::string_view SubText(std::string_view text, std::int64_t from, std::int64_t count) {
  if (from < 1) from = 1;
  if (count <= 0) return {};
  std::string_view rest = text.substr(CharacterOffset(text, from - 1));
  return rest.substr(0, CharacterOffset(rest, count));
}

std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && rtl::IsBlank(text.front())) text.remove_prefix(1);
  return text;
}
std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && rtl::IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// LIKE: "%" stands for any run of characters (none too), "_" for exactly one.
// As the SQL engine's LIKE, a pattern without either compares whole texts
// ignoring case ('smith' LIKE 'SMITH') and a pattern with them matches letter
// case too ('Smith' LIKE 'S%', not LIKE 's%'); in the case-insensitive mode
// neither counts case. Backtracking goes only to the last "%", so a match
// takes at most the value's length times the pattern's steps.
bool Like(std::string_view value, std::string_view pattern, bool case_insensitive) {
  if (pattern.find_first_of("%_") == std::string_view::npos) {
    return rtl::AnsiSameText(value, pattern);
  }
  std::string upper_value, upper_pattern;
  if (case_insensitive) {
    upper_value = rtl::AnsiUpperCase(value);
    upper_pattern = rtl::AnsiUpperCase(pattern);
    value = upper_value;
    pattern = upper_pattern;
  }
  std::size_t v = 0, p = 0;
  std::size_t star_p = std::string_view::npos, star_v = 0;
  while (v < value.size()) {
    if (p < pattern.size() && pattern[p] == '%') {
      star_p = ++p;
      star_v = v;
      continue;
    }
    if (p < pattern.size()) {
      std::size_t value_length = rtl::CharacterLength(value, v);
      if (pattern[p] == '_') {
        v += value_length;
        ++p;
        continue;
      }
      std::size_t pattern_length = rtl::CharacterLength(pattern, p);
      if (value.substr(v, value_length) == pattern.substr(p, pattern_length)) {
        v += value_length;
        p += pattern_length;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    // The last "%" takes one more character of the value, and the rest of the
    // pattern is tried again after it.
    star_v += rtl::CharacterLength(value, star_v);
    v = star_v;
    p = star_p;
  }
  while (p < pattern.size() && pattern[p] == '%') ++p;
  return p == pattern.size();
}

// A date, a time, or both, as a date or time function reads its argument.
struct Stamp {
  bool has_date = false;
  bool has_time = false;
  rtl::DateParts date;
  int seconds = 0;  // of the day
};

// A date serial's day and time of day; the fraction counts forward from
// midnight also before 1899-12-30 (-1.25 is 1899-12-29 06:00).
Stamp StampOfSerial(double serial, bool has_date) {
  Stamp stamp;
  if (!std::isfinite(serial)) return stamp;
  double day = std::trunc(serial);
  auto date = rtl::DecodeDate(day);
  if (!date) return stamp;
  stamp.date = *date;
  stamp.has_date = has_date;
  stamp.has_time = true;
  auto seconds = std::llround(std::fabs(serial - day) * 86400.0);
  stamp.seconds = static_cast<int>(std::min<long long>(seconds, 86399));
  return stamp;
}

// Texts are read as the dataset reads the texts of its date fields:
// "yyyy-mm-dd", "hh:mm[:ss]", or both joined by a blank or by the "T" of ISO
// 8601 ("2012-03-04T10:20:30"). Anything else holds neither a date nor a time,
// and neither does a null date field.
Stamp ReadStamp(const Node& node, const Vars& vars) {
  if (node.type == TExpressionType::etDateTime) {
    if (node.kind == NodeKind::kVariable && vars[static_cast<std::size_t>(node.variable)].IsNull) {
      return {};
    }
    return StampOfSerial(EvalFloat(node, vars), true);
  }
  std::string text(rtl::TrimBlanks(EvalText(node, vars)));
  constexpr std::size_t kTimeMark = 10;  // "yyyy-mm-ddT"
  if (text.size() > kTimeMark && text[kTimeMark] == 'T') text[kTimeMark] = ' ';
  double serial = 0.0;
  if (text.empty() || !db::ParseDateTimeText(text, serial)) return {};
  return StampOfSerial(serial, text.find('-') != std::string::npos);
}

std::int64_t StampPart(NodeKind kind, const Stamp& stamp) {
  switch (kind) {
    case NodeKind::kYear:
      return stamp.has_date ? stamp.date.year : 0;
    case NodeKind::kMonth:
      return stamp.has_date ? stamp.date.month : 0;
    case NodeKind::kDay:
      return stamp.has_date ? stamp.date.day : 0;
    case NodeKind::kHour:
      return stamp.has_time ? stamp.seconds / 3600 : 0;
    case NodeKind::kMinute:
      return stamp.has_time ? stamp.seconds / 60 % 60 : 0;
    case NodeKind::kSecond:
      return stamp.has_time ? stamp.seconds % 60 : 0;
    default:
      return 0;
  }
}

// Room for any int in each field, so that no text is ever cut.
void AppendDate(const rtl::DateParts& date, std::string& out) {
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
  out.append(text);
}
void AppendTime(int seconds, std::string& out) {
  char text[40];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  out.append(text);
}

// GETDATE: the local date and time now, "yyyy-mm-dd hh:mm:ss".
void FormatNow(std::string& out) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  localtime_r(&now, &parts);
  out.clear();
  AppendDate({parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday}, out);
  out.push_back(' ');
  AppendTime(parts.tm_hour * 3600 + parts.tm_min * 60 + parts.tm_sec, out);
}

// IS NULL: a null field, or an empty text.
bool IsNull(const Node& operand, const Vars& vars) {
  if (operand.kind == NodeKind::kVariable &&
      vars[static_cast<std::size_t>(operand.variable)].IsNull) {
    return true;
  }
  return operand.type == TExpressionType::etString && EvalText(operand, vars).empty();
}

// IN: equal, as "=" without patterns, to one of the listed items.
bool InList(const Node& node, const Vars& vars) {
  const Node& operand = *node.args[0];
  if (operand.type == TExpressionType::etString) {
    std::string_view value = EvalText(operand, vars);
    for (std::size_t i = 1; i < node.args.size(); ++i) {
      if (CompareTexts(value, EvalText(*node.args[i], vars), node.case_insensitive) == 0) {
        return true;
      }
    }
    return false;
  }
  for (std::size_t i = 1; i < node.args.size(); ++i) {
    const Node& item = *node.args[i];
    if (IsWholeNumber(operand.type) && IsWholeNumber(item.type)) {
      if (EvalInt(operand, vars) == EvalInt(item, vars)) return true;
    } else if (EvalFloat(operand, vars) == EvalFloat(item, vars)) {
      return true;
    }
  }
  return false;
}

std::string_view OperatorText(const Node& node) {
  switch (node.kind) {
    case NodeKind::kNegate:
    case NodeKind::kSubtract:
      return "-";
    case NodeKind::kAdd:
    case NodeKind::kConcat:
      return "+";
    case NodeKind::kMultiply:
      return "*";
    case NodeKind::kDivide:
      return "/";
    case NodeKind::kNot:
      return "NOT";
    case NodeKind::kAnd:
      return "AND";
    case NodeKind::kOr:
      return "OR";
    case NodeKind::kStr:
      return "STR";
    case NodeKind::kDtos:
      return "DTOS";
    case NodeKind::kSubstr:
      return "SUBSTR";
    case NodeKind::kUpper:
      return "UPPER";
    case NodeKind::kLower:
      return "LOWER";
    case NodeKind::kIsNull:
      return node.negated ? "IS NOT NULL" : "IS NULL";
    case NodeKind::kLike:
      return "LIKE";
    case NodeKind::kIn:
      return "IN";
    case NodeKind::kTrim:
      return "TRIM";
    case NodeKind::kTrimLeft:
      return "TRIMLEFT";
    case NodeKind::kTrimRight:
      return "TRIMRIGHT";
    case NodeKind::kYear:
      return "YEAR";
    case NodeKind::kMonth:
      return "MONTH";
    case NodeKind::kDay:
      return "DAY";
    case NodeKind::kHour:
      return "HOUR";
    case NodeKind::kMinute:
      return "MINUTE";
    case NodeKind::kSecond:
      return "SECOND";
    case NodeKind::kGetDate:
      return "GETDATE";
    case NodeKind::kDate:
      return "DATE";
    case NodeKind::kTime:
      return "TIME";
    case NodeKind::kCompare: {
      static constexpr std::string_view kCompareTexts[] = {"=", "<>", "<", ">", "<=", ">="};
      return kCompareTexts[static_cast<int>(node.op)];
    }
    default:
      return "";
  }
}

}  // namespace

bool EvalBool(const Node& node, const Vars& vars) {
  switch (node.kind) {
    case NodeKind::kVariable:
      return vars[static_cast<std::size_t>(node.variable)].Value.i != 0;
    case NodeKind::kNot:
      return !EvalBool(*node.args[0], vars);
    case NodeKind::kAnd:
      return EvalBool(*node.args[0], vars) && EvalBool(*node.args[1], vars);
    case NodeKind::kOr:
      return EvalBool(*node.args[0], vars) || EvalBool(*node.args[1], vars);
    case NodeKind::kCompare:
      return EvalCompare(node, vars);
    case NodeKind::kIsNull:
      return IsNull(*node.args[0], vars) != node.negated;
    case NodeKind::kLike:
      return Like(EvalText(*node.args[0], vars), EvalText(*node.args[1], vars),
                  node.case_insensitive);
    case NodeKind::kIn:
      return InList(node, vars);
    default:
      return false;
  }
}

std::int64_t EvalInt(const Node& node, const Vars& vars) {
  auto arg = [&](std::size_t i) {
    return static_cast<std::uint64_t>(EvalInt(*node.args[i], vars));
  };
  switch (node.kind) {
    case NodeKind::kConstant:
      return node.int_value;
    case NodeKind::kVariable:
      return vars[static_cast<std::size_t>(node.variable)].Value.i;
    case NodeKind::kNegate:
      return Wrap(0 - arg(0));
    case NodeKind::kAdd:
      return Wrap(arg(0) + arg(1));
    case NodeKind::kSubtract:
      return Wrap(arg(0) - arg(1));
    case NodeKind::kMultiply:
      return Wrap(arg(0) * arg(1));
    case NodeKind::kYear:
    case NodeKind::kMonth:
    case NodeKind::kDay:
    case NodeKind::kHour:
    case NodeKind::kMinute:
    case NodeKind::kSecond:
      return StampPart(node.kind, ReadStamp(*node.args[0], vars));
    default:
      return 0;
  }
}

double EvalFloat(const Node& node, const Vars& vars) {
  if (IsWholeNumber(node.type)) return static_cast<double>(EvalInt(node, vars));
  auto arg = [&](std::size_t i) { return EvalFloat(*node.args[i], vars); };
  switch (node.kind) {
    case NodeKind::kConstant:
      return node.float_value;
    case NodeKind::kVariable:
      return vars[static_cast<std::size_t>(node.variable)].Value.f;
    case NodeKind::kNegate:
      return -arg(0);
    case NodeKind::kAdd:
      return arg(0) + arg(1);
    case NodeKind::kSubtract:
      return arg(0) - arg(1);
    case NodeKind::kMultiply:
      return arg(0) * arg(1);
    case NodeKind::kDivide:
      return arg(0) / arg(1);
    default:
      return 0.0;
  }
}

std::string_view EvalText(const Node& node, const Vars& vars) {
  switch (node.kind) {
    case NodeKind::kConstant:
      return node.text_value;
    case NodeKind::kVariable:
      return vars[static_cast<std::size_t>(node.variable)].Value.s;
    case NodeKind::kConcat: {
      // The children's views point into their own storage, never into this buffer.
      std::string_view left = EvalText(*node.args[0], vars);
      std::string_view right = EvalText(*node.args[1], vars);
      node.buffer.assign(left);
      node.buffer.append(right);
      return node.buffer;
    }
    case NodeKind::kUpper:
      node.buffer = rtl::AnsiUpperCase(EvalText(*node.args[0], vars));
      return node.buffer;
    case NodeKind::kLower:
      node.buffer = rtl::AnsiLowerCase(EvalText(*node.args[0], vars));
      return node.buffer;
    case NodeKind::kSubstr:
      return SubText(EvalText(*node.args[0], vars), EvalInt(*node.args[1], vars),
                     EvalInt(*node.args[2], vars));
    case NodeKind::kStr:
      FormatStr(node, vars, node.buffer);
      return node.buffer;
    case NodeKind::kDtos:
      FormatDtos(EvalFloat(*node.args[0], vars), node.buffer);
      return node.buffer;
    case NodeKind::kTrim:
      return rtl::TrimBlanks(EvalText(*node.args[0], vars));
    case NodeKind::kTrimLeft:
      return TrimLeft(EvalText(*node.args[0], vars));
    case NodeKind::kTrimRight:
      return TrimRight(EvalText(*node.args[0], vars));
    case NodeKind::kGetDate:
      FormatNow(node.buffer);
      return node.buffer;
    case NodeKind::kDate:
    case NodeKind::kTime: {
      // "yyyy-mm-dd" and "hh:mm:ss"; the empty text for an argument that holds
      // no date (a date alone has the time 00:00:00).
      Stamp stamp = ReadStamp(*node.args[0], vars);
      node.buffer.clear();
      if (node.kind == NodeKind::kDate && stamp.has_date) AppendDate(stamp.date, node.buffer);
      if (node.kind == NodeKind::kTime && stamp.has_time) AppendTime(stamp.seconds, node.buffer);
      return node.buffer;
    }
    default:
      return {};
  }
}

std::string NodeToString(const Node& node, const Vars& vars) {
  switch (node.kind) {
    case NodeKind::kConstant:
      if (node.type == TExpressionType::etString) return "'" + node.text_value + "'";
      if (node.type == TExpressionType::etFloat) return rtl::FloatToText(node.float_value);
      return rtl::IntToText(node.int_value);
    case NodeKind::kVariable:
      return vars[static_cast<std::size_t>(node.variable)].FieldName;
    default: {
      std::string out = "(";
      out.append(OperatorText(node));
      for (const auto& arg : node.args) {
        out.push_back(' ');
        out.append(NodeToString(*arg, vars));
      }
      out.push_back(')');
      return out;
    }
  }
}

}  // namespace vofilter
