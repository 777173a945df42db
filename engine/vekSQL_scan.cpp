// A SELECT's table read straight from its file a piece at a time, and the
// work the workers do on each piece they cut (the rules they follow are in
// vekSQLThreads.h: each has its own compiled expressions and resolver, and
// writes only the piece it was given).
#include "engine/vekSQL_scan.h"

#include <string>
#include <utility>
#include <vector>

namespace vek {

bool WhereMarks::Compile(const TvekSQLQuery& query, int first, int last,
                         const RecordSetPtr& table, const std::string& name) {
  resolver_.AddEntry(table, name, name, false);
  condition_.SetVariableSource(&resolver_);
  if (!condition_.SetInfixTokens(query.Tokens, first, last).ok()) return false;
  // Bound here, by the table's column names: only the first piece's rows
  // come with them.
  try {
    condition_.Bind();
  } catch (...) {
    return false;
  }
  return true;
}

void WhereMarks::Mark(const RecordSetPtr& rows, std::vector<char>& marks,
                      std::unique_ptr<PieceProduct>& /*product*/) {
  resolver_.SetSet(0, rows);
  marks.resize(rows->Records.size());
  for (std::size_t r = 0; r < marks.size(); ++r) {
    resolver_.SetRow(0, static_cast<int>(r));
    bool holds = false;
    marks[r] = !ConditionHolds(condition_, value_, holds) ? kNoTruthValue
                                                          : (holds ? kTrue : kFalse);
  }
}

bool ResultPieces::Compile(const TvekSQLQuery& query, const SelectClauses& clauses,
                           const std::vector<SourceTable>& tables, const TvekRecordSet& result,
                           bool grouped) {
  grouped_ = grouped;
  join_walk_ = tables.size() > 1;
  for (const SourceTable& table : tables) {
    resolver_.AddEntry(table.set, table.name, table.alias, join_walk_);
  }
  has_where_ = !clauses.where.empty();
  if (join_walk_ &&
      !join_.Compile(query.Tokens, clauses.where.first, clauses.where.last, resolver_)) {
    return false;
  }
  if (!join_walk_ && has_where_ &&
      !where_.Compile(query, clauses.where.first, clauses.where.last, tables.front().set,
                      tables.front().name)) {
    return false;
  }
  bool has_aggregate = false;
  if (!BuildOutput(query, clauses, output_, columns_, has_aggregate, resolver_)) return false;
  has_aggregate_ = has_aggregate;
  group_text_ = clauses.group_text;
  field_names_ = result.FieldNames;
  aggregates_ = result.Aggregates;
  // Bound here, by the tables' column names: only the first piece's rows
  // come with them.
  try {
    for (OutputColumn& column : columns_) {
      if (!column.field->Expression.IsEmpty()) column.field->Expression.Bind();
    }
    if (join_walk_) join_.Bind();
  } catch (...) {
    return false;
  }
  cells_.Start(columns_, resolver_);
  return true;
}

void ResultPieces::Mark(const RecordSetPtr& rows, std::vector<char>& marks,
                        std::unique_ptr<PieceProduct>& product) {
  if (!product) product = std::make_unique<PieceResult>();
  auto& piece = static_cast<PieceResult&>(*product);
  piece.complete = false;
  piece.grouped = grouped_;
  if (has_where_ && !join_walk_) where_.Mark(rows, marks, product);
  // A piece's rows are taken over with their storage, so each piece's
  // rows get storage of their own.
  piece.rows.ClearRecords();
  piece.rows.FieldNames = field_names_;
  piece.rows.Aggregates = aggregates_;
  if (grouped_) {
    if (!piece.groups.Start(piece.rows, group_text_, has_aggregate_).ok()) return;
    piece.groups.KeepValues();
  }
  auto take = [&] {
    const std::vector<std::string_view>& cells = cells_.Fill();
    if (grouped_) {
      piece.groups.Add(cells);
    } else {
      piece.rows.AppendRow(cells);
    }
  };
  resolver_.SetSet(0, rows);
  if (join_walk_) {
    const JoinOutcome walked = join_.Walk([&] {
      take();
      return true;
    });
    piece.complete = walked == JoinOutcome::kDone;
    return;
  }
  const int count = rows->RecordCount();
  for (int r = 0; r < count; ++r) {
    if (has_where_) {
      if (marks[r] == WhereMarks::kNoTruthValue) return;  // the statement fails there
      if (marks[r] == WhereMarks::kFalse) continue;
    }
    resolver_.SetRow(0, r);
    take();
  }
  piece.complete = true;
}

bool ScannedTable::Start(TvekSQL& engine, const std::string& name) {
  std::string path;
  if (engine.FindRecordSet(name) > 0 || engine.PendingTableCount() >= kMaxPendingTables ||
      !engine.CatalogIsFolder() || !engine.TablePath(name, path).ok() || !IsFile(path)) {
    return false;
  }
  bool missing = false;
  if (!reader_.Open(path, kPieceBytes, missing).ok() || missing) return false;
  pieces_.emplace(reader_, TableFileRows::WorkersFor(reader_.FileSize()));
  if (!pieces_->Next(window_).ok() || !pieces_->HeaderSeen()) {
    pieces_.reset();
    return false;
  }
  window_->Name = name;
  engine_ = &engine;
  listed_ = engine.AddPendingTable(name, path, window_->FieldNames, reader_.File());
  return true;
}

Status ScannedTable::Next() {
  Status s = pieces_->Next(window_);
  if (!s.ok()) Unlist();
  if (!s.ok() || window_ == nullptr) {
    pieces_.reset();
  } else if (window_->FieldNames.empty()) {
    window_->FieldNames = listed_->FieldNames;
  }
  return s;
}

std::string ScannedTable::FailureText(std::string text, bool& read_failed) {
  Status s = Drain();
  read_failed = !s.ok();
  return read_failed ? s.message() : text;
}

Status ScannedTable::Drain() {
  if (!Active() || Done()) return Status::OK();
  Status s = pieces_->Drain();
  pieces_.reset();
  if (!s.ok()) Unlist();
  return s;
}

void ScannedTable::Unlist() {
  const int n = engine_->NumberOf(listed_.get());
  if (n > 0) engine_->DeleteRecordSet(n);
}

}  // namespace vek
