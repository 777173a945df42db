// The table-name check and the file of a table.
#include "core/TableNames.h"

#include <utility>

#include "core/Catalogue.h"
#include "core/Messages.h"
#include "db/DatabaseError.h"

namespace app {

// Gives an empty string for an acceptable name and the full message text otherwise, so callers
// test the result with empty() rather than a separate flag.
std::string TableNameProblem(std::string_view name) {
  // The explicit length 3 keeps the NUL inside the searched set; a plain literal would stop before
  // it. For example, "a/b" finds '/' at position 1 and is refused, and so are "." and "..".
  const bool leaves_folder = name.find_first_of(std::string_view("/\\\0", 3)) != name.npos ||
                             name == "." || name == "..";
  if (!leaves_folder) return {};
  return "Invalid table name: " + std::string(name) +
         " (a table name may not hold \"/\", \"\\\" or NUL, nor be \".\" or \"..\")";
}

// Joins the parts as given, so folder needs its own trailing separator: "d/" and "t" give
// "d/t.txt".
std::string TableFilePath(const std::string& folder, const std::string& name) {
  return folder + name + ".txt";
}

std::optional<std::string> CurrentTableName(Catalogue& catalogue) {
  dbf::TDbf& tables = catalogue.Tables();
  // A closed or empty Tables dataset has no current row, so the field is read only when a row
  // exists.
  if (!tables.Active() || tables.IsEmpty()) return std::nullopt;
  return tables.FieldByName("TABLENAME").AsString();
}

std::optional<std::string> CurrentTableToWorkOn(Catalogue& catalogue, Messages& messages) {
  std::optional<std::string> table = CurrentTableName(catalogue);
  if (!table) {
    messages.Info(kNoCurrentTable);
    return std::nullopt;
  }
  if (const std::string problem = TableNameProblem(*table); !problem.empty()) {
    messages.Info(problem);
    return std::nullopt;
  }
  return table;
}

void GuardTableNames(Catalogue& catalogue) {
  dbf::TDbf& tables = catalogue.Tables();
  // The earlier BeforePost handler is moved into the new one. The name check runs first, and a
  // throw stops the post before that handler is called.
  tables.BeforePost = [rule = std::move(tables.BeforePost)](db::DataSet& dataset) {
    const std::string problem = TableNameProblem(dataset.FieldByName("TABLENAME").AsString());
    if (!problem.empty()) throw db::DatabaseError(problem);
    if (rule) rule(dataset);
  };
}

}  // namespace app
