// The ExternalSources handlers: connector take-over, test, table and column
// lists, preview and import.
#include "external/ExternalSources.h"

#include <exception>

#include "external/SqlQueryDataSet.h"
#include "external/TableImport.h"

namespace app {
namespace {

constexpr std::string_view kNoConnection = "I could not establish connection. ";
constexpr std::string_view kNoTable = "I could not activate table. ";

std::string Text(std::string_view a, const std::exception& e) { return std::string(a) + e.what(); }

// Reads a field of the current row as text; FieldByName looks the column up by name on every call.
std::string Str(db::DataSet& d, std::string_view field) { return d.FieldByName(field).AsString(); }

// Runs `work`, then disconnects whatever happened.
template <class Work>
void ThenDisconnect(ExternalConnection& connection, Work&& work) {
  RunThenCleanUp(work, [&] { connection.Disconnect(); });
}

// The preview keeps the field definitions of the table shown before only
// where every column has the same name, the same type and room for the new
// values: an integer "id" kept for a float one would round 2.5 to 3, kept for
// a text one would refuse "a7", and a name kept at varchar(10) would cut the
// names of a varchar(100) column. Otherwise the copy makes them anew.
void ForgetFieldDefsThatDoNotFit(TVoQueryDataSet& preview, db::DataSet& source) {
  const db::FieldDefList& kept = preview.FieldDefs();
  const db::FieldDefList& wanted = source.FieldDefs();
  // A different column count fails at once and the loop never runs. Otherwise the loop stops at
  // the first column that differs, and only text columns also compare Size.
  bool fit = kept.Count() == wanted.Count();
  for (int i = 0; fit && i < kept.Count(); ++i) {
    fit = kept[i].Name == wanted[i].Name && kept[i].DataType == wanted[i].DataType &&
          (db::StorageOf(kept[i].DataType) != db::StorageKind::kText ||
           kept[i].Size >= wanted[i].Size);
  }
  if (fit) return;
  // The preview is closed first, so nothing of the former table stays shown once its definitions
  // and fields are dropped.
  preview.Close();
  preview.FieldDefs().Clear();
  preview.DestroyFields();
}

}  // namespace

ExternalSources::ExternalSources(Catalogue& catalogue, Messages& messages,
                                 TVoConnection& connection, TVoQueryDataSet& preview)
    : catalogue_(catalogue), messages_(messages), vo_connection_(connection), preview_(preview) {}

void ExternalSources::SetParametersFromConnector() {
  db::DataSet& c = catalogue_.SQLConnectors();
  ConnectionParameters p;
  // An inactive or empty connector dataset leaves every parameter at its default (empty strings,
  // port 0), so the failure is reported later by Connect, not here.
  if (c.Active() && !c.IsEmpty()) {
    p.protocol = Str(c, "PROTOCOL");
    p.database = Str(c, "DATABASE");
    p.host = Str(c, "HOSTNAME");
    p.port = static_cast<int>(c.FieldByName("PORT").AsInteger());
    p.user = Str(c, "USER");
    p.password = Str(c, "PASSWORD");
    p.catalog = Str(c, "CATALOG");
  }
  connection_.SetParameters(p);
}

void ExternalSources::TakeOverConnector() {
  db::DataSet& c = catalogue_.SQLConnectors();
  if (c.IsEmpty()) {
    // Append or Edit followed by Post writes what the user typed into the row before
    // SetParametersFromConnector reads it back.
    c.Append();
  } else {
    c.Edit();
  }
  c.Post();
  SetParametersFromConnector();
}

bool ExternalSources::Connect() {
  try {
    // Any std::exception, db::DatabaseError included, becomes a message here, so callers only see
    // the boolean.
    connection_.Connect();
    return true;
  } catch (const std::exception& e) {
    messages_.Info(Text(kNoConnection, e));
    return false;
  }
}

void ExternalSources::TestConnection() {
  TakeOverConnector();
  if (Connect()) messages_.Info("Connection O.K.");
  // Runs even after a failed Connect; Disconnect does nothing on a closed connection.
  connection_.Disconnect();
}

std::optional<std::vector<std::string>> ExternalSources::GetTablesSchema() {
  TakeOverConnector();
  std::optional<std::vector<std::string>> result;
  ThenDisconnect(connection_, [&] {
    // Returning leaves `result` empty; ThenDisconnect still disconnects.
    if (!Connect()) return;
    try {
      // The list first: a listing that fails leaves the user's rows, marks and
      // comments as they were.
      std::vector<std::string> names = connection_.TableNames();
      db::DataSet& tables = catalogue_.SQLTables();
      // Delete leaves the cursor on a following row, so deleting until IsEmpty clears every row.
      tables.First();
      while (!tables.IsEmpty()) tables.Delete();
      for (const std::string& name : names) {
        tables.Append();
        tables.FieldByName("SQLTABLENAME").SetAsString(name);
        tables.Post();
      }
      // Set only after every row is appended and posted, so an exception from the dataset also
      // answers none.
      result = std::move(names);
    } catch (const std::exception& e) {
      messages_.Info(Text("I could not get tables schema. ", e));
    }
  });
  return result;
}

std::optional<std::vector<std::string>> ExternalSources::GetFieldsSchema() {
  db::DataSet& tables = catalogue_.SQLTables();
  // The chosen table row is remembered before TakeOverConnector posts the connector and is
  // restored after connecting, so the columns asked for belong to that row. An inactive dataset
  // gives an unset bookmark and nothing is restored.
  const db::Bookmark row = tables.Active() ? tables.GetBookmark() : db::Bookmark{};
  TakeOverConnector();
  std::optional<std::vector<std::string>> result;
  ThenDisconnect(connection_, [&] {
    try {
      // The member Connect is called directly rather than the wrapper, so a refused connection and
      // a refused column listing both reach the one catch below with the same prefix.
      connection_.Connect();
      if (row.IsSet()) tables.GotoBookmark(row);
      // With no table rows the name is "", which the server refuses, ending in the message.
      const std::string table = tables.IsEmpty() ? "" : Str(tables, "SQLTABLENAME");
      result = connection_.ColumnNames(table);
    } catch (const std::exception& e) {
      messages_.Info(Text(kNoConnection, e));
    }
  });
  return result;
}

void ExternalSources::LoadPreview() {
  messages_.Info("Orlenda will try to load data now. Please, be patient.");
  // "Finished!" is the cleanup step, so it is shown whether the load succeeded, failed or threw.
  RunThenCleanUp([&] {
    // The connector row is read as it stands and is not posted, unlike the schema handlers.
    SetParametersFromConnector();
    ThenDisconnect(connection_, [&] {
      if (!Connect()) return;
      try {
        db::DataSet& tables = catalogue_.SQLTables();
        const std::string table = tables.IsEmpty() ? "" : Str(tables, "SQLTABLENAME");
        // Not forward-only, so the query can move back and source.First() can return to the first
        // row after Open.
        QSqlQuery query = connection_.OpenTable(table, false);
        // `query` and `source` are locals of this lambda, so they are gone before ThenDisconnect
        // disconnects, as ExternalConnection requires.
        SqlQueryDataSet source(query);
        source.Open();
        source.First();
        // Runs before the copy so that ImportFromDataset either reuses fitting definitions or
        // finds none and builds them.
        ForgetFieldDefsThatDoNotFit(preview_, source);
        preview_.ImportFromDataset(source);
        source.Close();
      } catch (const std::exception& e) {
        messages_.Info(Text(kNoTable, e));
      }
    });
  }, [&] { messages_.Info("Finished!"); });
}

void ExternalSources::UnloadPreview() { preview_.Close(); }

void ExternalSources::Import() {
  db::DataSet& connectors = catalogue_.SQLConnectors();
  db::DataSet& tables = catalogue_.SQLTables();
  // Both guards keep the datasets' controls disabled for the whole loop and re-enable them when
  // they go out of scope, an exception included.
  const db::ControlsDisabled connectors_disabled(connectors);
  const db::ControlsDisabled tables_disabled(tables);
  for (connectors.First(); !connectors.Eof(); connectors.Next()) {
    if (!connectors.FieldByName("TOBEIMPORTED").AsBoolean()) continue;
    // Edit and Post write pending changes of each marked connector before its parameters are read.
    connectors.Edit();
    connectors.Post();
    SetParametersFromConnector();
    ThenDisconnect(connection_, [&] { ImportConnector(); });
  }
}

void ExternalSources::ImportConnector() {
  db::DataSet& tables = catalogue_.SQLTables();
  try {
    connection_.Connect();
    for (tables.First(); !tables.Eof(); tables.Next()) {
      if (!tables.FieldByName("TOBEIMPORTED").AsBoolean()) continue;
      const std::string table = Str(tables, "SQLTABLENAME");
      const std::string imported = Str(tables, "IMPORTEDNAME");
      // An empty IMPORTEDNAME falls back to the table's own name: SQLTABLENAME "orders" with
      // IMPORTEDNAME "" imports to "orders".
      ImportTable(table, imported.empty() ? table : imported);
    }
  } catch (const std::exception& e) {
    // Reached when connecting fails or the table rows cannot be walked; ImportTable reports its
    // own failures, so one bad table does not stop the others.
    messages_.Info("I could not establish connection to the Connector " +
                   Str(catalogue_.SQLConnectors(), "SQLCONNECTORNAME") + ". " + e.what());
  }
}

void ExternalSources::ImportTable(const std::string& table, const std::string& target) {
  const std::string failed = "External table " + table + " could not be imported. ";
  // The target names a file of the project folder and nothing else.
  if (const std::string problem = ImportTargetProblem(target); !problem.empty()) {
    messages_.Info(failed + problem);
    return;
  }
  // With folder "/p/" and target "orders" the file is "/p/orders.txt".
  const std::string file = vo_connection_.DatabaseFolder() + target + ".txt";
  std::unique_ptr<TableRows> rows;
  try {
    // Opening the rows and writing them are caught separately: a refused query gets the "could not
    // activate table" text, a failed write the "could not be imported" text.
    rows = OpenTableRows(connection_, table);
  } catch (const std::exception& e) {
    messages_.Info(Text(kNoTable, e));
    return;
  }
  try {
    rows->WriteTo(file);
    messages_.Info("External table " + table + " succesfully imported to " + file);
  } catch (const std::exception& e) {
    messages_.Info(failed + e.what());
  }
}

}  // namespace app
