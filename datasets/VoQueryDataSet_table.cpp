// The query dataset's table files: loading a table file through the delimited
// text reader with the engine's row rules, writing the rows back in the
// engine's format, the automatic save of PersistentSave and the two trigger
// properties.
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "datasets/Reporter.h"
#include "datasets/TableBlockCutter.h"
#include "datasets/VoQueryDataSet.h"
#include "datasets/VoTableFile.h"
#include "db/DatabaseError.h"
#include "engine/vekSQLTableFile.h"

namespace {

// The file of a table, refusing a name that would leave the database folder.
std::string TableFilePath(const TVoConnection* connection, const std::string& table_name) {
  if (table_name.find('/') != std::string::npos || table_name.find('\0') != std::string::npos) {
    throw db::DatabaseError("Invalid table name: " + table_name);
  }
  return connection->DatabaseFolder() + table_name + ".txt";
}

}  // namespace

void TVoQueryDataSet::SetTableLoaded(bool value) {
  if (value == table_loaded_) return;
  if (value) {
    try {
      ReadTableFile();
      table_loaded_ = true;
    } catch (...) {
      table_loaded_ = false;
      Close();
    }
    return;
  }
  Unload(table_loaded_, nullptr);
}

void TVoQueryDataSet::SetTableSaved(bool value) {
  if (value == table_saved_) return;
  if (!value) {
    table_saved_ = false;
    return;
  }
  table_saved_ = true;
  try {
    WriteTableFile();
  } catch (...) {
    table_saved_ = false;
    throw;
  }
  table_saved_ = false;
}

void TVoQueryDataSet::ReadTableFile() {
  if (connection_ == nullptr) Raise("VoConnection property is not set");
  db::ControlsDisabled quiet(*this);
  internal_loading_ = true;
  master_detail_suspended_ = true;
  auto finish = [this] {
    internal_loading_ = false;
    master_detail_suspended_ = false;
    if (Active()) Refresh();
    csv_reader_.Close();
  };
  RunThenCleanUp(
      [&] {
        TVoConnection& connection = Reconnect();
        const std::string path = TableFilePath(&connection, table_name_);

        csv_reader_.Close();
        csv_reader_.SetFileName(path);
        csv_reader_.SetFirstLineAsSchema(true);
        csv_reader_.SetDelimiter(';');
        csv_reader_.SetFileMustExist(false);
        // Rows are read as the engine reads them: quotes, escapes and blanks
        // mean the same on both sides, so no value changes on its way through.
        csv_reader_.SetRowCutter(CutTableFileRow);
        // As the engine keeps them: the header  a;;b  has three columns, and
        // dropping the empty name would put every row's second value under b.
        csv_reader_.SetEmptyNamesKept(true);
        // The rows are copied once, straight from the file.
        csv_reader_.SetRowsFromFile(true);
        // A pipe or a device is no table file: refused as the engine refuses it.
        csv_reader_.SetRegularFilesOnly(true);
        wider_line_ = 0;
        csv_reader_.Open();
        if (!Active()) Open();
        DeleteAllRows();
        source_kind_ = sdSdfDataset;
        source_field_count_ = csv_reader_.FieldDefCount();
        source_record_count_ = csv_reader_.RecordCount();

        FitFieldDefsToSource();
        // A load that failed part way is not saved: it would write the rows read
        // so far over the whole table. Nor are those rows kept: a file another
        // program truncated during the load ("changed since it was read") gave
        // only its first rows, which a later save or a post under PersistentSave
        // would write over the whole table.
        try {
          CopyRowsFromCsvReader();
        } catch (...) {
          Close();
          throw;
        }
        if (wider_line_ == 0) wider_line_ = csv_reader_.FirstWiderLine();
        // A file without a header line gives no columns; saving that would
        // write an empty header over whatever lines the file holds.
        if (persistent_save_ && FieldCount() > 0) {
          AutoSave("Dataset " + Name() + " can not be saved because TableName property is not set");
        }
      },
      finish);
}

void TVoQueryDataSet::CopyRowsFromCsvReader() {
  if (!Active()) Open();
  if (!csv_reader_.Active()) csv_reader_.Open();
  csv_reader_.First();
  const int columns = std::min(source_field_count_, FieldCount());
  BulkCopy(columns, [&](const std::vector<db::Field*>& fields, const std::vector<bool>& is_float) {
    // Without columns (a file without a header) a line holds nothing to keep.
    if (columns == 0) return;
    // Text fields and nothing listening per row (a slave key would fill each
    // new row from its master): the rows go straight into the record store,
    // cut one by one, without a cell offset kept for the whole file.
    const auto lines = static_cast<std::size_t>(std::max(source_record_count_, 0));
    if (key_lists_.slave_keys.empty() && BeginTextAppends(lines)) {
      post_was_edit_ = false;
      AppendRowsFromCsvReader(static_cast<std::size_t>(columns));
      return;
    }
    for (; !csv_reader_.Eof(); csv_reader_.Next()) {
      Append();
      for (int c = 0; c < columns; ++c) {
        // A column the line ended before stays null.
        const std::optional<std::string_view> value = csv_reader_.Value(c);
        if (value) StoreText(*fields[static_cast<std::size_t>(c)], *value, is_float[c]);
      }
      Post();
    }
  });
}

void TVoQueryDataSet::AppendRowsFromCsvReader(std::size_t columns) {
  // The reader notes a row with values past the columns itself; the blocks
  // cut on helpers below come here whole instead, one line at a time.
  std::size_t rows = 0;
  auto append = [&](std::span<const std::string_view> values) {
    ++rows;
    if (values.size() > columns && wider_line_ == 0) wider_line_ = csv_reader_.HeaderLines() + rows;
    AppendTexts(values.first(std::min(values.size(), columns)));
  };
  std::error_code no_size;
  const std::uintmax_t size = std::filesystem::file_size(csv_reader_.FileName(), no_size);
  const int workers = TTableBlockCutter::WorkersFor(no_size ? 0 : size);
  if (workers == 0) {
    csv_reader_.VisitRows(append);
    return;
  }
  // Helpers cut the lines of the blocks read ahead while this thread stores
  // the rows of the blocks cut before: the rows VisitRows hands out, in order.
  std::size_t header_lines = csv_reader_.HeaderLines();
  std::size_t rows_left = csv_reader_.RowCount();
  // They pack the rows' records too; this thread then links them.
  TTableBlockCutter::Packing packing;
  packing.packer = TextRowPacker();
  packing.columns = columns;
  packing.take = [&](db::TextRecordBlock& records) {
    const std::size_t first = std::min(header_lines, records.Count());
    // A file grown since its lines were counted gives no more rows (and then
    // fails the load at the end of the read).
    const std::size_t last = first + std::min(rows_left, records.Count() - first);
    if (!AppendPacked(records, first, last)) return false;
    header_lines -= first;
    rows_left -= last - first;
    rows += last - first;
    return true;
  };
  TTableBlockCutter cutter(
      workers,
      [&](std::span<const std::string_view> values) {
        if (header_lines > 0) {
          --header_lines;
        } else if (rows_left > 0) {
          --rows_left;
          append(values);
        }
      },
      std::move(packing));
  csv_reader_.VisitLineBlocks(TTableBlockCutter::kBlockBytes,
                              [&](sdf::TSdfLineBlock& block) { cutter.Add(block); });
  cutter.Finish();
}

std::vector<std::string> TVoQueryDataSet::TableFileHeader() {
  std::vector<std::string> names;
  for (int i = 0; i < FieldCount(); ++i) {
    const std::string& name = Fields(i).FieldName();
    // The reader's columns stay after its file is read: they name these
    // fields as long as the rows came from it and the names still match.
    const bool stand_in = source_kind_ == sdSdfDataset && i < csv_reader_.FieldDefCount() &&
                          csv_reader_.FieldName(i) == name && csv_reader_.NameStandsIn(i);
    names.push_back(stand_in ? std::string() : name);
  }
  return names;
}

void TVoQueryDataSet::CheckSaveDropsNothing() const {
  if (source_kind_ != sdSdfDataset || wider_line_ == 0) return;
  throw db::DatabaseError("Line " + std::to_string(wider_line_) + " of file " +
                          csv_reader_.FileName() +
                          " holds more values than its header has names: a save would drop them.");
}

void TVoQueryDataSet::WriteTableFile() { WriteTableFile('\0'); }

void TVoQueryDataSet::WriteTableFile(char decimal_separator) {
  if (connection_ == nullptr) Raise("VoConnection property is not set");
  const std::string path = TableFilePath(connection_, table_name_);
  CheckSaveDropsNothing();
  // A pending edit is posted first, so that its row is written and the
  // position the writer takes is a stored row.
  if (State() == db::DataSetState::kEdit || State() == db::DataSetState::kInsert) Post();
  master_detail_suspended_ = true;
  RunThenCleanUp(
      [&] {
        TableFileOptions options;
        options.all_rows = true;
        options.decimal_separator = decimal_separator;
        options.header_names = TableFileHeader();
        SaveDataSetToTableFile(*this, path, options);
      },
      [&] {
        master_detail_suspended_ = false;
        if (Active()) Refresh();
      });
}

void TVoQueryDataSet::AutoSave(std::string_view message) {
  if (table_name_.empty()) {
    ShowMessage(message);
    return;
  }
  WriteTableFile();
}
