// The filter parser's own steps: compiling a text (a field alone or an
// expression), binding field names to field variables, the result length check,
// the matching options, and evaluating one record.
#include "datasets/vobufdataset_parser.h"

#include <cstring>

#include "datasets/vobufdataset_parser_tree.h"
#include "db/DatabaseError.h"
#include "db/DataSet.h"
#include "rtl/Numbers.h"
#include "rtl/Text.h"

// Compiles a filter text once into a tree and then evaluates it against one record at a time.
// CompileFilter decides whether the text is a single field name or a full expression. The parser's
// binder callback calls HandleUnknownVariable, which creates one field variable per distinct field
// on first use. The result type and byte length are fixed at compile time and checked against
// kMaxResultLength. EvaluateRecord refreshes every variable from the value source, then runs the
// evaluator that matches the root's type into the shared result_. Changing either matching option
// recompiles the stored text.
std::string_view ExpressionTypeName(TExpressionType type) {
  switch (type) {
    case TExpressionType::etInteger:
      return "integer";
    case TExpressionType::etString:
      return "string";
    case TExpressionType::etBoolean:
      return "boolean";
    case TExpressionType::etLargeInt:
      return "large integer";
    case TExpressionType::etFloat:
      return "float";
    case TExpressionType::etDateTime:
      return "date-time";
  }
  return "unknown";
}

// The vector's order is the dataset's field order, so a field's position here is the same index
// the value source is later asked for.
std::vector<TFilterField> FilterFieldsOf(db::DataSet& dataset) {
  std::vector<TFilterField> fields;
  fields.reserve(static_cast<std::size_t>(dataset.FieldCount()));
  for (int i = 0; i < dataset.FieldCount(); ++i) {
    const db::Field& field = dataset.Fields(i);
    fields.push_back({field.FieldName(), field.DataType(), field.Size()});
  }
  return fields;
}

bool TFilterResult::Accepted() const {
  switch (Type) {
    case TExpressionType::etBoolean:
      return Boolean;
    case TExpressionType::etInteger:
    case TExpressionType::etLargeInt:
      return Integer != 0;
    case TExpressionType::etFloat:
    case TExpressionType::etDateTime:
      return Float != 0.0;
    case TExpressionType::etString:
      return !Text.empty() && Text.front() != '\0';
  }
  // Reached only for a value outside the enumerators, which is then rejected.
  return false;
}

namespace {

// The variable type of a field type; false for the types filters cannot read.
bool VariableType(db::FieldType type, TExpressionType& out) {
  // Any type reaching default makes HandleUnknownVariable throw kSInvalidFieldType; ftDate and
  // ftDateTime both read as date serials.
  switch (type) {
    case db::FieldType::ftString:
      out = TExpressionType::etString;
      return true;
    case db::FieldType::ftSmallint:
    case db::FieldType::ftInteger:
    case db::FieldType::ftAutoInc:
      out = TExpressionType::etInteger;
      return true;
    case db::FieldType::ftBoolean:
      out = TExpressionType::etBoolean;
      return true;
    case db::FieldType::ftFloat:
      out = TExpressionType::etFloat;
      return true;
    case db::FieldType::ftDate:
    case db::FieldType::ftDateTime:
      out = TExpressionType::etDateTime;
      return true;
    case db::FieldType::ftLargeint:
      out = TExpressionType::etLargeInt;
      return true;
    default:
      return false;
  }
}

// A null field reads as the empty text, 0, 0.0 or false; a text ends at its
// first zero byte.
void Refresh(TFieldVar& var, const TFilterValueSource& source) {
  db::FieldData data;
  // The source returns false for a null field; the reset then discards anything it wrote, so a
  // null reads as empty, 0, 0.0 or false.
  var.IsNull = !source(var.FieldIndex, data);
  if (var.IsNull) data = db::FieldData();
  if (var.ValueType == TExpressionType::etString && !data.s.empty()) {
    // For a text "ab\0cd" the zero sits at offset 2, so the value becomes "ab" of length 2.
    const void* zero = std::memchr(data.s.data(), '\0', data.s.size());
    if (zero != nullptr) data.s = data.s.substr(0, static_cast<const char*>(zero) - data.s.data());
  }
  var.Value = data;
}

}  // namespace

TVoBufDatasetParser::TVoBufDatasetParser(std::vector<TFilterField> fields)
    : fields_(std::move(fields)) {}

TVoBufDatasetParser::~TVoBufDatasetParser() = default;

void TVoBufDatasetParser::SetCaseInsensitive(bool value) {
  // Returning early skips a needless recompile when the option does not change.
  if (value == case_insensitive_) return;
  case_insensitive_ = value;
  FillExpressList();
}

void TVoBufDatasetParser::SetPartialMatch(bool value) {
  if (value == partial_match_) return;
  partial_match_ = value;
  FillExpressList();
}

void TVoBufDatasetParser::FillExpressList() {
  // The copy is needed because ClearExpressions empties current_expression_; without it the text
  // would be lost before CompileFilter runs.
  std::string text = current_expression_;
  ClearExpressions();
  // An empty text means nothing was compiled, so there is nothing to rebuild.
  if (!text.empty()) CompileFilter(text);
}

void TVoBufDatasetParser::ClearExpressions() {
  root_.reset();
  result_ = TFilterResult();  // its text may have viewed the dropped tree
  field_vars_.clear();
  current_expression_.clear();
}

int TVoBufDatasetParser::HandleUnknownVariable(std::string_view name) {
  // The search ignores case and stops at the first match, so with duplicate names the earlier
  // field wins.
  int field_index = -1;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (rtl::SameText(fields_[i].Name, name)) {
      field_index = static_cast<int>(i);
      break;
    }
  }
  if (field_index < 0) throw db::DatabaseError(db::FormatMessage(kSUnknownField, {name}));
  // A field named twice reuses its variable, which keeps field_vars_ in first-naming order with no
  // duplicates.
  for (std::size_t i = 0; i < field_vars_.size(); ++i) {
    if (field_vars_[i].FieldIndex == field_index) return static_cast<int>(i);
  }
  const TFilterField& field = fields_[static_cast<std::size_t>(field_index)];
  TFieldVar var;
  if (!VariableType(field.DataType, var.ValueType)) {
    throw db::DatabaseError(
        db::FormatMessage(kSInvalidFieldType, {field.Name, db::FieldTypeName(field.DataType)}));
  }
  var.FieldName = field.Name;
  var.FieldIndex = field_index;
  field_vars_.push_back(std::move(var));
  return static_cast<int>(field_vars_.size()) - 1;
}

void TVoBufDatasetParser::CompileFilter(std::string_view text) {
  ClearExpressions();
  try {
    // Only a text equal to a whole field name, ignoring case, counts as a field alone; "A + 1"
    // stays an expression.
    is_expression_ = true;
    for (const TFilterField& field : fields_) {
      if (rtl::SameText(field.Name, text)) is_expression_ = false;
    }
    if (is_expression_) {
      vofilter::SyntaxOptions options{case_insensitive_, partial_match_};
      // The parser calls this for each name it binds and gets back the variable's index and value
      // type.
      vofilter::VariableBinder bind = [this](std::string_view name) {
        int index = HandleUnknownVariable(name);
        return vofilter::BoundVariable{index,
                                       field_vars_[static_cast<std::size_t>(index)].ValueType};
      };
      // This lets the parser ask whether an identifier names a field without creating a variable
      // for it.
      vofilter::FieldFinder is_field = [this](std::string_view name) {
        for (const TFilterField& field : fields_) {
          if (rtl::SameText(field.Name, name)) return true;
        }
        return false;
      };
      root_ = vofilter::ParseExpression(text, options, bind, is_field);
      if (root_->type == TExpressionType::etString) {
        // Measured with every field null, so the verdict on a text's length
        // does not depend on whichever record happens to be current.
        const TFilterValueSource all_null = [](int, db::FieldData&) { return false; };
        for (TFieldVar& var : field_vars_) Refresh(var, all_null);
        result_length_ = static_cast<int>(vofilter::EvalText(*root_, field_vars_).size());
      }
    } else {
      int index = HandleUnknownVariable(text);
      root_ = std::make_unique<vofilter::Node>();
      root_->kind = vofilter::NodeKind::kVariable;
      root_->variable = index;
      root_->type = field_vars_[static_cast<std::size_t>(index)].ValueType;
      field_type_ = root_->type;
      if (field_type_ == TExpressionType::etString) {
        // ClearExpressions emptied field_vars_ and only one variable was bound, so index 0 is this
        // field; a size of 120 later fails the limit check.
        result_length_ = fields_[static_cast<std::size_t>(field_vars_[0].FieldIndex)].Size;
      }
    }
    result_type_ = root_->type;
    // Non-text types overwrite the length with a fixed size; a text keeps the length measured or
    // taken from the field.
    switch (result_type_) {
      case TExpressionType::etBoolean:
        result_length_ = 1;
        break;
      case TExpressionType::etInteger:
        result_length_ = 4;
        break;
      case TExpressionType::etLargeInt:
      case TExpressionType::etFloat:
      case TExpressionType::etDateTime:
        result_length_ = 8;
        break;
      case TExpressionType::etString:
        break;
    }
    if (result_length_ > kMaxResultLength) {
      throw db::DatabaseError(
          db::FormatMessage(kSResultTooLong, {text, rtl::IntToText(result_length_)}));
    }
    // The text is recorded last, so only a compile that fully succeeds sets CurrentExpression.
    current_expression_.assign(text);
  } catch (...) {
    ClearExpressions();
    throw;
  }
}

const TFilterResult& TVoBufDatasetParser::EvaluateRecord(const TFilterValueSource& source) {
  // With nothing compiled, result_ still holds the default false boolean that ClearExpressions
  // set.
  if (root_ == nullptr) return result_;
  // All variables are refreshed first, so every read during evaluation sees the same record.
  for (TFieldVar& var : field_vars_) Refresh(var, source);
  // Only the member matching the type is written; the others keep values from earlier evaluations.
  result_.Type = root_->type;
  switch (root_->type) {
    case TExpressionType::etBoolean:
      result_.Boolean = vofilter::EvalBool(*root_, field_vars_);
      break;
    case TExpressionType::etInteger:
    case TExpressionType::etLargeInt:
      result_.Integer = vofilter::EvalInt(*root_, field_vars_);
      break;
    case TExpressionType::etFloat:
    case TExpressionType::etDateTime:
      result_.Float = vofilter::EvalFloat(*root_, field_vars_);
      break;
    case TExpressionType::etString:
      result_.Text = vofilter::EvalText(*root_, field_vars_);
      break;
  }
  return result_;
}

std::string TVoBufDatasetParser::ToString() const {
  // Gives an empty string when nothing is compiled.
  return root_ == nullptr ? std::string() : vofilter::NodeToString(*root_, field_vars_);
}
