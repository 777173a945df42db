// Name binding for the expressions of a statement.
#include "engine/vekSQLRowResolver.h"

namespace vek {

// Returns the new entry's index, which SetRow, SetSet and SetNullColumns take; the entry's row
// starts at 0 and no column reads as null.
int RowResolver::AddEntry(RecordSetPtr set, std::string name, std::string alias, bool qualified) {
  entries_.push_back({std::move(set), std::move(name), std::move(alias), qualified, 0, {}});
  return static_cast<int>(entries_.size()) - 1;
}

// Each successful bind appends a binding, so binding the same name twice gives two handles to the
// same entry and column.
int RowResolver::BindVariable(std::string_view name) {
  auto bind = [this](int entry, int column) {
    bindings_.push_back({entry, column});
    return static_cast<int>(bindings_.size()) - 1;
  };
  std::size_t dot = name.find('.');
  if (!whole_field_names_ && dot != std::string_view::npos) {
    std::string_view table = name.substr(0, dot);
    std::string_view field = name.substr(dot + 1);
    for (int e = 0; e < EntryCount(); ++e) {
      const Entry& entry = entries_[e];
      // Only the first qualified entry matching by name or alias is tried: if that entry's table
      // lacks the column, the result is -1, even when a later entry of that name has it.
      if (!entry.qualified || (entry.name != table && entry.alias != table)) continue;
      int column = entry.set->FieldIndex(field);
      return column < 0 ? -1 : bind(e, column);
    }
    return -1;
  }
  for (int e = 0; e < EntryCount(); ++e) {
    int column = entries_[e].set->FieldIndex(name);
    if (column >= 0) return bind(e, column);
  }
  return -1;
}

bool RowResolver::GetVariable(int handle, rtl::Variant& out) {
  if (std::optional<std::string_view> text = CellText(handle)) {
    out.SetText(*text);
  } else {
    out.type = rtl::VarType::kNull;
  }
  return true;
}

}  // namespace vek
