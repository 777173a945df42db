// Field kinds from a Qt SQL record, and a cursor over the query's rows that
// reads one row's values at a time.
#include "external/SqlQueryDataSet.h"

#include <QDate>
#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QTime>

#include "external/ExternalConnection.h"

namespace app {
namespace {

// Milliseconds in a day (24 × 60 × 60 × 1000), used to turn a time into a fraction of a day: 06:00
// is 21,600,000 ms, so 0.25.
constexpr double kMsecsPerDay = 86400000.0;

// Counts days from 1899-12-30, so that day is 0, 1900-01-01 is 2, and earlier dates are negative.
double DaySerial(const QDate& date) {
  return static_cast<double>(QDate(1899, 12, 30).daysTo(date));
}

}  // namespace

// Picks the field kind from the Qt meta type of the column. UInt goes to ftLargeint because its
// range, up to 4294967295, is wider than a signed int's. Any type not listed, text included, falls
// to the string-or-memo rule.
db::FieldDef FieldDefOf(const QSqlField& field, bool wide_integers) {
  db::FieldDef def;
  def.Name = field.name().toStdString();
  switch (field.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
      // InternalInitFieldDefs sets wide_integers only for the SQLite driver, and then even the
      // narrow integer types become ftLargeint.
      def.DataType = wide_integers ? db::FieldType::ftLargeint : db::FieldType::ftInteger;
      break;
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
      def.DataType = db::FieldType::ftLargeint;
      break;
    case QMetaType::Double:
    case QMetaType::Float:
      def.DataType = db::FieldType::ftFloat;
      break;
    case QMetaType::Bool:
      def.DataType = db::FieldType::ftBoolean;
      break;
    case QMetaType::QDate:
      def.DataType = db::FieldType::ftDate;
      break;
    case QMetaType::QTime:
      def.DataType = db::FieldType::ftTime;
      break;
    case QMetaType::QDateTime:
      def.DataType = db::FieldType::ftDateTime;
      break;
    case QMetaType::QByteArray:
      def.DataType = db::FieldType::ftBlob;
      break;
    default:
      // A text with a size of its own keeps it; text without one (PostgreSQL's
      // text, SQLite's columns) is a memo, so nothing is cut.
      if (field.length() > 0 && field.length() <= 65535) {
        def.DataType = db::FieldType::ftString;
        def.Size = field.length();
      } else {
        // Reached for a length of 0 or less, or above 65535. A length of 40 instead gives ftString
        // with Size 40.
        def.DataType = db::FieldType::ftMemo;
      }
  }
  return def;
}

SqlQueryDataSet::SqlQueryDataSet(QSqlQuery& query) : query_(query) { SetName("ZTable1"); }

SqlQueryDataSet::~SqlQueryDataSet() { Close(); }

// Rebuilds the definitions from the query's record, one per column and in column order, so field i
// matches query_.value(i) in Load.
void SqlQueryDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  const QSqlRecord record = query_.record();
  const bool wide = query_.driver()->dbmsType() == QSqlDriver::SQLite;
  for (int i = 0; i < record.count(); ++i) FieldDefs().Add(FieldDefOf(record.field(i), wide));
}

// Resets the position state: cursor_ -1 is before the first row, loaded_ -2 means nothing is
// buffered, and count_ -1 means not yet counted. The value -2 can never equal a row or the
// starting cursor. row_ gets one empty value per field.
void SqlQueryDataSet::InternalOpen() {
  cursor_ = -1;
  loaded_ = -2;
  count_ = -1;
  row_.assign(static_cast<std::size_t>(FieldDefs().Count()), db::FieldValue{});
}

// Returns true at once when the row is already buffered. A failed seek throws if the query reports
// an error, and otherwise it returns false (no such row). Each column is then decoded by the
// field's storage kind.
bool SqlQueryDataSet::Load(int row) {
  if (row < 0) return false;
  if (row == loaded_) return true;
  if (!query_.seek(row)) {
    if (query_.lastError().isValid()) throw db::DatabaseError(ErrorText(query_.lastError()));
    return false;
  }
  loaded_ = row;
  for (int i = 0; i < FieldCount(); ++i) {
    db::FieldValue& value = row_[static_cast<std::size_t>(i)];
    const QVariant v = query_.value(i);
    // Clears the previous row's value, so a null column does not keep it.
    value.SetNull();
    if (v.isNull()) continue;
    value.is_null = false;
    const db::Field& field = Fields(i);
    switch (field.Kind()) {
      case db::StorageKind::kInteger:
        value.i = v.toLongLong();
        break;
      case db::StorageKind::kBoolean:
        value.i = v.toBool() ? 1 : 0;
        break;
      case db::StorageKind::kFloat:
        value.f = v.toDouble();
        break;
      case db::StorageKind::kDateTime:
        if (field.DataType() == db::FieldType::ftDate) {
          value.f = DaySerial(v.toDate());
        } else if (field.DataType() == db::FieldType::ftTime) {
          value.f = v.toTime().msecsSinceStartOfDay() / kMsecsPerDay;
        } else {
          const QDateTime dt = v.toDateTime();
          // A date-time is the day serial plus the day fraction: 1900-01-01 18:00 gives 2 + 0.75 =
          // 2.75.
          value.f = DaySerial(dt.date()) + dt.time().msecsSinceStartOfDay() / kMsecsPerDay;
        }
        break;
      case db::StorageKind::kBytes:
        // Bytes are copied with their explicit size, so embedded zero bytes are kept. Other
        // variants go through their text.
        if (v.typeId() == QMetaType::QByteArray) {
          const QByteArray bytes = v.toByteArray();
          value.s.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        } else {
          value.s = v.toString().toStdString();
        }
        break;
      default:
        value.s = v.toString().toStdString();
    }
  }
  return true;
}

// Without a filter every row passes. With one, the filter handler decides.
bool SqlQueryDataSet::Accepts() {
  return !Filtered() || OfferToFilterHandler();
}

// For kCurrent, the cursor row is reloaded and checked. For next or prior, it steps one row at a
// time past rejected rows. Running off either end puts cursor_ back where it started. Example:
// cursor 3, prior, rows 2..0 rejected, so next becomes -1, cursor_ is 3 again, and the result is
// grBOF.
db::GetResult SqlQueryDataSet::GetRecord(db::GetMode mode, bool do_check) {
  const int start = cursor_;
  if (mode == db::GetMode::kCurrent) {
    if (cursor_ >= 0 && Load(cursor_) && Accepts()) return db::GetResult::grOK;
    if (do_check) Raise("No record");
    return db::GetResult::grError;
  }
  const int step = mode == db::GetMode::kNext ? 1 : -1;
  int next = cursor_;
  while (true) {
    next += step;
    if (next < 0) {
      cursor_ = start;
      return db::GetResult::grBOF;
    }
    if (!Load(next)) {
      cursor_ = start;
      return db::GetResult::grEOF;
    }
    // cursor_ is moved before the filter runs, so the handler reads this row's values through
    // GetFieldData.
    cursor_ = next;
    if (Accepts()) return db::GetResult::grOK;
  }
}

// Every modifying entry point raises this message.
void SqlQueryDataSet::ReadOnly() const { Raise("Cannot modify a read-only dataset"); }
void SqlQueryDataSet::InternalInsert(bool) { ReadOnly(); }
void SqlQueryDataSet::InternalEdit() { ReadOnly(); }
void SqlQueryDataSet::InternalPost() { ReadOnly(); }
void SqlQueryDataSet::InternalDelete() { ReadOnly(); }
void SqlQueryDataSet::SetFieldData(db::Field&, const db::FieldData*) { ReadOnly(); }

// The bookmark is the row index under the cursor.
db::Bookmark SqlQueryDataSet::InternalGetBookmark() const {
  return {static_cast<db::RecordId>(cursor_), 0};
}

void SqlQueryDataSet::InternalGotoBookmark(const db::Bookmark& bookmark) {
  const int row = static_cast<int>(bookmark.id);
  if (!Load(row)) Raise(db::kSInvalidBookmark);
  cursor_ = row;
}

// The count is cached. The driver's size is used when it is supported and not negative. Otherwise
// the query is walked to the last row: at() is zero-based, so a last row at 41 means 42 rows, and
// no last row means 0.
int SqlQueryDataSet::GetRecordCount() const {
  if (count_ >= 0) return count_;
  if (query_.driver()->hasFeature(QSqlDriver::QuerySize) && query_.size() >= 0) {
    count_ = query_.size();
    return count_;
  }
  // Counted once by walking to the last row; the next read moves back.
  QSqlQuery& q = const_cast<QSqlQuery&>(query_);
  // Marks nothing buffered, so the next Load seeks again rather than trusting the moved query.
  const_cast<SqlQueryDataSet*>(this)->loaded_ = -2;
  count_ = q.last() ? q.at() + 1 : 0;
  return count_;
}

// Returns false before the first row and for nulls. FieldNo is 1-based, so field 1 reads row_[0].
bool SqlQueryDataSet::GetFieldData(const db::Field& field, db::FieldData& data) const {
  if (cursor_ < 0) return false;
  // Counting the rows moved the query away; the current row is read again.
  if (loaded_ != cursor_ && !const_cast<SqlQueryDataSet*>(this)->Load(cursor_)) return false;
  const db::FieldValue& value = row_[static_cast<std::size_t>(field.FieldNo() - 1)];
  if (value.is_null) return false;
  data.i = value.i;
  data.f = value.f;
  data.s = value.s;
  return true;
}

}  // namespace app
