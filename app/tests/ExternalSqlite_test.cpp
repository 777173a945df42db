// The ExternalSources page against SQLite files, through the page's buttons:
// Test Connection, Get Tables Schema, Get Fields Schema, the preview with its
// title-click sorting, and IMPORT TABLE(S) with its messages and files; the
// SQLite ODBC driver; and the protocols whose driver this machine lacks.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <chrono>

#include "dialogs/FormExportToCSV.h"
#include "dialogs/FormFilters.h"
#include "dialogs/FormFind.h"
#include "external/ExternalSources.h"
#include "external_fixture.h"
#include "external_servers.h"
#include "rtl/Separators.h"
#include "widgets/FileChoosers.h"

namespace app_testing {
namespace {

using Texts = std::vector<std::string>;

// Runs `statements` on a new SQLite file `file` (written, not read-only).
void MakeSqlite(const std::string& file, const std::vector<std::string>& statements) {
  {
    // The fixed name "sqlite-setup" lets each call add and remove the same connection. The inner
    // block ends d and q before removeDatabase, so Qt finds no handle still in use.
    QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "sqlite-setup");
    // SQLite creates the file if it does not exist and adds to it otherwise, as the dialogs
    // fixture does with shop.sqlite.
    d.setDatabaseName(QString::fromStdString(file));
    ASSERT_TRUE(d.open()) << d.lastError().text().toStdString();
    QSqlQuery q(d);
    // Statements run in order on one query. The first that fails stops the helper, and the message
    // holds the statement and SQLite's error.
    for (const std::string& s : statements) {
      ASSERT_TRUE(q.exec(QString::fromStdString(s)))
          << s << ": " << q.lastError().text().toStdString();
    }
  }
  QSqlDatabase::removeDatabase("sqlite-setup");
}

class ExternalSqliteTest : public ExternalSourcesTest {
 protected:
  // The base SetUp runs first; each test then gets a fresh shop.sqlite in its own temporary
  // folder.
  void SetUp() override {
    ExternalSourcesTest::SetUp();
    db_ = (server_.Path() / "shop.sqlite").string();
    // seq holds 1 to 1000 from a recursive count. broken reads it so that its 500th row fails
    // while the first 499 come back.
    MakeSqlite(
        db_,
        {
            "CREATE TABLE orders (id INTEGER, item TEXT, price REAL, big INTEGER)",
            "INSERT INTO orders VALUES (2, 'pear', 2.5, 9007199254740993)",
            "INSERT INTO orders VALUES (1, 'apple; red', 0.1, -9223372036854775808)",
            "INSERT INTO orders VALUES (3, 'say \"hi\"' || char(10) || 'twice', NULL, NULL)",
            "CREATE TABLE customers (name TEXT)",
            "INSERT INTO customers VALUES ('Ann')",
            "CREATE TABLE \"x; drop table orders; --\" (v TEXT)",
            "INSERT INTO \"x; drop table orders; --\" VALUES ('kept')",
            "CREATE TABLE seq (x INTEGER)",
            "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 1000) "
            "INSERT INTO seq SELECT x FROM s",
            // Fails at its 500th row, after 499 good ones: abs() of the smallest
            // integer overflows.
            "CREATE VIEW broken AS SELECT x, CASE WHEN x = 500 THEN abs(-9223372036854775807 - 1) "
            "ELSE x END AS y FROM seq",
        });
  }
  // A connector to db_ as it stands when called, so a test that changes db_ first points the
  // connector at its own file. There is no host, port, user or password.
  Connector Sqlite(const std::string& name = "local", bool marked = true) {
    return {name, "sqlite-3 ", db_, "", 0, "", "", marked};
  }

  // The folder that holds the SQLite files, apart from the project folder that imports write into.
  TempFolder server_;
  std::string db_;
};

TEST_F(ExternalSqliteTest, TestConnectionReportsOkAndFailures) {
  AddConnector(Sqlite());
  Click("ButtonTestConnection");
  EXPECT_EQ(messages_.Texts(), Texts{"Connection O.K."});

  // A mistyped path fails and creates no file.
  messages_.entries.clear();
  // A transposed name in the same folder. The expected failure, and the file still absent
  // afterwards, show the connection creates no database where none is.
  const std::string missing = (server_.Path() / "shpo.sqlite").string();
  AddConnector({"typo", "sqlite-3", missing});
  Click("ButtonTestConnection");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with("I could not establish connection. "));
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A file that is no database fails too.
  messages_.entries.clear();
  const std::string junk = (server_.Path() / "junk.sqlite").string();
  // The text is not an SQLite file header, so opening the file as a database fails.
  std::ofstream(junk) << "not a database at all, but long enough to be read as a header....";
  AddConnector({"junk", "sqlite", junk});
  Click("ButtonTestConnection");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with("I could not establish connection. "));
}

TEST_F(ExternalSqliteTest, TestConnectionWithoutConnectorAppendsAnEmptyOne) {
  // With no connector at all, the click leaves one empty connector behind and fails on its empty
  // protocol.
  Click("ButtonTestConnection");
  EXPECT_EQ(Catalogue().SQLConnectors().RecordCount(), 1);
  EXPECT_EQ(messages_.Texts(), Texts{"I could not establish connection. Unknown protocol \"\""});
}

TEST_F(ExternalSqliteTest, TestConnectionPostsWhatTheUserTyped) {
  AddConnector(Sqlite());
  db::DataSet& c = Catalogue().SQLConnectors();
  // The edit is still open when the button is clicked. The browse state and the typed path
  // afterwards show the click posted the edit and used it.
  c.Edit();
  c.FieldByName("DATABASE").SetAsString("/nowhere/at/all.sqlite");
  Click("ButtonTestConnection");
  EXPECT_EQ(c.State(), db::DataSetState::kBrowse);
  EXPECT_EQ(c.FieldByName("DATABASE").AsString(), "/nowhere/at/all.sqlite");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with("I could not establish connection. "));
}

TEST_F(ExternalSqliteTest, UnknownProtocolsAndMissingDriversFailClearly) {
  struct Case {
    const char* protocol;
    const char* host;
    int port;
    const char* message_start;
  };
  // A loopback port with nothing listening, so each server protocol is refused at once rather than
  // waiting on a timeout.
  const int closed = FreePort();
  const Case cases[] = {
      {"dbase", "", 0, "I could not establish connection. Unknown protocol \"dbase\""},
      // ODBC drivers this machine does not have.
      {"oracle", "127.0.0.1", closed, "I could not establish connection. "},
      {"ASA9", "127.0.0.1", closed, "I could not establish connection. "},
      {"ado", "127.0.0.1", closed, "I could not establish connection. "},
      {"sqlite-2.8", "", 0, "I could not establish connection. "},
      // Servers that are not there: a closed loopback port answers at once.
      {"postgresql", "127.0.0.1", closed, "I could not establish connection. "},
      {"mysql-5", "127.0.0.1", closed, "I could not establish connection. "},
      {"firebird-2.0", "127.0.0.1", closed, "I could not establish connection. "},
      {"mssql", "127.0.0.1", closed, "I could not establish connection. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.protocol);
    messages_.entries.clear();
    // The protocol doubles as the connector's name. Each case adds its own connector after
    // clearing messages, so exactly one message belongs to it.
    AddConnector({c.protocol, c.protocol, "shop", c.host, c.port, "u", "p"});
    const auto start = std::chrono::steady_clock::now();
    Click("ButtonTestConnection");
    // Fifteen seconds bounds each attempt, so a driver that waits on the network instead of
    // failing shows up here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    ASSERT_EQ(messages_.entries.size(), 1u);
    EXPECT_TRUE(messages_.Texts()[0].starts_with(c.message_start)) << messages_.Texts()[0];
    // Longer than the prefix: a reason always follows it.
    EXPECT_GT(messages_.Texts()[0].size(),
              std::string_view("I could not establish connection. ").size());
  }
}

TEST_F(ExternalSqliteTest, GetTablesSchemaReplacesTheRowsAndClearsMarks) {
  AddConnector(Sqlite());
  // Rows from before: one marked with a target, and one for a table that does not exist. The
  // listing replaces both.
  AddSQLTable("orders", true, "orders2", "mine");
  AddSQLTable("gone", true);
  Click("ButtonSQLTablesSchema");
  EXPECT_EQ(messages_.Texts(), Texts{});
  // Five tables in name order, the view broken among them, each unmarked and with empty target and
  // fourth value.
  const Rows expected = {{"broken", "F", "", ""},
                         {"customers", "F", "", ""},
                         {"orders", "F", "", ""},
                         {"seq", "F", "", ""},
                         {"x; drop table orders; --", "F", "", ""}};
  EXPECT_EQ(SQLTableRows(), expected);
  EXPECT_EQ(ListItems("ListBoxSQLTables"),
            (QStringList{"broken", "customers", "orders", "seq", "x; drop table orders; --"}));
  // Again: the same rows.
  Click("ButtonSQLTablesSchema");
  // A second listing gives the same five rows, not ten.
  EXPECT_EQ(SQLTableRows(), expected);
}

TEST_F(ExternalSqliteTest, TwoConnectorsBothListTheirTablesOfTheSameName) {
  // Two connectors to the same file, each listed while it is current.
  AddConnector(Sqlite("first"));
  Click("ButtonSQLTablesSchema");
  AddConnector(Sqlite("second"));
  Click("ButtonSQLTablesSchema");
  EXPECT_EQ(messages_.Texts(), Texts{});
  // Five rows, not ten, while second is current, and five again after moving back to first: each
  // connector shows only the rows listed for it.
  EXPECT_EQ(SQLTableRows().size(), 5u);
  Catalogue().SQLConnectors().First();
  EXPECT_EQ(Catalogue().SQLConnectors().FieldByName("SQLCONNECTORNAME").AsString(), "first");
  EXPECT_EQ(SQLTableRows().size(), 5u);
}

TEST_F(ExternalSqliteTest, GetTablesSchemaThatCannotConnectKeepsTheRows) {
  // A file that does not exist, so the listing cannot connect and must leave the existing row as
  // it was.
  AddConnector({"typo", "sqlite-3", (server_.Path() / "none.sqlite").string()});
  AddSQLTable("orders", true, "orders2", "mine");
  Click("ButtonSQLTablesSchema");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with("I could not establish connection. "));
  EXPECT_EQ(SQLTableRows(), (Rows{{"orders", "T", "orders2", "mine"}}));
}

TEST_F(ExternalSqliteTest, GetFieldsSchemaListsColumnsOrReportsTheServersError) {
  AddConnector(Sqlite());
  AddSQLTable("orders");
  AddSQLTable("missing");
  AddSQLTable("x; drop table orders; --");
  SelectSQLTable("orders");
  Click("ButtonGetSQLTableFieldsSchema");
  EXPECT_EQ(messages_.Texts(), Texts{});
  EXPECT_EQ(ListItems("ListBoxSQLTableFields"), (QStringList{"id", "item", "price", "big"}));
  // The row chosen stays the one listed, whatever posting the connector did.
  EXPECT_EQ(Catalogue().SQLTables().FieldByName("SQLTABLENAME").AsString(), "orders");

  // The name is passed as one table name, and its single column v is listed.
  SelectSQLTable("x; drop table orders; --");
  Click("ButtonGetSQLTableFieldsSchema");
  EXPECT_EQ(ListItems("ListBoxSQLTableFields"), (QStringList{"v"}));

  SelectSQLTable("missing");
  Click("ButtonGetSQLTableFieldsSchema");
  EXPECT_EQ(messages_.Texts(), Texts{"I could not establish connection. no such table: missing"});
  // The failed call leaves the list as the previous call filled it.
  EXPECT_EQ(ListItems("ListBoxSQLTableFields"), (QStringList{"v"}));
}

TEST_F(ExternalSqliteTest, PreviewLoadsSortsAndUnloads) {
  AddConnector(Sqlite());
  AddSQLTable("orders");
  SelectSQLTable("orders");
  Click("ButtonActivateSQLTablePreview");
  EXPECT_EQ(messages_.Texts(), (Texts{kAnnouncement, "Finished!"}));
  db::DataSet& preview = window_->VoQueryDatasetSQLTableData();
  ASSERT_TRUE(preview.Active());
  ASSERT_EQ(preview.FieldCount(), 4);
  // SQLite's INTEGER, TEXT and REAL come as large integer, memo and float. Before any sort the
  // first row is pear, the first inserted.
  EXPECT_EQ(preview.Fields(0).DataType(), db::FieldType::ftLargeint);
  EXPECT_EQ(preview.Fields(1).DataType(), db::FieldType::ftMemo);
  EXPECT_EQ(preview.Fields(2).DataType(), db::FieldType::ftFloat);
  ASSERT_EQ(PreviewRows().size(), 3u);
  EXPECT_EQ(PreviewRows()[0][1], "pear");
  // 2^53 + 1 keeps its last digit, so the value never passes through a double.
  EXPECT_EQ(PreviewRows()[0][3], "9007199254740993");

  ClickPreviewTitle(0);
  Rows rows = PreviewRows();
  EXPECT_EQ((Texts{rows[0][0], rows[1][0], rows[2][0]}), (Texts{"1", "2", "3"}));
  // A second click on the same title reverses the order.
  ClickPreviewTitle(0);
  rows = PreviewRows();
  EXPECT_EQ((Texts{rows[0][0], rows[1][0], rows[2][0]}), (Texts{"3", "2", "1"}));

  Click("ButtonDeactivateSQLTablePreview");
  EXPECT_FALSE(preview.Active());
}

// Tables whose columns share a name but not a type, previewed one after the
// other: each shows its own values, never converted into the type of the
// column shown before (a float rounded into a whole-number field, a text
// refused by one after the first row).
TEST_F(ExternalSqliteTest, APreviewTakesTheTypesOfItsOwnColumns) {
  // db_ now names kinds.sqlite, so the connector made after it reads this file instead of
  // shop.sqlite.
  db_ = (server_.Path() / "kinds.sqlite").string();
  MakeSqlite(db_, {
                      "CREATE TABLE whole (id INTEGER)",
                      "INSERT INTO whole VALUES (1), (2)",
                      "CREATE TABLE real (id REAL)",
                      "INSERT INTO real VALUES (2.5), (-0.125)",
                      "CREATE TABLE word (id TEXT)",
                      "INSERT INTO word VALUES ('a7'), ('b8')",
                  });
  AddConnector(Sqlite());
  for (const char* table : {"whole", "real", "word"}) AddSQLTable(table);
  struct Case {
    const char* table;
    db::FieldType type;
    Rows rows;
  };
  // The order alternates kinds, whole after real and real after word. A type carried over from the
  // previous preview would show as a wrong kind or wrong values.
  const Case cases[] = {
      {"whole", db::FieldType::ftLargeint, {{"1"}, {"2"}}},
      {"real", db::FieldType::ftFloat, {{"2.5"}, {"-0.125"}}},
      {"whole", db::FieldType::ftLargeint, {{"1"}, {"2"}}},
      {"word", db::FieldType::ftMemo, {{"a7"}, {"b8"}}},
      {"real", db::FieldType::ftFloat, {{"2.5"}, {"-0.125"}}},
  };
  db::DataSet& preview = window_->VoQueryDatasetSQLTableData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    SelectSQLTable(c.table);
    messages_.entries.clear();
    Click("ButtonActivateSQLTablePreview");
    EXPECT_EQ(messages_.Texts(), (Texts{kAnnouncement, "Finished!"}));
    ASSERT_EQ(preview.FieldCount(), 1);
    EXPECT_EQ(preview.Fields(0).DataType(), c.type);
    EXPECT_EQ(PreviewRows(), c.rows);
  }
}

TEST_F(ExternalSqliteTest, PreviewFailuresEndWithFinished) {
  AddConnector(Sqlite());
  AddSQLTable("missing");
  Click("ButtonActivateSQLTablePreview");
  // Three messages: the announcement, SQLite's reason under the activation prefix, and Finished!,
  // which comes even on failure.
  EXPECT_EQ(
      messages_.Texts(),
      (Texts{kAnnouncement, "I could not activate table. no such table: missing", "Finished!"}));

  messages_.entries.clear();
  // A connector whose file does not exist, added after the first. Its failure is the connection
  // one, and Finished! still closes the messages.
  AddConnector({"typo", "sqlite-3", (server_.Path() / "none.sqlite").string()});
  Click("ButtonActivateSQLTablePreview");
  ASSERT_EQ(messages_.entries.size(), 3u);
  EXPECT_TRUE(messages_.Texts()[1].starts_with("I could not establish connection. "));
  EXPECT_EQ(messages_.Texts()[2], "Finished!");
}

TEST_F(ExternalSqliteTest, PreviewOfAFailingFetchReportsIt) {
  AddConnector(Sqlite());
  AddSQLTable("broken");
  Click("ButtonActivateSQLTablePreview");
  // A fetch that breaks at row 500 fails the preview, reported with the activation prefix as the
  // middle of three messages.
  ASSERT_EQ(messages_.entries.size(), 3u);
  EXPECT_TRUE(messages_.Texts()[1].starts_with("I could not activate table. "))
      << messages_.Texts()[1];
}

TEST_F(ExternalSqliteTest, ImportWritesMarkedTablesWithTheirMessages) {
  AddConnector(Sqlite());
  // Marked tables of a marked connector are imported: orders to the target orders2, and customers
  // to its own name. seq is unmarked.
  AddSQLTable("orders", true, "orders2");
  AddSQLTable("customers", true);
  AddSQLTable("seq", false);
  // The second connector is unmarked, so its marked seq is skipped too: a table needs both marks.
  AddConnector(Sqlite("unmarked", false));
  AddSQLTable("seq", true);
  // An old file of the same name is replaced.
  std::ofstream(ProjectFile("customers")) << "old;file\n1;2\n";
  Click("ButtonImport");
  EXPECT_EQ(
      messages_.Texts(),
      (Texts{"External table orders succesfully imported to " + ProjectFile("orders2"),
             "External table customers succesfully imported to " + ProjectFile("customers")}));
  // Rows keep the file order 2, 1, 3. The value holding a line feed and quotes reads back whole,
  // and NULLs come back as empty texts.
  EXPECT_EQ(ReadTableFile(ProjectFile("orders2")),
            (Rows{{"id", "item", "price", "big"},
                  {"2", "pear", "2.5", "9007199254740993"},
                  {"1", "apple; red", "0.1", "-9223372036854775808"},
                  {"3", "say \"hi\"\ntwice", "", ""}}));
  EXPECT_EQ(ReadFile(ProjectFile("customers")), "name\nAnn\n");
  // Only the two imported tables have files; seq has none.
  EXPECT_EQ(ProjectFiles(), (Texts{"customers.txt", "orders2.txt"}));
}

// The walk leaves the connectors and the tables on their last rows, the
// tables' grid with them, whichever rows were current before.
TEST_F(ExternalSqliteTest, ImportLeavesTheListsOnTheRowsWhereItsWalkEnded) {
  AddConnector(Sqlite());
  AddSQLTable("orders", true);
  AddSQLTable("customers", false);
  AddSQLTable("seq", true);
  db::DataSet& connectors = Catalogue().SQLConnectors();
  db::DataSet& tables = Catalogue().SQLTables();
  // The first table row is current before the import; the walk moves it.
  tables.First();
  Click("ButtonImport");
  ASSERT_EQ(messages_.entries.size(), 2u);
  auto* grid = window_->findChild<app::DBGrid*>("DBGridSQLTables");
  ASSERT_NE(grid, nullptr);
  // Lets queued events reach the grid before its current row is checked.
  QCoreApplication::processEvents();
  // Connectors end on the last one and tables on seq. seq is the third row, index 2 in the grid's
  // zero-based rows.
  EXPECT_EQ(connectors.RecNo(), connectors.RecordCount());
  EXPECT_EQ(tables.RecordCount(), 3);
  EXPECT_EQ(tables.FieldByName("SQLTABLENAME").AsString(), "seq");
  EXPECT_EQ(grid->Model().CurrentRow(), 2);
  EXPECT_EQ(grid->currentIndex().row(), 2);
}

TEST_F(ExternalSqliteTest, ImportWritesNumbersWithTheProcessWideSeparator) {
  // The separator is process-wide, so it is put back right after the click, before anything that
  // could stop the test.
  const char previous = rtl::DecimalSeparator();
  rtl::SetDecimalSeparator(',');
  AddConnector(Sqlite());
  AddSQLTable("orders");
  Click("ButtonImport");
  rtl::SetDecimalSeparator(previous);
  const Rows rows = ReadTableFile(ProjectFile("orders"));
  ASSERT_EQ(rows.size(), 4u);
  // REAL values take the comma, so 2.5 reads 2,5 and 0.1 reads 0,1. The integer big keeps its
  // digits with no separator.
  EXPECT_EQ(rows[1][2], "2,5");
  EXPECT_EQ(rows[2][2], "0,1");
  EXPECT_EQ(rows[1][3], "9007199254740993");
}

TEST_F(ExternalSqliteTest, ImportReadsATableWhoseNameIsAStatement) {
  AddConnector(Sqlite());
  AddSQLTable("x; drop table orders; --", true, "odd");
  Click("ButtonImport");
  // Only the odd-named table is imported, under the target odd, with its one value.
  EXPECT_EQ(messages_.Texts(),
            (Texts{"External table x; drop table orders; -- succesfully imported to " +
                   ProjectFile("odd")}));
  EXPECT_EQ(ReadFile(ProjectFile("odd")), "v\nkept\n");
}

TEST_F(ExternalSqliteTest, ImportRefusesTargetsOutsideTheFolderAndGoesOn) {
  AddConnector(Sqlite());
  // Three targets that would leave the project folder or point into a subfolder, and an unmarked
  // table with an empty target.
  AddSQLTable("orders", true, "../escaped");
  AddSQLTable("customers", true, "a/b");
  AddSQLTable("seq", true, "..");
  AddSQLTable("broken", false, "");
  Click("ButtonImport");
  // One refusal per marked table, each naming its table, and none for the unmarked one. Each
  // refusal leaves the tables after it to be tried.
  ASSERT_EQ(messages_.entries.size(), 3u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with("External table orders could not be imported. "));
  EXPECT_TRUE(messages_.Texts()[1].starts_with("External table customers could not be imported. "));
  EXPECT_TRUE(messages_.Texts()[2].starts_with("External table seq could not be imported. "));
  // Nothing is written beside the project folder and nothing in it.
  EXPECT_FALSE(std::filesystem::exists(project_.Path() / "escaped.txt"));
  EXPECT_EQ(ProjectFiles(), Texts{});
}

TEST_F(ExternalSqliteTest, ImportFailuresLeaveTheOldFileAndNoPartOfTheNew) {
  AddConnector(Sqlite());
  AddSQLTable("broken");
  AddSQLTable("missing");
  AddSQLTable("customers");
  // An older file under the name of the table that fails partway.
  std::ofstream(ProjectFile("broken")) << "x;y\nold;row\n";
  Click("ButtonImport");
  // Three messages in table order. First, the fetch failure after 499 rows, under the import
  // prefix. Second, the missing table, under the activation prefix alone. Third, the success of
  // customers.
  ASSERT_EQ(messages_.entries.size(), 3u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with(
      "External table broken could not be imported. Reading the rows failed after row 499: "))
      << messages_.Texts()[0];
  EXPECT_EQ(messages_.Texts()[1], "I could not activate table. no such table: missing");
  EXPECT_EQ(messages_.Texts()[2],
            "External table customers succesfully imported to " + ProjectFile("customers"));
  // The old file is unchanged and no file appears for missing, so a failed import writes none of
  // its rows.
  EXPECT_EQ(ReadFile(ProjectFile("broken")), "x;y\nold;row\n");
  EXPECT_EQ(ProjectFiles(), (Texts{"broken.txt", "customers.txt"}));
}

TEST_F(ExternalSqliteTest, ImportIntoAMissingFolderReportsTheWriteFailure) {
  AddConnector(Sqlite());
  AddSQLTable("customers");
  // With the project folder gone, the import reports a failure for customers instead of writing.
  std::filesystem::remove_all(ProjectFolder());
  Click("ButtonImport");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with("External table customers could not be imported. "))
      << messages_.Texts()[0];
}

TEST_F(ExternalSqliteTest, ImportOfAConnectorThatCannotConnectShowsOneBox) {
  AddConnector({"typo", "sqlite-3", (server_.Path() / "none.sqlite").string()});
  AddSQLTable("orders");
  AddSQLTable("customers");
  AddConnector(Sqlite("good"));
  AddSQLTable("customers");
  Click("ButtonImport");
  // One message for the connector that cannot connect and none for its two tables, then the other
  // connector's table imported as usual.
  ASSERT_EQ(messages_.entries.size(), 2u);
  EXPECT_TRUE(
      messages_.Texts()[0].starts_with("I could not establish connection to the Connector typo. "));
  EXPECT_EQ(messages_.Texts()[1],
            "External table customers succesfully imported to " + ProjectFile("customers"));
}

// The SQLite ODBC driver, chosen directly.
TEST_F(ExternalSqliteTest, OdbcDriverListsAndImports) {
  const std::string file = (server_.Path() / "odbc.sqlite").string();
  MakeSqlite(file, {"CREATE TABLE customers (name TEXT, n INTEGER)",
                    "INSERT INTO customers VALUES ('Ann', 7)"});
  // "sqlite-2.8" only starts the connector; just below it is replaced by Qt's ODBC driver and the
  // SQLite3 ODBC driver's name.
  AddConnector({"odbc", "sqlite-2.8", file});
  app::ExternalSources ops(Catalogue(), messages_, window_->VoConnection1(),
                           window_->VoQueryDatasetSQLTableData());
  ops.Connection().SetProtocol({"QODBC", "SQLite3", false});
  // GetTablesSchema returns the names it listed, or no value when it fails, and writes them as
  // table rows.
  const auto names = ops.GetTablesSchema();
  ASSERT_TRUE(names.has_value()) << testing::PrintToString(messages_.Texts());
  EXPECT_EQ(*names, Texts{"customers"});
  ASSERT_EQ(SQLTableRows().size(), 1u);
  SelectSQLTable("customers");
  EXPECT_EQ(ops.GetFieldsSchema(), (std::optional<Texts>(Texts{"name", "n"})));
  // The listed row comes unmarked, so it is marked here before the import.
  db::DataSet& t = Catalogue().SQLTables();
  t.Edit();
  t.FieldByName("TOBEIMPORTED").SetAsBoolean(true);
  t.Post();
  ops.Import();
  EXPECT_EQ(messages_.Texts(), (Texts{"External table customers succesfully imported to " +
                                      ProjectFile("customers")}));
  // Columns are separated by ";" under their header, and the integer is written as 7.
  EXPECT_EQ(ReadFile(ProjectFile("customers")), "name;n\nAnn;7\n");
}


// The filter, find and export dialogs on the preview of a table of typed
// columns, through the page's Filter, Find and Export buttons.
class ExternalSqliteDialogsTest : public ExternalSqliteTest {
 protected:
  // Adds items to shop.sqlite after the base fixture made it, then opens its preview. Clearing the
  // messages leaves each test only its own.
  void SetUp() override {
    ExternalSqliteTest::SetUp();
    MakeSqlite(db_, {
                        "CREATE TABLE items (id INTEGER, name TEXT, price REAL, day DATE, "
                        "ok BOOLEAN, note TEXT)",
                        "INSERT INTO items VALUES (1, 'pen', 2.5, '2024-02-29', 1, 'a\"b')",
                        "INSERT INTO items VALUES (2, 'ink', NULL, NULL, NULL, NULL)",
                        "INSERT INTO items VALUES (3, 'Pen', -0.125, '2024-03-01', 0, '')",
                        "INSERT INTO items VALUES (4, 'cap', 2.5, '2024-02-29', 1, 'x;y')",
                    });
    AddConnector(Sqlite());
    AddSQLTable("items");
    SelectSQLTable("items");
    Click("ButtonActivateSQLTablePreview");
    messages_.entries.clear();
  }
  // The preview dataset the dialogs work on.
  db::DataSet& Preview() { return window_->VoQueryDatasetSQLTableData(); }
  std::string CurrentId() { return Preview().FieldByName("id").AsString(); }
  // Collects the id of each shown row in order, then puts the cursor on the first row.
  Texts ShownIds() {
    Texts ids;
    for (const auto& row : PreviewRows()) ids.push_back(row[0]);
    Preview().First();
    return ids;
  }
  // Finds a dialog's button by object name and clicks it; a missing button fails with its name.
  void ClickIn(const QWidget& dialog, const char* name) {
    auto* b = dialog.findChild<QAbstractButton*>(name);
    ASSERT_NE(b, nullptr) << name;
    QTest::mouseClick(b, Qt::LeftButton);
  }
};

TEST_F(ExternalSqliteDialogsTest, FilterAppliedAndRemovedOnTypedFields) {
  Click("ButtonFilterSQLTableData");
  app::FormFilters& dialog = window_->GetFormFilters();
  ASSERT_TRUE(dialog.isVisible());
  QComboBox* fields = dialog.ComboBoxFilterFields();
  // Six columns in table order, price third.
  ASSERT_EQ(fields->count(), 6);
  EXPECT_EQ(fields->itemText(2), "price");
  struct Case {
    const char* filter;
    Texts shown;
    const char* error;  // the parser's reason, or nullptr
  };
  // Each typed column compared in its own kind; a null number passes no
  // comparison. SQLite's texts are memos, which the filter cannot read: refused, every row
  // shows again.
  const Case cases[] = {
      {"price > 1", {"1", "4"}, nullptr},
      {"price < 0", {"3"}, nullptr},
      {"id >= 3", {"3", "4"}, nullptr},
      {"ok", {"1", "4"}, nullptr},
      // A null truth value reads as false.
      {"NOT ok AND id > 1", {"2", "3"}, nullptr},
      {"day = '2024-02-29'", {"1", "2", "3", "4"},
       "Field \"day\" has an invalid field type (Memo) to base index on."},
      {"price IS NULL", {"2"}, nullptr},
      {"price > 2", {"1", "4"}, nullptr},
  };
  // For example, "price > 1" sees prices 2.5, NULL, -0.125 and 2.5 and keeps ids 1 and 4. "NOT ok
  // AND id > 1" keeps id 2, whose NULL ok counts as false, and id 3, whose ok is 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filter);
    messages_.entries.clear();
    // Select all and Delete clear the previous case's filter text before the new one is typed.
    QPlainTextEdit* memo = dialog.DBMemoFilter();
    memo->setFocus();
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClicks(memo, c.filter);
    ClickIn(dialog, "ButtonApplyFilter");
    EXPECT_EQ(messages_.Texts(), c.error == nullptr ? Texts{}
                                                    : Texts{std::string("Error while trying to "
                                                                        "apply filter. ") +
                                                            c.error});
    // A refused filter is cleared, so Filter() is empty and every row shows again.
    EXPECT_EQ(Preview().Filter(), c.error == nullptr ? c.filter : "");
    EXPECT_EQ(ShownIds(), c.shown);
    // Each apply, refused or not, leaves the dataset's controls enabled.
    EXPECT_FALSE(Preview().ControlsDisabled());
  }
  messages_.entries.clear();
  // Removing the filter brings back all four rows with no message.
  ClickIn(dialog, "ButtonRemoveFilter");
  EXPECT_EQ(ShownIds(), (Texts{"1", "2", "3", "4"}));
  EXPECT_EQ(messages_.Texts(), Texts{});
}

TEST_F(ExternalSqliteDialogsTest, FindAndFindNextCompareByFieldKind) {
  Click("ButtonFindSQLTableData");
  app::FormFind& dialog = window_->GetFormFind();
  ASSERT_TRUE(dialog.isVisible());
  // Chooses the field by its shown name and types the value afresh into the cleared edit.
  auto ask = [&](const QString& field, const QString& value) {
    QComboBox* list = dialog.ComboBoxFindFields();
    list->setCurrentIndex(list->findText(field));
    QLineEdit* edit = dialog.EditFindValue();
    edit->clear();
    QTest::keyClicks(edit, value);
  };
  struct Case {
    const char* button;
    const char* field;
    const char* value;
    const char* start;    // id of the row made current first
    const char* current;  // id of the current row afterwards
    bool found;
  };
  // For example, from row 1 Find Next on price 2.50 passes NULL (id 2) and -0.125 (id 3) and stops
  // at 2.5 in id 4, not at the equal price of the row it started on. id 1 from row 1 finds
  // nothing, because the walk starts after row 1 and does not wrap.
  const Case cases[] = {
      {"ButtonFind", "id", "3", "1", "3", true},
      {"ButtonFind", "id", "33", "1", "1", false},
      // Find Next converts the typed text to the field's kind.
      {"ButtonFindNext", "id", "4", "1", "4", true},
      {"ButtonFindNext", "id", "4.0", "1", "4", true},
      {"ButtonFindNext", "price", "2.50", "1", "4", true},
      {"ButtonFindNext", "price", "-0.125", "1", "3", true},
      {"ButtonFindNext", "ok", "False", "1", "3", true},
      {"ButtonFindNext", "ok", "True", "1", "4", true},
      {"ButtonFindNext", "day", "2024-03-01", "1", "3", true},
      {"ButtonFindNext", "name", "Pen", "1", "3", true},
      {"ButtonFindNext", "name", "PEN", "1", "1", false},
      // A null matches no text, the empty one included; an unconvertible text
      // matches nothing; the walk starts after the current row.
      {"ButtonFindNext", "price", "", "1", "1", false},
      {"ButtonFindNext", "price", "cheap", "1", "1", false},
      {"ButtonFindNext", "ok", "True", "4", "4", false},
      {"ButtonFindNext", "id", "1", "1", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.button) + " " + c.field + " " + c.value);
    messages_.entries.clear();
    // Each case starts from a known row, found by id.
    ASSERT_TRUE(Preview().Locate("id", rtl::Variant::Text(c.start)));
    ask(c.field, c.value);
    ClickIn(dialog, c.button);
    // A miss shows "Not found." and leaves the current row where the case put it.
    EXPECT_EQ(messages_.Texts(), c.found ? Texts{} : Texts{"Not found."});
    EXPECT_EQ(CurrentId(), c.current);
    EXPECT_FALSE(Preview().ControlsDisabled());
  }
  // Find's exact search cannot read a memo: its reason is shown.
  messages_.entries.clear();
  // Find, not Find Next, on the memo name field: the dataset's reason comes prefixed with the
  // preview's name.
  ask("name", "Pen");
  ClickIn(dialog, "ButtonFind");
  EXPECT_EQ(messages_.Texts(),
            Texts{"VoQueryDatasetSQLTableData : Field \"name\" has an invalid field type (Memo) "
                  "to base index on."});
  EXPECT_FALSE(Preview().ControlsDisabled());
}

TEST_F(ExternalSqliteDialogsTest, ExportWritesEachKindInItsForm) {
  // The export goes to the work folder, apart from the project folder.
  const std::string target = (work_.Path() / "items.csv").string();
  // Row 3 is made current so the test can check afterwards that the export leaves it current.
  ASSERT_TRUE(Preview().Locate("id", rtl::Variant::Text("3")));
  Click("ButtonExportSQLTableData");
  app::FormExportToCSV& dialog = window_->GetFormExportToCSV();
  ASSERT_TRUE(dialog.isVisible());
  QLineEdit* edit = dialog.FileNameEdit1()->Edit();
  QTest::keyClicks(edit, QString::fromStdString(target));
  ClickIn(dialog, "Button1");
  // Integers and floats as their text, truth values True/False, nulls empty;
  // SQLite's driver gives a DATE column and TEXT columns as texts of no size
  // (memos), written as they stand unless they would not read back: a memo
  // holding the delimiter or a quote is quoted, its quotes doubled.
  const char* const expected =
      "id;name;price;day;ok;note\n"
      "1;pen;2.5;2024-02-29;True;\"a\"\"b\"\n"
      "2;ink;;;;\n"
      "3;Pen;-0.125;2024-03-01;False;\n"
      "4;cap;2.5;2024-02-29;True;\"x;y\"\n";
  // The empty note of id 3 and the NULL note of id 2 are both written as nothing.
  EXPECT_EQ(ReadFile(target), expected);
  EXPECT_EQ(CurrentId(), "3");

  // With a filter: only the rows shown; the decimal separator is the process's.
  Click("ButtonFilterSQLTableData");
  app::FormFilters& filters = window_->GetFormFilters();
  QTest::keyClicks(filters.DBMemoFilter(), "price > 0");
  ClickIn(filters, "ButtonApplyFilter");
  const char previous = rtl::DecimalSeparator();
  rtl::SetDecimalSeparator(',');
  // The dialog keeps the file name typed before, so this export overwrites the same target.
  Click("ButtonExportSQLTableData");
  ClickIn(dialog, "Button1");
  rtl::SetDecimalSeparator(previous);
  // Only ids 1 and 4 pass price > 0, and their prices carry the comma.
  EXPECT_EQ(ReadFile(target),
            "id;name;price;day;ok;note\n"
            "1;pen;2,5;2024-02-29;True;\"a\"\"b\"\n"
            "4;cap;2,5;2024-02-29;True;\"x;y\"\n");

  // The preview closed: the export says so and the file stays.
  Click("ButtonDeactivateSQLTablePreview");
  Click("ButtonExportSQLTableData");
  ClickIn(dialog, "Button1");
  // Three messages: the two earlier successes, never cleared, and the refusal of the closed
  // preview, which begins with a space.
  EXPECT_EQ(messages_.Texts(),
            (Texts{"Dataset is successfully exported to the file: " + target,
                   "Dataset is successfully exported to the file: " + target,
                   " I could not export the dataset. Dataset not in browse mode"}));
  // The file still starts with the header, 26 characters with its line feed, from the last export
  // that succeeded.
  EXPECT_EQ(ReadFile(target).substr(0, 26), "id;name;price;day;ok;note\n");
}

}  // namespace
}  // namespace app_testing
