// Protocol names, table-name quoting, ODBC values and import file names.
#include "core/ExternalNames.h"

#include <gtest/gtest.h>

namespace app {
namespace {

// Each row gives a protocol name with the driver, the ODBC driver name and the embedded flag it
// must map to. Names reached without ODBC expect an empty ODBC name. The last two rows show that
// surrounding blanks and letter case do not matter: " SQLite-3" still gives QSQLITE.
TEST(ProtocolFor, MapsEveryListedNameToItsDriver) {
  struct Case {
    const char* name;
    const char* driver;
    const char* odbc;
    bool embedded;
  };
  const Case cases[] = {
      {"postgresql", "QPSQL", "", false},
      {"postgresql-8", "QPSQL", "", false},
      {"mysql-5", "QMYSQL", "", false},
      {"mysqld-5", "QMYSQL", "", false},
      {"firebird-2.0", "QIBASE", "", false},
      {"interbase-6", "QIBASE", "", false},
      {"firebirdd-2.0", "QIBASE", "", true},
      {"firebirdd-1.5", "QIBASE", "", true},
      {"sqlite-3", "QSQLITE", "", false},
      {"sqlite", "QSQLITE", "", false},
      {"mssql", "QODBC", "FreeTDS", false},
      {"sybase", "QODBC", "FreeTDS", false},
      {"oracle-9i", "QODBC", "Oracle", false},
      {"ASA9", "QODBC", "Adaptive Server Anywhere 9.0", false},
      // A name picked from the list carries a trailing blank.
      {"postgresql ", "QPSQL", "", false},
      {" SQLite-3", "QSQLITE", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = ProtocolFor(c.name);
    // ASSERT ends this case before an empty optional would be dereferenced by the checks below.
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->qt_driver, c.driver);
    EXPECT_EQ(p->odbc_driver, c.odbc);
    EXPECT_EQ(p->embedded, c.embedded);
  }
}

TEST(ProtocolFor, RefusesUnknownNames) {
  // Each of these is close to a listed name, but only whole names are taken: "postgres" is a
  // prefix of "postgresql" and "sqlite3x" extends "sqlite-3" in a way no row allows. The empty
  // name is refused too.
  for (const char* name : {"", "postgres", "mysql-6", "odbc", "sqlite3x"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(ProtocolFor(name).has_value());
  }
}

// A name goes out bare when each dot-separated part starts with a letter and holds only letters,
// digits, "_" and "$". Otherwise quotes are added and the chosen quote character is doubled
// inside. With "sales.order lines" only the table part is quoted; with "my schema.t" the whole
// name becomes one quoted identifier. Digits or "$" first, non-ASCII letters and the empty name
// all force quotes.
TEST(QuoteTableName, SendsPlainNamesAsTheyAreAndQuotesTheRest) {
  struct Case {
    const char* name;
    char quote;
    const char* sql;
  };
  const Case cases[] = {
      {"orders", '"', "orders"},
      {"Orders_2$", '"', "Orders_2$"},
      {"sales.orders", '"', "sales.orders"},
      {"order lines", '"', "\"order lines\""},
      {"x; drop table orders; --", '"', "\"x; drop table orders; --\""},
      {"x; drop table orders; --", '`', "`x; drop table orders; --`"},
      {"say \"hi\"", '"', "\"say \"\"hi\"\"\""},
      {"back`tick", '`', "`back``tick`"},
      {"2021sales", '"', "\"2021sales\""},
      {"$x", '"', "\"$x\""},
      {"sales.order lines", '"', "sales.\"order lines\""},
      {"sales.x\"; drop table t; --", '"', "sales.\"x\"\"; drop table t; --\""},
      {"my schema.t", '"', "\"my schema.t\""},
      {"\"already\"", '"', "\"\"\"already\"\"\""},
      {"caf\xc3\xa9", '"', "\"caf\xc3\xa9\""},
      {"", '"', "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteTableName(c.name, c.quote), c.sql);
  }
}

// Unlike QuoteTableName, this quotes even a plain name such as AMOUNT. It doubles an inner quote:
// a"b gives "a""b".
TEST(QuotedIdentifier, AlwaysQuotesAndDoublesTheQuote) {
  EXPECT_EQ(QuotedIdentifier("AMOUNT", '"'), "\"AMOUNT\"");
  EXPECT_EQ(QuotedIdentifier("a\"b", '"'), "\"a\"\"b\"");
}

// A value is wrapped in braces when it holds ";" or starts with a blank, and a "}" inside it is
// doubled. This keeps "p}w;UID=root" one value rather than letting ";UID=root" start another key.
// "=" and "/" pass unchanged, and "{x}" doubles only its closing brace.
TEST(OdbcValue, BracesKeepSeparatorsInsideTheValue) {
  EXPECT_EQ(OdbcValue("db"), "db");
  EXPECT_EQ(OdbcValue("/tmp/shop.sqlite"), "/tmp/shop.sqlite");
  EXPECT_EQ(OdbcValue("a=b"), "a=b");
  EXPECT_EQ(OdbcValue(""), "");
  EXPECT_EQ(OdbcValue("a;b"), "{a;b}");
  EXPECT_EQ(OdbcValue("p}w;UID=root"), "{p}}w;UID=root}");
  EXPECT_EQ(OdbcValue("{x}"), "{{x}}}");
  EXPECT_EQ(OdbcValue(" pw"), "{ pw}");
}

TEST(ImportTargetProblem, RefusesNamesThatLeaveTheFolder) {
  // An empty result means the name is accepted; "..orders" passes because it is neither ".." nor
  // holds a separator.
  for (const char* name : {"orders", "orders.v2", "my orders", "..orders"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ImportTargetProblem(name), "");
  }
  // The NUL case is built with an explicit length of 3, since a plain literal would end at the
  // NUL.
  const std::string bad[] = {"", ".", "..", "../orders", "a/b", "a\\b", std::string("a\0b", 3)};
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    EXPECT_NE(ImportTargetProblem(name), "");
  }
}

}  // namespace
}  // namespace app
