// The dialogs' operations without a window, on a buffered dataset with typed
// fields: filter text composition and its size, applying and refusing a
// filter, Find and Find Next by field kind, and the CSV export's bytes and its
// all-or-nothing file.
#include "core/DatasetDialogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "datasets/VoBufDataset.h"
#include "rtl/Dates.h"
#include "testing/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using db::FieldType;

// Binary mode keeps every "\n" as written, so the expectations compare exact bytes.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every date used here is valid, so the result of EncodeDate is dereferenced without a check.
double Serial(int year, int month, int day) { return *rtl::EncodeDate(year, month, day); }

TEST(InsertAtCaret, PutsTheItemBetweenBlanksAndABlankAtTheLineEnd) {
  struct Case {
    const char* name;
    const char* line;
    std::size_t caret;
    const char* item;
    const char* expected;
    std::size_t new_caret;
  };
  // In these cases the item gets a blank before it and a blank at the line end, and the caret
  // lands just after the item. A caret past the end is treated as the end: "A" with caret 9 and
  // "OR" gives "A OR ", with the caret at 4.
  const Case cases[] = {
      {"empty line", "", 0, "NAME", " NAME ", 5},
      {"at the end", "NAME", 4, "=", "NAME = ", 6},
      {"in the middle", "NAME'x'", 4, "=", "NAME ='x' ", 6},
      {"at the start", "= 'x'", 0, "NAME", " NAME= 'x' ", 5},
      {"caret past the end", "A", 9, "OR", "A OR ", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t new_caret = 0;
    EXPECT_EQ(app::InsertAtCaret(c.line, c.caret, c.item, &new_caret), c.expected);
    EXPECT_EQ(new_caret, c.new_caret);
  }
}

// An empty result means the text fits. StoredFilterText drops trailing blanks, so 100 characters
// plus two blanks store as 100 and pass, while 101 real characters are refused.
TEST(FilterText, FitsWhenItsStoredFormHoldsAtMostAHundredCharacters) {
  const std::string hundred(100, 'x');
  EXPECT_EQ(app::FilterTextTooLong(hundred), "");
  // Trailing blanks (an Append leaves one) are not stored, so they do not count.
  EXPECT_EQ(app::FilterTextTooLong(hundred + "  "), "");
  EXPECT_EQ(app::StoredFilterText(hundred + "  "), hundred);
  EXPECT_EQ(app::FilterTextTooLong(hundred + "y"),
            "The filter text is 101 characters long; a saved filter holds 100. It was neither "
            "saved nor applied.");
}

// Four rows of every kind the dialogs meet; the third row is null throughout
// but for its ID.
class TypedDataset : public testing::Test {
 protected:
  // Row 4 repeats row 2's NAME and row 1's PRICE and DAY, so a Find and a Find Next can land on
  // different rows. Row 3 has only its ID, which makes it the null row. The final First leaves
  // each test starting on row 1.
  void SetUp() override {
    ds_.SetName("Typed");
    ds_.FieldDefs().Add("ID", FieldType::ftInteger);
    ds_.FieldDefs().Add("NAME", FieldType::ftString, 30);
    ds_.FieldDefs().Add("PRICE", FieldType::ftFloat);
    ds_.FieldDefs().Add("DAY", FieldType::ftDate);
    ds_.FieldDefs().Add("AT", FieldType::ftDateTime);
    ds_.FieldDefs().Add("OK", FieldType::ftBoolean);
    ds_.CreateDataset();
    ds_.Open();
    AddRow(1, "a\"b", 2.5, Serial(2024, 2, 29), Serial(2024, 2, 29) + 0.5, true);
    // 1.0/86400 is one second as a fraction of a day, so row 2's AT exports as "2000-01-01
    // 00:00:01".
    AddRow(2, "x;y", -0.125, Serial(1999, 12, 31), Serial(2000, 1, 1) + 1.0 / 86400, false);
    ds_.Append();
    ds_.FieldByName("ID").SetAsInteger(3);
    ds_.Post();
    AddRow(4, "x;y", 2.5, Serial(2024, 2, 29), Serial(2024, 2, 29), true);
    ds_.First();
  }
  void AddRow(int id, const char* name, double price, double day, double at, bool ok) {
    ds_.Append();
    ds_.FieldByName("ID").SetAsInteger(id);
    ds_.FieldByName("NAME").SetAsString(name);
    ds_.FieldByName("PRICE").SetAsFloat(price);
    ds_.FieldByName("DAY").SetAsDateTime(day);
    ds_.FieldByName("AT").SetAsDateTime(at);
    ds_.FieldByName("OK").SetAsBoolean(ok);
    ds_.Post();
  }
  std::int64_t Id() { return ds_.FieldByName("ID").AsInteger(); }
  // A failing ASSERT here returns only from this helper. The test goes on from whatever row is
  // current.
  void GoTo(int id) { ASSERT_TRUE(ds_.Locate("ID", rtl::Variant::Int(id))); }
  // Leaves the dataset at Eof, so callers that need a current row afterwards call GoTo.
  std::vector<std::int64_t> VisibleIds() {
    std::vector<std::int64_t> ids;
    for (ds_.First(); !ds_.Eof(); ds_.Next()) ids.push_back(Id());
    return ids;
  }

  TVoBufDataset ds_;
  rtl::testing::TempFolder folder_;
};

TEST_F(TypedDataset, FieldMatchesTextComparesByTheFieldsKind) {
  struct Case {
    const char* field;
    const char* text;
    bool on_first;  // against row 1
    bool on_null;   // against row 3
  };
  // Numbers compare by value ("01" and "1.0" match 1, "2.50" matches 2.5). Text compares exactly
  // and with letter case. Dates need the year-month-day form, and "true" matches in any case. No
  // text matches a null cell.
  const Case cases[] = {
      {"ID", "1", true, false},         {"ID", "1.0", true, false},
      {"ID", "01", true, false},        {"ID", "one", false, false},
      {"NAME", "a\"b", true, false},    {"NAME", "A\"B", false, false},
      {"NAME", "a", false, false},      {"NAME", "", false, false},
      {"PRICE", "2.5", true, false},    {"PRICE", "2.50", true, false},
      {"PRICE", "2", false, false},     {"DAY", "2024-02-29", true, false},
      {"DAY", "2024-03-01", false, false}, {"DAY", "29.02.2024", false, false},
      {"AT", "2024-02-29 12:00:00", true, false}, {"AT", "2024-02-29", false, false},
      {"OK", "True", true, false},      {"OK", "true", true, false},
      {"OK", "False", false, false},    {"OK", "maybe", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.text);
    GoTo(1);
    EXPECT_EQ(app::FieldMatchesText(ds_.FieldByName(c.field), c.text), c.on_first);
    GoTo(3);
    EXPECT_EQ(app::FieldMatchesText(ds_.FieldByName(c.field), c.text), c.on_null);
  }
}

TEST_F(TypedDataset, FindIsAnExactLocateAndFindNextWalksOnFromTheCurrentRow) {
  EXPECT_TRUE(app::FindValue(ds_, "NAME", "x;y"));
  EXPECT_EQ(Id(), 2);
  // Letter case and a beginning alone find nothing, and the row stays.
  EXPECT_FALSE(app::FindValue(ds_, "NAME", "X;Y"));
  EXPECT_FALSE(app::FindValue(ds_, "NAME", "x"));
  EXPECT_EQ(Id(), 2);
  // FindValue throws on a missing or unknown field name, whereas FindNextValue further down simply
  // returns false for the same input.
  EXPECT_THROW(app::FindValue(ds_, "", "x"), db::DatabaseError);
  EXPECT_THROW(app::FindValue(ds_, "NOPE", "x"), db::DatabaseError);

  EXPECT_TRUE(app::FindNextValue(ds_, "NAME", "x;y"));
  EXPECT_EQ(Id(), 4);
  // At the last row nothing follows, even though the row itself matches.
  EXPECT_FALSE(app::FindNextValue(ds_, "NAME", "x;y"));
  EXPECT_EQ(Id(), 4);
  GoTo(1);
  EXPECT_TRUE(app::FindNextValue(ds_, "DAY", "2024-02-29"));
  EXPECT_EQ(Id(), 4);
  GoTo(1);
  // Leaves row 2 current, which the loop below relies on when it checks that failed searches keep
  // the row.
  EXPECT_TRUE(app::FindNextValue(ds_, "PRICE", "-0.125"));
  EXPECT_EQ(Id(), 2);
  // No field, an unknown one, a text the kind cannot take: nothing, row kept.
  for (const auto& [field, text] : std::vector<std::pair<const char*, const char*>>{
           {"", "x;y"}, {"NOPE", "x;y"}, {"ID", "abc"}, {"OK", ""}}) {
    SCOPED_TRACE(field);
    EXPECT_FALSE(app::FindNextValue(ds_, field, text));
    EXPECT_EQ(Id(), 2);
  }
}

// Find lands on the first row Find Next would stop at from before the first
// row: an empty cell matches no typed text ("0" and "" find no null number,
// "" no null text), and an integer field takes "2.0" for 2 but not 2.5.
TEST_F(TypedDataset, FindLandsOnTheFirstRowFindNextCountsAMatch) {
  const std::pair<const char*, const char*> searches[] = {
      {"ID", "2"},    {"ID", "2.0"},   {"ID", "2.5"},         {"ID", ""},     {"ID", "abc"},
      {"PRICE", "0"}, {"PRICE", ""},   {"PRICE", "-0.125"},   {"NAME", ""},   {"NAME", "x;y"},
      {"DAY", ""},    {"OK", "False"}, {"DAY", "1999-12-31"}, {"OK", "True"},
  };
  for (const auto& [field, text] : searches) {
    SCOPED_TRACE(std::string(field) + " \"" + text + "\"");
    // IDs are never 0, so 0 means no row matches. The loop condition stops at the first match,
    // which is the row Find should reach.
    std::int64_t expected = 0;  // none
    for (ds_.First(); !ds_.Eof() && expected == 0; ds_.Next()) {
      if (app::FieldMatchesText(ds_.FieldByName(field), text)) expected = Id();
    }
    // Starting at the last row shows that Find searches from the first row and not from the
    // current one; a miss must leave row 4 current.
    GoTo(4);
    const bool found = app::FindValue(ds_, field, text);
    EXPECT_EQ(found, expected != 0);
    EXPECT_EQ(Id(), found ? expected : 4);
  }
}

// A row typed over and not yet posted is posted first and searched with its
// new value, an edited row and a new one alike.
TEST_F(TypedDataset, FindPostsAPendingRowAndSearchesItsNewValues) {
  const struct {
    const char* name;
    bool insert;
    const char* search;
    bool found;
    std::int64_t id;  // the current row's ID afterwards
  } cases[] = {
      {"the new value of an edited row", false, "Xena", true, 2},
      {"the old value of an edited row", false, "x;y", true, 4},
      {"a new row", true, "Xena", true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GoTo(2);
    if (c.insert) {
      ds_.Append();
      ds_.FieldByName("ID").SetAsInteger(5);
    } else {
      ds_.Edit();
    }
    ds_.FieldByName("NAME").SetAsString("Xena");
    EXPECT_EQ(app::FindValue(ds_, "NAME", c.search), c.found);
    EXPECT_EQ(ds_.State(), db::DataSetState::kBrowse);
    EXPECT_EQ(Id(), c.id);
    // Back as it was for the next case.
    GoTo(c.insert ? 5 : 2);
    if (c.insert) {
      ds_.Delete();
    } else {
      ds_.Edit();
      ds_.FieldByName("NAME").SetAsString("x;y");
      ds_.Post();
    }
  }
}

TEST_F(TypedDataset, ARefusedFilterIsReportedClearedAndTheSwitchRestored) {
  struct Case {
    const char* name;
    bool filtered_before;
  };
  for (const Case c : {Case{"switch was off", false}, Case{"switch was on", true}}) {
    SCOPED_TRACE(c.name);
    ds_.SetFilterText("ID > 1");
    ds_.SetFiltered(c.filtered_before);
    // On refusal, ApplyFilter returns the message, empties the filter text, puts the Filtered
    // switch back as it was and re-enables controls. All four rows then show.
    const std::string error = app::ApplyFilter(ds_, "NOPE = 1");
    EXPECT_EQ(error, "Error while trying to apply filter. Index based on unknown field \"NOPE\".");
    EXPECT_EQ(ds_.Filter(), "");
    EXPECT_EQ(ds_.Filtered(), c.filtered_before);
    EXPECT_EQ(VisibleIds(), (std::vector<std::int64_t>{1, 2, 3, 4}));
    EXPECT_FALSE(ds_.ControlsDisabled());
  }
  // A success returns "" and switches filtering on. PRICE > 1 keeps rows 1 and 4 (2.5); row 2
  // (-0.125) and the null price of row 3 drop out.
  EXPECT_EQ(app::ApplyFilter(ds_, "PRICE > 1"), "");
  EXPECT_TRUE(ds_.Filtered());
  EXPECT_EQ(VisibleIds(), (std::vector<std::int64_t>{1, 4}));
  // RemoveFilter empties the text but leaves the switch on, and an empty filter lets every row
  // through.
  app::RemoveFilter(ds_);
  EXPECT_TRUE(ds_.Filtered());
  EXPECT_EQ(ds_.Filter(), "");
  EXPECT_EQ(VisibleIds(), (std::vector<std::int64_t>{1, 2, 3, 4}));
}

TEST_F(TypedDataset, AFailingStoreLeavesTheFilterAloneAndPassesOut) {
  ds_.SetFilterText("ID > 2");
  ds_.SetFiltered(true);
  // The third argument stores the filter. Its exception comes out unchanged, and the filter text
  // applied before the call stays in place.
  EXPECT_THROW(
      app::ApplyFilter(ds_, "ID = 1", [] { throw std::runtime_error("disk full"); }),
      std::runtime_error);
  EXPECT_EQ(ds_.Filter(), "ID > 2");
  EXPECT_FALSE(ds_.ControlsDisabled());
}

TEST_F(TypedDataset, ExportWritesEachKindInItsFormAndGoesBackToTheRow) {
  const fs::path file = fs::path(folder_.path()) / "out.csv";
  GoTo(2);
  app::ExportToCsv(ds_, file.string());
  // The header holds the field names and ';' separates cells. Text is quoted with inner quotes
  // doubled. A null text is written "" but null numbers, dates and booleans are empty. Booleans
  // are True/False. Row 2, current before the export, is current again afterwards.
  EXPECT_EQ(ReadFile(file),
            "ID;NAME;PRICE;DAY;AT;OK\n"
            "1;\"a\"\"b\";2.5;2024-02-29;2024-02-29 12:00:00;True\n"
            "2;\"x;y\";-0.125;1999-12-31;2000-01-01 00:00:01;False\n"
            "3;\"\";;;;\n"
            "4;\"x;y\";2.5;2024-02-29;2024-02-29 00:00:00;True\n");
  EXPECT_EQ(Id(), 2);

  // Only the rows the filter lets through.
  ds_.SetFilterText("OK");
  ds_.SetFiltered(true);
  GoTo(4);
  app::ExportToCsv(ds_, file.string());
  EXPECT_EQ(ReadFile(file),
            "ID;NAME;PRICE;DAY;AT;OK\n"
            "1;\"a\"\"b\";2.5;2024-02-29;2024-02-29 12:00:00;True\n"
            "4;\"x;y\";2.5;2024-02-29;2024-02-29 00:00:00;True\n");
  EXPECT_EQ(Id(), 4);
}

TEST_F(TypedDataset, AFailedExportLeavesTheOldFileWhole) {
  const fs::path file = fs::path(folder_.path()) / "out.csv";
  std::ofstream(file, std::ios::binary) << "old\n";
  struct Case {
    const char* name;
    std::string file_name;
    std::function<void()> prepare;
    const char* error;
  };
  const Case cases[] = {
      {"no file name", "", [] {}, "No filename set for export"},
      {"being edited", file.string(), [this] { ds_.Edit(); }, "Dataset not in browse mode"},
      // The walk breaks off at the third row: what was written never shows.
      {"failing in the middle", file.string(),
       [this] {
         // The handler throws when the walk reaches row 3, after rows 1 and 2 have been offered,
         // so the export fails part way.
         ds_.OnFilterRecord = [](db::DataSet& ds, bool&) {
           if (ds.FieldByName("ID").AsInteger() == 3) throw db::DatabaseError("row 3 is bad");
         };
         ds_.SetFiltered(true);
       },
       "row 3 is bad"},
      {"closed", file.string(), [this] { ds_.Close(); }, "Dataset not in browse mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    try {
      app::ExportToCsv(ds_, c.file_name);
      ADD_FAILURE() << "exported";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    EXPECT_EQ(ReadFile(file), "old\n");
    // The handler is cleared before the dataset is reset so it cannot throw again. Cancel ends
    // case 2's edit, and Open reopens after the "closed" case.
    ds_.OnFilterRecord = nullptr;
    if (ds_.Active()) ds_.Cancel();
    ds_.SetFiltered(false);
    if (!ds_.Active()) ds_.Open();
  }
  // Only out.csv is in the folder, so none of the failed exports left another file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_.path()), fs::directory_iterator()), 1);
}

// A dataset of text fields only is exported straight from its records; one
// that shows fewer rows than it stores, or holds another kind, goes field by
// field. Both must write the same bytes.
class TextDataset : public testing::Test {
 protected:
  void SetUp() override {
    ds_.SetName("Texts");
    ds_.FieldDefs().Add("A", FieldType::ftString, 12);
    ds_.FieldDefs().Add("B", FieldType::ftFixedChar, 6);
    ds_.FieldDefs().Add("C", FieldType::ftWideString, 12);
    ds_.CreateDataset();
    ds_.Open();
    // A nullptr leaves that cell null. The rows hold quotes, the separator, a line break, a tab
    // and padding blanks.
    const char* const rows[][3] = {
        {"m", "a\"b", ""},        {"x;y", "", "line\nbreak"},
        {"", "\"", "  padded  "}, {"\xc3\xa9t\xc3\xa9", "\"\"", "x"},
        {"b", nullptr, nullptr},  {nullptr, "z", "tab\there"},
    };
    for (const auto& row : rows) {
      ds_.Append();
      for (int i = 0; i < 3; ++i) {
        if (row[i] != nullptr) ds_.Fields(i).SetAsString(row[i]);
      }
      ds_.Post();
    }
    ds_.First();
  }
  // The export with every row offered to a filter handler that lets all pass,
  // which takes it field by field: the bytes the direct path must match.
  std::string FieldByField() {
    int offered = 0;
    const bool was_filtered = ds_.Filtered();
    // Any OnFilterRecord handler sends the export down the field-by-field path. This one passes
    // every row and counts them, and the count above 0 checked below proves that path ran.
    ds_.OnFilterRecord = [&offered](db::DataSet&, bool&) { ++offered; };
    ds_.SetFiltered(true);
    app::ExportToCsv(ds_, File().string());
    ds_.OnFilterRecord = nullptr;
    ds_.SetFiltered(was_filtered);
    EXPECT_GT(offered, 0);
    return ReadFile(File());
  }
  std::string Direct() {
    ds_.OnFilterRecord = nullptr;
    app::ExportToCsv(ds_, File().string());
    return ReadFile(File());
  }
  fs::path File() const { return fs::path(folder_.path()) / "out.csv"; }
  std::string A() { return ds_.FieldByName("A").AsString(); }

  TVoBufDataset ds_;
  rtl::testing::TempFolder folder_;
};

TEST_F(TextDataset, DirectExportWritesTheBytesOfTheFieldByFieldOne) {
  // Every text cell is quoted, whether empty or null. Inner quotes are doubled, and line breaks,
  // tabs and padding blanks are kept raw inside the quotes.
  const std::string expected =
      "A;B;C\n"
      "\"m\";\"a\"\"b\";\"\"\n"
      "\"x;y\";\"\";\"line\nbreak\"\n"
      "\"\";\"\"\"\";\"  padded  \"\n"
      "\"\xc3\xa9t\xc3\xa9\";\"\"\"\"\"\";\"x\"\n"
      "\"b\";\"\";\"\"\n"
      "\"\";\"z\";\"tab\there\"\n";
  EXPECT_EQ(FieldByField(), expected);
  EXPECT_EQ(Direct(), expected);

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  // The changes are not undone, so each case runs on top of the ones before it.
  const Case cases[] = {
      {"in the order of a sorted index", [this] { ds_.SetIndexFieldNames("A"); }},
      {"after an edit and a deletion",
       [this] {
         ds_.First();
         ds_.Edit();
         ds_.FieldByName("C").SetAsString("changed \"again\"");
         ds_.Post();
         ds_.Next();
         ds_.Delete();
       }},
      {"with an empty filter switched on (Remove Filter)",
       [this] {
         ds_.SetFilterText("");
         ds_.SetFiltered(true);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    // Exporting from the last row checks that both paths return to the row that was current.
    ds_.Last();
    const std::string current = A();
    const std::string direct = Direct();
    EXPECT_EQ(direct, FieldByField());
    EXPECT_EQ(A(), current);
  }
}

TEST_F(TextDataset, RowsHiddenByAFilterAreLeftOut) {
  ds_.SetFilterText("A = 'b'");
  ds_.SetFiltered(true);
  // Only the fifth row has A equal to "b", so only it follows the header.
  EXPECT_EQ(Direct(), "A;B;C\n\"b\";\"\";\"\"\n");
}

TEST_F(TextDataset, ADatasetWithAnotherKindGoesFieldByField) {
  ds_.Close();
  ds_.FieldDefs().Add("N", FieldType::ftInteger);
  ds_.FieldDefs().Add("M", FieldType::ftMemo);
  ds_.CreateDataset();
  ds_.Open();
  ds_.Append();
  ds_.FieldByName("A").SetAsString("q\"");
  ds_.FieldByName("N").SetAsInteger(5);
  ds_.FieldByName("M").SetAsString("memo; \"as is\"");
  ds_.Post();
  ds_.Append();
  ds_.Post();
  // The integer is written unquoted and the memo is quoted like text. In the blank second row the
  // null text cells give "", while the null integer and null memo give empty cells.
  const std::string expected =
      "A;B;C;N;M\n"
      "\"q\"\"\";\"\";\"\";5;\"memo; \"\"as is\"\"\"\n"
      "\"\";\"\";\"\";;\n";
  EXPECT_EQ(Direct(), expected);
  EXPECT_EQ(FieldByField(), expected);
}

}  // namespace
