// The dialogs' operations on their target dataset: filter text composition,
// storing and applying, Find and Find Next, and the CSV export.
#include "core/DatasetDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

#include "datasets/VoBufDataset.h"
#include "datasets/VoQueryDataSet.h"
#include "datasets/VoTableFile.h"
#include "db/DatabaseError.h"
#include "rtl/Numbers.h"
#include "sdf/CSVExporter.h"

namespace app {

std::string InsertAtCaret(std::string_view line, std::size_t caret, std::string_view item,
                          std::size_t* new_caret) {
  caret = std::min(caret, line.size());
  std::string result;
  result.reserve(line.size() + item.size() + 2);
  result.append(line.substr(0, caret));
  result += ' ';
  result.append(item);
  if (new_caret != nullptr) *new_caret = result.size();
  result.append(line.substr(caret));
  result += ' ';
  return result;
}

std::string StoredFilterText(std::string_view text) {
  const std::size_t end = text.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1));
}

std::string FilterTextTooLong(std::string_view text) {
  const std::size_t length = StoredFilterText(text).size();
  if (length <= kFilterTextSize) return {};
  return "The filter text is " + std::to_string(length) + " characters long; a saved filter holds " +
         std::to_string(kFilterTextSize) + ". It was neither saved nor applied.";
}

void StoreFilterText(db::DataSet& filters, std::string_view text) {
  const db::DataSetState state = filters.State();
  if (state != db::DataSetState::kEdit && state != db::DataSetState::kInsert) {
    // Edit on a table without rows appends one.
    filters.Edit();
  }
  filters.FieldByName("FILTERTEXT").SetAsString(StoredFilterText(text));
  filters.Post();
}

std::string ApplyFilter(db::DataSet& target, std::string_view text,
                        const std::function<void()>& store) {
  const bool was_filtered = target.Filtered();
  std::string error;
  auto refresh = [&target] {
    if (target.Active()) target.Refresh();
  };
  const db::ControlsDisabled suspended(target);
  try {
    if (store) store();
    try {
      target.SetFilterText(text);
      target.SetFiltered(true);
    } catch (const std::exception& e) {
      // The refused text must not look applied: the rows all show, and the
      // switch is where the user left it.
      error = std::string(kApplyFilterError) + e.what();
      target.SetFilterText("");
      target.SetFiltered(was_filtered);
    }
  } catch (...) {
    try {
      refresh();
    } catch (...) {
      // The store's own error, rethrown below, is the one to report.
    }
    throw;
  }
  refresh();
  return error;
}

void RemoveFilter(db::DataSet& target) {
  target.SetFiltered(false);
  target.SetFilterText("");
  target.SetFiltered(true);
}

bool FindValue(db::DataSet& target, std::string_view field_name, std::string_view value) {
  if (field_name.empty()) throw db::DatabaseError("No field (column) is selected.");
  target.CheckActive();
  // A row typed over and not yet posted is searched as it shows: with "Cid"
  // changed to "Xena", "Xena" is found there and "Cid" is not.
  target.CheckBrowseMode();
  const db::ControlsDisabled suspended(target);
  rtl::Variant key = rtl::Variant::Text(value);
  // Find finds the rows Find Next stops at (FieldMatchesText): an empty text,
  // which a number, date or truth field takes as no value, matches no row, and
  // an integer field takes "2.0" as 2 (the search still refuses 2.5).
  if (const db::Field* field = target.FindField(field_name)) {
    const db::StorageKind kind = field->Kind();
    if (kind != db::StorageKind::kText && kind != db::StorageKind::kBytes && value.empty()) {
      return false;
    }
    if (kind == db::StorageKind::kInteger && !rtl::TextToInt64(value)) {
      if (const auto number = rtl::TextToFloat(value)) key = rtl::Variant::Float(*number);
    }
  }
  return target.Locate(field_name, key, db::loCaseInsensitive | db::loPartialKey);
}

namespace {

bool SameSecond(double a, double b) {
  return std::llround(a * 86400.0) == std::llround(b * 86400.0);
}

}  // namespace

bool FieldMatchesText(const db::Field& field, std::string_view text) {
  if (field.IsNull()) return false;
  switch (field.Kind()) {
    case db::StorageKind::kText:
    case db::StorageKind::kBytes:
      return field.AsString() == text;
    case db::StorageKind::kInteger:
      if (const auto number = rtl::TextToInt64(text)) return *number == field.AsInteger();
      if (const auto number = rtl::TextToFloat(text)) {
        return *number == static_cast<double>(field.AsInteger());
      }
      return false;
    case db::StorageKind::kFloat:
    case db::StorageKind::kBcd:
      if (const auto number = rtl::TextToFloat(text)) return *number == field.AsFloat();
      return false;
    case db::StorageKind::kBoolean:
      if (const auto truth = rtl::TextToBool(text)) return *truth == field.AsBoolean();
      return false;
    case db::StorageKind::kDateTime: {
      double serial = 0;
      return db::ParseDateTimeText(text, serial) && SameSecond(serial, field.AsDateTime());
    }
  }
  return false;
}

bool FindNextValue(db::DataSet& target, std::string_view field_name, std::string_view value) {
  if (!target.Active() || target.IsEmpty()) return false;
  db::Field* field = field_name.empty() ? nullptr : target.FindField(field_name);
  // Without a field nothing can match: the walk would end where it started.
  if (field == nullptr) return false;
  const db::Bookmark start = target.GetBookmark();
  bool found = false;
  const db::ControlsDisabled suspended(target);
  // At the last row (or past it) Next only marks the end: nothing after it
  // is compared, the current row included.
  target.Next();
  while (!target.Eof()) {
    bool match = false;
    try {
      match = FieldMatchesText(*field, value);
    } catch (const std::exception&) {
      // A value that cannot be read in its kind matches nothing.
    }
    if (match) {
      found = true;
      break;
    }
    target.Next();
  }
  if (!found && start.IsSet() && target.BookmarkValid(start)) target.GotoBookmark(start);
  return found;
}

namespace {

constexpr char kDelimiter = ';';
constexpr char kQuote = '"';

// A text value as the export writes it: between quotes, an inner quote doubled.
void AppendQuoted(std::string& out, std::string_view text) {
  out += kQuote;
  if (text.find(kQuote) == std::string_view::npos) {
    out.append(text);
  } else {
    for (const char c : text) {
      if (c == kQuote) out += c;
      out += c;
    }
  }
  out += kQuote;
}

// One row of texts, quoted, joined by the delimiter, with its line feed. Unless
// a text holds a quote, the row's room is made once and each text copied in
// one piece, without a size check per character written.
void AppendQuotedRow(std::string& out, const std::vector<std::string_view>& texts) {
  if (texts.empty()) {
    out += '\n';
    return;
  }
  std::size_t size = texts.size() * 3;  // two quotes and a delimiter or line feed
  for (const std::string_view text : texts) {
    if (text.find(kQuote) != std::string_view::npos) {
      for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += kDelimiter;
        AppendQuoted(out, texts[i]);
      }
      out += '\n';
      return;
    }
    size += text.size();
  }
  const std::size_t start = out.size();
  out.resize(start + size);
  char* p = out.data() + start;
  for (const std::string_view text : texts) {
    *p++ = kQuote;
    if (!text.empty()) std::memcpy(p, text.data(), text.size());
    p += text.size();
    *p++ = kQuote;
    *p++ = kDelimiter;
  }
  p[-1] = '\n';  // the last delimiter is the line's end
  out.resize(static_cast<std::size_t>(p - out.data()));
}

// The export of a buffered dataset that shows every row it stores and whose
// fields are all stored text fields: the rows are written straight from its
// records, in its current order, without a cursor move and a field read per
// value (a million rows of eight texts: 0.14 s instead of 0.24 s). The bytes
// are those the field-by-field export writes, and the cursor never moves.
// False, with nothing written, when the dataset cannot be walked so; the
// file's errors are thrown.
bool ExportStoredTexts(db::DataSet& target, const std::string& file_name) {
  auto* dataset = dynamic_cast<TVoBufDataset*>(&target);
  if (dataset == nullptr) return false;
  // With Filtered on, rows are hidden by a filter text, a filter handler or a
  // master dataset (a detail query shows the rows of its master's row).
  if (target.Filtered()) {
    const auto* query = dynamic_cast<TVoQueryDataSet*>(dataset);
    if (!target.Filter().empty() || target.OnFilterRecord ||
        (query != nullptr && query->MasterSource() != nullptr)) {
      return false;
    }
  }
  std::vector<std::string> names;
  for (int i = 0; i < target.FieldCount(); ++i) {
    const db::Field& field = target.Fields(i);
    if (!db::IsStringType(field.DataType())) return false;
    names.push_back(field.FieldName());
  }
  return WriteStoredTextRows(
      *dataset, names, file_name,
      [](const std::vector<std::string_view>& texts, std::string& out) { AppendQuotedRow(out, texts); });
}

}  // namespace

void ExportToCsv(db::DataSet& target, const std::string& file_name) {
  if (file_name.empty()) throw db::DatabaseError("No filename set for export");
  if (target.State() != db::DataSetState::kBrowse) {
    throw db::DatabaseError("Dataset not in browse mode");
  }
  if (ExportStoredTexts(target, file_name)) return;
  sdf::TCSVExporter exporter;
  exporter.SetDataset(&target);
  exporter.SetFileName(file_name);
  exporter.SetFromCurrent(false);
  exporter.SetRestorePosition(true);
  sdf::TCSVFormatSettings& settings = exporter.FormatSettings();
  settings.FieldDelimiter = kDelimiter;
  settings.HeaderRow = true;
  settings.QuoteStrings = sdf::TQuoteStrings::qsAlways;
  settings.QuoteChar = kQuote;
  settings.DoubleQuoteChar = true;
  settings.BooleanTrue = "True";
  settings.BooleanFalse = "False";
  settings.DateFormat = "yyyy-mm-dd";
  settings.DateTimeFormat = "yyyy-mm-dd hh:mm:ss";
  exporter.Execute();
}

}  // namespace app
