// Protocol names, identifier quoting, ODBC values and import file names.
#include "core/ExternalNames.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace app {
namespace {

// One row of the protocol table: ProtocolFor matches `name` against the trimmed, lowercased input
// and copies the other three members into an ExternalProtocol; `odbc_driver` is empty for every
// entry whose Qt driver is not QODBC.
struct ProtocolEntry {
  std::string_view name;
  std::string_view qt_driver;
  std::string_view odbc_driver;
  bool embedded;
};

// The vendor names without a Qt driver of their own go through ODBC with the
// driver name that vendor's ODBC driver registers under.
constexpr std::array<ProtocolEntry, 26> kProtocols{{
    {"ado", "QODBC", "SQL Server", false},
    {"asa7", "QODBC", "Adaptive Server Anywhere 7.0", false},
    {"asa8", "QODBC", "Adaptive Server Anywhere 8.0", false},
    {"asa9", "QODBC", "Adaptive Server Anywhere 9.0", false},
    {"firebird-1.0", "QIBASE", "", false},
    {"firebird-1.5", "QIBASE", "", false},
    {"firebird-2.0", "QIBASE", "", false},
    {"firebirdd-1.5", "QIBASE", "", true},
    {"firebirdd-2.0", "QIBASE", "", true},
    {"interbase-5", "QIBASE", "", false},
    {"interbase-6", "QIBASE", "", false},
    {"mssql", "QODBC", "FreeTDS", false},
    {"mysql", "QMYSQL", "", false},
    {"mysql-4.1", "QMYSQL", "", false},
    {"mysql-5", "QMYSQL", "", false},
    {"mysqld-4.1", "QMYSQL", "", false},
    {"mysqld-5", "QMYSQL", "", false},
    {"oracle", "QODBC", "Oracle", false},
    {"oracle-9i", "QODBC", "Oracle", false},
    {"postgresql", "QPSQL", "", false},
    {"postgresql-7", "QPSQL", "", false},
    {"postgresql-8", "QPSQL", "", false},
    {"sqlite", "QSQLITE", "", false},
    {"sqlite-2.8", "QODBC", "SQLite", false},
    {"sqlite-3", "QSQLITE", "", false},
    {"sybase", "QODBC", "FreeTDS", false},
}};

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Wraps `name` in `quote` and doubles each `quote` inside it, so with '"' the name a"b becomes
// "a""b"; an empty name gives just the two quotes.
std::string QuotedIdentifier(std::string_view name, char quote) {
  std::string out(1, quote);
  for (char c : name) {
    out += c;
    if (c == quote) out += c;
  }
  out += quote;
  return out;
}

namespace {

// Plain identifiers go out bare; anything else is quoted.
std::string PartAsSql(std::string_view part, char quote) {
  return IsPlainIdentifier(part) ? std::string(part) : QuotedIdentifier(part, quote);
}

}  // namespace

// Leading and trailing whitespace is dropped and the rest lowercased before an exact match, so "
// MySQL-5 " finds mysql-5; any other spelling gives nullopt.
std::optional<ExternalProtocol> ProtocolFor(std::string_view name) {
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) {
    name.remove_prefix(1);
  }
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) {
    name.remove_suffix(1);
  }
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const ProtocolEntry& e : kProtocols) {
    if (e.name == lower) {
      return ExternalProtocol{std::string(e.qt_driver), std::string(e.odbc_driver), e.embedded};
    }
  }
  return std::nullopt;
}

// The first character may not be a digit or '$'; every character must be an ASCII letter, digit,
// '_' or '$'. So "a$1" passes, but "$a", "1a", "" and non-ASCII letters fail.
bool IsPlainIdentifier(std::string_view name) {
  if (name.empty() || IsDigit(name.front()) || name.front() == '$') return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '$'; });
}

// Only the first dot splits, and only when the part before it is plain: "s.my tab" gives s."my
// tab", "a.b.c" gives a."b.c", and "my s.t" is quoted whole, dot included.
std::string QuoteTableName(std::string_view name, char quote) {
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos && IsPlainIdentifier(name.substr(0, dot))) {
    return std::string(name.substr(0, dot)) + "." + PartAsSql(name.substr(dot + 1), quote);
  }
  return PartAsSql(name, quote);
}

// Braces are added only for ';', '{', '}' or whitespace at either end, and inside them only '}' is
// doubled: "a;b}" gives {a;b}}}.
std::string OdbcValue(std::string_view value) {
  // Some drivers (SQLite's) take braces as part of the value: a value that
  // needs none goes as it is.
  const bool needs_braces =
      value.find_first_of(";{}") != std::string_view::npos ||
      (!value.empty() && (std::isspace(static_cast<unsigned char>(value.front())) ||
                          std::isspace(static_cast<unsigned char>(value.back()))));
  if (!needs_braces) return std::string(value);
  std::string out = "{";
  for (char c : value) {
    out += c;
    if (c == '}') out += c;
  }
  out += '}';
  return out;
}

// An empty result means the name is accepted; every other result is the message to show.
std::string ImportTargetProblem(std::string_view name) {
  if (name.empty()) return "The target file name is empty.";
  if (name == "." || name == "..")
    return "The target file name \"" + std::string(name) + "\" names a folder.";
  // The explicit length 3 keeps the NUL in the set, because a string_view built from the literal
  // alone would stop before it.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) {
    return "The target file name may not hold \"/\", \"\\\" or a NUL character.";
  }
  return "";
}

}  // namespace app
