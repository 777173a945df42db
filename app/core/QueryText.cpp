// The editor's text rules and the SQL text files.
#include "core/QueryText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/DatasetDialogs.h"
#include "rtl/AtomicFile.h"

namespace app {
namespace {

// Only ASCII 'A' to 'Z' are lowered, and every other byte passes unchanged, so the case-free
// comparisons in this file fold ASCII letters only and compare the bytes of multi-byte characters
// exactly.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EndsTypedText(char c) {
  // The unsigned cast makes the "<= ' '" test catch blanks and control characters only. Bytes of
  // multi-byte characters are 0x80 or more, so they never end the typed text.
  const auto byte = static_cast<unsigned char>(c);
  return byte <= ' ' || byte == 0x7F || c == '(' || c == ')' || c == '[' || c == ']' || c == '.';
}

// Letters, digits and underscores; a byte of a multi-byte character is taken
// for a letter, so "café" is one word.
bool IsWordByte(char c) {
  // Cast so that bytes from 0x80 up compare as large values even where char is signed.
  const auto byte = static_cast<unsigned char>(c);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         byte >= 0x80;
}

// Keeps a caret inside [0, line size]: -3 gives 0, and 10 on a 4-byte line gives 4.
int Clamp(std::string_view line, int caret) {
  if (caret < 0) return 0;
  return caret > static_cast<int>(line.size()) ? static_cast<int>(line.size()) : caret;
}

// The first position at or after `from` where `name` occurs in `text`, letters
// compared without regard to case; npos when none.
size_t FindIgnoringCase(std::string_view text, std::string_view name, size_t from) {
  // A name longer than the text cannot occur in it; the loop below would find nothing either.
  if (name.size() > text.size()) return std::string_view::npos;
  // A plain scan from each start position. A `from` past the text's end fails the loop test at
  // once and gives npos.
  for (size_t i = from; i + name.size() <= text.size(); ++i) {
    size_t k = 0;
    while (k < name.size() && Lower(text[i + k]) == Lower(name[k])) ++k;
    if (k == name.size()) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::string TypedText(std::string_view line, int caret) {
  const int end = Clamp(line, caret);
  int start = end;
  while (start > 0 && !EndsTypedText(line[start - 1])) --start;
  return std::string(line.substr(start, end - start));
}

bool AddIfMatching(std::string_view typed, std::string_view candidate) {
  // This also keeps candidate[i] below in range.
  if (typed.empty() || typed.size() > candidate.size()) return false;
  for (size_t i = 0; i < typed.size(); ++i) {
    if (Lower(typed[i]) != Lower(candidate[i])) return false;
  }
  return true;
}

std::vector<std::string> CompletionCandidates(const std::vector<std::string>& words,
                                              std::string_view typed) {
  std::vector<std::string> candidates;
  for (const std::string& word : words) {
    // Keeps the order of `words`. A field present in two tables comes back twice.
    if (AddIfMatching(typed, word)) candidates.push_back(word);
  }
  return candidates;
}

int CompletionSelection(const std::vector<std::string>& candidates) {
  return candidates.empty() ? -1 : 0;
}

TextRange CompletionTarget(std::string_view line, int caret, bool left_only) {
  const int at = Clamp(line, caret);
  // The range starts empty at the clamped caret and grows outward over word bytes.
  TextRange range{at, at};
  while (range.first > 0 && IsWordByte(line[range.first - 1])) --range.first;
  if (!left_only) {
    while (range.last < static_cast<int>(line.size()) && IsWordByte(line[range.last])) {
      ++range.last;
    }
  }
  return range;
}

std::string InsertAtCaret(std::string_view line, int caret, std::string_view item) {
  // A negative caret becomes 0 before it is passed to the four-argument overload.
  return InsertAtCaret(line, static_cast<std::size_t>(std::max(caret, 0)), item, nullptr);
}

std::string SubstituteParameters(std::string_view line, const std::vector<QueryParameter>& params) {
  std::string text(line);
  for (const QueryParameter& param : params) {
    // An empty name would match at every position without advancing `from`, so it is skipped.
    if (param.name.empty()) continue;
    std::string next;
    size_t from = 0;
    // Matches are searched for in `text`, which stays unchanged until the loop ends. Values put
    // into `next` are therefore not searched again by the same parameter. With "a" to "aa" on
    // "a.b": the match at 0 gives "aa", from becomes 1, nothing more is found, and ".b" is
    // appended, giving "aa.b".
    for (size_t at = FindIgnoringCase(text, param.name, 0); at != std::string::npos;
         at = FindIgnoringCase(text, param.name, from)) {
      // Copies the bytes between the end of the previous match and this one.
      next.append(text, from, at - from);
      next += param.value;
      from = at + param.name.size();
    }
    next.append(text, from, std::string::npos);
    // The next parameter then searches the result of this one.
    text = std::move(next);
  }
  return text;
}

std::vector<std::string> EditorLines(std::string_view text) {
  // Starts with one empty line, so "" gives one line and a trailing break leaves an empty last
  // line: "a\n" gives {"a", ""}.
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // CR LF counts as one break and a lone CR as a break too, so "a\r\nb" and "a\rb" both give
      // {"a", "b"}.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += c;
    }
  }
  return lines;
}

std::string NormalizeLineBreaks(std::string_view bytes) {
  // Without this, the single empty line that EditorLines gives for "" would come out as "\n".
  if (bytes.empty()) return {};
  std::vector<std::string> lines = EditorLines(bytes);
  // A final line break ends the last line; it does not open another one.
  if (bytes.back() == '\n' || bytes.back() == '\r') lines.pop_back();
  std::string text;
  // One extra byte for the LF added when the bytes do not end in a break. CR LF pairs only shrink
  // the text.
  text.reserve(bytes.size() + 1);
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return text;
}

std::string ReadTextFile(const std::string& file_name) {
  // Binary mode hands CR bytes to NormalizeLineBreaks unchanged.
  std::ifstream in(file_name, std::ios::binary);
  if (!in) {
    throw std::runtime_error("Unable to open file \"" + file_name + "\": " + std::strerror(errno));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only bad() is an error here; the end of the file sets eof and fail, which are expected.
  if (in.bad()) throw std::runtime_error("Could not read file \"" + file_name + "\"");
  return NormalizeLineBreaks(bytes);
}

void WriteTextFile(const std::string& file_name, std::string_view text) {
  if (file_name.empty()) throw std::runtime_error("No file name given");
  rtl::AtomicFileWriter writer(file_name);
  // Each step runs only after the previous one succeeded, and the message thrown is the writer's
  // report of the step that failed.
  if (!writer.Open() || !writer.Append(text) || !writer.Commit()) {
    throw std::runtime_error(writer.Error());
  }
}

namespace {

// A function template as the two places that offer it write it: the list of
// the Queries page, and the completion words where they differ (a date part
// with its brackets, "YEAR()"; FORMAT without its closing bracket).
struct FunctionTemplate {
  std::string_view listed;
  // Empty means the listed form is also the completion word.
  std::string_view completed = {};
};

// The order here is the order of the templates in both lists.
constexpr FunctionTemplate kFunctionTemplates[] = {
    {"FIX(expression, precision)"},
    {"TRUNC(expression, precision)"},
    {"ASNUMBER(expression)"},
    {"FORMAT(value, formatstring)", "FORMAT(value,formatstring"},
    {"FORMAT(value,'[literalstring]%[width][.prec]type')"},
    {"YEAR", "YEAR()"},
    {"MONTH", "MONTH()"},
    {"DAY", "DAY()"},
    {"WEEKNUMBERS", "WEEKNUMBERS()"},
    {"DATEADD (interval, number, datestring)"},
    {"SOUNDEX(expression)"},
    {"LOWER(expression)"},
    {"UPPER(expression)"},
    {"TRIM(expression)"},
    {"LEFT(expression, count)"},
    {"RIGHT(expression, count)"},
    {"MID(expression, from, count)"},
    {"LENGTH(expression)"},
    {"REPLACE(source, oldpattern, newpattern)"},
    {"SUBSTR_AFTER(source, substring)"},
    {"SUBSTR_BEFORE(source, substring)"},
    {"SQR(expression)"},
    {"SQRT(expression)"},
    {"SIN(expression)"},
    {"COS(expression)"},
    {"CEIL(expression)"},
    {"FLOOR(expression)"},
};

// `words` followed by the function templates, each in its listed form or, with
// `completed`, in the completion's.
std::vector<std::string> WithFunctionTemplates(std::vector<std::string> words, bool completed) {
  for (const FunctionTemplate& f : kFunctionTemplates) {
    words.emplace_back(completed && !f.completed.empty() ? f.completed : f.listed);
  }
  return words;
}

}  // namespace

const std::vector<std::string>& FixedCompletionWords() {
  // Built once on the first call; the returned reference stays valid for the program's run.
  static const std::vector<std::string> kWords = WithFunctionTemplates(
      {"SELECT",     "FROM",        "SELECT * FROM", "WHERE",     "HAVING",       "GROUP BY",
       "ORDER BY",   "AS",          "IN ()",         "LIKE ()",   "CREATE TABLE", "ALTER TABLE",
       "DROP TABLE", "ADD COLUMN",  "DROP COLUMN",   "ASSIGN TO", "SAVE TABLE",   "RELEASE TABLE",
       "COMMIT",     "INSERT INTO", "VALUES ()",     "UPDATE",    "SET",          "DELETE FROM"},
      true);
  return kWords;
}

const std::vector<std::string>& SqlFunctionListItems() {
  static const std::vector<std::string> kItems =
      WithFunctionTemplates({"OR", "AND", "+", "-", "*", "/", "<", "<=", ">", ">=", "=", "LIKE",
                             "LIKE ('%string%')", "IN", "IN ('string1','string2')"},
                            false);
  return kItems;
}

std::vector<std::string> BuildCompletionWords(const std::vector<TableFields>& tables) {
  // A copy of the fixed words, then for table "orders" with field "id" the words "orders", "id"
  // and "orders.id".
  std::vector<std::string> words = FixedCompletionWords();
  for (const TableFields& table : tables) {
    words.push_back(table.table);
    for (const std::string& field : table.fields) {
      words.push_back(field);
      words.push_back(table.table + "." + field);
    }
  }
  return words;
}

}  // namespace app
