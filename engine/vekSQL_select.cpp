// SELECT: the statement's clauses cut from its tokens, the output columns, the
// result record set (anonymous or named by ASSIGN TO), and the statement run
// as a few steps: its tables opened (the first perhaps scanned from its file,
// vekSQL_scan.h), its columns and result made, its rows walked, then grouping,
// HAVING and ordering.
#include "engine/vekSQL_select.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/vekSQL_join.h"
#include "engine/vekSQL_scan.h"
#include "engine/vekSQL_select_query.h"
#include "engine/vekSQL_where.h"
#include "engine/vekSQLRowResolver.h"
#include "rtl/Numbers.h"
#include "rtl/Text.h"

namespace vek {

namespace {

bool IsClauseStart(TTokenOperator op) {
  return op == tosqlWHERE || op == tosqlGROUP || op == tosqlHAVING || op == tosqlORDER;
}

// The text of a range of tokens joined without separators, as the field list
// and the GROUP BY keys are read: a quoted text loses its quotes.
std::string TokensText(const std::vector<TToken>& tokens, TokenRange r) {
  std::string text;
  for (int i = r.first; i <= r.last; ++i) text += tokens[i].Name;
  return text;
}

// The statement's own text of a token range, for error messages.
std::string SourceText(const TvekSQLQuery& query, TokenRange r) {
  if (r.empty()) return {};
  std::size_t begin = query.Tokens[r.first].Position;
  std::size_t end = r.last + 1 < static_cast<int>(query.Tokens.size())
                        ? query.Tokens[r.last + 1].Position
                        : query.Statement.size();
  return std::string(rtl::TrimBlanks(std::string_view(query.Statement).substr(begin, end - begin)));
}

StatementResult Fail(std::string text) { return StatementResult::Error(std::move(text)); }

TTokenOperator AggregateOf(std::string_view word) {
  static constexpr std::pair<std::string_view, TTokenOperator> kAggregates[] = {
      {"count", tosqlCount}, {"sum", tosqlSum}, {"avg", tosqlAvg},
      {"max", tosqlMAX},     {"min", tosqlMIN}, {"stddev", tosqlStdDev}};
  for (const auto& [name, op] : kAggregates) {
    if (rtl::SameAsciiText(word, name)) return op;
  }
  return toNone;
}

}  // namespace

Status ParseSelect(const TvekSQLQuery& query, int first, SelectClauses& out) {
  const std::vector<TToken>& tokens = query.Tokens;
  const int n = static_cast<int>(tokens.size());

  if (n - first < 4) return Status::Error("SELECT: Need at least 4 token");
  if (tokens[first].Operator != tosqlSELECT) return Status::Error("SELECT: missing SELECT");
  int from = -1;
  for (int i = first + 1; i < n; ++i) {
    if (tokens[i].Operator == tosqlFROM) {
      from = i;
      break;
    }
  }
  if (from < 0) return Status::Error("SELECT: missing FROM");
  if (from < first + 2 || from == n - 1) return Status::Error("SELECT: missing selected field list");

  // Field list: columns end at commas outside brackets.
  int depth = 0;
  TokenRange column{first + 1, first};
  for (int i = first + 1; i < from; ++i) {
    TTokenOperator op = tokens[i].Operator;
    if (op == toOpen) ++depth;
    if (op == toClose) --depth;
    if (op == toComma && depth == 0) {
      out.columns.push_back(column);
      column = {i + 1, i};
      continue;
    }
    column.last = i;
  }
  out.columns.push_back(column);
  out.star = from == first + 2 && tokens[first + 1].Operator == toMultiply;

  // Table list: operands and commas.
  int i = from + 1;
  bool new_entry = true;
  for (; i < n && (tokens[i].Kind == tkOperand || tokens[i].Kind == tkComma); ++i) {
    if (tokens[i].Kind == tkComma) {
      out.tables.emplace_back();
      new_entry = true;
      continue;
    }
    if (out.tables.empty()) out.tables.emplace_back();
    if (!new_entry) out.tables.back() += '|';
    out.tables.back() += tokens[i].Name;
    new_entry = false;
  }
  if (i < n && !IsClauseStart(tokens[i].Operator)) {
    // FROM a JOIN b ON ...: answering from a alone would be a different query.
    return Status::Error("SELECT: unexpected " + tokens[i].Name);
  }
  // SELECT a FROM WHERE a = 1: a clause straight after FROM leaves no table to
  // read the rows of.
  if (out.tables.empty()) return Status::Error("SELECT: missing table name after FROM");

  auto clause_end = [&](int from_index, std::initializer_list<TTokenOperator> stops) {
    int j = from_index;
    for (; j < n; ++j) {
      for (TTokenOperator stop : stops) {
        if (tokens[j].Operator == stop) return j;
      }
    }
    return j;
  };

  if (i < n && tokens[i].Operator == tosqlWHERE) {
    ++i;
    if (n - i < 2) return Status::Error("SELECT: missing expression after WHERE");
    int end = clause_end(i, {tosqlORDER, tosqlGROUP, tosqlHAVING});
    out.where = {i, end - 1};
    i = end;
  }
  if (i < n - 1 && tokens[i].Operator == tosqlGROUP) {
    int end = clause_end(i + 1, {tosqlORDER, tosqlHAVING});
    std::string text = TokensText(tokens, {i + 1, end - 1});
    for (char& c : text) {
      if (c == ',') c = ';';
    }
    out.group_text = std::move(text);
    i = end;
  }
  if (i < n - 1 && tokens[i].Operator == tosqlHAVING) {
    int end = clause_end(i + 1, {tosqlORDER});
    out.having = {i + 1, end - 1};
    i = end;
  }
  if (i < n - 1 && tokens[i].Operator == tosqlORDER) {
    std::string text;
    for (int j = i + 1; j < n; ++j) {
      if (tokens[j].Operator == tosqlASC) {
        text += '+';
      } else if (tokens[j].Operator == tosqlDESC) {
        text += '-';
      } else if (tokens[j].Kind == tkComma) {
        text += ';';
      } else {
        text += tokens[j].Name;
      }
    }
    out.order_text = std::move(text);
  }
  return Status::OK();
}

// Builds the output columns from the field list's tokens. An aggregate column
// (its first word is count, sum, avg, max, min or stddev followed by a bracket)
// is named by the text between its first "(" and the first ")" after it unless
// it has an alias, and computes per row the column with the aggregate word
// removed: sum(price)+1 gives price + 1 for every row, which grouping then sums.
bool BuildOutput(const TvekSQLQuery& query, const SelectClauses& clauses, TvekSQLOutput& output,
                 std::vector<OutputColumn>& columns, bool& has_aggregate,
                 VariableSource& resolver) {
  const std::vector<TToken>& tokens = query.Tokens;
  has_aggregate = false;
  for (TokenRange column : clauses.columns) {
    OutputColumn out;
    TokenRange expr = column;
    std::string alias;
    for (int i = column.first; i <= column.last; ++i) {
      if (tokens[i].Operator == tosqlAS) {
        expr.last = i - 1;
        alias = TokensText(tokens, {i + 1, column.last});
        break;
      }
    }
    if (expr.empty()) return false;

    std::vector<TToken> program(tokens.begin() + expr.first, tokens.begin() + expr.last + 1);
    std::string text = TokensText(tokens, expr);
    if (expr.size() >= 3 && tokens[expr.first].Operator == toVariable &&
        tokens[expr.first + 1].Operator == toOpen) {
      out.aggregate = AggregateOf(tokens[expr.first].Name);
    }
    if (out.aggregate != toNone) {
      has_aggregate = true;
      std::size_t open = text.find('(');
      std::size_t close = text.find(')', open);
      std::string argument = close == std::string::npos ? text.substr(open + 1)
                                                        : text.substr(open + 1, close - open - 1);
      out.name = alias.empty() ? argument : alias;
      if (alias.empty()) {
        // Without an alias the column is computed whole, the aggregate word
        // dropped: sum(price)+1 sums price + 1.
        program.erase(program.begin());
      } else {
        // With an alias it is the argument alone, up to the matching bracket.
        int depth = 0;
        std::size_t close_at = 1;
        for (; close_at < program.size(); ++close_at) {
          if (program[close_at].Operator == toOpen) ++depth;
          if (program[close_at].Operator == toClose && --depth == 0) break;
        }
        program.erase(program.begin() + std::min(close_at + 1, program.size()), program.end());
        program.erase(program.begin());
      }
      // count(*) counts rows; its argument is no expression.
      if (program.size() == 3 && program[1].Operator == toMultiply) program.clear();
    } else {
      out.name = alias.empty() ? text : alias;
    }

    TvekSQLCalcField* field = output.AddField();
    field->Name = out.name;
    field->ExpressionText = text;
    field->Expression.SetVariableSource(&resolver);
    if (!program.empty() &&
        !field->Expression.SetInfixTokens(program, 0, static_cast<int>(program.size()) - 1).ok()) {
      return false;
    }
    out.field = field;
    columns.push_back(std::move(out));
  }
  return true;
}

bool ConditionHolds(TvekSQLExpression2& condition, rtl::Variant& value, bool& holds) {
  condition.Evaluate(value);
  return ValueToBool(value, holds);
}

namespace {

// Creates the result record set: "$$$" + counter, or the ASSIGN TO target.
// Fails when the target is taken. The set is listed in the engine only when
// the statement succeeds (PublishResult), so a failing ASSIGN TO keeps the
// variable it would have replaced.
Status CreateResult(TvekSQL& engine, std::string_view target, RecordSetPtr& result) {
  result = std::make_shared<TvekRecordSet>();
  if (target.empty()) {
    result->Name = engine.NewResultName();
    return Status::OK();
  }
  std::string name(target);
  if (engine.TableFileExists(name)) {
    return Status::Error("SELECT INTO: table " + name + " allready exists.");
  }
  int existing = engine.FindRecordSet(name);
  if (existing > 0 && !engine.RecordSetAt(existing)->IsVariable) {
    return Status::Error("ASSIGN: table " + name + " is not a variable");
  }
  result->Name = name;
  result->IsVariable = true;
  return Status::OK();
}

// Lists a finished result, replacing the variable of its name; returns its number.
int PublishResult(TvekSQL& engine, RecordSetPtr result) {
  if (result->IsVariable) {
    int existing = engine.FindRecordSet(result->Name);
    if (existing > 0) engine.DeleteRecordSet(existing);
  }
  return engine.AddRecordSet(std::move(result));
}

// A FROM entry's table name and alias. One table takes the whole entry as its
// name ("t|u" is not found); in a join the text after the first "|" is the alias.
SourceTable EntryTable(const std::string& entry, bool join) {
  SourceTable table;
  std::size_t bar = entry.find('|');
  if (join && bar != std::string::npos) {
    table.name = entry.substr(0, bar);
    table.alias = entry.substr(bar + 1);
  } else {
    table.name = entry;
    table.alias = entry;
  }
  return table;
}

// Resolves the FROM entries from the `from`th on.
StatementResult OpenTables(TvekSQL& engine, const SelectClauses& clauses, std::size_t from,
                           std::vector<SourceTable>& tables) {
  const bool join = clauses.tables.size() > 1;
  for (std::size_t e = from; e < clauses.tables.size(); ++e) {
    SourceTable table = EntryTable(clauses.tables[e], join);
    StatementResult t = engine.OpenTable(table.name, "SELECT: can not find table " + table.name);
    if (!t.ok()) return t;
    table.set = engine.RecordSetAt(t.value());
    table.rows = table.set;
    tables.push_back(std::move(table));
  }
  return StatementResult::Done();
}

// Calls `visit` for every combination of rows of the tables, the first table
// varying slowest. Returns false as soon as `visit` does.
template <typename Visit>
bool ForEachCombination(RowResolver& resolver, int level, Visit& visit) {
  const int rows = resolver.Set(level)->RecordCount();
  const bool last = level == resolver.EntryCount() - 1;
  for (int r = 0; r < rows; ++r) {
    resolver.SetRow(level, r);
    if (last ? !visit() : !ForEachCombination(resolver, level + 1, visit)) return false;
  }
  return true;
}

// How a SELECT's rows are walked: every combination of its tables' rows, or,
// in a join whose WHERE allows it, the rows its hash look-ups pair.
enum class RowWalk { kCombinations, kHashJoin };
// What becomes of a row that passes the WHERE: a result row, a row folded into
// its group, or only counted (count columns without GROUP BY).
enum class RowSink { kAppend, kGroup, kCount };
// What the workers reading a scanned table ahead do with its pieces besides
// reading them: make their result rows, or mark the rows the WHERE keeps.
enum class WorkersTask { kReadOnly, kResultRows, kWhereMarks };

struct WalkPlan {
  RowWalk walk = RowWalk::kCombinations;
  RowSink sink = RowSink::kAppend;
  bool grouped = false;  // aggregates or GROUP BY: grouped as made, or in Finish
  WorkersTask workers = WorkersTask::kReadOnly;
};

// One SELECT, run as its steps: OpenSources, MakeColumns, WalkRows (planned by
// PlanWalk, then WalkCombinations or WalkHashJoin) and Finish. A step that
// fails ends the statement with its result. While a scanned table is being
// read, a failure reads the rest of its file first: its read error, if any, is
// the statement's, and fails it as the table's opening would have, before any
// result was named or made current and before the tables after it in a join
// were opened.
class SelectRun {
 public:
  SelectRun(TvekSQL& engine, TvekSQLQuery& query, std::string_view target)
      : engine_(engine),
        query_(query),
        target_(target),
        condition_(query.Parser),
        sets_before_(engine.RecordSetCount()),
        result_counter_(engine.ResultCounter),
        current_set_(engine.CurrentRecordSet) {}

  StatementResult Run(int first_token) {
    Status s = ParseSelect(query_, first_token, clauses_);
    if (!s.ok()) return Fail(s.message());
    join_ = clauses_.tables.size() > 1;
    engine_.WholeFieldNames = false;
    StatementResult r = OpenSources();
    if (r.ok()) r = MakeColumns();
    if (r.ok()) r = WalkRows();
    if (r.ok()) r = Finish();
    // A join's tables and aliases are listed for whoever inspects the engine,
    // unless a read failure made the statement one that never opened them.
    if (!read_failed_) {
      for (const auto& [name, number] : join_names_) engine_.NameSpace.AddString(name, number);
    }
    return r;
  }

 private:
  // The FROM's tables: the first one read a piece at a time when no
  // statement has opened it.
  StatementResult OpenSources() {
    SourceTable first = EntryTable(clauses_.tables.front(), join_);
    if (scan_.Start(engine_, first.name)) {
      first.set = scan_.Listed();
      first.rows = scan_.Window();
      tables_.push_back(std::move(first));
    }
    if (StatementResult opened = OpenTables(engine_, clauses_, tables_.size(), tables_);
        !opened.ok()) {
      return scan_.Active() ? FailReading(opened.message()) : opened;
    }
    for (const SourceTable& table : tables_) {
      resolver_.AddEntry(table.rows, table.name, table.alias, join_);
      if (join_) {
        const int number = engine_.NumberOf(table.set.get());
        join_names_.emplace_back(table.name, number);
        join_names_.emplace_back(table.alias, number);
      }
    }
    return StatementResult::Done();
  }

  // The output columns, the result set and the WHERE: "*" copies every
  // source column as it stands; anything else is compiled from the
  // statement's tokens.
  StatementResult MakeColumns() {
    if (clauses_.star) {
      for (int e = 0; e < static_cast<int>(tables_.size()); ++e) {
        const TvekRecordSet& set = *tables_[e].set;
        for (int c = 0; c < set.FieldCount(); ++c) {
          OutputColumn out;
          out.name = join_ ? set.Name + "." + set.FieldNames[c] : set.FieldNames[c];
          columns_.push_back(std::move(out));
          copies_.emplace_back(e, c);
        }
      }
    } else if (!BuildOutput(query_, clauses_, output_, columns_, has_aggregate_, resolver_)) {
      return FailReading("SELECT dev: can not set output fields");
    }

    Status s = CreateResult(engine_, target_, result_);
    if (!s.ok()) return FailReading(s.message());
    for (const OutputColumn& column : columns_) {
      result_->FieldNames.push_back(column.name);
      result_->Aggregates.push_back(column.aggregate);
    }

    has_where_ = !clauses_.where.empty();
    if (has_where_) {
      condition_.SetVariableSource(&resolver_);
      s = condition_.SetInfixTokens(query_.Tokens, clauses_.where.first, clauses_.where.last);
      if (!s.ok()) {
        return FailReading("SELECT: " + s.message() + ": " + SourceText(query_, clauses_.where));
      }
      direct_where_.Compile(condition_, resolver_);
    }
    return StatementResult::Done();
  }

  // Every combination of the tables' rows that passes the WHERE becomes a
  // result row, folded into its group as it is made where grouped (so only
  // one row per group is kept). With an unknown key column the rows are kept
  // and GroupBy reports it in Finish, as the WHERE's failures come first.
  // The walk is planned once (PlanWalk), the workers are given their part of
  // it, then one of the two walks runs.
  StatementResult WalkRows() {
    engine_.CurrentRecordSet = engine_.NumberOf(tables_.front().set.get());
    plan_ = PlanWalk();
    GiveWorkToWorkers();
    StartCells();
    if (plan_.walk == RowWalk::kHashJoin) {
      WalkHashJoin();
    } else {
      WalkCombinations();
    }
    if (read_error_) return ReadFailure(read_error_->message());
    if (condition_failed_) {
      return FailReading("SELECT: condition is not a truth value: " +
                         SourceText(query_, clauses_.where));
    }
    // The rest of a file the walk did not need is still read for its errors.
    if (Status read = scan_.Drain(); !read.ok()) return ReadFailure(read.message());
    return StatementResult::Done();
  }

  // How the rows are walked, what becomes of each row that passes and what a
  // scanned table's workers do, from the statement and its tables. Starts the
  // group accumulator and compiles the hash join where they are used.
  WalkPlan PlanWalk() {
    WalkPlan plan;
    plan.grouped = has_aggregate_ || !clauses_.group_text.empty();
    if (plan.grouped && groups_.Start(*result_, clauses_.group_text, has_aggregate_).ok()) {
      plan.sink = RowSink::kGroup;
      // SELECT count(id) AS n FROM t WHERE ...: a count counts rows whatever
      // their cells hold, so where every column is one and there is no key, a
      // row that passes only adds one. A scanned table's pieces may come
      // grouped from its workers, so it takes the general way.
      if (clauses_.group_text.empty() && !scan_.Active() &&
          std::all_of(columns_.begin(), columns_.end(),
                      [](const OutputColumn& column) { return column.aggregate == tosqlCount; })) {
        plan.sink = RowSink::kCount;
      }
    }
    // A join whose condition allows it is walked by hash look-ups.
    if (join_ && has_where_ &&
        hash_join_.Compile(query_.Tokens, clauses_.where.first, clauses_.where.last, resolver_)) {
      plan.walk = RowWalk::kHashJoin;
    }
    plan.workers = WorkersTaskFor(plan.walk);
    return plan;
  }

  // The workers reading a scanned table ahead make the result rows of their
  // pieces, grouped (in a join, where the other tables are small enough for
  // each worker to look them up on its own); or else evaluate the WHERE, when
  // it reads that table alone.
  WorkersTask WorkersTaskFor(RowWalk walk) const {
    if (scan_.WorkerCount() == 0) return WorkersTask::kReadOnly;
    std::size_t joined_rows = 0;
    for (std::size_t e = 1; e < tables_.size(); ++e) joined_rows += tables_[e].set->Records.size();
    if (copies_.empty() &&
        (!join_ || (walk == RowWalk::kHashJoin && joined_rows <= kJoinedRowsPerWorker))) {
      return WorkersTask::kResultRows;
    }
    if (has_where_ && !join_) return WorkersTask::kWhereMarks;
    return WorkersTask::kReadOnly;
  }

  // Each worker gets its own compiled copy of its task; when one cannot be
  // compiled, none gets any and the statement's thread does it all.
  void GiveWorkToWorkers() {
    if (plan_.workers == WorkersTask::kReadOnly) return;
    std::vector<std::unique_ptr<PieceWork>> work;
    const SourceTable& scanned = tables_.front();
    for (int w = 0; w < scan_.WorkerCount(); ++w) {
      if (plan_.workers == WorkersTask::kResultRows) {
        auto pieces = std::make_unique<ResultPieces>();
        if (!pieces->Compile(query_, clauses_, tables_, *result_, Streaming())) break;
        work.push_back(std::move(pieces));
      } else {
        auto where = std::make_unique<WhereMarks>();
        if (!where->Compile(query_, clauses_.where.first, clauses_.where.last, scanned.set,
                            scanned.name)) {
          break;
        }
        work.push_back(std::move(where));
      }
    }
    if (static_cast<int>(work.size()) == scan_.WorkerCount()) scan_.SetPieceWork(std::move(work));
  }

  // Result rows made as the rows pass, grouped or counted: not kept whole
  // for Finish.
  bool Streaming() const { return plan_.sink != RowSink::kAppend; }

  // A row's cells are gathered as views (into the tables, or into one text
  // per column) and packed once into the result's storage. Columns that are
  // each a table's column as it stands, or count(*), are read from the rows
  // like the columns of "*".
  void StartCells() {
    if (copies_.empty()) row_cells_.Start(columns_, resolver_);
    cell_sources_ = copies_.empty() ? DirectColumns() : copies_;
    copied_cells_.assign(cell_sources_.size(), {});
  }
  const std::vector<std::string_view>& FillCells() {
    if (cell_sources_.empty()) return row_cells_.Fill();
    for (std::size_t c = 0; c < cell_sources_.size(); ++c) {
      const auto [entry, column] = cell_sources_[c];
      copied_cells_[c] = resolver_.Set(entry)->Records[resolver_.Row(entry)].Cell(column);
    }
    return copied_cells_;
  }

  // The resolver's current row, which passed the WHERE, goes where the plan
  // says. Returns true: the walk goes on.
  bool AddRow() {
    if (plan_.sink == RowSink::kCount) {
      ++counted_rows_;
      return true;
    }
    const std::vector<std::string_view>& cells = FillCells();
    if (plan_.sink == RowSink::kAppend) {
      result_->AppendRow(cells);
    } else {
      groups_.Add(cells);
    }
    return true;
  }

  // The WHERE for the resolver's current row (read from the workers' marks
  // where they evaluated it), then AddRow. Returns false, with
  // condition_failed_ set, where the WHERE gives no truth value.
  bool VisitRow() {
    if (has_where_) {
      bool holds = false;
      if (marks_ != nullptr) {
        const char mark = (*marks_)[resolver_.Row(0)];
        if (mark == WhereMarks::kNoTruthValue) {
          condition_failed_ = true;
          return false;
        }
        holds = mark == WhereMarks::kTrue;
      } else if (direct_where_.Active() ? !direct_where_.Holds(holds)
                                        : !ConditionHolds(condition_, where_value_, holds)) {
        condition_failed_ = true;
        return false;
      }
      if (!holds) return true;
    }
    return AddRow();
  }

  // Moves a scanned table on to its next piece: false after the last, or
  // when its file fails to read further on (read_error_ set).
  bool NextPiece() {
    resolver_.SetSet(0, nullptr);  // so that the piece's storage is reused
    Status read = scan_.Next();
    if (!read.ok()) read_error_ = std::move(read);
    if (read_error_ || scan_.Done()) return false;
    resolver_.SetSet(0, scan_.Window());
    marks_ = scan_.Marks();
    return true;
  }

  // A piece whose result rows a worker made is taken as a whole: its rows as
  // they are, or its groups added to the result's. False when the current
  // piece is not one.
  bool TakeWorkersRows() {
    auto* piece = dynamic_cast<PieceResult*>(scan_.Product());
    if (piece == nullptr || !piece->complete) return false;
    if (piece->grouped) {
      groups_.AddGroups(piece->groups);
    } else {
      result_->MoveRowsFrom(piece->rows);
    }
    return true;
  }

  // Every combination of the tables' rows, a scanned table's pieces each
  // walked as it is read.
  void WalkCombinations() {
    auto visit = [this] { return VisitRow(); };
    do {
      if (!TakeWorkersRows()) ForEachCombination(resolver_, 0, visit);
    } while (scan_.Active() && !scan_.Done() && !condition_failed_ && NextPiece());
  }

  // The rows the join's condition pairs, found by hash look-ups; a scanned
  // first table piece by piece.
  void WalkHashJoin() {
    std::function<bool()> next_rows, handled;
    if (scan_.Active()) {
      next_rows = [this] { return NextPiece(); };
      handled = [this] { return TakeWorkersRows(); };
    }
    const JoinOutcome joined = hash_join_.Walk([this] { return AddRow(); }, next_rows, handled);
    condition_failed_ = joined == JoinOutcome::kConditionFailed;
  }

  // The (entry, column) each output column reads when every one is a single
  // name of a table (the column -1 for count(*), which reads ""); empty when
  // any is computed. The statement's names never read as null (only HAVING's
  // do), so a cell is what the evaluator would read.
  std::vector<std::pair<int, int>> DirectColumns() {
    std::vector<std::pair<int, int>> sources;
    for (const OutputColumn& column : columns_) {
      TvekSQLExpression2& expression = column.field->Expression;
      if (expression.IsEmpty()) {
        sources.emplace_back(0, -1);
        continue;
      }
      const int handle = expression.SingleVariableHandle();
      if (handle < 0) return {};
      const RowResolver::Binding& binding = resolver_.BindingOf(handle);
      sources.emplace_back(binding.entry, binding.column);
    }
    return sources;
  }

  // Grouping, HAVING and ORDER BY over the result, which is then listed.
  StatementResult Finish() {
    if (plan_.sink == RowSink::kCount && counted_rows_ > 0) {
      // The one row counting made: every cell its count.
      const std::string count = rtl::IntToText(counted_rows_);
      result_->AppendRow(std::vector<std::string_view>(columns_.size(), count));
    } else if (Streaming()) {
      groups_.Finish();
    } else if (plan_.grouped) {
      Status s = GroupBy(engine_, *result_, clauses_.group_text, has_aggregate_);
      if (!s.ok()) return Fail(s.message());
    }
    // HAVING and ORDER BY read the result's columns by their whole names.
    engine_.WholeFieldNames = true;
    if (!clauses_.having.empty() && result_->RecordCount() > 0) {
      if (StatementResult kept = KeepHaving(); !kept.ok()) return kept;
    }
    if (!clauses_.order_text.empty()) {
      Status s = OrderBy(engine_, *result_, clauses_.order_text);
      if (!s.ok()) return Fail(s.message());
    }
    int number = PublishResult(engine_, std::move(result_));
    engine_.CurrentRecordSet = number;
    return StatementResult::RecordSet(number);
  }

  // Drops the result rows for which HAVING does not hold.
  StatementResult KeepHaving() {
    RowResolver result_names;
    result_names.AddEntry(result_, result_->Name, result_->Name, false);
    result_names.SetWholeFieldNames(true);
    if (Streaming() && groups_.AnsweredNoRows()) {
      // select sum(a) as s from t where a > 5 having s > 1: the sum of no rows
      // is no value, so the comparison is false and the row goes; a count of
      // no rows is 0 and compares as one.
      std::vector<bool> nulls(result_->FieldCount());
      for (int k = 0; k < result_->FieldCount(); ++k) {
        nulls[k] = result_->Aggregates[k] != tosqlCount;
      }
      result_names.SetNullColumns(0, std::move(nulls));
    }
    condition_.SetVariableSource(&result_names);
    // An aggregate written in HAVING is not computed again: "count(b) > 1" tests
    // the result column b, which for an unaliased count(b) holds the count.
    std::vector<TToken> having;
    for (int i = clauses_.having.first; i <= clauses_.having.last; ++i) {
      const TToken& token = query_.Tokens[i];
      bool aggregate_word = token.Operator == toVariable && i < clauses_.having.last &&
                            query_.Tokens[i + 1].Operator == toOpen &&
                            AggregateOf(token.Name) != toNone;
      if (!aggregate_word) having.push_back(token);
    }
    Status s = condition_.SetInfixTokens(having, 0, static_cast<int>(having.size()) - 1);
    if (!s.ok()) {
      return Fail("HAVING: " + s.message() + ": " + SourceText(query_, clauses_.having));
    }
    rtl::Variant value;
    std::vector<char> keep(result_->Records.size());
    for (int k = 0; k < result_->RecordCount(); ++k) {
      result_names.SetRow(0, k);
      bool holds = false;
      if (!ConditionHolds(condition_, value, holds)) {
        return Fail("HAVING: condition is not a truth value: " +
                    SourceText(query_, clauses_.having));
      }
      keep[k] = holds;
    }
    std::size_t k = 0;
    result_->Records.EraseIf([&](const TvekRecord&) { return !keep[k++]; });
    condition_.SetVariableSource(nullptr);
    return StatementResult::Done();
  }

  // Fails the statement; while the scanned table is being read, with the
  // error its file gives further on, if any.
  StatementResult FailReading(std::string text) {
    bool read_failed = false;
    text = scan_.FailureText(std::move(text), read_failed);
    return read_failed ? ReadFailure(std::move(text)) : Fail(std::move(text));
  }
  // Fails the statement as the scanned table's opening would have.
  StatementResult ReadFailure(std::string text) {
    read_failed_ = true;
    engine_.ResultCounter = result_counter_;
    engine_.CurrentRecordSet = current_set_;
    while (engine_.RecordSetCount() > sets_before_) {
      engine_.DeleteRecordSet(engine_.RecordSetCount());
    }
    return Fail(std::move(text));
  }

  // The members by the step that sets them; a step reads only what the steps
  // before it set.
  TvekSQL& engine_;
  TvekSQLQuery& query_;
  const std::string_view target_;
  TvekSQLExpression2& condition_;  // the WHERE, then the HAVING
  // What a read failure puts back.
  const int sets_before_;
  const std::int32_t result_counter_;
  const std::int32_t current_set_;
  bool read_failed_ = false;

  // Run.
  SelectClauses clauses_;
  bool join_ = false;
  // OpenSources.
  std::vector<SourceTable> tables_;
  ScannedTable scan_;
  std::vector<std::pair<std::string, int>> join_names_;  // for NameSpace
  RowResolver resolver_;
  // MakeColumns.
  TvekSQLOutput output_;
  std::vector<OutputColumn> columns_;
  std::vector<std::pair<int, int>> copies_;  // (entry, column) per output column of "*"
  bool has_aggregate_ = false;
  RecordSetPtr result_;
  bool has_where_ = false;
  DirectCondition direct_where_;  // the WHERE, where it reads cells directly
  // PlanWalk.
  WalkPlan plan_;
  GroupAccumulator groups_;  // started where the sink is kGroup or kCount
  HashJoin hash_join_;       // compiled where the walk is kHashJoin
  // The walk (StartCells, then as it goes); Finish reads counted_rows_.
  RowCells row_cells_;
  std::vector<std::pair<int, int>> cell_sources_;  // see StartCells
  std::vector<std::string_view> copied_cells_;
  const std::vector<char>* marks_ = nullptr;  // the WHERE's marks of the current piece
  rtl::Variant where_value_;
  bool condition_failed_ = false;
  std::optional<Status> read_error_;
  std::int64_t counted_rows_ = 0;
};

}  // namespace

StatementResult SQLSelect(TvekSQL& engine, TvekSQLQuery& query, int first_token,
                          std::string_view target) {
  return SelectRun(engine, query, target).Run(first_token);
}

}  // namespace vek
