// The parts of one SELECT that its steps (vekSQL_select.cpp) and the work a
// scanned table's workers do (vekSQL_scan.cpp) share: the clauses as token
// ranges of the statement, the output columns, the tables read, and the cells
// of a result row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/vekSQLRowResolver.h"
#include "engine/vekSQLStatements.h"

namespace vek {

// A range of token indexes, both ends included; empty when last < first.
struct TokenRange {
  int first = 0;
  int last = -1;
  bool empty() const { return last < first; }
  int size() const { return last - first + 1; }
};

// The clauses of one SELECT, as token ranges of the statement.
struct SelectClauses {
  std::vector<TokenRange> columns;  // the field list, cut at commas outside brackets
  bool star = false;                // the field list is "*"
  std::vector<std::string> tables;  // FROM entries: "name" or "name|alias[|...]"
  TokenRange where;
  std::string group_text;  // keys joined with ";"
  TokenRange having;
  std::string order_text;  // keys joined with ";", each [#]name[+|-]
};

// One output column: its result name, aggregate kind and compiled expression
// (none for a plain copy of a source column).
struct OutputColumn {
  std::string name;
  TTokenOperator aggregate = toNone;
  TvekSQLCalcField* field = nullptr;
};

// Cuts the statement into its clauses; fails when the statement is malformed.
Status ParseSelect(const TvekSQLQuery& query, int first, SelectClauses& out);

// Builds the output columns from the field list's tokens, their expressions
// reading names through `resolver`; false when a column does not compile.
bool BuildOutput(const TvekSQLQuery& query, const SelectClauses& clauses, TvekSQLOutput& output,
                 std::vector<OutputColumn>& columns, bool& has_aggregate,
                 VariableSource& resolver);

// Reads the WHERE or HAVING value of the current row as a truth value.
bool ConditionHolds(TvekSQLExpression2& condition, rtl::Variant& value, bool& holds);

// A result row's cells gathered as views: into the tables' rows for a column
// that is one name of a table (read as it stands, without the evaluator), else
// into a text per column computed by its expression.
class RowCells {
 public:
  void Start(const std::vector<OutputColumn>& columns, RowResolver& resolver) {
    columns_ = &columns;
    resolver_ = &resolver;
    direct_.assign(columns.size(), -1);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      direct_[c] = columns[c].field->Expression.SingleVariableHandle();
    }
    texts_.assign(columns.size(), {});
  }
  // The cells of the resolver's current row.
  const std::vector<std::string_view>& Fill() {
    cells_.clear();
    for (std::size_t c = 0; c < direct_.size(); ++c) {
      if (direct_[c] >= 0) {
        if (std::optional<std::string_view> cell = resolver_->CellText(direct_[c])) {
          cells_.push_back(*cell);
          continue;
        }
      }
      TvekSQLExpression2& expression = (*columns_)[c].field->Expression;
      if (expression.IsEmpty()) {
        cells_.emplace_back();
        continue;
      }
      expression.Evaluate(value_);
      std::string& text = texts_[c];
      if (value_.IsText()) {
        text.assign(value_.s);
      } else {
        text.clear();
        AppendValueText(value_, text);
      }
      cells_.push_back(text);
    }
    return cells_;
  }

 private:
  const std::vector<OutputColumn>* columns_ = nullptr;
  RowResolver* resolver_ = nullptr;
  std::vector<int> direct_;
  std::vector<std::string> texts_;
  std::vector<std::string_view> cells_;
  rtl::Variant value_;
};

// A table a SELECT reads.
struct SourceTable {
  std::string name;
  std::string alias;
  RecordSetPtr set;   // the table as listed in the engine
  RecordSetPtr rows;  // the set whose rows the statement walks: `set`, or a scan's piece
};

}  // namespace vek
