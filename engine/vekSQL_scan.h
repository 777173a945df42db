// The one table of a SELECT read straight from its file, a piece at a time,
// and the work its workers do on each piece as they cut it: the WHERE's marks,
// or the piece's result rows (grouped, with the values its averages fold).
// What runs on the workers follows vekSQLThreads.h.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/vekSQLTableFile.h"
#include "engine/vekSQL_join.h"
#include "engine/vekSQL_select.h"
#include "engine/vekSQL_select_query.h"

namespace vek {

// The WHERE of a scanned table's SELECT, evaluated on a worker for every row
// of the pieces it cuts: 1 where it holds, 0 where not, 2 where it is no
// truth value. Compiled from the statement's tokens for this worker alone
// (a sub-select in them has run already, while the statement was read).
class WhereMarks : public PieceWork {
 public:
  static constexpr char kFalse = 0, kTrue = 1, kNoTruthValue = 2;

  // False when the condition does not compile here (it did for the
  // statement, so this is not expected; the statement then evaluates alone).
  bool Compile(const TvekSQLQuery& query, int first, int last, const RecordSetPtr& table,
               const std::string& name);
  void Mark(const RecordSetPtr& rows, std::vector<char>& marks,
            std::unique_ptr<PieceProduct>& product) override;

 private:
  RowResolver resolver_;
  TvekSQLExpression2 condition_;
  rtl::Variant value_;
};

// The result rows a piece's rows give on their own: as they are, or grouped
// with their aggregates' states and the values of the rows whose states do
// not add up (GroupAccumulator::KeepValues).
struct PieceResult : PieceProduct {
  TvekRecordSet rows;  // the rows, or the groups' first rows
  GroupAccumulator groups;
  bool grouped = false;
  bool complete = false;  // every row passed the WHERE or not, and was taken
};

// In a join answered on the workers, each worker looks up the other tables'
// rows on its own: up to this many of them.
constexpr std::size_t kJoinedRowsPerWorker = 100000;

// A scanned table's result rows made on the workers: each piece's rows that
// pass the WHERE (with the other tables' rows they join, in a join) are made
// into result rows, which the statement's thread takes over as they are, or
// grouped on their own, so that the statement's thread only adds up the
// pieces' groups and folds the values their averages, deviations and inexact
// sums kept (GroupAccumulator::AddGroups), reading no cell. A piece whose
// condition is no truth value somewhere is left to the statement's thread,
// which fails there.
class ResultPieces : public PieceWork {
 public:
  // False when the statement does not compile here. `tables` are the FROM's,
  // the first one scanned; a join's condition must be one HashJoin walks.
  bool Compile(const TvekSQLQuery& query, const SelectClauses& clauses,
               const std::vector<SourceTable>& tables, const TvekRecordSet& result, bool grouped);
  void Mark(const RecordSetPtr& rows, std::vector<char>& marks,
            std::unique_ptr<PieceProduct>& product) override;

 private:
  RowResolver resolver_;
  WhereMarks where_;
  HashJoin join_;
  bool grouped_ = false;
  bool has_where_ = false;
  bool join_walk_ = false;
  TvekSQLOutput output_;
  std::vector<OutputColumn> columns_;
  RowCells cells_;
  bool has_aggregate_ = false;
  std::string group_text_;
  std::vector<std::string> field_names_;
  std::vector<TTokenOperator> aggregates_;
};

// The one table of a SELECT read straight from its file, a piece at a time,
// when no statement has opened it yet: only the rows of the current piece are
// in memory, and the table is listed by its columns with its rows pending, as
// if it had been opened. Answers, errors and the numbers of the sets are those
// of opening the table and walking its rows.
class ScannedTable {
 public:
  // Starts reading the table: false when it is open already or its file is not
  // a table that reads (the caller then opens it as usual, which says why).
  bool Start(TvekSQL& engine, const std::string& name);
  bool Active() const { return engine_ != nullptr; }
  bool Done() const { return !pieces_.has_value(); }
  const RecordSetPtr& Listed() const { return listed_; }
  // The rows of the current piece. Whoever holds them past Next keeps them
  // (TableFileRows::Next), so a walk lets go of them before moving on.
  const RecordSetPtr& Window() const { return window_; }

  // Moves on to the next piece's rows (Done after the last); on a read error
  // the table is no longer listed, as a table whose file does not read is
  // never opened.
  Status Next();
  // The text a statement failing with `text` gives: the rest of the file is
  // read first, since opening the table would have met its read error before.
  // `read_failed` tells the file's error from `text`.
  std::string FailureText(std::string text, bool& read_failed);
  // Reads the rest of the file without walking it, for its read errors, and
  // stops reading.
  Status Drain();

  // The workers cutting pieces ahead; each can work on the rows it cuts
  // (SetPieceWork, once: the WHERE's marks, result rows), which then come
  // with the piece.
  int WorkerCount() const { return pieces_ ? pieces_->WorkerCount() : 0; }
  void SetPieceWork(std::vector<std::unique_ptr<PieceWork>> work) {
    pieces_->SetPieceWork(std::move(work));
  }
  const std::vector<char>* Marks() const { return pieces_ ? pieces_->Marks() : nullptr; }
  PieceProduct* Product() const { return pieces_ ? pieces_->Product() : nullptr; }

 private:
  // Small enough for a piece's rows to stay in the processor's caches.
  static constexpr std::size_t kPieceBytes = std::size_t{256} << 10;
  // Each pending table holds its file open; past this many, tables are
  // opened as usual, so that a long batch does not run out of descriptors.
  static constexpr int kMaxPendingTables = 64;

  void Unlist();

  TableFileReader reader_;
  std::optional<TableFileRows> pieces_;  // reads through reader_
  TvekSQL* engine_ = nullptr;
  RecordSetPtr listed_;
  RecordSetPtr window_;
};

}  // namespace vek
