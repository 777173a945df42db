// Number readings and the general number format. The readings validate the
// syntax by hand and leave the conversion to std::from_chars, which follows no
// locale (short plain numbers take one exact operation that gives the same
// double); the writer takes the shortest digits from std::to_chars. A value's
// 15-digit rounding read back is worked out from its bits with 128-bit whole
// numbers where they hold it, so running sums and averages make no text.
#include "rtl/Numbers.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "rtl/DecimalDigits.h"
#include "rtl/Separators.h"

namespace rtl {
namespace {

// The powers of ten that are exact doubles.
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                   1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view SkipSpacesAndTabs(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return text.substr(i);
}

// Reads exactly [sign]digits[.digits][(e|E)[sign]digits], at least one mantissa
// digit, nothing before or after.
std::optional<double> ReadDecimal(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  const char* const number = p;
  // Decimal position of the first non-zero digit, to tell an overflow from an
  // underflow when from_chars finds the value out of range.
  long magnitude = 0;
  bool seen_nonzero = false;
  int digits = 0;
  // The digits as a whole number while they fit, and how many follow the point.
  std::uint64_t mantissa = 0;
  int fraction_digits = 0;
  for (; p < end && IsDigit(*p); ++p, ++digits) {
    if (digits < 19) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
    if (seen_nonzero) {
      ++magnitude;
    } else if (*p != '0') {
      seen_nonzero = true;
    }
  }
  if (p < end && *p == '.') {
    for (++p; p < end && IsDigit(*p); ++p, ++digits, ++fraction_digits) {
      if (digits < 19) mantissa = mantissa * 10 + static_cast<unsigned>(*p - '0');
      if (!seen_nonzero) {
        --magnitude;
        if (*p != '0') seen_nonzero = true;
      }
    }
  }
  if (digits == 0) return std::nullopt;
  long exponent = 0;
  if (p < end && (*p == 'e' || *p == 'E')) {
    ++p;
    bool exponent_negative = false;
    if (p < end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
    if (p == end || !IsDigit(*p)) return std::nullopt;
    for (; p < end && IsDigit(*p); ++p) {
      if (exponent < 100000000) exponent = exponent * 10 + (*p - '0');
    }
    if (exponent_negative) exponent = -exponent;
  }
  if (p != end) return std::nullopt;

  // A whole number of at most 2^53 and a power of ten of at most 10^22 are
  // both exact doubles (kPowersOfTen), and one multiplication or division of
  // them is rounded once: the nearest double, as from_chars gives, without its
  // general search.
  const long scale = exponent - fraction_digits;
  if (digits <= 19 && mantissa <= (std::uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    const double whole = static_cast<double>(mantissa);
    const double value = scale < 0 ? whole / kPowersOfTen[-scale] : whole * kPowersOfTen[scale];
    return negative ? -value : value;
  }

  double value = 0;
  const std::from_chars_result r = std::from_chars(number, end, value);
  if (r.ec == std::errc::result_out_of_range) {
    if (magnitude + exponent > 0) return std::nullopt;  // beyond the floating range
    value = 0;                                          // too small: zero
  } else if (r.ec != std::errc() || r.ptr != end) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

}  // namespace

std::optional<double> ParsePlainFloat(std::string_view text) {
  return ReadDecimal(SkipSpacesAndTabs(text));
}

std::optional<double> TextToFloat(std::string_view text) {
  if (text.size() > kMaxNumberText) return std::nullopt;
  const char decimal = DecimalSeparator();
  const char thousand = ThousandSeparator();
  if (decimal == '.' && text.find(thousand) == std::string_view::npos) {
    return ParsePlainFloat(text);
  }
  char buffer[kMaxNumberText];
  std::size_t n = 0;
  for (char c : text) {
    if (c == thousand) continue;
    buffer[n++] = c == decimal ? '.' : c;
  }
  return ParsePlainFloat(std::string_view(buffer, n));
}

std::optional<double> StrictTextToFloat(std::string_view text) {
  const char decimal = DecimalSeparator();
  const char thousand = ThousandSeparator();
  if (thousand != decimal && text.find(thousand) != std::string_view::npos) {
    return std::nullopt;
  }
  auto strip = [](std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.remove_suffix(1);
    return s;
  };
  if (decimal == '.') return ReadDecimal(strip(text));
  if (text.find('.') != std::string_view::npos) return std::nullopt;
  const std::size_t at = text.find(decimal);
  if (at == std::string_view::npos) return ReadDecimal(strip(text));
  // Only one byte changes; long texts cannot be numbers of interest but must
  // still be read, so they get a heap copy.
  char small[kMaxNumberText];
  std::string large;
  char* copy = small;
  if (text.size() > sizeof small) {
    large.assign(text);
    copy = large.data();
  } else {
    std::memcpy(small, text.data(), text.size());
  }
  copy[at] = '.';
  return ReadDecimal(strip(std::string_view(copy, text.size())));
}

std::optional<std::int64_t> TextToInt64(std::string_view text) {
  text = SkipSpacesAndTabs(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && text[i] == '%') {
    base = 2;
    ++i;
  } else if (i < text.size() && text[i] == '&') {
    base = 8;
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  // Decimal digits must fit the signed range; the other bases give a 64-bit
  // pattern, so "$FFFFFFFFFFFFFFFF" is -1.
  const std::uint64_t limit =
      base != 10 ? std::numeric_limits<std::uint64_t>::max()
                 : (negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1);
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const int digit = DigitValue(text[i]);
    if (digit >= base) return std::nullopt;
    if (value > (limit - static_cast<std::uint64_t>(digit)) / static_cast<std::uint64_t>(base)) {
      return std::nullopt;
    }
    value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
  }
  return static_cast<std::int64_t>(negative ? 0 - value : value);
}

std::optional<bool> TextToBool(std::string_view text) {
  if (const std::optional<double> number = ParsePlainFloat(text)) return *number != 0;
  auto same = [text](std::string_view word) {
    if (text.size() != word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = text[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (c != word[i]) return false;
    }
    return true;
  };
  if (same("TRUE")) return true;
  if (same("FALSE")) return false;
  return std::nullopt;
}

std::optional<std::int64_t> FloatToInt64(double value) {
  if (std::isnan(value)) return std::nullopt;
  // Rounded on the magnitude: floor of a negative value would make the tie test
  // inexact (-0.49999999999999994 + 1 rounds to 0.5).
  const double magnitude = std::fabs(value);
  const double whole = std::floor(magnitude);
  const double fraction = magnitude - whole;
  double rounded = whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0)) rounded = whole + 1;
  if (value < 0) rounded = -rounded;
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (!(rounded >= -kTwoTo63 && rounded < kTwoTo63)) return std::nullopt;
  return static_cast<std::int64_t>(rounded);
}

void AppendFloatText(double value, std::string& out) {
  if (const char* text = detail::NonFiniteText(value)) {
    out += text;
    return;
  }
  if (value == 0) {
    out += '0';
    return;
  }
  constexpr int kSignificant = 15;
  detail::DecimalDigits d;
  const double magnitude = std::fabs(value);
  // For a normal double the shortest digits that read back, when there are at
  // most 15 of them, are its 15-digit rounding: the binary spacing is finer than
  // the decimal one. Subnormals are coarser (5E-324 reads back but is really
  // 4.94065645841247E-324).
  if (magnitude >= std::numeric_limits<double>::min()) detail::ShortestDigits(magnitude, d);
  if (magnitude < std::numeric_limits<double>::min() || d.count > kSignificant) {
    detail::RoundToSignificant(magnitude, kSignificant, d);
  }
  if (value < 0) out += '-';
  detail::AppendGeneral(d, kSignificant, DecimalSeparator(), out);
}

namespace {

// ThroughGeneralText through the digits and from_chars: any finite value.
double ThroughDigits(double value) {
  constexpr int kSignificant = 15;
  detail::DecimalDigits d;
  const double magnitude = std::fabs(value);
  if (magnitude >= std::numeric_limits<double>::min()) detail::ShortestDigits(magnitude, d);
  // Shortest digits within 15 read back as the value itself.
  if (magnitude >= std::numeric_limits<double>::min() && d.count <= kSignificant) return value;
  detail::RoundToSignificant(magnitude, kSignificant, d);
  char buffer[48];
  char* p = buffer;
  if (value < 0) *p++ = '-';
  for (int i = 0; i < d.count; ++i) *p++ = d.digits[i];
  *p++ = 'e';
  p = std::to_chars(p, buffer + sizeof buffer, d.exponent - (d.count - 1)).ptr;
  double back = 0.0;
  std::from_chars(buffer, p, back);
  return back;
}

using Wide = unsigned __int128;

constexpr std::uint64_t kTenTo14 = 100000000000000;
constexpr std::uint64_t kTenTo15 = 1000000000000000;

// 10^0 .. 10^22 as 128-bit whole numbers.
constexpr auto kWidePowersOfTen = [] {
  std::array<Wide, 23> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// The bits a number needs (0 for 0).
int BitWidth(Wide n) {
  const auto high = static_cast<std::uint64_t>(n >> 64);
  return high != 0 ? 128 - std::countl_zero(high)
                   : 64 - std::countl_zero(static_cast<std::uint64_t>(n));
}

// The 15 significant digits of m * 2^e (m below 2^53) as the whole number
// they make, rounded half away from zero: m * 2^e * 10^p when that has 15
// digits before the point, or else 16 and p is lowered by one. nullopt when
// it has fewer or more, p or p - 1 is past 22 either way, or an operand
// would not fit 128 bits.
std::optional<std::uint64_t> FifteenDigits(std::uint64_t m, int e, int& p) {
  if (p < -21 || p > 22) return std::nullopt;
  Wide num = m;
  Wide den = 1;
  if (p >= 0) {
    num *= kWidePowersOfTen[p];  // below 2^53 * 10^22 < 2^127
  } else {
    den = kWidePowersOfTen[-p];
  }
  if (e >= 0) {
    if (BitWidth(num) + e > 127) return std::nullopt;
    num <<= e;
  } else {
    if (BitWidth(den) - e > 127) return std::nullopt;
    den <<= -e;
  }
  // den is a power of two whenever p >= 0: a shift, no division.
  Wide quotient = 0;
  Wide remainder = 0;
  if (p >= 0) {
    const int shift = e < 0 ? -e : 0;
    quotient = num >> shift;
    remainder = num - (quotient << shift);
  } else {
    quotient = num / den;
    remainder = num - quotient * den;
  }
  if (quotient < kTenTo14 || quotient >= 10 * kTenTo15) return std::nullopt;
  if (quotient >= kTenTo15) {
    // 16 digits: the last one and the remainder after it decide, and with a
    // whole last digit d, d + remainder / den reaches 5 exactly when d does.
    const auto digits = static_cast<std::uint64_t>(quotient);
    --p;
    return digits / 10 + (digits % 10 >= 5 ? 1 : 0);
  }
  // Half away from zero, as the text rounds: 0.5 of the last digit goes up.
  if (remainder >= den - remainder) ++quotient;
  return static_cast<std::uint64_t>(quotient);
}

}  // namespace

double ThroughGeneralText(double value) {
  if (!std::isfinite(value)) return 0.0;
  if (value == 0) return 0.0;
  const double magnitude = std::fabs(value);
  if (magnitude < std::numeric_limits<double>::min()) return ThroughDigits(value);
  // magnitude = m * 2^e exactly. Its 15 digits are N = round(magnitude *
  // 10^p) with p = 14 - floor(log10(magnitude)); that decimal exponent is
  // floor(b * log10(2)) or one more, b the binary one. Then N and 10^|p| are
  // exact doubles (N below 2^50, |p| at most 22), so one division or
  // multiplication gives the double nearest to N * 10^-p, as reading the
  // digits does: 0.1 + 0.2 gives N = 300000000000000, p = 15, and 0.3.
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int e = static_cast<int>(bits >> 52) - 1075;
  const int b = e + 52;
  int p = 14 - ((b * 78913) >> 18);  // 78913 / 2^18 is log10(2) a hair below
  const std::optional<std::uint64_t> n = FifteenDigits(m, e, p);
  if (!n) return ThroughDigits(value);
  const auto whole = static_cast<double>(*n);
  const double back = p >= 0 ? whole / kPowersOfTen[p] : whole * kPowersOfTen[-p];
  return value < 0 ? -back : back;
}

std::string FloatToText(double value) {
  std::string text;
  AppendFloatText(value, text);
  return text;
}

void AppendIntText(std::int64_t value, std::string& out) {
  char buffer[24];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, r.ptr);
}

std::string IntToText(std::int64_t value) {
  std::string text;
  AppendIntText(value, text);
  return text;
}

}  // namespace rtl
