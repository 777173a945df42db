// The text-table file: splitting, cell encoding and decoding, line ends, reading
// and writing whole tables, values that must survive any number of save/load
// cycles, and saves and loads that fail without harming the file or the set.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/vekSQL.h"
#include "engine/vekSQLTableFile.h"
#include "file_test_util.h"
#include "records_test_util.h"
#include "rtl/AtomicFile.h"
#include "testing/engine_test_util.h"

namespace vek {
namespace {

namespace fs = std::filesystem;
using testing::CellsOf;
using testing::FileNames;
using testing::MakeSet;
using testing::Strings;
using Rows = testing::CellRows;

// Shows a value with its control bytes visible, for failure messages.
std::string Visible(std::string_view text) {
  // Each byte below 32, or 127 and above, is written as its decimal code in angle brackets, so CR,
  // LF, NUL and high bytes can be read in a failure message. Reading the bytes as unsigned char
  // keeps high bytes from printing as negative codes.
  std::string out;
  for (unsigned char c : text) {
    if (c < 32 || c >= 127) {
      out += "<" + std::to_string(c) + ">";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Fixture that gives each test its own temporary folder. Paths are built inside it, and
// FolderEntries lists it so a test can show that a save left no temporary file behind.
class TableFileTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return dir_.File(name); }
  Strings FolderEntries() const { return FileNames(dir_.path()); }

  // Saves and loads `set` `cycles` times through one file; returns the last load.
  TvekRecordSet Cycle(const TvekRecordSet& set, int cycles) {
    // The set is copied, so the caller's set stays untouched. Every cycle saves to and loads from
    // the same t.txt, so afterwards the file holds the last save. A failed step is recorded as a
    // test failure, but the loop carries on with whatever was loaded.
    TvekRecordSet current = set;
    for (int i = 0; i < cycles; ++i) {
      const std::string path = PathOf("t.txt");
      EXPECT_TRUE(current.SaveToFile(path).ok());
      TvekRecordSet next;
      bool loaded = false;
      EXPECT_TRUE(next.LoadFromFile(path, loaded).ok());
      EXPECT_TRUE(loaded);
      current = std::move(next);
    }
    return current;
  }

  testing::TempFolder dir_;
};

// ---- Splitting -------------------------------------------------------------------

TEST(SplitText, CutsAtSeparatorsOutsideQuotedStretches) {
  // The separator is ";". An apostrophe, backtick or double quote opens a stretch anywhere in a
  // piece and hides separators until the same quote closes it. A backslash escapes only inside
  // double quotes, so in "'x\'; COMMIT" the apostrophe after the backslash still closes the
  // stretch. An empty text gives no pieces, and a lone separator gives two empty ones.
  struct Case {
    const char* name;
    std::string text;
    Strings pieces;
  } cases[] = {
      {"empty text", "", {}},
      {"lone separator", ";", {"", ""}},
      {"trailing separator", "a;b;", {"a", "b", ""}},
      {"adjacent separators", "a;;b", {"a", "", "b"}},
      {"blanks stay", " a ; b ", {" a ", " b "}},
      {"apostrophe stretch", "'a;b';c", {"'a;b'", "c"}},
      {"backtick stretch", "`a;b`;c", {"`a;b`", "c"}},
      {"apostrophe inside double quotes", "\"it's;x\";y", {"\"it's;x\"", "y"}},
      {"double quote inside apostrophes", "'a\";b';c", {"'a\";b'", "c"}},
      {"stretch opened inside a piece", "a'b;c'd;e", {"a'b;c'd", "e"}},
      {"unclosed stretch runs to the end", "a;\"b;c;d", {"a", "\"b;c;d"}},
      {"escaped quote inside double quotes",
       "\"say \\\"hi\\\";x\";y",
       {"\"say \\\"hi\\\";x\"", "y"}},
      {"escaped backslash before the closing quote", "\"a\\\\\";b", {"\"a\\\\\"", "b"}},
      {"backslash at the end of an open stretch", "\"x\\", {"\"x\\"}},
      {"backslash plain in apostrophes", "'x\\'; COMMIT", {"'x\\'", " COMMIT"}},
      {"backslash plain in backticks", "`x\\`;y", {"`x\\`", "y"}},
      {"backslash plain outside stretches", "a\\;b", {"a\\", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // pieces starts filled, so each case also checks that SplitText clears its output before
    // filling it.
    Strings pieces = {"left over"};
    SplitText(c.text, pieces);
    EXPECT_EQ(pieces, c.pieces);
  }
}

// A table file's line opens a quoted stretch only where a value begins: names
// such as O'Brien are common in hand-made files. SQL batches and field lists
// keep opening one anywhere.
TEST(SplitText, ATableLineOpensQuotesOnlyWhereAValueBegins) {
  // Each case is split twice, by the table-line splitter and by SplitText. In a table line a quote
  // opens a stretch only as a value's first byte. "'a'b'c;d" opens at the start, closes at the
  // second apostrophe and then cuts at the separator, while SplitText opens again at the third
  // apostrophe and runs to the end. A blank before a quote means the value does not start with it.
  struct Case {
    const char* name;
    std::string text;
    Strings table_pieces;
    Strings sql_pieces;
  } cases[] = {
      {"apostrophe inside a value", "1;O'Brien;x", {"1", "O'Brien", "x"}, {"1", "O'Brien;x"}},
      {"two apostrophes inside values",
       "2;it's;Tom's",
       {"2", "it's", "Tom's"},
       {"2", "it's;Tom's"}},
      {"double quote inside a value", "4;a\"b;z", {"4", "a\"b", "z"}, {"4", "a\"b;z"}},
      {"backtick inside a value", "a`b;c`d;e", {"a`b", "c`d", "e"}, {"a`b;c`d", "e"}},
      {"quoted value", "1;\"a;b\";c", {"1", "\"a;b\"", "c"}, {"1", "\"a;b\"", "c"}},
      {"quoted first value", "'a;b';c", {"'a;b'", "c"}, {"'a;b'", "c"}},
      {"text after a closed stretch", "'a'b'c;d", {"'a'b'c", "d"}, {"'a'b'c;d"}},
      {"blank before a quote", "a; \"b;c\"", {"a", " \"b", "c\""}, {"a", " \"b;c\""}},
      {"unclosed stretch at a value's start", "a;'b;c", {"a", "'b;c"}, {"a", "'b;c"}},
      {"escaped quote in a quoted value",
       "\"say \\\"hi\\\";x\";y",
       {"\"say \\\"hi\\\";x\"", "y"},
       {"\"say \\\"hi\\\";x\"", "y"}},
      {"backslash before a quote inside a value", "a\\\"b;c", {"a\\\"b", "c"}, {"a\\\"b;c"}},
      {"empty text", "", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The view list also starts filled, so SplitTableLine must clear it too.
    std::vector<std::string_view> views = {"left over"};
    SplitTableLine(c.text, views);
    EXPECT_EQ(Strings(views.begin(), views.end()), c.table_pieces);
    Strings pieces;
    SplitText(c.text, pieces);
    EXPECT_EQ(pieces, c.sql_pieces);
  }
}

// Pieces are joined with a separator between each two and no encoding: n pieces give n - 1
// separators, "b;c" goes in as it is, and a single empty piece gives the empty text.
TEST(SplitText, JoinTextPutsOneSeparatorBetweenEveryTwo) {
  EXPECT_EQ(JoinText({}), "");
  EXPECT_EQ(JoinText({""}), "");
  EXPECT_EQ(JoinText({"", ""}), ";");
  EXPECT_EQ(JoinText({"a", "", "b;c"}), "a;;b;c");
}

// ---- Cell encoding -------------------------------------------------------------------

TEST(CellEncoding, EncodesEscapesAndQuotes) {
  // A value is wrapped in double quotes when it holds a separator, apostrophe, backtick or double
  // quote, and an inner double quote becomes \". Control bytes are escaped without quoting: CR as
  // \n, LF as \l, tab as \t and NUL as \0. A backslash is doubled, so "a;\" ends in two
  // backslashes and its closing quote is not read as escaped.
  struct Case {
    const char* name;
    std::string value, written;
  } cases[] = {
      {"empty", "", ""},
      {"plain", "abc 1.5", "abc 1.5"},
      {"separator", "a;b", "\"a;b\""},
      {"apostrophe", "it's", "\"it's\""},
      {"backtick", "a`b", "\"a`b\""},
      {"line break", "a\r\nb", "a\\n\\lb"},
      {"tab and NUL", std::string("a\tb\0c", 5), "a\\tb\\0c"},
      {"double quotes", "say \"hi\"", "\"say \\\"hi\\\"\""},
      {"backslash", "C:\\dir", "C:\\\\dir"},
      {"backslash before the closing quote", "a;\\", "\"a;\\\\\""},
      {"slash is plain", "a/b//c", "a/b//c"},
  };
  // Both overloads are checked: the one that returns the text and the one that appends, which must
  // keep the "x;" already in its buffer.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EncodeCell(c.value), c.written);
    std::string appended = "x;";
    EncodeCell(c.value, appended);
    EXPECT_EQ(appended, "x;" + c.written);
  }
}

// Decoding strips one pair of matching quotes at both ends, so mismatched or one-sided quotes
// stay. It then resolves escapes from left to right: in a backslash pair followed by n, the
// escaped backslash is taken first and the n stays plain. Unknown escapes and a backslash at the
// end are kept as written.
TEST(CellEncoding, DecodesQuotesAndEscapes) {
  struct Case {
    const char* name;
    std::string piece, value;
  } cases[] = {
      {"two double quotes", "\"\"", ""},
      {"one double quote", "\"", "\""},
      {"mismatched quotes", "'a\"", "'a\""},
      {"quote on one side", "x\"", "x\""},
      {"double quoted", "\"a;b\"", "a;b"},
      {"apostrophes", "'a'", "a"},
      {"backticks", "`a`", "a"},
      {"only one pair is stripped", "\"\"a\"\"", "\"a\""},
      {"blanks stay", "\" a \"", " a "},
      {"escaped quotes", "\"say \\\"hi\\\"\"", "say \"hi\""},
      {"every escape", "a\\nb\\lc\\td\\0e\\\\f", std::string("a\rb\nc\td\0e\\f", 11)},
      {"unknown escape stays", "a\\x", "a\\x"},
      {"backslash at the end stays", "a\\", "a\\"},
      {"escaped backslash then n", "\\\\n", "\\n"},
      {"unknown escape then a real one", "\\q\\n", "\\q\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DecodeCell(c.piece), c.value);
  }
}

// Reading a row decodes each cell, and writing encodes it again. 'q' reads as q and is written
// plain, "a;b" gets its double quotes back, and x\ly becomes x, LF, y. Cell indexes start at 0,
// and an empty line gives a row with no fields.
TEST(CellEncoding, RowsAsFileLines) {
  TvekRecord row;
  row.SetRow("1;\"a;b\";;x\\ly;'q'");
  ASSERT_EQ(row.FieldCount(), 5);
  EXPECT_EQ(row.Cell(1), "a;b");
  EXPECT_EQ(row.Cell(2), "");
  EXPECT_EQ(row.Cell(3), "x\ny");
  EXPECT_EQ(row.Cell(4), "q");
  EXPECT_EQ(row.GetRow(), "1;\"a;b\";;x\\ly;q");

  row.SetRow("");
  EXPECT_EQ(row.FieldCount(), 0);
  EXPECT_EQ(row.GetRow(), "");
}

// ---- Reading -----------------------------------------------------------------------------

TEST_F(TableFileTest, LineEnds) {
  // CR, LF and CR LF each end a line, but LF followed by CR ends two, leaving an empty row. A
  // blank line is a row with no cells. Header names keep their quotes, escapes and a leading byte
  // order mark, while row cells are decoded. A file of one empty line gives no names and no rows.
  struct Case {
    const char* name;
    std::string file;
    Strings names;
    Rows rows;
  } cases[] = {
      {"line feeds", "a;b\n1;2\n3;4\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"carriage returns", "a;b\r1;2\r3;4\r", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"CR LF", "a;b\r\n1;2\r\n3;4\r\n", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"last line without line end", "a;b\n1;2\n3;4", {"a", "b"}, {{"1", "2"}, {"3", "4"}}},
      {"LF CR ends two lines", "a;b\n\r1;2\n", {"a", "b"}, {{}, {"1", "2"}}},
      {"blank line in the middle", "a;b\n1;2\n\n3;4\n", {"a", "b"}, {{"1", "2"}, {}, {"3", "4"}}},
      {"blank last line", "a;b\n1;2\n\n", {"a", "b"}, {{"1", "2"}, {}}},
      {"header only without line end", "a;b", {"a", "b"}, {}},
      {"one empty line", "\n", {}, {}},
      {"short and long rows", "a;b\n1\n1;2;3\n", {"a", "b"}, {{"1"}, {"1", "2", "3"}}},
      {"quoted names keep their quotes", "\"a\";'b;c'\n1\n", {"\"a\"", "'b;c'"}, {{"1"}}},
      {"quote characters inside values are plain",
       "id;name;x\n1;O'Brien;x\n2;it's;Tom's\n4;a\"b;z\n5;\"x\";'y'\n",
       {"id", "name", "x"},
       {{"1", "O'Brien", "x"}, {"2", "it's", "Tom's"}, {"4", "a\"b", "z"}, {"5", "x", "y"}}},
      {"quote characters inside names are plain", "O'Brien;it's\n", {"O'Brien", "it's"}, {}},
      {"escapes in names are not decoded", "a\\n;b\n", {"a\\n", "b"}, {}},
      {"byte order mark joins the first name", "\xEF\xBB\xBFid;x\n", {"\xEF\xBB\xBFid", "x"}, {}},
      {"LF then CR LF", "a\n\r\nxyz\r\n\r\n", {"a"}, {{}, {"xyz"}, {}}},
      {"a line longer than a piece", "h\nabcdefghijklmnopqrstuvwxyz;0123456789\r\nq",
       {"h"}, {{"abcdefghijklmnopqrstuvwxyz", "0123456789"}, {"q"}}},
  };
  // The file is read a piece at a time: every piece size, down to pieces that
  // end between the CR and the LF of a line end, reads the same lines.
  const std::size_t pieces[] = {std::size_t{4} << 20, 2, 3, 4, 5, 7, 11};
  // The first piece size, 4 MiB, holds any of these files in one piece; the small sizes cut lines
  // and CR LF pairs across pieces.
  for (const Case& c : cases) {
    for (std::size_t piece : pieces) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      dir_.Write("t.txt", c.file);
      TvekRecordSet set;
      bool loaded = false;
      ASSERT_TRUE(set.LoadFromFile(PathOf("t.txt"), loaded, piece).ok());
      EXPECT_TRUE(loaded);
      EXPECT_EQ(set.FieldNames, c.names);
      EXPECT_EQ(CellsOf(set), c.rows);
    }
  }
}

// Lines without quotes or backslashes are cut by a faster path than the others.
// Random lines mixing both kinds, with separators and specials on every side of
// a 16-byte boundary, must read exactly as the splitter and decoder read them.
// The file is large enough (2.5 MB) for its pieces to be cut on worker threads
// where the process may use more than one processor.
TEST_F(TableFileTest, EveryLineReadsAsTheSplitterReadsIt) {
  // A fixed seed makes the same lines on every run, so a failing line can be reproduced.
  std::mt19937 random(20261211);
  // The first 14 characters are ten letters and four separators; the last six are the three
  // quotes, a backslash, a tab and a blank.
  const std::string alphabet("abcdefghij;;;;\"'`\\\t ", 20);
  const char* const line_ends[] = {"\n", "\r", "\r\n"};
  std::string file = "h\n";
  Strings lines;
  for (int r = 0; r < 70000; ++r) {
    // Each line is 0 to 69 bytes long.
    std::string line(random() % 70, ' ');
    // Most lines are plain, as in real tables.
    const std::size_t letters = random() % 3 == 0 ? alphabet.size() : 14;
    // Plain lines draw only from the first 14 characters; about one line in three also draws
    // quotes, backslashes, tabs and blanks.
    for (char& c : line) c = alphabet[random() % letters];
    lines.push_back(line);
    file += line;
    file += line_ends[random() % 3];
  }
  // A CR ending a blank-free line before an empty line would merge with the
  // next LF, so the expected lines are cut from the file text itself.
  Strings expected_lines;
  // Cutting starts at 2, past the "h\n" header. Every line was given a line end, so find_first_of
  // always finds one and file[e] is in range. A CR followed directly by LF counts as one line end.
  for (std::size_t p = 2; p < file.size();) {
    const std::size_t e = file.find_first_of("\r\n", p);
    expected_lines.push_back(file.substr(p, e - p));
    p = file[e] == '\r' && e + 1 < file.size() && file[e + 1] == '\n' ? e + 2 : e + 1;
  }
  Rows expected;
  // The expected cells come from TvekRecord::SetRow, the splitting and decoding the reader must
  // agree with.
  for (const std::string& line : expected_lines) {
    TvekRecord row;
    row.SetRow(line);
    Strings cells;
    for (int i = 0; i < row.FieldCount(); ++i) cells.emplace_back(row.Cell(i));
    expected.push_back(cells);
  }
  dir_.Write("t.txt", file);
  for (std::size_t piece : {std::size_t{4} << 20, std::size_t{4096}, std::size_t{61}}) {
    SCOPED_TRACE(piece);
    TvekRecordSet set;
    bool loaded = false;
    ASSERT_TRUE(set.LoadFromFile(PathOf("t.txt"), loaded, piece).ok());
    const Rows read = CellsOf(set);
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t r = 0; r < read.size(); ++r) {
      // Visible shows the source line's control bytes, so a mismatch can be read.
      ASSERT_EQ(read[r], expected[r]) << "line " << r << ": " << Visible(expected_lines[r]);
    }
  }
}

// "a;b\n\n" gives one row, from the blank line, with no cells. Cell reads a missing index as the
// empty text, while GetField throws EFieldCount with the text fieldcount:0.
TEST_F(TableFileTest, BlankLineIsARowWithoutCells) {
  dir_.Write("t.txt", "a;b\n\n");
  TvekRecordSet set;
  bool loaded = false;
  ASSERT_TRUE(set.LoadFromFile(PathOf("t.txt"), loaded).ok());
  ASSERT_EQ(set.RecordCount(), 1);
  EXPECT_EQ(set.Records[0].Cell(1), "");
  try {
    set.Records[0].GetField(0);
    ADD_FAILURE() << "no exception";
  } catch (const EFieldCount& e) {
    EXPECT_STREQ(e.what(), "fieldcount:0");
  }
}

// Each case loads into a copy of a set with one name and two rows. A missing file, a missing
// folder or a path through a file is not an error: loaded is false and the set keeps its rows. An
// empty file succeeds and clears the set, yet loaded stays false. Only the folder fails, with a
// message naming the path.
TEST_F(TableFileTest, MissingEmptyAndUnreadableFiles) {
  const TvekRecordSet before = MakeSet({"x"}, {{"1"}, {"2"}});
  dir_.Write("empty.txt", "");
  dir_.Write("file", "a\n");
  fs::create_directory(PathOf("folder.txt"));
  struct Case {
    const char* name;
    std::string path;
    bool ok;
    Strings names;
    Rows rows;
  } cases[] = {
      {"missing file", PathOf("none.txt"), true, {"x"}, {{"1"}, {"2"}}},
      {"missing folder", PathOf("none/t.txt"), true, {"x"}, {{"1"}, {"2"}}},
      {"a file where a folder should be", PathOf("file/t.txt"), true, {"x"}, {{"1"}, {"2"}}},
      {"empty file empties the set", PathOf("empty.txt"), true, {}, {}},
      {"a folder cannot be read", PathOf("folder.txt"), false, {"x"}, {{"1"}, {"2"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TvekRecordSet set = before;
    // loaded starts true, so each case proves that LoadFromFile sets it to false.
    bool loaded = true;
    const Status status = set.LoadFromFile(c.path, loaded);
    EXPECT_EQ(status.ok(), c.ok);
    if (!c.ok) {
      EXPECT_NE(status.message().find(c.path), std::string::npos) << status.message();
    }
    EXPECT_FALSE(loaded);
    EXPECT_EQ(set.FieldNames, c.names);
    EXPECT_EQ(CellsOf(set), c.rows);
  }
}

// A named pipe would block the reader and a device behind a link would never
// end: both are refused before a byte is read, and the set stays as it was.
TEST_F(TableFileTest, OnlyRegularFilesAreRead) {
  ASSERT_EQ(::mkfifo(PathOf("pipe.txt").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", PathOf("zero.txt"));
  fs::create_symlink("/dev/urandom", PathOf("random.txt"));
  dir_.Write("real", "a\n1\n");
  // link.txt is a relative link to real in the same folder.
  fs::create_symlink("real", PathOf("link.txt"));
  for (const char* name : {"pipe.txt", "zero.txt", "random.txt"}) {
    SCOPED_TRACE(name);
    TvekRecordSet set = MakeSet({"x"}, {{"1"}});
    bool loaded = true;
    const Status status = set.LoadFromFile(PathOf(name), loaded);
    EXPECT_EQ(status.message(), "Could not read file " + PathOf(name) + ": not a regular file");
    EXPECT_FALSE(loaded);
    EXPECT_EQ(CellsOf(set), (Rows{{"1"}}));
  }
  // A link to a regular file is read as that file.
  TvekRecordSet set;
  bool loaded = false;
  ASSERT_TRUE(set.LoadFromFile(PathOf("link.txt"), loaded).ok());
  EXPECT_TRUE(loaded);
  EXPECT_EQ(CellsOf(set), (Rows{{"1"}}));
}

// Loading replaces only field names and rows. The name, the Persistent, Modified and IsVariable
// flags, and FileName, which points elsewhere here, all stay as they were.
TEST_F(TableFileTest, LoadingKeepsNameFlagsAndFileName) {
  dir_.Write("t.txt", "a\n1\n");
  TvekRecordSet set = MakeSet({"old"}, {{"x"}});
  set.Name = "T";
  set.Persistent = true;
  set.Modified = true;
  set.IsVariable = true;
  set.FileName = "/elsewhere/T.txt";
  bool loaded = false;
  ASSERT_TRUE(set.LoadFromFile(PathOf("t.txt"), loaded).ok());
  EXPECT_TRUE(loaded);
  EXPECT_EQ(CellsOf(set), (Rows{{"1"}}));
  EXPECT_EQ(set.Name, "T");
  EXPECT_TRUE(set.Persistent);
  EXPECT_TRUE(set.Modified);
  EXPECT_TRUE(set.IsVariable);
  EXPECT_EQ(set.FileName, "/elsewhere/T.txt");
}

// ---- Writing -----------------------------------------------------------------------

TEST_F(TableFileTest, WritesNamesAsTheyAreAndALineFeedAfterEveryLine) {
  // Names are written as given, without quoting, so "a;b" and "\"c\"" pass unchanged into the
  // header, while cells are encoded. An empty row and a row of one empty cell both give an empty
  // line, and two empty cells give ";".
  const TvekRecordSet set =
      MakeSet({"a;b", "\"c\""}, {{"1", "x;y"}, {}, {""}, {"", ""}, {"it's", "a\r\nb"}});
  ASSERT_TRUE(set.SaveToFile(PathOf("t.txt")).ok());
  EXPECT_EQ(dir_.Read("t.txt"), "a;b;\"c\"\n1;\"x;y\"\n\n\n;\n\"it's\";a\\n\\lb\n");
  EXPECT_EQ(FolderEntries(), Strings{"t.txt"});
}

// Many rows are written in batches, turned into text side by side where the
// process may use several processors: every line still comes in its place.
TEST_F(TableFileTest, ManyRowsAreWrittenInTheirOrder) {
  // 300000 rows are written, and every 1013th holds a separator, so quoted lines fall at scattered
  // places across the batches. The expected text is built in the same loop, in row order.
  Rows rows;
  std::string expected = "id;text\n";
  for (int i = 0; i < 300000; ++i) {
    const std::string id = std::to_string(i);
    const bool encoded = i % 1013 == 0;
    rows.push_back({id, encoded ? "a;" + id : "v" + id});
    expected += id + ";" + (encoded ? "\"a;" + id + "\"" : "v" + id) + "\n";
  }
  ASSERT_TRUE(MakeSet({"id", "text"}, rows).SaveToFile(PathOf("t.txt")).ok());
  EXPECT_EQ(dir_.Read("t.txt"), expected);
}

// Files whose values hold no separator, quote, backslash or control character
// come back byte for byte, and so do the quoted values an older writer left.
TEST_F(TableFileTest, PlainFilesAreRewrittenByteIdentically) {
  // Each file is loaded and then saved over itself before the byte comparison. The cases cover
  // blank lines, rows shorter and longer than the header, blanks around values and a quoted name.
  const char* files[] = {
      "id;name;price\n1;Bread;2.50\n2;;\n\n3;Milk\n4;a;b;c;d\n",
      "h\n\n\n",
      "a b;c\n  spaced  ;x\n;\n",
      "\"q\";r;s\n1;2;3\n",
      "a;b\n\"x;y\";\"it's\"\n\"a`b\";\n",
      "name\n\xC3\xA9t\xC3\xA9\n",
  };
  for (const char* file : files) {
    SCOPED_TRACE(Visible(file));
    dir_.Write("t.txt", file);
    TvekRecordSet set;
    bool loaded = false;
    ASSERT_TRUE(set.LoadFromFile(PathOf("t.txt"), loaded).ok());
    ASSERT_TRUE(set.SaveToFile(PathOf("t.txt")).ok());
    EXPECT_EQ(dir_.Read("t.txt"), file);
  }
}

TEST_F(TableFileTest, ValuesSurviveSaveLoadCycles) {
  // The values include lone quotes, two-byte look-alikes of escapes such as \n, CR and LF in both
  // orders, NUL, and 40 double quotes.
  const Strings values = {
      "",
      "plain",
      ";",
      ";;",
      "\"",
      "'",
      "`",
      "\\",
      "\\\\",
      "\\\"",
      "\"\"",
      "''",
      "``",
      "a\\",
      "\\n",
      "\\l",
      "\\0",
      "\\x",
      "\r",
      "\n",
      "\r\n",
      "\n\r",
      "\t",
      " ",
      "a\";b",
      "say \"hi\"",
      "'x\\'",
      "\"a;\\\"",
      "C:\\new\\table",
      std::string(1, '\0'),
      std::string("\\\0\"", 3),
      std::string(40, '"'),
      "`;'\";\\\r\n\t",
  };
  TvekRecordSet set;
  set.FieldNames = {"k", "v", "w"};
  for (const std::string& value : values) {
    TvekRecord& row = set.Records.emplace_back();
    row.AddField("k");
    row.AddField(value);
    // The third column joins the value to itself around a separator, so each value's escaping must
    // hold up next to a separator in the same cell.
    row.AddField(value + ";" + value);
  }
  // first_file is the text after one save. After three cycles the file must hold the same bytes,
  // so rewriting a saved file changes nothing.
  TvekRecordSet once = Cycle(set, 1);
  const std::string first_file = dir_.Read("t.txt");
  TvekRecordSet thrice = Cycle(set, 3);
  EXPECT_EQ(dir_.Read("t.txt"), first_file);
  for (const TvekRecordSet* read : {&once, &thrice}) {
    ASSERT_EQ(read->RecordCount(), set.RecordCount());
    for (int i = 0; i < set.RecordCount(); ++i) {
      SCOPED_TRACE(Visible(values[i]));
      EXPECT_EQ(read->Records[i].Cell(1), values[i]);
      EXPECT_EQ(read->Records[i].Cell(2), values[i] + ";" + values[i]);
      // The field count catches a cell that was split apart or merged with its neighbour.
      EXPECT_EQ(read->Records[i].FieldCount(), 3);
    }
  }
}

TEST_F(TableFileTest, RandomBytesSurviveSaveLoadCycles) {
  std::mt19937 random(20240501);
  // The length is given explicitly, so the text keeps the bytes that follow its embedded NUL.
  const std::string specials("\\\"'`;\r\n\t\0 an", 13);
  auto random_value = [&] {
    std::string value(random() % 24, ' ');
    for (char& c : value) {
      // About half the bytes come from the specials; the rest are any of the 256 byte values. Each
      // value is up to 23 bytes long.
      c = random() % 2 ? specials[random() % specials.size()] : static_cast<char>(random() % 256);
    }
    return value;
  };
  TvekRecordSet set;
  set.FieldNames = {"a", "b", "c", "d", "e"};
  for (int r = 0; r < 400; ++r) {
    TvekRecord& row = set.Records.emplace_back();
    for (int c = 0; c < 5; ++c) row.AddField(random_value());
  }
  const TvekRecordSet read = Cycle(set, 3);
  ASSERT_EQ(read.RecordCount(), set.RecordCount());
  for (int r = 0; r < set.RecordCount(); ++r) {
    for (int c = 0; c < 5; ++c) {
      ASSERT_EQ(read.Records[r].Cell(c), set.Records[r].Cell(c))
          << "row " << r << " cell " << c << ": " << Visible(set.Records[r].Cell(c));
    }
    ASSERT_EQ(read.Records[r].FieldCount(), 5) << "row " << r;
  }
}

// A table larger than one write chunk, with long cells, comes back whole.
// Pieces cut on any number of workers come out in the file's order, the
// header's names with the first, whatever the pieces' size.
TEST_F(TableFileTest, PiecesComeOutInOrderWithAnyNumberOfWorkers) {
  // The header and one row in three end in CR LF, and the rest end in LF. The second cell has r %
  // 23 x's, from none up to 22.
  std::string file = "a;b\r\n";
  Rows expected;
  for (int r = 0; r < 5000; ++r) {
    expected.push_back({std::to_string(r), std::string(static_cast<std::size_t>(r % 23), 'x')});
    file += expected.back()[0] + ";" + expected.back()[1] + (r % 3 == 0 ? "\r\n" : "\n");
  }
  dir_.Write("t.txt", file);
  // Every worker count is tried with every piece size; pieces of 7 bytes cut nearly every line.
  // Rows are appended in the order Next gives them, and the field names are taken only from the
  // first piece.
  for (int workers : {0, 1, 3}) {
    for (std::size_t piece : {std::size_t{7}, std::size_t{61}, std::size_t{4096}}) {
      SCOPED_TRACE(std::to_string(workers) + " workers, pieces of " + std::to_string(piece));
      TableFileReader reader;
      bool missing = true;
      ASSERT_TRUE(reader.Open(PathOf("t.txt"), piece, missing).ok());
      ASSERT_FALSE(missing);
      // Next gives a null pointer once no piece is left, which ends the loop.
      TableFileRows pieces(reader, workers);
      TvekRecordSet all;
      for (;;) {
        RecordSetPtr rows;
        ASSERT_TRUE(pieces.Next(rows).ok());
        if (rows == nullptr) break;
        if (all.FieldNames.empty()) all.FieldNames = rows->FieldNames;
        for (const TvekRecord& row : rows->Records) all.AppendRow(row);
      }
      EXPECT_TRUE(pieces.HeaderSeen());
      // BytesCut must equal the file's size, so every byte, the header's included, went through a
      // piece.
      EXPECT_EQ(pieces.BytesCut(), file.size());
      EXPECT_EQ(all.FieldNames, Strings({"a", "b"}));
      EXPECT_EQ(CellsOf(all), expected);
    }
  }
}

// Rows handed out and still held when the reader moves on keep their cells:
// their piece's storage is reused only once nobody holds them.
TEST_F(TableFileTest, PieceRowsHeldPastTheNextPieceKeepTheirCells) {
  // 400 rows read in 64-byte pieces give many pieces. Every piece is kept in held, and its cells
  // are copied when it is handed out, so storage reused too early would show up as a changed cell.
  std::string file = "a\n";
  for (int r = 0; r < 400; ++r) file += "row" + std::to_string(r) + "\n";
  dir_.Write("t.txt", file);
  for (int workers : {0, 2}) {
    SCOPED_TRACE(std::to_string(workers) + " workers");
    TableFileReader reader;
    bool missing = true;
    ASSERT_TRUE(reader.Open(PathOf("t.txt"), 64, missing).ok());
    TableFileRows pieces(reader, workers);
    std::vector<RecordSetPtr> held;
    std::vector<Rows> cells_when_handed_out;
    for (;;) {
      RecordSetPtr rows;
      ASSERT_TRUE(pieces.Next(rows).ok());
      if (rows == nullptr) break;
      cells_when_handed_out.push_back(CellsOf(*rows));
      held.push_back(rows);
    }
    // More than 8 pieces, so the reader had moved far past the early pieces while they were still
    // held.
    ASSERT_GT(held.size(), std::size_t{8});
    for (std::size_t i = 0; i < held.size(); ++i) {
      EXPECT_EQ(CellsOf(*held[i]), cells_when_handed_out[i]) << "piece " << i;
    }
  }
}

// Work given to the workers stays theirs: replacing it could free work a
// worker is running, so a second call is refused.
TEST_F(TableFileTest, PieceWorkIsGivenOnce) {
  // NoWork leaves every piece as it is; one is made for each worker that WorkerCount reports.
  struct NoWork : PieceWork {
    void Mark(const RecordSetPtr&, std::vector<char>&, std::unique_ptr<PieceProduct>&) override {}
  };
  dir_.Write("t.txt", "a\n1\n2\n");
  TableFileReader reader;
  bool missing = true;
  ASSERT_TRUE(reader.Open(PathOf("t.txt"), 4, missing).ok());
  TableFileRows pieces(reader, 2);
  auto work = [&] {
    std::vector<std::unique_ptr<PieceWork>> list;
    for (int w = 0; w < pieces.WorkerCount(); ++w) list.push_back(std::make_unique<NoWork>());
    return list;
  };
  pieces.SetPieceWork(work());
  // The second list must be refused with std::logic_error, and Drain must still succeed with the
  // first list in place.
  EXPECT_THROW(pieces.SetPieceWork(work()), std::logic_error);
  ASSERT_TRUE(pieces.Drain().ok());
}

TEST_F(TableFileTest, LargeTableRoundTrip) {
  TvekRecordSet set;
  set.FieldNames = {"id", "text"};
  for (int r = 0; r < 30000; ++r) {
    TvekRecord& row = set.Records.emplace_back();
    row.AddField(std::to_string(r));
    // Texts are 0 to 96 bytes of one repeated letter, and every fifth ends in ";\n", which forces
    // quoting and an escaped line break.
    row.AddField(std::string(static_cast<std::size_t>(r % 97), static_cast<char>('a' + r % 26)) +
                 (r % 5 == 0 ? ";\n" : ""));
  }
  const TvekRecordSet read = Cycle(set, 1);
  EXPECT_EQ(CellsOf(read), CellsOf(set));
}

// Each mode is set on an existing file before the save replaces it. The new file must carry the
// same mode, the execute bits of 0755 included.
TEST_F(TableFileTest, SavingKeepsThePermissionBits) {
  for (fs::perms bits : {fs::perms(0640), fs::perms(0604), fs::perms(0755)}) {
    SCOPED_TRACE(static_cast<int>(bits));
    dir_.Write("t.txt", "old\n");
    fs::permissions(PathOf("t.txt"), bits);
    ASSERT_TRUE(MakeSet({"new"}, {{"1"}}).SaveToFile(PathOf("t.txt")).ok());
    EXPECT_EQ(dir_.Read("t.txt"), "new\n1\n");
    EXPECT_EQ(fs::status(PathOf("t.txt")).permissions(), bits);
  }
}

// A save killed part way leaves its temporary file; the next save of that
// table removes it, and nothing else.
TEST_F(TableFileTest, ASaveRemovesTheTemporaryFilesOfKilledSaves) {
  // prefix is the temporary name the writer derives from t.txt's path. killed takes its last part
  // and adds "4d2.0", and others does the same for u.txt. After the save only killed is gone: the
  // u.txt leftover, t.txt.tmp and prefix + "keep" all stay, so sharing the prefix is not enough
  // for a file to be removed.
  dir_.Write("t.txt", "old\n");
  const std::string prefix = rtl::AtomicFileWriter::TemporaryPrefix(PathOf("t.txt"));
  const std::string other = rtl::AtomicFileWriter::TemporaryPrefix(PathOf("u.txt"));
  const std::string killed = prefix.substr(prefix.rfind('/') + 1) + "4d2.0";
  const std::string others = other.substr(other.rfind('/') + 1) + "4d2.0";
  dir_.Write(killed, "half");
  dir_.Write(others, "half");
  dir_.Write("t.txt.tmp", "mine");
  const std::string lookalike = prefix.substr(prefix.rfind('/') + 1) + "keep";
  dir_.Write(lookalike, "mine");
  ASSERT_TRUE(MakeSet({"new"}, {{"1"}}).SaveToFile(PathOf("t.txt")).ok());
  EXPECT_EQ(dir_.Read("t.txt"), "new\n1\n");
  EXPECT_EQ(FolderEntries(), (Strings{"t.txt", "t.txt.tmp", lookalike, others}));
}

// The temporary file's name fits the file system wherever the table's does.
TEST_F(TableFileTest, TheLongestFileNameStillSaves) {
  // NAME_MAX - 4 bytes plus ".txt" make a name exactly NAME_MAX bytes long. The second save
  // replaces an existing file, and afterwards only that name is in the folder.
  const std::string name = std::string(NAME_MAX - 4, 'n') + ".txt";
  ASSERT_TRUE(MakeSet({"a"}, {{"1"}}).SaveToFile(PathOf(name)).ok());
  ASSERT_TRUE(MakeSet({"a"}, {{"2"}}).SaveToFile(PathOf(name)).ok());
  EXPECT_EQ(dir_.Read(name), "a\n2\n");
  EXPECT_EQ(FolderEntries(), Strings{name});
}

TEST_F(TableFileTest, FailedSavesLeaveTheOldFile) {
  fs::create_directory(PathOf("folder.txt"));
  dir_.Write("folder.txt/inside", "kept");
  const TvekRecordSet set = MakeSet({"a"}, {{"1"}});

  // A save into a missing folder must fail with a message that names the full path.
  const Status missing = set.SaveToFile(PathOf("none/t.txt"));
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find(PathOf("none/t.txt")), std::string::npos) << missing.message();

  // The rename over a folder fails after the temporary file was written.
  const Status over_folder = set.SaveToFile(PathOf("folder.txt"));
  EXPECT_FALSE(over_folder.ok());
  EXPECT_NE(over_folder.message().find("folder.txt"), std::string::npos);
  EXPECT_EQ(dir_.Read("folder.txt/inside"), "kept");
  // Only the folder remains: no temporary file is left beside it, and the folder's content is
  // kept.
  EXPECT_EQ(FolderEntries(), Strings{"folder.txt"});
}

// Folder and file permissions: run without privileges, so that they bind for
// root too.
TEST_F(TableFileTest, ReadOnlyFolderKeepsTheOldFile) {
  // The folder is made read-only, so no new file can be created in it. WithoutPrivileges runs the
  // save without root's override of permissions and hands back its message, and the folder is made
  // writable again right after.
  fs::permissions(dir_.path(), fs::perms(0555));
  dir_.Write("t.txt", "old\n1\n");
  const std::string message = testing::WithoutPrivileges([&] {
    const Status status = MakeSet({"a"}, {{"2"}}).SaveToFile(PathOf("t.txt"));
    return status.ok() ? std::string("saved") : status.message();
  });
  fs::permissions(dir_.path(), fs::perms(0755));
  EXPECT_EQ(message, "Could not write file " + PathOf("t.txt") + ": Permission denied");
  EXPECT_EQ(dir_.Read("t.txt"), "old\n1\n");
  EXPECT_EQ(FolderEntries(), Strings{"t.txt"});
}

TEST_F(TableFileTest, UnreadableFileLeavesTheSetAsItWas) {
  // The folder is writable, but the file grants nothing, so opening it fails. The outcome shows
  // the message, no " loaded " marker, and the set's names x;y with its one row unchanged.
  fs::permissions(dir_.path(), fs::perms(0755));
  dir_.Write("t.txt", "a\n1\n");
  fs::permissions(PathOf("t.txt"), fs::perms::none);
  const std::string outcome = testing::WithoutPrivileges([&] {
    TvekRecordSet set = MakeSet({"x", "y"}, {{"1", "2"}});
    bool loaded = true;
    const Status status = set.LoadFromFile(PathOf("t.txt"), loaded);
    return (status.ok() ? std::string("ok") : status.message()) + (loaded ? " loaded " : " ") +
           set.FieldList() + " " + std::to_string(set.RecordCount());
  });
  EXPECT_EQ(outcome, "Could not open file " + PathOf("t.txt") + ": Permission denied x;y 1");
}

// A write that fails half way (here: a file-size limit, which holds for root too)
// reports the error and leaves the old file as it was, with no temporary beside it.
TEST_F(TableFileTest, FailedWriteLeavesTheOldFile) {
  dir_.Write("t.txt", "old\n1\n");
  TvekRecordSet set;
  set.FieldNames = {"a"};
  // 2000 rows of 50 x's make about 100 KB, well past the 16 KiB limit set below, so the write
  // fails part way.
  for (int r = 0; r < 2000; ++r) set.Records.emplace_back().AddField(std::string(50, 'x'));

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // SIGXFSZ is ignored, so going over the file-size limit makes the write report an error instead
  // of ending the process. The limit and the handler are both restored right after the save,
  // before any check.
  const auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status status = set.SaveToFile(PathOf("t.txt"));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, old_handler);

  EXPECT_FALSE(status.ok());
  EXPECT_NE(status.message().find(PathOf("t.txt")), std::string::npos) << status.message();
  // The old content is intact and only t.txt remains, so the partly written temporary file was
  // removed.
  EXPECT_EQ(dir_.Read("t.txt"), "old\n1\n");
  EXPECT_EQ(FolderEntries(), Strings{"t.txt"});
}

}  // namespace
}  // namespace vek
