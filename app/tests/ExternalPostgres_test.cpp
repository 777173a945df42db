// The ExternalSources page against a PostgreSQL 15 server that this test
// starts on 127.0.0.1 (and stops at its end): connecting over TCP and through
// the socket folder, the table list from the standard catalogue with other
// schemas as "schema.table", column lists, the preview, and imports that keep
// every digit (each value as the server spells it, booleans True/False, bytea
// as its bytes), refuse to run table names and survive fetch errors; the
// PostgreSQL ODBC driver with brace-quoted values.
#include <gtest/gtest.h>

#include "core/TableData.h"
#include "external/ExternalSources.h"
#include "external_fixture.h"
#include "external_servers.h"

namespace app_testing {
namespace {

using Texts = std::vector<std::string>;

// The one server shared by every test in this file, made by the environment's SetUp and deleted by
// its TearDown.
PostgresServer* server = nullptr;

class PostgresEnvironment : public testing::Environment {
 public:
  // Runs once before any test and fills the server only if it started. The rows sit at the edges
  // of their types: numeric(30,10) filled to all 30 digits, 9007199254740993 as 2^53 + 1, and
  // -9223372036854775808 as the smallest bigint. E'...' turns the \r\n into a real carriage return
  // and line feed.
  void SetUp() override {
    server = new PostgresServer();
    if (!server->StartError().empty()) return;
    // Runs as postgres on the postgres database, and an empty result means every statement ran.
    // Revoking information_schema from PUBLIC leaves the superuser postgres able to read it but
    // not lister.
    setup_error_ = Execute(
        "QPSQL", "127.0.0.1", server->Port(), "postgres", "postgres",
        {"CREATE TABLE orders (id integer, item varchar(20), note text, amount numeric(30,10), "
         "big bigint, paid boolean, day date, at timestamp, raw bytea)",
         "INSERT INTO orders VALUES (2, 'pear', 'plain', 12345678901234567890.1234567890, "
         "9007199254740993, true, '2024-02-29', '2024-02-29 13:45:01', 'ab')",
         "INSERT INTO orders VALUES (1, 'apple; red', E'say \"hi\"\\r\\nagain', -0.0000000001, "
         "-9223372036854775808, false, '1999-12-31', '1999-12-31 23:59:59.5', NULL)",
         "INSERT INTO orders VALUES (3, NULL, NULL, 0, 0, NULL, NULL, NULL, NULL)",
         "CREATE TABLE customers (name text)", "INSERT INTO customers VALUES ('Ann')",
         "CREATE TABLE \"MixedCase\" (v integer)", "INSERT INTO \"MixedCase\" VALUES (7)",
         "CREATE TABLE \"x; drop table orders; --\" (v text)",
         "INSERT INTO \"x; drop table orders; --\" VALUES ('kept')", "CREATE SCHEMA sales",
         "CREATE TABLE sales.invoices (n integer)", "INSERT INTO sales.invoices VALUES (42)",
         // Fails at its 500th row: division by zero.
         "CREATE VIEW broken AS SELECT x, 1 / (x - 500) AS y FROM generate_series(1, 1000) x",
         // A user who may connect but not read the catalogue's schema.
         "CREATE ROLE lister LOGIN", "REVOKE USAGE ON SCHEMA information_schema FROM PUBLIC"});
  }
  void TearDown() override {
    delete server;
    server = nullptr;
  }
  // The error text of the statements above, left empty when the server never started; the fixture
  // fails every test on it.
  static std::string setup_error_;
};
std::string PostgresEnvironment::setup_error_;

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new PostgresEnvironment);

class ExternalPostgresTest : public ExternalSourcesTest {
 protected:
  // A fatal failure here skips the test body, so a server that did not start or fill fails each
  // test with that reason.
  void SetUp() override {
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->StartError(), "") << "PostgreSQL could not start";
    ASSERT_EQ(PostgresEnvironment::setup_error_, "");
    ExternalSourcesTest::SetUp();
  }
  // A marked connector to the postgres database with an empty password. The user can be changed,
  // as the lister test does, and the protocol stays "postgresql-8 " as written.
  Connector Postgres(const std::string& name = "pg", const std::string& user = "postgres") {
    return {name, "postgresql-8 ", "postgres", "127.0.0.1", server->Port(), user, "", true};
  }
  // Counts the rows of a table over a connection of its own, outside the page, and returns the
  // count as text, or "" when it cannot connect or query.
  std::string Count(const std::string& table) {
    std::string result;
    // The name "count" keeps this connection apart from Qt's default one.
    QSqlDatabase d = QSqlDatabase::addDatabase("QPSQL", "count");
    {
      d.setHostName("127.0.0.1");
      d.setPort(server->Port());
      d.setDatabaseName("postgres");
      d.setUserName("postgres");
      if (d.open()) {
        QSqlQuery q(d);
        if (q.exec(QString::fromStdString("SELECT count(*) FROM " + table)) && q.next()) {
          result = q.value(0).toString().toStdString();
        }
      }
      d.close();
    }
    // Qt wants every handle to a named connection gone before removeDatabase. The query died with
    // its block and this drops d's, so the name can be added again on the next call.
    d = QSqlDatabase();
    QSqlDatabase::removeDatabase("count");
    return result;
  }
};

TEST_F(ExternalPostgresTest, TestConnectionOverTcpAndSocket) {
  AddConnector(Postgres());
  Click("ButtonTestConnection");
  EXPECT_EQ(messages_.Texts(), Texts{"Connection O.K."});

  messages_.entries.clear();
  // With a folder as host, libpq connects through the Unix socket in that folder, and the socket's
  // file name comes from the port.
  AddConnector({"socket", "postgresql", "postgres", server->Folder(), server->Port(), "postgres"});
  Click("ButtonTestConnection");
  EXPECT_EQ(messages_.Texts(), Texts{"Connection O.K."});

  messages_.entries.clear();
  // A database that does not exist: the page's prefix comes first, then the server's reason, which
  // names nosuchdb.
  AddConnector({"nodb", "postgresql", "nosuchdb", "127.0.0.1", server->Port(), "postgres"});
  Click("ButtonTestConnection");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with("I could not establish connection. "))
      << messages_.Texts()[0];
  EXPECT_NE(messages_.Texts()[0].find("nosuchdb"), std::string::npos) << messages_.Texts()[0];
}

TEST_F(ExternalPostgresTest, GetTablesSchemaListsEverySchema) {
  AddConnector(Postgres());
  Click("ButtonSQLTablesSchema");
  EXPECT_EQ(messages_.Texts(), Texts{});
  // Tables of the public schema appear bare and those of other schemas as schema.table. The view
  // broken is listed too, which makes six rows.
  EXPECT_EQ(ListItems("ListBoxSQLTables"),
            (QStringList{"MixedCase", "broken", "customers", "orders", "x; drop table orders; --",
                         "sales.invoices"}));
  EXPECT_EQ(SQLTableRows().size(), 6u);
}

TEST_F(ExternalPostgresTest, GetTablesSchemaThatFailsKeepsTheRows) {
  // lister may log in but cannot read information_schema, so the listing fails with its own
  // prefix. The earlier row stays as it was, mark and target included.
  AddConnector(Postgres("pg", "lister"));
  AddSQLTable("orders", true, "orders2", "mine");
  Click("ButtonSQLTablesSchema");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with(
      "I could not get tables schema. ERROR:  permission denied for schema information_schema"))
      << messages_.Texts()[0];
  EXPECT_EQ(SQLTableRows(), (Rows{{"orders", "T", "orders2", "mine"}}));
}

TEST_F(ExternalPostgresTest, GetFieldsSchemaOfEveryKindOfName) {
  AddConnector(Postgres());
  AddSQLTable("orders");
  // A schema-qualified name; the expected one-column list shows it is read as table invoices in
  // schema sales.
  AddSQLTable("sales.invoices");
  AddSQLTable("missing");
  struct Case {
    const char* table;
    QStringList fields;
  };
  const Case cases[] = {
      {"orders", {"id", "item", "note", "amount", "big", "paid", "day", "at", "raw"}},
      {"sales.invoices", {"n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    SelectSQLTable(c.table);
    Click("ButtonGetSQLTableFieldsSchema");
    EXPECT_EQ(messages_.Texts(), Texts{});
    EXPECT_EQ(ListItems("ListBoxSQLTableFields"), c.fields);
  }
  // Even a missing table is reported with the connection prefix, followed by the server's own
  // text.
  SelectSQLTable("missing");
  Click("ButtonGetSQLTableFieldsSchema");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with(
      "I could not establish connection. ERROR:  relation \"missing\" does not exist"))
      << messages_.Texts()[0];
}

TEST_F(ExternalPostgresTest, PreviewHasTheServersFieldKindsAndSorts) {
  AddConnector(Postgres());
  AddSQLTable("orders");
  Click("ButtonActivateSQLTablePreview");
  EXPECT_EQ(messages_.Texts(), (Texts{kAnnouncement, "Finished!"}));
  db::DataSet& preview = window_->VoQueryDatasetSQLTableData();
  // Column by column, integer, varchar, text, numeric, bigint, boolean, date, timestamp and bytea
  // map to the kinds listed. numeric becomes a float kind in the preview, while the import keeps
  // all its digits.
  ASSERT_EQ(preview.FieldCount(), 9);
  const db::FieldType kinds[] = {
      db::FieldType::ftInteger, db::FieldType::ftString,   db::FieldType::ftMemo,
      db::FieldType::ftFloat,   db::FieldType::ftLargeint, db::FieldType::ftBoolean,
      db::FieldType::ftDate,    db::FieldType::ftDateTime, db::FieldType::ftBlob};
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(preview.Fields(i).DataType(), kinds[i]);
  }
  // varchar(20): a longer value typed into the preview is kept all the same.
  EXPECT_EQ(preview.Fields(1).Size(), app::kUncutFieldSize);
  // Sorted on id, rows[1] is id 2, whose bigint shows all 16 digits of 2^53 + 1.
  ClickPreviewTitle(0);
  Rows rows = PreviewRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ((Texts{rows[0][0], rows[1][0], rows[2][0]}), (Texts{"1", "2", "3"}));
  EXPECT_EQ(rows[1][1], "pear");
  EXPECT_EQ(rows[1][4], "9007199254740993");
  // Sorted on big the values run -9223372036854775808 (id 1), 0 (id 3), 9007199254740993 (id 2),
  // which gives ids 1, 3, 2.
  ClickPreviewTitle(4);
  rows = PreviewRows();
  EXPECT_EQ((Texts{rows[0][0], rows[1][0], rows[2][0]}), (Texts{"1", "3", "2"}));
}

TEST_F(ExternalPostgresTest, ImportKeepsEveryDigitAndEveryValue) {
  AddConnector(Postgres());
  AddSQLTable("orders");
  AddSQLTable("sales.invoices", true, "invoices");
  Click("ButtonImport");
  EXPECT_EQ(
      messages_.Texts(),
      (Texts{"External table orders succesfully imported to " + ProjectFile("orders"),
             "External table sales.invoices succesfully imported to " + ProjectFile("invoices")}));
  // Values come as the server spells them: the timestamp with no fraction or with the single digit
  // .5, booleans as True/False, bytea as its bytes ab, and NULLs empty.
  EXPECT_EQ(ReadTableFile(ProjectFile("orders")),
            (Rows{{"id", "item", "note", "amount", "big", "paid", "day", "at", "raw"},
                  {"2", "pear", "plain", "12345678901234567890.1234567890", "9007199254740993",
                   "True", "2024-02-29", "2024-02-29 13:45:01", "ab"},
                  {"1", "apple; red", "say \"hi\"\r\nagain", "-0.0000000001",
                   "-9223372036854775808", "False", "1999-12-31", "1999-12-31 23:59:59.5", ""},
                  {"3", "", "", "0.0000000000", "0", "", "", "", ""}}));
  // sales.invoices went to the target invoices, so its file holds the header n and the value 42.
  EXPECT_EQ(ReadFile(ProjectFile("invoices")), "n\n42\n");
}

// A plain name goes to the server as it is, so the server folds its letter
// case as for a name typed by hand: "MixedCase" reads mixedcase.
TEST_F(ExternalPostgresTest, PlainNamesKeepTheServersCaseFolding) {
  AddConnector(Postgres());
  AddSQLTable("MixedCase");
  Click("ButtonImport");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with(
      "I could not activate table. ERROR:  relation \"mixedcase\" does not exist"))
      << messages_.Texts()[0];
  // The failed table leaves no file in the project folder.
  EXPECT_EQ(ProjectFiles(), Texts{});
}

TEST_F(ExternalPostgresTest, ATableNamedLikeAStatementIsReadNeverRun) {
  AddConnector(Postgres());
  AddSQLTable("x; drop table orders; --", true, "odd");
  Click("ButtonActivateSQLTablePreview");
  EXPECT_EQ(messages_.Texts(), (Texts{kAnnouncement, "Finished!"}));
  EXPECT_EQ(PreviewRows(), (Rows{{"kept"}}));
  messages_.entries.clear();
  Click("ButtonImport");
  EXPECT_EQ(messages_.Texts(),
            (Texts{"External table x; drop table orders; -- succesfully imported to " +
                   ProjectFile("odd")}));
  EXPECT_EQ(ReadFile(ProjectFile("odd")), "v\nkept\n");
  // orders still holds its three rows, so the odd name reached the server only as a name.
  EXPECT_EQ(Count("orders"), "3");
}

TEST_F(ExternalPostgresTest, AFetchErrorAmidTheRowsIsAFailure) {
  AddConnector(Postgres());
  AddSQLTable("broken");
  AddSQLTable("customers");
  // An earlier file under the failing table's name, which must survive the failure untouched.
  std::ofstream(ProjectFile("broken")) << "x;y\nold;row\n";
  Click("ButtonImport");
  // Two messages. The first is the failure, naming the 499 rows read before the division by zero
  // at x = 500. The second is the success of customers, which the failure does not stop.
  ASSERT_EQ(messages_.entries.size(), 2u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with(
      "External table broken could not be imported. Reading the rows failed after row 499: "
      "ERROR:  division by zero"))
      << messages_.Texts()[0];
  EXPECT_EQ(messages_.Texts()[1],
            "External table customers succesfully imported to " + ProjectFile("customers"));
  EXPECT_EQ(ReadFile(ProjectFile("broken")), "x;y\nold;row\n");
  EXPECT_EQ(ProjectFiles(), (Texts{"broken.txt", "customers.txt"}));
}

// DSN-less through the PostgreSQL ODBC driver. The password holds ";" and an
// attribute: quoted, it is one value (which trust authentication ignores);
// unquoted, it would point the connection at a database that does not exist.
TEST_F(ExternalPostgresTest, OdbcDriverWithAQuotedConnectionString) {
  // Quoted, the password's ";DATABASE=nosuchdb" stays inside it; unquoted, it would name a
  // database that does not exist and the connection test would fail.
  AddConnector({"odbc", "postgresql", "postgres", "127.0.0.1", server->Port(), "postgres",
                "pw;DATABASE=nosuchdb"});
  AddSQLTable("customers");
  app::ExternalSources ops(Catalogue(), messages_, window_->VoConnection1(),
                           window_->VoQueryDatasetSQLTableData());
  // Swaps in Qt's ODBC driver, with the PostgreSQL ODBC driver's name, for the driver "postgresql"
  // would choose.
  ops.Connection().SetProtocol({"QODBC", "PostgreSQL Unicode", false});
  ops.TestConnection();
  EXPECT_EQ(messages_.Texts(), Texts{"Connection O.K."});
  SelectSQLTable("customers");
  EXPECT_EQ(ops.GetFieldsSchema(), (std::optional<Texts>(Texts{"name"})));
  messages_.entries.clear();
  ops.Import();
  EXPECT_EQ(messages_.Texts(), (Texts{"External table customers succesfully imported to " +
                                      ProjectFile("customers")}));
  EXPECT_EQ(ReadFile(ProjectFile("customers")), "name\nAnn\n");
}

// A preview of varchar(100) names after one of varchar(10) names shows every
// name whole, and a name typed into a preview is kept whole whatever its
// column's size on the server: the preview never goes back there.
TEST_F(ExternalPostgresTest, PreviewValuesAreNotCutToAnEarlierPreviewOrTheServer) {
  const std::string long_name = "Bartholomew the Great of Aquitaine";
  // Tables made just for this test on the server every test shares; they are dropped at its end.
  ASSERT_EQ(Execute("QPSQL", "127.0.0.1", server->Port(), "postgres", "postgres",
                    {"CREATE TABLE short_names (name varchar(10))",
                     "INSERT INTO short_names VALUES ('Al'), ('Bo')",
                     "CREATE TABLE long_names (name varchar(100))",
                     "INSERT INTO long_names VALUES ('" + long_name + "'), ('Zoë')"}),
            "");
  AddConnector(Postgres());
  AddSQLTable("short_names");
  AddSQLTable("long_names");
  struct Case {
    const char* table;
    std::string typed;  // into the first row; "" types nothing
    Rows rows;
  };
  // "Ünïcödé " plus 150 x's makes 158 characters, past varchar(100), with letters outside ASCII.
  const std::string longer = "Ünïcödé " + std::string(150, 'x');
  // In order: a long name typed into a varchar(10) preview stays whole. A varchar(100) preview
  // after a varchar(10) one shows its long name whole. short_names again shows Al, the typed name
  // gone with the old preview. Finally, 158 characters typed into the varchar(100) preview stay
  // whole.
  const Case cases[] = {
      {"short_names", long_name, {{long_name}, {"Bo"}}},
      {"long_names", "", {{long_name}, {"Zoë"}}},
      {"short_names", "", {{"Al"}, {"Bo"}}},
      {"long_names", longer, {{longer}, {"Zoë"}}},
  };
  db::DataSet& preview = window_->VoQueryDatasetSQLTableData();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table + (" " + c.typed));
    SelectSQLTable(c.table);
    messages_.entries.clear();
    Click("ButtonActivateSQLTablePreview");
    EXPECT_EQ(messages_.Texts(), (Texts{kAnnouncement, "Finished!"}));
    if (!c.typed.empty()) {
      // Edits only the preview's first row and posts it there; the expected rows show the typed
      // text unshortened.
      preview.First();
      preview.Edit();
      preview.Fields(0).SetAsString(c.typed);
      preview.Post();
    }
    EXPECT_EQ(PreviewRows(), c.rows);
  }
  // Dropping keeps these tables out of the other tests' listings, which expect exactly six tables.
  EXPECT_EQ(Execute("QPSQL", "127.0.0.1", server->Port(), "postgres", "postgres",
                    {"DROP TABLE short_names", "DROP TABLE long_names"}),
            "");
}

}  // namespace
}  // namespace app_testing
