// The Queries page driven as a user drives it, over a temporary program folder
// with one project holding a small table: the editor following the stored
// queries, running queries as typed and with parameters, the result grid and
// its title clicks, unloading, the SQL files and the result file (bytes
// compared) and their choosers, the "Apply" buttons, and the word lists of the editor.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "engine/vekSQL.h"
#include "temp_folder.h"
#include "widgets/DBGrid.h"
#include "widgets/FileChoosers.h"
#include "widgets/QtMessages.h"
#include "widgets/SqlEditor.h"
#include "window/MainWindow.h"

namespace {

using app::MainWindow;
using app::RecordingMessages;
using Texts = std::vector<std::string>;

// Every run reports this text first, so a good run leaves exactly this and kFinished in the
// messages, while a failed run puts its error between the two, as the refused-statement test
// checks.
const std::string kAnnouncement = "Orlenda will try to execute the query now. Please, be patient.";
const std::string kFinished = "Finished!";

// Reads the whole file in binary mode, so CR and LF bytes are compared exactly as written. A file
// that cannot be opened yields an empty string rather than an error.
std::string Bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Binary mode keeps "\n" from being translated. The temporary stream closes at the end of the
// statement, so the file is complete before the next line reads it.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Each test gets a fresh program folder holding the project "shop", whose table t.txt has three
// rows (the second with an empty width), and a main window whose catalogue lists that project.
class QueriesAreaTest : public testing::Test {
 protected:
  // The table is written before the window exists. The catalogue row is added afterwards because
  // Catalogue() reaches the catalogue through the window.
  void SetUp() override {
    project_ = program_.Path() / "shop";
    std::filesystem::create_directory(project_);
    WriteBytes(project_ / "t.txt", "id;name;width\n1;ann;10\n2;bob;\n3;cy;30\n");
    // The window is created here rather than as a plain member, so that it is built only once
    // project_ and its table are in place.
    window_ = std::make_unique<MainWindow>(messages_, program_.Folder());
    window_->resize(1400, 900);
    Add(Catalogue().Projects(), {{"PROJECTNAME", "shop"}, {"PROJECTPATH", project_.string()}});
    // Whatever the window and the added project reported is dropped, so each test sees only the
    // messages its own steps cause.
    messages_.entries.clear();
  }

  app::Catalogue& Catalogue() { return window_->GetCatalogue(); }
  // Appends a row, sets each named field from its text and posts. Fields left unnamed keep
  // whatever Append gave them.
  static void Add(dbf::TDbf& table, const std::vector<std::pair<std::string, std::string>>& v) {
    table.Append();
    for (const auto& [field, value] : v) table.FieldByName(field).SetAsString(value);
    table.Post();
  }
  // A stored query whose text is `text` (the editor's text when posted).
  void AddQuery(const std::string& name, const std::string& text) {
    // Only the name is set through a field. The query text is whatever the editor holds while the
    // row is being inserted, and Post stores it.
    dbf::TDbf& queries = Catalogue().Queries();
    queries.Append();
    queries.FieldByName("QUERYNAME").SetAsString(name);
    Editor().SetProgramText(text);
    queries.Post();
  }
  void AddParameter(const std::string& name, const std::string& value) {
    Add(Catalogue().QueriesParameters(),
        {{"QUERYPARAMETERNAME", name}, {"QUERYPARAMETERVALUE", value}});
  }

  template <class T>
  T& Find(const char* name) {
    // Looks the name up through the whole widget tree of the window and records a failure that
    // names the missing object.
    T* found = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return *found;
  }
  app::SqlEditor& Editor() { return Find<app::SqlEditor>("SynEditSQLEditor"); }
  app::DBGrid& Grid() { return Find<app::DBGrid>("DBGridQueryResult"); }
  TVoQueryDataSet& Result() { return window_->VoQueryDatasetQueryResult(); }
  // A real mouse click, so the button's handler runs as it does for a user.
  void Click(const char* button) { QTest::mouseClick(&Find<QPushButton>(button), Qt::LeftButton); }
  void SetFileName(const char* edit, const std::filesystem::path& path) {
    Find<app::FileNameEdit>(edit).SetFileName(QString::fromStdString(path.string()));
  }
  // Puts `sql` in the editor as the user would type it, then runs it.
  void Run(const std::string& sql) {
    // The messages are cleared after the text is set, so only what the run itself reports remains.
    Editor().SetProgramText(sql);
    messages_.entries.clear();
    Click("ButtonRunQuery");
  }
  // The grid's column titles in column order, read from its model's horizontal header.
  QStringList Titles() {
    QStringList titles;
    for (int c = 0; c < Grid().Model().columnCount(); ++c) {
      titles << Grid().Model().headerData(c, Qt::Horizontal).toString();
    }
    return titles;
  }
  // Every row's value in one column, as the model's default data turns it into text.
  QStringList Column(int column) {
    QStringList values;
    for (int r = 0; r < Grid().Model().rowCount(); ++r) {
      values << Grid().Model().index(r, column).data().toString();
    }
    return values;
  }
  // Tests use this to check which page of the queries area a run left in front.
  std::string CurrentTab() {
    auto& tabs = Find<QTabWidget>("PageControlQueries");
    return tabs.tabText(tabs.currentIndex()).toStdString();
  }

  app_testing::TempFolder program_;
  app_testing::TempFolder work_;
  app_testing::WorkingDirectory cwd_{work_.Path()};
  std::filesystem::path project_;
  RecordingMessages messages_;
  app::MessagesReporter reporter_{messages_};
  std::unique_ptr<MainWindow> window_;
};

// ---- Running ----

TEST_F(QueriesAreaTest, RunQueryShowsTheResultTab) {
  // The two-line text reaches the result dataset as one SQL entry per editor line.
  Run("SELECT id, name\nFROM t");
  EXPECT_EQ(messages_.Texts(), (Texts{kAnnouncement, kFinished}));
  EXPECT_EQ(Result().SQL(), (Texts{"SELECT id, name", "FROM t"}));
  EXPECT_EQ(Titles(), (QStringList{"id", "name"}));
  EXPECT_EQ(Column(1), (QStringList{"ann", "bob", "cy"}));
  EXPECT_EQ(CurrentTab(), "QueryResult");
  // Column stretching is a one-time step of the run; auto-fill is not left switched on afterwards.
  EXPECT_FALSE(Grid().AutoFillColumns());
}

// The result page has never been shown before the first run: its grid still
// stands at Qt's default size while the columns are stretched, yet they must
// fill the grid as the user sees it, as they do on every later run.
TEST_F(QueriesAreaTest, TheFirstRunStretchesTheColumnsOverTheShownGrid) {
  // The window is shown and the page holding the result grid brought forward, so the grid has a
  // real on-screen width to fill.
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  Find<QTabWidget>("PageControl1").setCurrentIndex(2);
  // Both runs must give the same outcome: the first, while the result page has never been laid
  // out, and the second, on a grid that already has its size.
  for (const char* run : {"first", "second"}) {
    SCOPED_TRACE(run);
    Run("SELECT id, name, width FROM t");
    // Lets the pending layout and resize events through before the widths are read.
    QCoreApplication::processEvents();
    ASSERT_TRUE(Grid().isVisible());
    int total = 0;
    for (int c = 0; c < 3; ++c) total += Grid().columnWidth(c);
    // The three-pixel tolerance allows for rounding when the viewport width is shared among three
    // columns.
    EXPECT_NEAR(total, Grid().viewport()->width(), 3);
    EXPECT_FALSE(Grid().AutoFillColumns());
  }
  // Kept at those widths: a wider window does not stretch them again.
  const int kept = Grid().columnWidth(0);
  // A wider window after the runs must not widen column 0, which shows the stretch is not redone
  // on resize.
  window_->resize(1600, 900);
  QCoreApplication::processEvents();
  EXPECT_EQ(Grid().columnWidth(0), kept);
}

// The good run first fills the grid with two columns, so a later empty grid proves the failed run
// cleared them.
TEST_F(QueriesAreaTest, RefusedStatementIsReportedAndShowsNoStaleColumns) {
  Run("SELECT id, name FROM t");
  ASSERT_EQ(Titles().size(), 2);
  Run("SELEKT nonsense");
  // Even a failed run reports the announcement first and "Finished!" last, with its error in
  // between.
  ASSERT_EQ(messages_.entries.size(), 3u);
  EXPECT_EQ(messages_.entries[0].text, kAnnouncement);
  EXPECT_TRUE(messages_.entries[1].text.starts_with("Error while trying to execute query."))
      << messages_.entries[1].text;
  // The error must carry more than its fixed prefix, that is, a reason as well.
  EXPECT_GT(messages_.entries[1].text.size(),
            std::string("Error while trying to execute query.").size());
  EXPECT_EQ(messages_.entries[2].text, kFinished);
  EXPECT_EQ(Grid().Model().columnCount(), 0);
  EXPECT_EQ(Grid().Model().rowCount(), 0);
  // The next good run shows its result again.
  Run("SELECT name FROM t");
  EXPECT_EQ(Titles(), (QStringList{"name"}));
}

// An empty editor still runs, with one empty line of SQL rather than none.
TEST_F(QueriesAreaTest, EmptyEditorRunsAnEmptyText) {
  Run("");
  EXPECT_EQ(Result().SQL(), (Texts{""}));
  EXPECT_EQ(messages_.Texts().front(), kAnnouncement);
  EXPECT_EQ(messages_.Texts().back(), kFinished);
}

TEST_F(QueriesAreaTest, FailedRunLeavesTheGridAttached) {
  Run("SELECT id FROM t");
  // Taking away the connection is what makes the next run fail.
  Result().SetVoConnection(nullptr);
  Run("SELECT name FROM t");
  ASSERT_EQ(messages_.entries.size(), 2u);
  EXPECT_EQ(messages_.entries[1].kind, RecordingMessages::Kind::kError);
  // After the failure, the grid's model still points at the result dataset. Restoring the
  // connection is then enough for the next run to show its rows in the same grid.
  EXPECT_EQ(Grid().Model().DataSet(), &Result());

  // Reattaches the window's own connection, the one the result dataset uses for the earlier runs.
  Result().SetVoConnection(&window_->VoConnection1());
  Run("SELECT name FROM t");
  EXPECT_EQ(messages_.Texts(), (Texts{kAnnouncement, kFinished}));
  EXPECT_EQ(Titles(), (QStringList{"name"}));
}

// Substitution is plain text replacement, case-insensitive and inside words, so "ID" turns "WIDTH"
// into "W7TH". It goes through the parameter rows in table order: with p first, ":p1" becomes
// ":x1" and p1 no longer matches. A value containing its own name is replaced only once.
TEST_F(QueriesAreaTest, ParametersAreSubstitutedInOrderInsideWords) {
  AddQuery("q", "");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> params;
    std::string line;
    std::string expected;
  };
  const Case cases[] = {
      {"every occurrence in any case",
       {{"ID", "7"}},
       "SELECT WIDTH FROM t WHERE id = ID",
       "SELECT W7TH FROM t WHERE 7 = 7"},
      {"p before p1", {{"p", "x"}, {"p1", "y"}}, "SELECT :p1", "SELECT :x1"},
      {"p1 before p", {{"p1", "y"}, {"p", "x"}}, "SELECT :p1", "SELECT :y"},
      {"a value holding its name", {{"a", "aa"}}, "a", "aa"},
      {"no parameters", {}, "SELECT id FROM t", "SELECT id FROM t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dbf::TDbf& params = Catalogue().QueriesParameters();
    while (!params.IsEmpty()) params.Delete();
    for (const auto& [name, value] : c.params) AddParameter(name, value);
    // Parameters are applied starting from the first row.
    params.First();
    Editor().SetProgramText(c.line + "\nFROM t");
    // The button writes the substituted lines into the result dataset's SQL, which is what each
    // case compares.
    Click("ButtonApplyQueryParameterToQueryText");
    EXPECT_EQ(Result().SQL(), (Texts{c.expected, "FROM t"}));
    // The apply step walks the parameter table and leaves it on its last row.
    if (!c.params.empty()) {
      EXPECT_EQ(params.FieldByName("QUERYPARAMETERNAME").AsString(), c.params.back().first);
    }
  }
  // A name broken across two lines stays as it is.
  AddParameter("abc", "Z");
  Editor().SetProgramText("ab\nc");
  Click("ButtonApplyQueryParameterToQueryText");
  EXPECT_EQ(Result().SQL(), (Texts{"ab", "c"}));
}

// The value carries its own quotes, so the substituted line is valid SQL. Applying also runs the
// query, which is why the run's two messages appear.
TEST_F(QueriesAreaTest, ParameterizedRunOfARealQuery) {
  AddQuery("q", "");
  AddParameter("WHO", "'bob'");
  Editor().SetProgramText("SELECT id FROM t WHERE name = WHO");
  messages_.entries.clear();
  Click("ButtonApplyQueryParameterToQueryText");
  EXPECT_EQ(messages_.Texts(), (Texts{kAnnouncement, kFinished}));
  EXPECT_EQ(Column(0), (QStringList{"2"}));
}

// ---- Sorting and unloading ----

TEST_F(QueriesAreaTest, TitleClicksSortAndLaterQueriesWithoutTheColumnStillRun) {
  Run("SELECT id, name FROM t");
  QHeaderView* header = Grid().horizontalHeader();
  // Clicks five pixels into the title of column 1, at half the header's height.
  QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier,
                    QPoint(header->sectionViewportPosition(1) + 5, header->height() / 2));
  // The first title click sorts ascending, shown by an index named after the column with "__IdxA".
  // A second click on the same title switches it to "__IdxD".
  EXPECT_EQ(Result().IndexName(), "name__IdxA");
  Grid().titleClicked(1, "name");
  EXPECT_EQ(Result().IndexName(), "name__IdxD");
  EXPECT_EQ(Column(1), (QStringList{"cy", "bob", "ann"}));

  // The same query again keeps its order; one without the column runs in the
  // default order.
  Run("SELECT id, name FROM t");
  EXPECT_EQ(messages_.Texts(), (Texts{kAnnouncement, kFinished}));
  EXPECT_EQ(Column(1), (QStringList{"cy", "bob", "ann"}));
  Run("SELECT id FROM t");
  EXPECT_EQ(messages_.Texts(), (Texts{kAnnouncement, kFinished}));
  EXPECT_EQ(Column(0), (QStringList{"1", "2", "3"}));
  EXPECT_EQ(CurrentTab(), "QueryResult");
}

// Unloading closes the result dataset, so the save that follows is refused and no file is created.
TEST_F(QueriesAreaTest, UnloadDataEmptiesTheGridAndSavingThenFails) {
  Run("SELECT id FROM t");
  Click("ButtonFindUnloadQueryResult");
  EXPECT_FALSE(Result().Active());
  EXPECT_EQ(Grid().Model().rowCount(), 0);
  SetFileName("FileNameEditSaveQueryResult", project_ / "out.txt");
  messages_.entries.clear();
  Click("ButtonSaveQueryResult");
  EXPECT_EQ(messages_.Texts(),
            (Texts{"Error while trying to save query result. Dataset not in browse mode"}));
  EXPECT_FALSE(std::filesystem::exists(project_ / "out.txt"));
}

// ---- The result file ----

TEST_F(QueriesAreaTest, SavedResultReadsBackWithTheSameValues) {
  // Each value holds a separator, a quote, a newline or a CR. Encoding them with vek::EncodeCell
  // gives the bytes that the saved file must match exactly.
  const std::vector<std::string> odd = {"a;b", "say \"hi\"", "two\nlines", "cr\rhere", "plain"};
  std::string table = "k;v\n";
  for (size_t i = 0; i < odd.size(); ++i) {
    table += std::to_string(i) + ";" + vek::EncodeCell(odd[i]) + "\n";
  }
  WriteBytes(project_ / "odd.txt", table);
  Run("SELECT k, v FROM odd");
  const auto out = project_ / "saved.txt";
  SetFileName("FileNameEditSaveQueryResult", out);
  messages_.entries.clear();
  Click("ButtonSaveQueryResult");
  EXPECT_EQ(messages_.Texts(), (Texts{"Query result saved to file: " + out.string()}));
  EXPECT_EQ(Bytes(out), table);
  // Saving walks the records and leaves the cursor at the end of the result.
  EXPECT_TRUE(Result().Eof() || Result().RecNo() == Result().RecordCount());

  // The saved file, named saved.txt in the project folder, is read back as table "saved", just as
  // t.txt is table t. Its values must come back decoded as the originals.
  Run("SELECT v FROM saved");
  QStringList expected;
  for (const std::string& value : odd) expected << QString::fromStdString(value);
  EXPECT_EQ(Column(0), expected);
}

// A value typed into the result grid is kept whole, however short the values
// the query gave (names of two bytes here, or none at all), and a character of
// several bytes is never cut in half; the saved file holds it as typed.
TEST_F(QueriesAreaTest, ATypedValueLongerThanTheQuerysValuesIsSavedWhole) {
  // Every name is two bytes long and every note is empty, so each typed value is longer than
  // anything the query returned.
  WriteBytes(project_ / "n.txt", "id;name;note\n1;Al;\n2;Bo;\n");
  struct Case {
    const char* name;
    const char* sql;
    int runs;  // a second run keeps the first run's definitions
    int column;
    QString typed;
    std::string expected;
  };
  const Case cases[] = {
      {"longer than every value", "SELECT id, name FROM n", 1, 1, "Bartholomew the Great",
       "id;name\n1;Bartholomew the Great\n2;Bo\n"},
      {"a character of two bytes past the longest value", "SELECT id, name FROM n", 1, 1,
       QString::fromUtf8("Zoë"), "id;name\n1;Zoë\n2;Bo\n"},
      {"columns kept from the run before", "SELECT id, name FROM n", 2, 1, "Bartholomew the Great",
       "id;name\n1;Bartholomew the Great\n2;Bo\n"},
      {"a column of empty values", "SELECT id, note FROM n", 1, 1, QString(300, 'x'),
       "id;note\n1;" + std::string(300, 'x') + "\n2;\n"},
  };
  const auto out = project_ / "typed.txt";
  SetFileName("FileNameEditSaveQueryResult", out);
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  Find<QTabWidget>("PageControl1").setCurrentIndex(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Two runs of the same query cover the case where the second run keeps the first run's column
    // definitions.
    for (int i = 0; i < c.runs; ++i) Run(c.sql);
    app::DBGrid& grid = Grid();
    grid.setFocus();
    // The typed value goes into row 0 of the chosen column.
    grid.setCurrentIndex(grid.Model().index(0, c.column));
    // The first key opens the cell's editor; the rest arrive as a paste would
    // bring them (the test's keys are ASCII only).
    QTest::keyClick(&grid, c.typed.at(0).toLatin1());
    // The key opened an inline editor, which now has the focus.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->insert(c.typed.mid(1));
    // Return hands the value over (once the events are seen), the navigator
    // posts the row.
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();
    // The navigator's Post button is found by its object name inside the navigator widget.
    QTest::mouseClick(Find<QWidget>("DBNavigatorQueryResult").findChild<QToolButton*>("Post"),
                      Qt::LeftButton);
    // The row must be back in browse state; saving refuses any other state.
    ASSERT_EQ(Result().State(), db::DataSetState::kBrowse);
    messages_.entries.clear();
    Click("ButtonSaveQueryResult");
    EXPECT_EQ(messages_.Texts(), (Texts{"Query result saved to file: " + out.string()}));
    // The second row keeps its original value, and the typed one is written whole.
    EXPECT_EQ(Bytes(out), c.expected);
  }
}

TEST_F(QueriesAreaTest, SavedResultKeepsEmptyValuesSortAndFilter) {
  // The row with empty a and c checks that empty values are written as nothing between separators.
  WriteBytes(project_ / "e.txt", "a;b;c\n;x;\n1;y;2\n");
  Run("SELECT a, b, c FROM e");
  Grid().titleClicked(1, "b");
  Grid().titleClicked(1, "b");  // descending: y before x
  const auto out = project_ / "e_out.txt";
  SetFileName("FileNameEditSaveQueryResult", out);
  Click("ButtonSaveQueryResult");
  // The saved file follows the grid's current order, y before x.
  EXPECT_EQ(Bytes(out), "a;b;c\n1;y;2\n;x;\n");

  // With the filter on, only the matching row is written, still under the title line.
  Result().SetFilterText("b = 'x'");
  Result().SetFiltered(true);
  Click("ButtonSaveQueryResult");
  EXPECT_EQ(Bytes(out), "a;b;c\n;x;\n");
}

TEST_F(QueriesAreaTest, ResultSaveFailuresAreReportedAndKeepTheOldFile) {
  // The empty file name is set before the run, so the run cannot be what empties it.
  SetFileName("FileNameEditSaveQueryResult", "");
  Run("SELECT id FROM t");
  messages_.entries.clear();
  Click("ButtonSaveQueryResult");
  EXPECT_EQ(messages_.Texts(),
            (Texts{"Error while trying to save query result. No filename set for export"}));

  const auto out = project_ / "keep.txt";
  WriteBytes(out, "old");
  // A folder that does not exist makes the save fail. keep.txt is not touched here; its "old"
  // bytes are checked after the last case.
  SetFileName("FileNameEditSaveQueryResult", project_ / "missing" / "r.txt");
  messages_.entries.clear();
  Click("ButtonSaveQueryResult");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.entries[0].text.starts_with("Error while trying to save query result. "));

  // A file that cannot be replaced keeps its old bytes.
  const auto locked = project_ / "locked";
  std::filesystem::create_directory(locked);
  WriteBytes(locked / "r.txt", "old");
  // Root ignores folder permissions, so the locked case runs only for other users.
  if (geteuid() != 0) {
    // Only the folder is made read and execute only; r.txt inside keeps its own permissions.
    std::filesystem::permissions(
        locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    SetFileName("FileNameEditSaveQueryResult", locked / "r.txt");
    messages_.entries.clear();
    Click("ButtonSaveQueryResult");
    // Permissions are restored before any assertion can return early, so the temporary folder can
    // still be removed.
    std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
    ASSERT_EQ(messages_.entries.size(), 1u);
    EXPECT_TRUE(messages_.entries[0].text.starts_with("Error while trying to save query result. "));
    EXPECT_EQ(Bytes(locked / "r.txt"), "old");
  }

  // Putting the result into edit state makes the save refuse, which leaves out with "old".
  Result().Edit();
  SetFileName("FileNameEditSaveQueryResult", out);
  messages_.entries.clear();
  Click("ButtonSaveQueryResult");
  EXPECT_EQ(messages_.Texts(),
            (Texts{"Error while trying to save query result. Dataset not in browse mode"}));
  EXPECT_EQ(Bytes(out), "old");
}

// ---- The file choosers ----

// The "..." beside both save buttons opens a dialog for a file to be written,
// which accepts the name of a file that does not exist yet.
TEST_F(QueriesAreaTest, TheSaveChoosersNameANewFile) {
  window_->show();
  for (const char* name : {"FileNameEditSaveQueryResult", "FileNameEditSaveQuerySQL"}) {
    SCOPED_TRACE(name);
    app::FileNameEdit& edit = Find<app::FileNameEdit>(name);
    const std::filesystem::path chosen = work_.Path() / (std::string(name) + ".new");
    bool opened = false;
    QFileDialog::AcceptMode mode = QFileDialog::AcceptOpen;
    // The chooser's dialog is modal and blocks the click. A zero-delay timer fires inside the
    // dialog's own event loop and answers it from there.
    QTimer::singleShot(0, [&] {
      for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(window);
        // Only a dialog that is actually shown is answered; any other top-level widget is passed
        // over.
        if (dialog == nullptr || !dialog->isVisible()) continue;
        opened = true;
        mode = dialog->acceptMode();
        // An open dialog would answer a missing file with a modal warning.
        if (mode != QFileDialog::AcceptSave) {
          dialog->reject();
          continue;
        }
        dialog->selectFile(QString::fromStdString(chosen.string()));
        // As the dialog's own button accepts (QFileDialog's accept is protected).
        static_cast<QDialog*>(dialog)->accept();
      }
    });
    edit.Button()->click();
    EXPECT_TRUE(opened);
    EXPECT_EQ(mode, QFileDialog::AcceptSave);
    EXPECT_EQ(edit.FileName().toStdString(), chosen.string());
    // Choosing a name only fills the edit; no file is created.
    EXPECT_FALSE(std::filesystem::exists(chosen));
  }
}

// ---- The SQL files ----

TEST_F(QueriesAreaTest, SaveQueryWritesTheStoredTextExactly) {
  // The stored text has CRLF line ends, yet the editor shows LF.
  AddQuery("q1", "SELECT 1\r\nFROM t");
  AddQuery("q2", "other");
  Catalogue().Queries().First();
  EXPECT_EQ(Editor().Text(), "SELECT 1\nFROM t");
  // Typed but not posted: the stored text is written.
  Editor().setCursorPosition(0, 0);
  // Typing puts q1 into edit without posting it, so the file gets the stored text, not the typed
  // text.
  QTest::keyClicks(&Editor(), "-- ");
  const auto file = work_.Path() / "q.sql";
  SetFileName("FileNameEditSaveQuerySQL", file);
  messages_.entries.clear();
  Click("ButtonSaveQueryToFile");
  EXPECT_EQ(messages_.Texts(), (Texts{"Query SQL saved to file: " + file.string()}));
  // The file holds the LF text the editor showed, not CRLF.
  EXPECT_EQ(Bytes(file), "SELECT 1\nFROM t");

  // Moving away and back stores the typed text.
  Catalogue().Queries().Next();
  Catalogue().Queries().First();
  Click("ButtonSaveQueryToFile");
  EXPECT_EQ(Bytes(file), "-- SELECT 1\nFROM t");
}

TEST_F(QueriesAreaTest, SaveQueryFailureKeepsTheOldFile) {
  AddQuery("q1", "new text");
  SetFileName("FileNameEditSaveQuerySQL", "");
  messages_.entries.clear();
  Click("ButtonSaveQueryToFile");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(
      messages_.entries[0].text.starts_with("Error while trying to save query sql to file. "));

  // The locked folder holds a file with old bytes, which must survive the refused save.
  const auto file = work_.Path() / "locked" / "q.sql";
  std::filesystem::create_directory(work_.Path() / "locked");
  WriteBytes(file, "old");
  if (geteuid() != 0) {
    // As in the result-file test, only the folder loses write permission, and it is restored
    // before the assertions.
    std::filesystem::permissions(work_.Path() / "locked", std::filesystem::perms::owner_read |
                                                              std::filesystem::perms::owner_exec);
    SetFileName("FileNameEditSaveQuerySQL", file);
    messages_.entries.clear();
    Click("ButtonSaveQueryToFile");
    std::filesystem::permissions(work_.Path() / "locked", std::filesystem::perms::owner_all);
    ASSERT_EQ(messages_.entries.size(), 1u);
    EXPECT_TRUE(messages_.entries[0].text.starts_with("Error while trying to save query sql"));
    EXPECT_EQ(Bytes(file), "old");
  }
}

TEST_F(QueriesAreaTest, LoadQueryReadsFirstAndPutsNoRowIntoEdit) {
  AddQuery("q1", "stored one");
  AddQuery("q2", "stored two");
  Catalogue().Queries().First();
  Editor().SetProgramText("unsaved work");

  // A missing file is reported as an error and leaves the editor's unsaved text alone.
  SetFileName("FileNameEditSaveQuerySQL", work_.Path() / "missing.sql");
  messages_.entries.clear();
  Click("ButtonLoadQueryFromFile");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_EQ(messages_.entries[0].kind, RecordingMessages::Kind::kError);
  EXPECT_EQ(Editor().Text(), "unsaved work");

  // The CRLF file is loaded with LF line ends and a trailing newline.
  WriteBytes(work_.Path() / "in.sql", "SELECT *\r\nFROM t");
  SetFileName("FileNameEditSaveQuerySQL", work_.Path() / "in.sql");
  Click("ButtonLoadQueryFromFile");
  EXPECT_EQ(Editor().Text(), "SELECT *\nFROM t\n");
  // Loading a file does not put the query into edit.
  EXPECT_EQ(Catalogue().Queries().State(), db::DataSetState::kBrowse);
  // Moving on loses the loaded text: nothing was put into edit.
  Catalogue().Queries().Next();
  Catalogue().Queries().First();
  EXPECT_EQ(Editor().Text(), "stored one");

  // Loading and typing one character stores both.
  Click("ButtonLoadQueryFromFile");
  Editor().setCursorPosition(0, 0);
  QTest::keyClicks(&Editor(), "x");
  EXPECT_EQ(Catalogue().Queries().State(), db::DataSetState::kEdit);
  Catalogue().Queries().Next();
  Catalogue().Queries().First();
  EXPECT_EQ(Editor().Text(), "xSELECT *\nFROM t\n");
}

// ---- The editor and the stored queries ----

TEST_F(QueriesAreaTest, EditorFollowsTheQueriesAndOnlyTypingEdits) {
  // The editor shows the current query; after the second Append that is q2.
  AddQuery("q1", "first");
  AddQuery("q2", "second");
  EXPECT_EQ(Editor().Text(), "second");
  Catalogue().Queries().First();
  EXPECT_EQ(Editor().Text(), "first");
  EXPECT_EQ(Catalogue().Queries().State(), db::DataSetState::kBrowse);

  // Undo right after a move cannot bring back the other query's text.
  QTest::keyClick(&Editor(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Editor().Text(), "first");
  EXPECT_EQ(Catalogue().Queries().State(), db::DataSetState::kBrowse);

  // Column 5 is the end of "first", so the "!" is appended.
  Editor().setCursorPosition(0, 5);
  QTest::keyClicks(&Editor(), "!");
  EXPECT_EQ(Catalogue().Queries().State(), db::DataSetState::kEdit);
  // Moving away posts the typed text: q2 shows its own text, and q1 then shows "first!".
  Catalogue().Queries().Next();
  EXPECT_EQ(Editor().Text(), "second");
  Catalogue().Queries().First();
  EXPECT_EQ(Editor().Text(), "first!");
}

TEST_F(QueriesAreaTest, TypingWithoutAQueryKeepsTheText) {
  // With no stored query at all, typing starts a new row in insert state and the typed text is
  // kept.
  ASSERT_TRUE(Catalogue().Queries().IsEmpty());
  QTest::keyClicks(&Editor(), "SEL");
  EXPECT_EQ(Editor().Text(), "SEL");
  EXPECT_EQ(Catalogue().Queries().State(), db::DataSetState::kInsert);
}

// ---- The "Apply" buttons and the word lists ----

TEST_F(QueriesAreaTest, ApplyButtonsInsertAtTheCaret) {
  // The caret is placed between SELECT and FROM.
  AddQuery("q1", "SELECTFROM");
  auto& functions = Find<QListWidget>("ListBoxSqlFunctions");
  auto& expressions = Find<QListWidget>("ListBoxSqlExpressions");
  Editor().setCursorPosition(0, 6);

  // Nothing selected: nothing changes.
  functions.clearSelection();
  expressions.clearSelection();
  Click("ButtonApplySqlFunctionToQueryText");
  Click("ButtonApplySqlExpressionToQueryText");
  EXPECT_EQ(Editor().Text(), "SELECTFROM");

  functions.setCurrentRow(4);  // "*"
  Click("ButtonApplySqlFunctionToQueryText");
  EXPECT_EQ(Editor().Text(), "SELECT *FROM ");
  // The caret stays where it was, and the row is not put into edit.
  EXPECT_EQ(Editor().CaretInLine(), 6);
  EXPECT_EQ(Catalogue().Queries().State(), db::DataSetState::kBrowse);

  // No table in the project: the empty name between two blanks.
  Editor().SetProgramText("");
  // With no table in the project, the empty name is inserted between its two blanks.
  Click("ButtonApplyTableNameToQueryText");
  EXPECT_EQ(Editor().Text(), "  ");

  Add(Catalogue().Tables(), {{"TABLENAME", "orders"}});
  Add(Catalogue().Fields(), {{"FIELDNAME", "id"}});
  Editor().SetProgramText("x");
  Editor().setCursorPosition(0, 1);
  // The field name is inserted qualified by its table's name.
  Click("ButtonApplyFieldNameToQueryText");
  EXPECT_EQ(Editor().Text(), "x orders.id ");
  // The caret stayed at column 1 after the field was inserted, so the expression lands before "
  // orders.id".
  expressions.setCurrentRow(5);  // "WHERE "
  Click("ButtonApplySqlExpressionToQueryText");
  EXPECT_EQ(Editor().Text(), "x WHERE  orders.id  ");
  EXPECT_EQ(Catalogue().Queries().State(), db::DataSetState::kBrowse);
}

TEST_F(QueriesAreaTest, WordListsFollowPostedTablesAndFields) {
  Add(Catalogue().Tables(), {{"TABLENAME", "orders"}});
  // Posting a table adds its name to keyword set 5 of the lexer at once.
  EXPECT_NE(std::string(Editor().Lexer().keywords(5)).find("orders"), std::string::npos);
  const auto& words = Editor().CompletionWords();
  // The completion list is not rebuilt when a table is posted; only posting a field rebuilds it.
  EXPECT_EQ(std::count(words.begin(), words.end(), "orders"), 0);  // only Fields rebuilds
  Add(Catalogue().Fields(), {{"FIELDNAME", "id"}});
  const auto& rebuilt = Editor().CompletionWords();
  // Fifty-one words come before the project's. The first of the three added is the table name, and
  // the third is its field qualified by the table.
  ASSERT_EQ(rebuilt.size(), 51u + 3u);
  EXPECT_EQ(rebuilt[51], "orders");
  EXPECT_EQ(rebuilt[53], "orders.id");
  // Rebuilding the lists leaves the fields table on the posted row.
  EXPECT_EQ(Catalogue().Fields().FieldByName("FIELDNAME").AsString(), "id");
}

}  // namespace
