// The read-only dataset over a Qt SQL query: field kinds from a record's
// column types, moving both ways over an SQLite query (whose driver cannot
// tell the row count beforehand), bookmarks, the filter event, and refusing
// every change.
#include "external/SqlQueryDataSet.h"

#include <gtest/gtest.h>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlField>

#include "temp_folder.h"

namespace app {
namespace {

TEST(FieldDefOf, TakesTheKindFromTheColumnsType) {
  struct Case {
    QMetaType::Type type;
    int length;
    bool wide;
    db::FieldType kind;
    int size;
  };
  // Each case maps column type, length and the wide flag to a kind and size: Int becomes
  // ftLargeint only when wide, UInt always does, and a string keeps ftString with its size only
  // for the length 40, while -1, 0 and 1<<20 all give ftMemo with size 0.
  const Case cases[] = {
      {QMetaType::Int, 0, false, db::FieldType::ftInteger, 0},
      {QMetaType::Int, 0, true, db::FieldType::ftLargeint, 0},
      {QMetaType::Short, 0, false, db::FieldType::ftInteger, 0},
      {QMetaType::UInt, 0, false, db::FieldType::ftLargeint, 0},
      {QMetaType::LongLong, 0, false, db::FieldType::ftLargeint, 0},
      {QMetaType::ULongLong, 0, false, db::FieldType::ftLargeint, 0},
      {QMetaType::Double, 12, false, db::FieldType::ftFloat, 0},
      {QMetaType::Bool, 0, false, db::FieldType::ftBoolean, 0},
      {QMetaType::QDate, 0, false, db::FieldType::ftDate, 0},
      {QMetaType::QTime, 0, false, db::FieldType::ftTime, 0},
      {QMetaType::QDateTime, 0, false, db::FieldType::ftDateTime, 0},
      {QMetaType::QByteArray, 0, false, db::FieldType::ftBlob, 0},
      {QMetaType::QString, 40, false, db::FieldType::ftString, 40},
      {QMetaType::QString, -1, false, db::FieldType::ftMemo, 0},
      {QMetaType::QString, 0, false, db::FieldType::ftMemo, 0},
      {QMetaType::QString, 1 << 20, false, db::FieldType::ftMemo, 0},
      {QMetaType::QUuid, 0, false, db::FieldType::ftMemo, 0},
  };
  for (const Case& c : cases) {
    // Names the failing case by type name and length, since all cases share one loop.
    SCOPED_TRACE(testing::Message() << QMetaType(c.type).name() << " " << c.length);
    QSqlField field("col", QMetaType(c.type));
    field.setLength(c.length);
    const db::FieldDef def = FieldDefOf(field, c.wide);
    EXPECT_EQ(def.Name, "col");
    EXPECT_EQ(def.DataType, c.kind);
    EXPECT_EQ(def.Size, c.size);
  }
}

class SqlQueryDataSetTest : public testing::Test {
 protected:
  void SetUp() override {
    // A named connection lets TearDown remove exactly this one; the database file lives in the
    // test's temporary folder.
    QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "dataset-test");
    d.setDatabaseName((folder_.Path() / "t.sqlite").string().c_str());
    ASSERT_TRUE(d.open());
    QSqlQuery q(d);
    for (const char* s : {"CREATE TABLE t (id INTEGER, name TEXT, price REAL, raw BLOB)",
                          "INSERT INTO t VALUES (1, 'one', 1.5, x'00ff')",
                          "INSERT INTO t VALUES (2, NULL, NULL, NULL)",
                          "INSERT INTO t VALUES (3, 'three', -2.25, x'41')"}) {
      ASSERT_TRUE(q.exec(s)) << q.lastError().text().toStdString();
    }
    query_ = std::make_unique<QSqlQuery>(d);
    // Must come before exec so that the query can also move backward, as Prior, Last and First
    // need.
    query_->setForwardOnly(false);
    ASSERT_TRUE(query_->exec("SELECT * FROM t ORDER BY id"));
    // The dataset is given *query_, so the query has to live at least as long as the dataset.
    data_ = std::make_unique<SqlQueryDataSet>(*query_);
    data_->Open();
  }
  void TearDown() override {
    // The dataset goes first, then the query, and only then the connection; Qt warns when a
    // connection is removed while queries still use it.
    data_.reset();
    query_.reset();
    QSqlDatabase::removeDatabase("dataset-test");
  }
  std::string Ids() {
    std::string ids;
    // Walks from First to Eof, appending column 0 of each row, e.g. "123".
    for (data_->First(); !data_->Eof(); data_->Next()) ids += data_->Fields(0).AsString();
    return ids;
  }

  app_testing::TempFolder folder_;
  std::unique_ptr<QSqlQuery> query_;
  std::unique_ptr<SqlQueryDataSet> data_;
};

TEST_F(SqlQueryDataSetTest, ReadsRowsBothWaysWithTheirValues) {
  ASSERT_EQ(data_->FieldCount(), 4);
  // The INTEGER column comes back as ftLargeint.
  EXPECT_EQ(data_->Fields(0).DataType(), db::FieldType::ftLargeint);
  EXPECT_EQ(data_->RecordCount(), 3);
  // Counting walked the query to its end; the current row still reads.
  EXPECT_EQ(data_->Fields(1).AsString(), "one");
  EXPECT_EQ(Ids(), "123");
  data_->Last();
  EXPECT_EQ(data_->Fields(1).AsString(), "three");
  EXPECT_EQ(data_->Fields(3).AsString(), "A");
  data_->Prior();
  EXPECT_TRUE(data_->Fields(1).IsNull());
  EXPECT_TRUE(data_->Fields(2).IsNull());
  // RecNo counts from 1, so the second row is 2.
  EXPECT_EQ(data_->RecNo(), 2);
  const db::Bookmark second = data_->GetBookmark();
  data_->First();
  EXPECT_EQ(data_->Fields(2).AsFloat(), 1.5);
  // The blob comes back as its raw bytes, NUL included, hence the explicit two-byte string.
  EXPECT_EQ(data_->Fields(3).AsString(), std::string("\0\xff", 2));
  data_->GotoBookmark(second);
  EXPECT_EQ(data_->Fields(0).AsInteger(), 2);
}

TEST_F(SqlQueryDataSetTest, OffersRowsToTheFilter) {
  data_->OnFilterRecord = [](db::DataSet& d, bool& accept) {
    // The handler decides each row through accept; rejecting id 2 leaves "13", and turning the
    // filter off brings all three rows back.
    accept = d.Fields(0).AsInteger() != 2;
  };
  data_->SetFiltered(true);
  EXPECT_EQ(Ids(), "13");
  data_->SetFiltered(false);
  EXPECT_EQ(Ids(), "123");
}

TEST_F(SqlQueryDataSetTest, RefusesEveryChange) {
  // A refused Edit throws and leaves the state at browse.
  EXPECT_THROW(data_->Edit(), db::DatabaseError);
  EXPECT_EQ(data_->State(), db::DataSetState::kBrowse);
  EXPECT_THROW(data_->Append(), db::DatabaseError);
  EXPECT_THROW(data_->Delete(), db::DatabaseError);
  // After the refused changes the rows are still all there, unchanged.
  EXPECT_EQ(Ids(), "123");
}

}  // namespace
}  // namespace app
