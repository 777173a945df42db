// The ExternalSources page against a MariaDB server that this test starts on
// 127.0.0.1 (and stops at its end), through the MySQL protocol names (an
// import writes each value as the server spells it) and
// through the MariaDB ODBC driver, whose connection string keeps a password
// holding ";" and "}" as one value.
#include <gtest/gtest.h>

#include "external/ExternalSources.h"
#include "external_fixture.h"
#include "external_servers.h"

namespace app_testing {
namespace {

using Texts = std::vector<std::string>;

// Shared by every test in this file: the one server made by the environment's SetUp, and null
// before it and after its TearDown.
MariaDbServer* server = nullptr;
// The error text Execute returned while filling the server; it stays empty when the server never
// started, so the fixture reports the start failure instead.
std::string setup_error;

class MariaDbEnvironment : public testing::Environment {
 public:
  // Runs once before any test; it stops early when the server did not start, because there is
  // nothing to fill.
  void SetUp() override {
    server = new MariaDbServer();
    if (!server->StartError().empty()) return;
    // No database is named when connecting, since shop does not exist yet. "USE shop" makes the
    // later unqualified tables land there. The doubled backslashes reach the server as \r\n
    // escapes, which it stores as a real carriage return and line feed. The values sit at the
    // edges of their types: a decimal(30,10) filled to all 30 digits, 18446744073709551615 as the
    // largest unsigned bigint, and 9007199254740993, which is 2^53 + 1 and so no double.
    setup_error = Execute(
        "QMYSQL", "127.0.0.1", server->Port(), "", "root",
        {"CREATE DATABASE shop", "USE shop",
         "CREATE TABLE orders (id int, item varchar(20), note text, amount decimal(30,10), "
         "big bigint unsigned, day date, at datetime(3))",
         "INSERT INTO orders VALUES (2, 'pear', 'plain', 12345678901234567890.1234567890, "
         "18446744073709551615, '2024-02-29', '2024-02-29 13:45:01')",
         "INSERT INTO orders VALUES (1, 'apple; red', 'say \"hi\"\\r\\nagain', -0.0000000001, "
         "9007199254740993, '1999-12-31', '1999-12-31 23:59:59.500')",
         "INSERT INTO orders VALUES (3, NULL, NULL, 0, 0, NULL, NULL)",
         "CREATE TABLE customers (name varchar(30))", "INSERT INTO customers VALUES ('Ann')",
         "CREATE TABLE `x; drop table orders; --` (v text)",
         "INSERT INTO `x; drop table orders; --` VALUES ('kept')",
         "CREATE USER 'odd'@'%' IDENTIFIED BY 'p;w}x'", "GRANT ALL ON shop.* TO 'odd'@'%'",
         "CREATE DATABASE stock", "CREATE TABLE stock.items (sku text)"});
  }
  // Runs once after the last test and leaves the pointer null, as it was before SetUp.
  void TearDown() override {
    delete server;
    server = nullptr;
  }
};

// Registering during static initialisation adds the environment before gtest runs any test; gtest
// then owns and deletes it.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new MariaDbEnvironment);

class ExternalMariaDbTest : public ExternalSourcesTest {
 protected:
  // A fatal failure here skips the test body. When the server did not start or could not be
  // filled, every test fails with that reason rather than with connection errors.
  void SetUp() override {
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(server->StartError(), "") << "MariaDB could not start";
    ASSERT_EQ(setup_error, "");
    ExternalSourcesTest::SetUp();
  }
  // Builds a marked connector to shop as root with an empty password. Its eight values are name,
  // protocol, database, host, port, user, password and the import mark. The protocol defaults to
  // "mysql-5 " as written, trailing space included.
  Connector MariaDb(const std::string& protocol = "mysql-5 ") {
    return {"maria", protocol, "shop", "127.0.0.1", server->Port(), "root", "", true};
  }
};

TEST_F(ExternalMariaDbTest, EveryMySqlNameConnectsAsAClient) {
  // Each pass clears the messages first, so the single "Connection O.K." expected belongs to that
  // protocol's own test.
  for (const char* protocol : {"mysql", "mysql-4.1", "mysql-5", "mysqld-4.1", "mysqld-5"}) {
    SCOPED_TRACE(protocol);
    messages_.entries.clear();
    AddConnector(MariaDb(protocol));
    Click("ButtonTestConnection");
    EXPECT_EQ(messages_.Texts(), Texts{"Connection O.K."});
  }
  messages_.entries.clear();
  // The user odd with a wrong password: the server answers, so the one message is the page's
  // prefix followed by the server's own refusal.
  AddConnector({"wrong", "mysql", "shop", "127.0.0.1", server->Port(), "odd", "wrong"});
  Click("ButtonTestConnection");
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_TRUE(messages_.Texts()[0].starts_with("I could not establish connection. Access denied"))
      << messages_.Texts()[0];
}

TEST_F(ExternalMariaDbTest, TablesColumnsAndTheServersErrors) {
  AddConnector(MariaDb());
  // A row present before the listing, marked and with a target; the expected rows show it gone and
  // every listed table unmarked, with no target.
  AddSQLTable("old", true, "kept?", "note");
  Click("ButtonSQLTablesSchema");
  EXPECT_EQ(messages_.Texts(), Texts{});
  EXPECT_EQ(SQLTableRows(), (Rows{{"customers", "F", "", ""},
                                  {"orders", "F", "", ""},
                                  {"x; drop table orders; --", "F", "", ""}}));
  SelectSQLTable("orders");
  Click("ButtonGetSQLTableFieldsSchema");
  EXPECT_EQ(ListItems("ListBoxSQLTableFields"),
            (QStringList{"id", "item", "note", "amount", "big", "day", "at"}));
  // A table unknown to the server: the message carries the server's wording, including the
  // database it looked in.
  AddSQLTable("missing");
  Click("ButtonGetSQLTableFieldsSchema");
  EXPECT_EQ(messages_.Texts(),
            Texts{"I could not establish connection. Table 'shop.missing' doesn't exist"});
}

TEST_F(ExternalMariaDbTest, PreviewAndSort) {
  AddConnector(MariaDb());
  AddSQLTable("orders");
  Click("ButtonActivateSQLTablePreview");
  EXPECT_EQ(messages_.Texts(), (Texts{kAnnouncement, "Finished!"}));
  // Sorting on the first column puts the rows in id order 1, 2, 3, so the item column reads apple;
  // red, pear and the NULL of id 3 shown as an empty text.
  ClickPreviewTitle(0);
  const Rows rows = PreviewRows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ((Texts{rows[0][1], rows[1][1], rows[2][1]}), (Texts{"apple; red", "pear", ""}));
}

TEST_F(ExternalMariaDbTest, ImportKeepsEveryDigitAndReadsOddNames) {
  AddConnector(MariaDb());
  AddSQLTable("orders");
  // The odd-named table goes to the target odd; importing orders beside it shows that its name was
  // never run as a statement.
  AddSQLTable("x; drop table orders; --", true, "odd");
  Click("ButtonImport");
  EXPECT_EQ(messages_.Texts(),
            (Texts{"External table orders succesfully imported to " + ProjectFile("orders"),
                   "External table x; drop table orders; -- succesfully imported to " +
                       ProjectFile("odd")}));
  // Rows keep the server's order 2, 1, 3. The decimal keeps its full scale even for 0
  // (0.0000000000), the datetime(3) keeps three fraction digits even when they are zeros, and
  // NULLs are written empty.
  EXPECT_EQ(ReadTableFile(ProjectFile("orders")),
            (Rows{{"id", "item", "note", "amount", "big", "day", "at"},
                  {"2", "pear", "plain", "12345678901234567890.1234567890", "18446744073709551615",
                   "2024-02-29", "2024-02-29 13:45:01.000"},
                  {"1", "apple; red", "say \"hi\"\r\nagain", "-0.0000000001", "9007199254740993",
                   "1999-12-31", "1999-12-31 23:59:59.500"},
                  {"3", "", "", "0.0000000000", "0", "", ""}}));
  // The file holds a header line of column names, then one line per row, each ended by a line
  // feed.
  EXPECT_EQ(ReadFile(ProjectFile("odd")), "v\nkept\n");
}

// The MariaDB ODBC driver, chosen directly: its record() has no columns, so
// the column list comes from the query; the password "p;w}x" is one value.
TEST_F(ExternalMariaDbTest, OdbcDriverWithAQuotedPassword) {
  // Connecting as odd with "p;w}x" succeeds only if the password reaches the server as one whole
  // value.
  AddConnector({"odbc", "mysql", "shop", "127.0.0.1", server->Port(), "odd", "p;w}x"});
  AddSQLTable("customers");
  app::ExternalSources ops(Catalogue(), messages_, window_->VoConnection1(),
                           window_->VoQueryDatasetSQLTableData());
  // Replaces the driver that the "mysql" name would select with Qt's ODBC driver and the MariaDB
  // ODBC driver's name.
  ops.Connection().SetProtocol({"QODBC", "MariaDB Unicode", false});
  ops.TestConnection();
  EXPECT_EQ(messages_.Texts(), Texts{"Connection O.K."});
  SelectSQLTable("customers");
  EXPECT_EQ(ops.GetFieldsSchema(), (std::optional<Texts>(Texts{"name"})));
  messages_.entries.clear();
  // Import takes the customers row, which AddSQLTable marked, and writes it under its own name.
  ops.Import();
  EXPECT_EQ(messages_.Texts(), (Texts{"External table customers succesfully imported to " +
                                      ProjectFile("customers")}));
  EXPECT_EQ(ReadFile(ProjectFile("customers")), "name\nAnn\n");
}

// The connector's Catalog through the MariaDB ODBC driver, where it names the
// database: alone, it is the one connected to, so its table "items" is found
// by its bare name; beside a Database, the Database is connected to.
TEST_F(ExternalMariaDbTest, OdbcCatalogNamesTheDatabaseWhenNoneIsGiven) {
  // Each case gives the connector's database and catalog, the columns GetFieldsSchema should
  // return (nullopt when it fails) and the tail of the one message expected.
  const struct {
    const char* name;
    const char* database;
    const char* catalog;
    std::optional<Texts> columns;
    // The end of the one message shown, or "" for none.
    std::string error;
  } cases[] = {
      {"catalog alone", "", "stock", Texts{"sku"}, ""},
      {"catalog beside a database", "shop", "stock", std::nullopt,
       "Table 'shop.items' doesn't exist"},
      {"database alone", "stock", "", Texts{"sku"}, ""},
  };
  // One ExternalSources serves all three cases, and each call reads the connector just added.
  app::ExternalSources ops(Catalogue(), messages_, window_->VoConnection1(),
                           window_->VoQueryDatasetSQLTableData());
  ops.Connection().SetProtocol({"QODBC", "MariaDB Unicode", false});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages_.entries.clear();
    // The ninth value is the catalog. items lives only in stock, so it is found only when stock is
    // the database connected to.
    AddConnector(
        {c.name, "mysql", c.database, "127.0.0.1", server->Port(), "root", "", true, c.catalog});
    AddSQLTable("items");
    SelectSQLTable("items");
    EXPECT_EQ(ops.GetFieldsSchema(), c.columns);
    if (c.error.empty()) {
      EXPECT_EQ(messages_.Texts(), Texts{});
    } else {
      ASSERT_EQ(messages_.Texts().size(), 1u);
      const std::string text = messages_.Texts()[0];
      // Only the page's prefix and the server's closing words are checked; the middle of the
      // message is not.
      EXPECT_TRUE(text.starts_with("I could not establish connection. ")) << text;
      EXPECT_TRUE(text.ends_with(c.error)) << text;
    }
  }
}

}  // namespace
}  // namespace app_testing
