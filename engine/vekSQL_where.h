// A condition made of comparisons of a column with a constant, joined by and,
// or and not ("amount > 9900 and cat = 'delta'"), evaluated straight on the
// cells of the current rows: the truth values and the failures the general
// evaluator gives, without making a value of every cell it reads.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "engine/vekSQLExpression2.h"
#include "engine/vekSQLRowResolver.h"

namespace vek {

// The process-wide separators as a cell is read as a number, taken once for a
// statement (they do not change while it runs).
class CellNumberReader {
 public:
  CellNumberReader();
  // The number rtl::TextToFloat reads in `text`; nullopt where it reads none.
  std::optional<double> Read(std::string_view text) const;

 private:
  char decimal_;
  // Whether a text of digits, a sign and one decimal separator holds no
  // thousand separator and reads as exactly that decimal.
  bool plain_ok_;
};

class DirectCondition {
 public:
  // Takes over `condition` when it has that shape, its names read through
  // `rows`; false for any other condition, which is then evaluated as it is.
  // `rows` must outlive every Holds; the condition may be compiled anew (the
  // constants are copied).
  bool Compile(TvekSQLExpression2& condition, const RowResolver& rows);
  bool Active() const { return rows_ != nullptr; }
  // The condition on the current rows of `rows`. Returns false where the
  // general evaluator fails: a cell compared with a number that reads as none.
  bool Holds(bool& holds);

 private:
  using Step = TvekSQLExpression2::ConditionStep;
  // A comparison, or and, or or not of the nodes before it.
  struct Node {
    Step step;
    rtl::Variant constant;  // a comparison's, its own copy
    int left = -1;          // and, or, not: the operand (not has only this one)
    int right = -1;         // and, or
    // Whether evaluating it can fail: it compares a cell with a number.
    bool can_fail = false;
    int depth = 1;  // of the deepest comparison below it, itself counted
  };
  // The deepest condition taken over; a deeper one is left to the evaluator.
  static constexpr int kMaxDepth = 200;
  bool Compare(const Node& node, bool& out) const;
  bool Evaluate(int node, bool& out) const;

  std::vector<Node> nodes_;  // the root last
  const RowResolver* rows_ = nullptr;
  CellNumberReader numbers_;
};

}  // namespace vek
