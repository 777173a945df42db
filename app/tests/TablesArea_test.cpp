// The Projects and Tables pages used as a user uses them, offscreen: the
// folder and file choosers' buttons (their dialogs answered by the test), the
// fields schema buttons, Load Data, title clicks on the data grid's header,
// typing into a cell, Update CSV table and Unload Data. The files are
// compared byte for byte and the messages in order.
#include "window/TablesArea.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "sdf/SdfDataSet.h"
#include "temp_folder.h"
#include "widgets/DBGrid.h"
#include "widgets/DBNavigator.h"
#include "widgets/FileChoosers.h"
#include "widgets/QtMessages.h"
#include "widgets/SqlEditor.h"
#include "window/MainWindow.h"

namespace {

using app::DBGrid;
using app::MainWindow;
using Texts = std::vector<std::string>;

// Each text is compared as a whole string with the recorded messages, so it has to match the
// window's text exactly, including kApplyFolder's missing question mark.
const std::string kApplyFolder = "Do you want to apply selected folder as the project folder";
const std::string kRegister =
    "Do you want to register selected file as a table of the current project?";
const std::string kAnnouncement = "Orlenda will try to load data now. Please, be patient.";
const std::string kFinished = "Finished!";

// Each test gets a new program folder, working folder and project folder, plus a new main window.
// The messages and folders are declared before the window, so they outlive it. TearDown also drops
// the window first, on its own.
class TablesAreaTest : public testing::Test {
 protected:
  // The project folder must exist before the folder chooser offers it. The window is shown, and
  // the test waits for it, so that simulated clicks and focus land on mapped widgets. The ASSERT
  // ends the test if the window never appears.
  void SetUp() override {
    std::filesystem::create_directory(ProjectFolder());
    window_ = std::make_unique<MainWindow>(messages_, program_.Folder());
    window_->resize(1200, 800);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  void TearDown() override { window_.reset(); }

  // Looks up a control by object name anywhere under the window. A name that is not found is
  // reported in the failure message.
  template <class T>
  T& Find(const char* name) {
    T* control = window_->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(control, nullptr) << name;
    return *control;
  }
  void Click(const char* button) { QTest::mouseClick(&Find<QPushButton>(button), Qt::LeftButton); }
  // Switching a tab makes that page's controls visible before a helper clicks them.
  void ShowPage(const char* tabs, int index) { Find<QTabWidget>(tabs).setCurrentIndex(index); }

  std::string ProjectFolder() const { return project_.Path().string(); }
  // Every table lives at <project>/<table>.txt, so "orders" maps to ".../orders.txt" and
  // "orders.csv" maps to ".../orders.csv.txt".
  std::string TablePath(const std::string& table) const {
    return ProjectFolder() + "/" + table + ".txt";
  }
  // Binary mode writes the bytes with no newline translation, so the byte-for-byte comparisons
  // hold on every platform.
  void WriteTable(const std::string& table, const std::string& bytes) const {
    std::ofstream(TablePath(table), std::ios::binary) << bytes;
  }
  std::string ReadTable(const std::string& table) const {
    std::ifstream in(TablePath(table), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Returns the messages recorded since the last take and clears them, so each expectation sees
  // only what the last actions produced.
  Texts TakeTexts() {
    Texts texts = messages_.Texts();
    messages_.entries.clear();
    return texts;
  }

  // The folder chooser's button, its dialog answering `folder`.
  void ChooseProjectFolder(const std::string& folder) {
    auto& edit = Find<app::DirectoryEdit>("DirectoryEditProjectFolder");
    edit.SetDialog([folder](QWidget*, const QString&) { return QString::fromStdString(folder); });
    QTest::mouseClick(edit.Button(), Qt::LeftButton);
  }
  // The table file chooser's button, its dialog answering `file`; returns the
  // folder the dialog was started in.
  QString ChooseTableFile(const std::string& file) {
    auto& edit = Find<app::FileNameEdit>("FileNameEditTableFile");
    QString started_in;
    edit.SetDialog([&](QWidget*, const QString& start) {
      started_in = start;
      return QString::fromStdString(file);
    });
    QTest::mouseClick(edit.Button(), Qt::LeftButton);
    return started_in;
  }
  // A project on the temporary folder with `table` registered from `bytes`.
  void RegisterTable(const std::string& table, const std::string& bytes) {
    WriteTable(table, bytes);
    ChooseProjectFolder(ProjectFolder());
    ChooseTableFile(TablePath(table));
    // The two questions are cleared, so the calling test starts with an empty log.
    messages_.entries.clear();
  }

  DBGrid& DataGrid() { return Find<DBGrid>("DBGridCSVTable"); }
  // Reads the model's display text row by row, so the result follows the order the grid shows,
  // including any sort.
  Texts GridColumn(DBGrid& grid, int column) {
    Texts values;
    for (int row = 0; row < grid.Model().rowCount(); ++row) {
      values.push_back(grid.Model().index(row, column).data().toString().toStdString());
    }
    return values;
  }
  Texts GridTitles(DBGrid& grid) {
    Texts titles;
    for (int c = 0; c < grid.Model().columnCount(); ++c) {
      titles.push_back(grid.Model().headerData(c, Qt::Horizontal).toString().toStdString());
    }
    return titles;
  }
  // Clicks the centre of the section in viewport coordinates. sectionViewportPosition accounts for
  // horizontal scrolling. For example, a section at x 100 with width 80 is clicked at (140,
  // height/2). The grid's page must be showing for the header to have a height.
  void ClickTitle(DBGrid& grid, int column) {
    QHeaderView* header = grid.horizontalHeader();
    const QPoint middle(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                        header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, middle);
  }
  Texts FieldNames() { return GridColumn(Find<DBGrid>("DBGridFields"), 0); }
  // Appends to the catalogue's fields table directly, not through the grid. Only FIELDNAME is set.
  void AddField(const std::string& name) {
    dbf::TDbf& fields = window_->GetCatalogue().Fields();
    fields.Append();
    fields.FieldByName("FIELDNAME").SetAsString(name);
    fields.Post();
  }
  // Types `text` into the cell as a user does: the first key opens the cell's
  // editor, the rest go to it.
  void TypeInCell(DBGrid& grid, int row, int column, const QString& text) {
    grid.setFocus();
    grid.setCurrentIndex(grid.Model().index(row, column));
    // A printable key on the current cell opens the editor with that character in it.
    QTest::keyClick(&grid, text.at(0).toLatin1());
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, &grid);
    // The editor stays open: callers press Return or leave it open, as
    // ATypedValueIsSavedToTheFileTheDataCameFrom does.
    QTest::keyClicks(editor, text.mid(1));
  }
  void DeleteField(const std::string& name) {
    dbf::TDbf& fields = window_->GetCatalogue().Fields();
    // Locate moves to the matching record, so Delete removes that field row. If there is no match,
    // the helper stops before deleting anything.
    ASSERT_TRUE(fields.Locate("FIELDNAME", rtl::Variant::Text(name)));
    fields.Delete();
  }
  void LoadData() {
    // The data preview sits on the second tab, and it is shown before the load button is clicked.
    ShowPage("PageControlTables", 1);
    Click("ButtonActivateCSVTablePreview");
  }

  // program_ is the program folder handed to the window, work_ becomes the working directory
  // through cwd_ for the test's lifetime, and project_ is the folder chosen as the project.
  app_testing::TempFolder program_;
  app_testing::TempFolder work_;
  app_testing::TempFolder project_;
  app_testing::WorkingDirectory cwd_{work_.Path()};
  app::RecordingMessages messages_;
  // Built from messages_, which is declared before it so it already exists.
  app::MessagesReporter reporter_{messages_};
  std::unique_ptr<MainWindow> window_;
};

// ---- Projects and registration ----

TEST_F(TablesAreaTest, AChosenFolderBecomesTheProjectAndTheFileEditsShowIt) {
  // Page 0 is the Projects page.
  ShowPage("PageControl1", 0);
  ChooseProjectFolder(ProjectFolder());
  EXPECT_EQ(TakeTexts(), (Texts{kApplyFolder}));
  // The grid stores the path without a trailing slash and leaves the project name empty. The file
  // edits and the connection below get the path with a trailing "/".
  EXPECT_EQ(GridColumn(Find<DBGrid>("DBGridProjects"), 1), (Texts{ProjectFolder()}));
  EXPECT_EQ(GridColumn(Find<DBGrid>("DBGridProjects"), 0), (Texts{""}));
  const QString shown = QString::fromStdString(ProjectFolder() + "/");
  for (const char* edit :
       {"FileNameEditTableFile", "FileNameEditSaveQueryResult", "FileNameEditSaveQuerySQL"}) {
    SCOPED_TRACE(edit);
    EXPECT_EQ(Find<app::FileNameEdit>(edit).FileName(), shown);
    EXPECT_EQ(Find<app::FileNameEdit>(edit).InitialDir(), shown);
  }
  EXPECT_EQ(window_->VoConnection1().DatabaseFolder(), ProjectFolder() + "/");
}

TEST_F(TablesAreaTest, AnsweringNoChangesNothing) {
  // The first "no" leaves no project row. The second choice below finds the queue empty, so it is
  // accepted.
  messages_.answers = {false};
  ChooseProjectFolder(ProjectFolder());
  EXPECT_EQ(Find<DBGrid>("DBGridProjects").Model().rowCount(), 0);
  ChooseProjectFolder(ProjectFolder());
  WriteTable("orders", "id\n");
  // The apply-folder question is cleared, so only the register question is expected next.
  messages_.entries.clear();
  messages_.answers = {false};
  ChooseTableFile(TablePath("orders"));
  EXPECT_EQ(TakeTexts(), (Texts{kRegister}));
  EXPECT_EQ(Find<DBGrid>("DBGridTables").Model().rowCount(), 0);
}

TEST_F(TablesAreaTest, ARegisteredFileBringsItsTableAndFields) {
  WriteTable("orders.csv", "id;name;price\n1;ann;3\n");
  ChooseProjectFolder(ProjectFolder());
  ShowPage("PageControl1", 1);
  // The dialog starts in the project's path as stored.
  EXPECT_EQ(ChooseTableFile("/elsewhere/orders.csv.txt"), QString::fromStdString(ProjectFolder()));
  EXPECT_EQ(TakeTexts(), (Texts{kApplyFolder, kRegister}));
  EXPECT_EQ(GridColumn(Find<DBGrid>("DBGridTables"), 0), (Texts{"orders.csv"}));
  EXPECT_EQ(FieldNames(), (Texts{"id", "name", "price"}));
}

TEST_F(TablesAreaTest, AFailedRegistrationLeavesTheCurrentTablesFields) {
  RegisterTable("orders", "id;name\n");
  // ".txt" leaves an empty table name, which fails. The message shows the empty name and the empty
  // project name, and the previous table and its fields stay.
  ChooseTableFile(ProjectFolder() + "/.txt");
  EXPECT_EQ(TakeTexts(), (Texts{kRegister,
                                "The .txt file could not be registered as table:  in "
                                "the project: "}));
  EXPECT_EQ(GridColumn(Find<DBGrid>("DBGridTables"), 0), (Texts{"orders"}));
  EXPECT_EQ(FieldNames(), (Texts{"id", "name"}));
}

TEST_F(TablesAreaTest, ATableNameTypedIntoTheGridMayNotLeaveTheProjectFolder) {
  ChooseProjectFolder(ProjectFolder());
  ShowPage("PageControl1", 1);
  auto& navigator = Find<app::DBNavigator>("DBNavigatorTables");
  DBGrid& grid = Find<DBGrid>("DBGridTables");
  const struct {
    const char* typed;
    bool refused;
  } cases[] = {{"../x", true}, {"a\\b", true}, {"..", true}, {"orders", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    messages_.entries.clear();
    // Insert starts a new row in the tables grid, and Post below tries to store it.
    QTest::mouseClick(navigator.ButtonOf(app::DBNavigator::kInsert), Qt::LeftButton);
    // The cell's value as the grid's editor hands it over.
    ASSERT_TRUE(grid.Model().setData(grid.Model().index(grid.Model().CurrentRow(), 0),
                                     QString::fromLatin1(c.typed)));
    QTest::mouseClick(navigator.ButtonOf(app::DBNavigator::kPost), Qt::LeftButton);
    const Texts texts = TakeTexts();
    if (c.refused) {
      ASSERT_EQ(texts.size(), 1u);
      // rfind(prefix, 0) == 0 is a starts-with test.
      EXPECT_EQ(texts[0].rfind(std::string("Invalid table name: ") + c.typed, 0), 0u) << texts[0];
      // Cancel drops the refused row, so the next case starts from browse state and only "orders"
      // remains at the end.
      QTest::mouseClick(navigator.ButtonOf(app::DBNavigator::kCancel), Qt::LeftButton);
    } else {
      EXPECT_EQ(texts, Texts{});
    }
  }
  EXPECT_EQ(GridColumn(grid, 0), (Texts{"orders"}));
}

// With no dot, no extension is removed: "README" stays "README".
TEST_F(TablesAreaTest, AFileWithoutADotRegistersItsWholeName) {
  WriteTable("README", "a;b\n");
  ChooseProjectFolder(ProjectFolder());
  ChooseTableFile(ProjectFolder() + "/README");
  EXPECT_EQ(TakeTexts(), (Texts{kApplyFolder, kRegister}));
  EXPECT_EQ(GridColumn(Find<DBGrid>("DBGridTables"), 0), (Texts{"README"}));
  EXPECT_EQ(FieldNames(), (Texts{"a", "b"}));
}

// ---- Fields schema ----

TEST_F(TablesAreaTest, GetFieldsSchemaReadsTheHeaderAgain) {
  RegisterTable("orders", "id;name\n");
  WriteTable("orders", "id;name;price\n");
  Click("ButtonGetFieldsSchema");
  // Rereading a valid header succeeds silently and picks up the new column.
  EXPECT_EQ(TakeTexts(), Texts{});
  EXPECT_EQ(FieldNames(), (Texts{"id", "name", "price"}));

  // An empty file has no header line. The error names the file, and the fields from the previous
  // read stay.
  WriteTable("orders", "");
  Click("ButtonGetFieldsSchema");
  EXPECT_EQ(TakeTexts(),
            (Texts{"I could not retrieve fields schema information. The file " +
                   TablePath("orders") + " holds no column names in its first line."}));
  EXPECT_EQ(FieldNames(), (Texts{"id", "name", "price"}));
}

TEST_F(TablesAreaTest, SetFieldsSchemaChangesTheFileAndReloadsItsData) {
  // The file has A, C and D; D is deleted and B added, so the schema becomes A, C, B.
  RegisterTable("t", "A;C;D\n1;3;4\n");
  DeleteField("D");
  AddField("B");
  LoadData();
  // The log is cleared after Load Data, so all three announce/finish pairs expected below come
  // from the single Set click.
  messages_.entries.clear();
  Click("ButtonSetFieldsSchema");
  // D's column and values are dropped, and the new B column is written empty for each row.
  EXPECT_EQ(ReadTable("t"), "A;C;B\n1;3;\n");
  EXPECT_EQ(TakeTexts(),
            (Texts{kAnnouncement, kFinished, kAnnouncement, kFinished, kAnnouncement, kFinished}));
  EXPECT_EQ(FieldNames(), (Texts{"A", "C", "B"}));
  EXPECT_EQ(GridTitles(DataGrid()), (Texts{"A", "C", "B"}));
}

// ---- Table data ----

TEST_F(TablesAreaTest, LoadDataShowsTheRowsWithColumnsWideEnoughForTheirTitles) {
  // The long second title makes sure the column width is driven by the title, not by the
  // one-letter values.
  RegisterTable("orders", "id;a_rather_long_column_title_here\n1;x\n2;y\n");
  LoadData();
  EXPECT_EQ(TakeTexts(), (Texts{kAnnouncement, kFinished}));
  DBGrid& grid = DataGrid();
  EXPECT_EQ(GridTitles(grid), (Texts{"id", "a_rather_long_column_title_here"}));
  EXPECT_EQ(GridColumn(grid, 1), (Texts{"x", "y"}));
  EXPECT_FALSE(grid.AutoFillColumns());
  for (int c = 0; c < 2; ++c) {
    const QString title = grid.Model().headerData(c, Qt::Horizontal).toString();
    // Each column must be at least as wide as its title's pixel advance in the grid's font.
    EXPECT_GE(grid.columnWidth(c), grid.fontMetrics().horizontalAdvance(title)) << c;
  }
}

// The cell editor entered and left with Enter without typing changes nothing,
// whatever the bytes of the value: the row is not changed and the save writes
// the bytes back as they were (a Latin-1 "caf\xE9" is not turned into
// "caf" + EF BF BD). A real edit still writes the new text.
TEST_F(TablesAreaTest, EnterWithoutTypingKeepsTheValueBytesOfAnyEncoding) {
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"Latin-1", "caf\xE9"},
      {"invalid UTF-8",
       "a\xFF\xFE"
       "b"},
      {"UTF-8", "caf\xC3\xA9"},
  };
  std::string table = "id;name\n";
  // Row i+1 holds case i, so grid row i is checked against case i below.
  for (int i = 0; i < 3; ++i) table += std::to_string(i + 1) + ";" + cases[i].bytes + "\n";
  RegisterTable("t", table);
  LoadData();
  DBGrid& grid = DataGrid();
  TVoQueryDataSet& data = window_->VoQueryDatasetCSVTableData();
  for (int row = 0; row < 3; ++row) {
    SCOPED_TRACE(cases[row].name);
    grid.setFocus();
    grid.setCurrentIndex(grid.Model().index(row, 1));
    // F2 opens the editor without typing a character.
    QTest::keyClick(&grid, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, &grid);
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor hands its text over through a queued call.
    QCoreApplication::processEvents();
    // Browse state means the unchanged value did not leave the row in edit, and the field keeps
    // its exact bytes.
    EXPECT_EQ(data.State(), db::DataSetState::kBrowse);
    EXPECT_EQ(data.FieldByName("name").AsString(), cases[row].bytes);
  }
  // Nothing counts as changed: loading again asks nothing.
  messages_.entries.clear();
  // A pending change would make this reload ask about discarding it, as
  // UnloadAsksBeforeDroppingUnsavedEdits shows. Here only the load messages appear.
  Click("ButtonActivateCSVTablePreview");
  EXPECT_EQ(TakeTexts(), (Texts{kAnnouncement, kFinished}));
  Click("ButtonUpdateCSVTable");
  EXPECT_EQ(ReadTable("t"), table);

  // Row 0 gets new text, while rows 1 and 2 must still be saved with their original bytes.
  TypeInCell(grid, 0, 1, "new");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QCoreApplication::processEvents();
  Click("ButtonUpdateCSVTable");
  EXPECT_EQ(ReadTable("t"), "id;name\n1;new\n2;" + cases[1].bytes + "\n3;" + cases[2].bytes + "\n");
}

TEST_F(TablesAreaTest, LoadDataWithAMissingFileReportsAndCreatesNothing) {
  RegisterTable("orders", "id\n");
  // The registration stays, but the file is gone when Load Data runs.
  std::filesystem::remove(TablePath("orders"));
  LoadData();
  EXPECT_EQ(TakeTexts(),
            (Texts{"The file " + TablePath("orders") + " of table orders does not exist."}));
  // The failed load must not create an empty file in its place.
  EXPECT_FALSE(std::filesystem::exists(TablePath("orders")));
  EXPECT_EQ(DataGrid().Model().rowCount(), 0);
}

// Another program truncates the file while Load Data reads it: the load says
// why it failed and shows no rows, and Update CSV table then writes none of
// the rows read over the file.
TEST_F(TablesAreaTest, AFileTruncatedDuringLoadDataIsNeitherShownNorSaved) {
  std::string table = "id;name\n";
  // Fifty rows make the file large enough to be read in more than one block.
  for (int i = 0; i < 50; ++i) table += std::to_string(i) + ";name" + std::to_string(i) + "\n";
  RegisterTable("orders", table);
  std::string read;  // the file as the reader names it
  // The hook acts only on the reader's second pass, before its first block, and only for this
  // table's file. It cuts the file to 20 bytes. `read` keeps the name exactly as the reader uses
  // it, for the expected message.
  sdf::SetReadHook([&](const std::string& file_name, int pass, std::size_t blocks_read) {
    if (pass != 2 || blocks_read != 0 || !file_name.ends_with("/orders.txt")) return;
    read = file_name;
    std::filesystem::resize_file(TablePath("orders"), 20);
  });
  LoadData();
  // The hook is removed before any ASSERT, so a failure cannot leave it active for later reads.
  sdf::SetReadHook(nullptr);
  ASSERT_FALSE(read.empty());
  // The load's own announce/finish pair comes first, and the read error follows it.
  EXPECT_EQ(TakeTexts(), (Texts{kAnnouncement, kFinished,
                                "Could not read file " + read + ": changed since it was read"}));
  EXPECT_EQ(DataGrid().Model().rowCount(), 0);

  Click("ButtonUpdateCSVTable");
  const Texts texts = TakeTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Error while trying to save updated table ", 0), 0u) << texts[0];
  // The file stays exactly as it was truncated; none of the rows read before the truncation are
  // written back.
  EXPECT_EQ(ReadTable("orders"), table.substr(0, 20));
}

TEST_F(TablesAreaTest, TitleClicksSortTheGridAscendingThenDescending) {
  RegisterTable("orders", "id;name\n1;bob\n2;ann\n3;cid\n");
  LoadData();
  DBGrid& grid = DataGrid();
  // The first click on a title sorts that column ascending, and the second click sorts it
  // descending.
  ClickTitle(grid, 1);
  EXPECT_EQ(GridColumn(grid, 1), (Texts{"ann", "bob", "cid"}));
  ClickTitle(grid, 1);
  EXPECT_EQ(GridColumn(grid, 1), (Texts{"cid", "bob", "ann"}));
  Click("ButtonUpdateCSVTable");
  // The save writes rows in the order the grid shows them.
  EXPECT_EQ(ReadTable("orders"), "id;name\n3;cid\n1;bob\n2;ann\n");
}

// A value typed into a cell and entered (the row stays in edit) is sorted
// with the others by a title click, and a click that comes back to an order
// made before sorts it again: the title never shows an order that is not one.
TEST_F(TablesAreaTest, TitleClicksSortTypedValuesWithTheRest) {
  RegisterTable("orders", "id;name\n1;c\n2;a\n3;e\n4;b\n");
  LoadData();
  ASSERT_EQ(TakeTexts(), (Texts{kAnnouncement, kFinished}));
  DBGrid& grid = DataGrid();
  ClickTitle(grid, 1);
  ASSERT_EQ(GridColumn(grid, 1), (Texts{"a", "b", "c", "e"}));
  // Row 0 of the ascending order holds "a", so typing "z" makes the values z, b, c, e.
  TypeInCell(grid, 0, 1, "z");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  QCoreApplication::processEvents();  // the editor hands its value over queued
  // Return hands the value over without posting, so the row stays in edit.
  ASSERT_EQ(window_->VoQueryDatasetCSVTableData().State(), db::DataSetState::kEdit);
  const struct {
    const char* click;
    Texts shown;
  } clicks[] = {
      {"descending, made now", {"z", "e", "c", "b"}},
      {"ascending again", {"b", "c", "e", "z"}},
      {"descending again", {"z", "e", "c", "b"}},
  };
  for (const auto& click : clicks) {
    SCOPED_TRACE(click.click);
    ClickTitle(grid, 1);
    EXPECT_EQ(GridColumn(grid, 1), click.shown);
  }
  // No click may raise a message, even with the row still in edit.
  EXPECT_EQ(TakeTexts(), Texts{});
}

TEST_F(TablesAreaTest, ASortOnAColumnTheNextLoadLacksFallsBackToFileOrder) {
  RegisterTable("a", "id;c\n1;z\n2;y\n");
  LoadData();
  // Sorts by column "c", which table b's file does not have.
  ClickTitle(DataGrid(), 1);
  WriteTable("b", "id;d\n2;q\n1;p\n");
  ChooseTableFile(TablePath("b"));
  messages_.entries.clear();
  Click("ButtonActivateCSVTablePreview");
  EXPECT_EQ(TakeTexts(), (Texts{kAnnouncement, kFinished}));
  // b is shown in its file order, 2 then 1, with no error about the missing column.
  EXPECT_EQ(GridColumn(DataGrid(), 0), (Texts{"2", "1"}));
}

TEST_F(TablesAreaTest, ATypedValueIsSavedToTheFileTheDataCameFrom) {
  RegisterTable("a", "id;name\n1;ann\n2;bob\n");
  LoadData();
  // "x;y" contains the separator and is left in the open editor with no Return. The save still
  // writes it, quoted.
  TypeInCell(DataGrid(), 1, 1, "x;y");
  // Another table becomes current: the save still writes a's file.
  WriteTable("b", "z\n");
  ChooseTableFile(TablePath("b"));
  messages_.entries.clear();
  Click("ButtonUpdateCSVTable");
  EXPECT_EQ(TakeTexts(), (Texts{"Table a updated and saved to file: " + TablePath("a")}));
  // a's file gets the typed value, quoted because it contains the separator.
  EXPECT_EQ(ReadTable("a"), "id;name\n1;ann\n2;\"x;y\"\n");
  // b's file is left untouched, although b is the current table.
  EXPECT_EQ(ReadTable("b"), "z\n");
}

// Rows a batch on the Queries page committed to the file after Load Data are
// not dropped by Update CSV table without a question: No keeps the file as
// the batch left it, Yes writes the loaded data.
TEST_F(TablesAreaTest, UpdateAsksBeforeReplacingRowsCommittedSinceTheLoad) {
  RegisterTable("a", "id;name\n1;a\n");
  LoadData();
  // Page 2 holds the query editor. The batch inserts and commits a row straight into a's file
  // after the load.
  ShowPage("PageControl1", 2);
  Find<app::SqlEditor>("SynEditSQLEditor")
      .SetProgramText("INSERT INTO a (id, name) VALUES ('2', 'b'); COMMIT;");
  Click("ButtonRunQuery");
  ASSERT_EQ(ReadTable("a"), "id;name\n1;a\n2;b\n");
  ShowPage("PageControl1", 1);
  TypeInCell(DataGrid(), 0, 1, "x");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  const std::string question = "The file " + TablePath("a") +
                               " has changed since table a was loaded from it. Replace it with "
                               "the loaded data?";
  messages_.entries.clear();
  messages_.answers = {false};
  // "No" leaves the file exactly as the batch left it.
  Click("ButtonUpdateCSVTable");
  EXPECT_EQ(TakeTexts(), (Texts{question}));
  EXPECT_EQ(ReadTable("a"), "id;name\n1;a\n2;b\n");
  messages_.answers = {true};
  // "Yes" writes the loaded data with the edit, which drops the batch's row 2;b.
  Click("ButtonUpdateCSVTable");
  EXPECT_EQ(TakeTexts(), (Texts{question, "Table a updated and saved to file: " + TablePath("a")}));
  EXPECT_EQ(ReadTable("a"), "id;name\n1;x\n");
}

TEST_F(TablesAreaTest, UnloadAsksBeforeDroppingUnsavedEdits) {
  RegisterTable("a", "id\n1\n");
  LoadData();
  DBGrid& grid = DataGrid();
  // Changes id 1 to 9 in the only row.
  TypeInCell(grid, 0, 0, "9");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  messages_.entries.clear();
  messages_.answers = {false};
  // The "no" keeps the loaded rows and the dataset.
  Click("ButtonDeactivateCSVTablePreview");
  const std::string question =
      "The data of table a has changes that are not saved to its file. "
      "Discard them?";
  EXPECT_EQ(TakeTexts(), (Texts{question}));
  EXPECT_EQ(grid.Model().rowCount(), 1);
  // With no queued answer, the question is taken as yes, so the data is dropped.
  Click("ButtonDeactivateCSVTablePreview");
  EXPECT_EQ(TakeTexts(), (Texts{question}));
  EXPECT_EQ(grid.Model().rowCount(), 0);
  EXPECT_FALSE(window_->VoQueryDatasetCSVTableData().Active());
  // Discarding never writes, so the file keeps its original value.
  EXPECT_EQ(ReadTable("a"), "id\n1\n");
}

TEST_F(TablesAreaTest, SavingWithNothingLoadedLeavesTheFile) {
  RegisterTable("a", "id\n1\n");
  // Nothing is loaded, so the save fails with an error and does not touch the file.
  Click("ButtonUpdateCSVTable");
  const Texts texts = TakeTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Error while trying to save updated table ", 0), 0u) << texts[0];
  EXPECT_EQ(ReadTable("a"), "id\n1\n");
}

TEST_F(TablesAreaTest, TitleClicksSortTheExternalPreviewToo) {
  RegisterTable("p", "n\nb\na\n");
  // Fills the external table preview straight from p's file, the same way LoadTableData fills the
  // table-data dataset.
  TVoQueryDataSet& preview = window_->VoQueryDatasetSQLTableData();
  preview.SetTableName("p");
  preview.ReadTableFile();
  // Page 3 shows the external preview's grid, so its header can be clicked.
  ShowPage("PageControl1", 3);
  DBGrid& grid = Find<DBGrid>("DBGridSQLTableData");
  // The first click sorts ascending, so the file order b, a becomes a, b.
  ClickTitle(grid, 0);
  EXPECT_EQ(GridColumn(grid, 0), (Texts{"a", "b"}));
}

}  // namespace
