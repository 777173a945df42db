// The Queries page's controls. Running queries, the query files, completion
// and the "Apply" buttons' insertions are handlers of their own.
#include "window/QueriesArea.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>

#include "core/QueryText.h"
#include "widgets/FileChoosers.h"
#include "widgets/SqlEditor.h"
#include "window/Controls.h"
#include "window/WindowContext.h"

namespace app {
namespace {

// The Apply handler inserts the selected template at the caret exactly as listed, so words such as
// tablelist or condition stay in the text for the user to replace.
const QStringList kSqlExpressions = {
    "AS",
    "SELECT * FROM tablelist",
    "SELECT fieldlist FROM tablelist",
    "SELECT fieldlist FROM tablelist WHERE condition",
    "FROM tablelist",
    "WHERE ",
    "WHERE condition",
    "HAVING condition",
    "GROUP BY fieldlist",
    "CREATE TABLE table (fieldlist)",
    "DROP TABLE table",
    "ALTER TABLE table ADD COLUMN column",
    "ALTER TABLE table DROP COLUMN column",
    "ASSIGN TO vaiable selectstatement",
    "SAVE TABLE table",
    "RELEASE TABLE tableorvariable",
    "COMMIT",
    "INSERT INTO table VALUES (valuelist)",
    "INSERT INTO table (fieldlist) VALUES (valuelist)",
    "INSERT INTO table selectstatement",
    "UPDATE table SET updatelist",
    "UPDATE table SET updatelist WHERE condition",
    "DELETE FROM table ",
    "DELETE FROM table WHERE condition",
};

// Keeps the input order, so the functions list shows entries in the order `SqlFunctionListItems`
// returns them. An empty vector gives an empty list.
QStringList ToStringList(const std::vector<std::string>& items) {
  QStringList list;
  for (const std::string& item : items) list << QString::fromStdString(item);
  return list;
}

}  // namespace

// `context_` is held by reference, and the handlers use it on every click, so the context must
// outlive this area. `ConnectHandlers` runs last because it needs every control the two tabs
// create, and it throws when one is missing.
QueriesArea::QueriesArea(WindowContext& context, QTabWidget& page_control) : context_(context) {
  QTabWidget* inner = MakePageControl("PageControlQueries");
  // Kept so `RunQuery` can switch to the QueryResult tab after a run.
  page_control_queries_ = inner;
  inner->addTab(BuildDesignTab(context), "QueryDesign");
  inner->addTab(BuildResultTab(context), "QueryResult");
  QWidget* page = Stack({inner}, inner);
  page->setObjectName("TabSheetQueries");
  page_control.addTab(page, "Queries");
  ConnectHandlers();
}

// Returns its argument, so a splitter can be recorded for the session inside the expression that
// nests it.
QSplitter* QueriesArea::KeepSplitter(QSplitter* splitter) {
  splitters_.push_back(splitter);
  return splitter;
}

QWidget* QueriesArea::BuildEditor() {
  // `BuildEditor` is called while the design tab's splitters are built, so `editor_` is set before
  // `ConnectHandlers`, `EditorText` or `SetEditorText` dereference it.
  editor_ = new SqlEditor;
  return editor_;
}

std::string QueriesArea::EditorText() const { return editor_->Text(); }

void QueriesArea::SetEditorText(const std::string& text) { editor_->SetProgramText(text); }

QWidget* QueriesArea::BuildDesignTab(WindowContext& context) {
  Messages& m = context.messages;
  Catalogue& c = context.catalogue;

  DBGrid* queries_grid = MakeGrid(m, nullptr, "DBGridQueries", &c.Queries(),
                                  {{"Query Name", "QUERYNAME"}, {"Comment", "QUERYCOMMENT"}});
  // One name serves "Save Query To A File" and "Load Query From A File": the
  // dialog may name a new file, and choosing an existing one (to load it)
  // asks nothing.
  save_query_sql_ = MakeFileNameEdit(nullptr, "FileNameEditSaveQuerySQL");
  save_query_sql_->SetFileToWrite(false);
  QWidget* upper = Stack(
      {MakeNavigator(m, nullptr, "DBNavigatorQueries", &c.Queries()), queries_grid,
       Row({run_query_ =
                MakeButton(nullptr, "ButtonRunQuery", "Run Query", {}, ButtonLook::kBoldRed),
            run_parameterized_ = MakeButton(nullptr, "ButtonApplyQueryParameterToQueryText",
                                            "Run Parameterized Query", {}, ButtonLook::kBoldRed),
            save_query_ = MakeButton(nullptr, "ButtonSaveQueryToFile", "Save Query To A File"),
            load_query_ = MakeButton(nullptr, "ButtonLoadQueryFromFile", "Load Query From A File"),
            save_query_sql_},
           save_query_sql_)},
      queries_grid);

  // These lists take the same catalogue Tables and Fields datasets as the Tables page, so their
  // current rows are shared. The table and field Apply buttons insert whatever row is current
  // there.
  DBGrid* tables_grid =
      MakeGrid(m, nullptr, "DBGridTablesForQueries", &c.Tables(), {{"Table", "TABLENAME"}});
  QWidget* tables_list =
      Stack({MakeHeading(nullptr, "List Of Tables"),
             apply_table_ = MakeButton(nullptr, "ButtonApplyTableNameToQueryText", "Apply"),
             MakeNavigator(m, nullptr, "DBNavigatorTablesForQueries", &c.Tables()), tables_grid},
            tables_grid);
  DBGrid* fields_grid =
      MakeGrid(m, nullptr, "DBGridFieldsForQueries", &c.Fields(), {{"Field", "FIELDNAME"}});
  QWidget* fields_list =
      Stack({MakeHeading(nullptr, "List Of Fields"),
             apply_field_ = MakeButton(nullptr, "ButtonApplyFieldNameToQueryText", "Apply"),
             MakeNavigator(m, nullptr, "DBNavigatorFieldsForQueries", &c.Fields()), fields_grid},
            fields_grid);

  // Both lists are kept for the Apply handlers. Each handler inserts only the first selected entry
  // and does nothing when none is selected.
  expressions_ = MakeListBox(nullptr, "ListBoxSqlExpressions", kSqlExpressions);
  functions_ = MakeListBox(nullptr, "ListBoxSqlFunctions", ToStringList(SqlFunctionListItems()));
  QWidget* expressions_list = Stack(
      {apply_expression_ = MakeButton(nullptr, "ButtonApplySqlExpressionToQueryText", "Apply"),
       expressions_},
      expressions_);
  QWidget* functions_list =
      Stack({apply_function_ = MakeButton(nullptr, "ButtonApplySqlFunctionToQueryText", "Apply"),
             functions_},
            functions_);

  DBGrid* parameters_grid = MakeGrid(m, nullptr, "DBGridQueriesParameters", &c.QueriesParameters(),
                                     {{"Parameter", "QUERYPARAMETERNAME"},
                                      {"Value", "QUERYPARAMETERVALUE"},
                                      {"Comment", "QUERYCOMMENT"}});
  QWidget* parameters =
      Stack({MakeNavigator(m, nullptr, "DBNavigatorQueriesParameters", &c.QueriesParameters()),
             parameters_grid},
            parameters_grid);

  // The splitters are built from the inside out, because each one needs its two children. 8 holds
  // tables and fields, 9 holds expressions and functions, and 7 holds 8 and 9. 6 puts 7 beside the
  // parameters, 5 puts the editor above 6, and 3 puts the stored queries above 5. `splitters_`
  // therefore lists them as 8, 9, 7, 6, 5, 3.
  QSplitter* splitter8 =
      KeepSplitter(MakeSplitter("PairSplitter8", Qt::Horizontal, 180, tables_list, fields_list));
  QSplitter* splitter9 = KeepSplitter(
      MakeSplitter("PairSplitter9", Qt::Horizontal, 194, expressions_list, functions_list));
  QSplitter* splitter7 =
      KeepSplitter(MakeSplitter("PairSplitter7", Qt::Horizontal, 381, splitter8, splitter9));
  QSplitter* splitter6 =
      KeepSplitter(MakeSplitter("PairSplitter6", Qt::Horizontal, 764, splitter7, parameters));
  QSplitter* splitter5 =
      KeepSplitter(MakeSplitter("PairSplitter5", Qt::Vertical, 45, BuildEditor(), splitter6));
  QWidget* tab =
      Stack({KeepSplitter(MakeSplitter("PairSplitter3", Qt::Vertical, 160, upper, splitter5))});
  tab->layout()->setContentsMargins(0, 0, 0, 0);
  tab->setObjectName("TabSheetQueryDesign");
  return tab;
}

QWidget* QueriesArea::BuildResultTab(WindowContext& context) {
  Messages& m = context.messages;
  TVoQueryDataSet* result = &context.VoQueryDatasetQueryResult;
  // Kept so `RunQuery` can detach the grid from the result dataset during a run, reattach it
  // afterwards, and refit its columns.
  result_grid_ = MakeGrid(m, nullptr, "DBGridQueryResult", result);
  DBGrid* grid = result_grid_;
  save_query_result_ = MakeFileNameEdit(nullptr, "FileNameEditSaveQueryResult");
  // `ResultDialogButtons()` exposes these buttons so the window can open its filter, find and
  // export dialogs on the query result.
  result_dialogs_ = MakeDialogButtons("QueryResult");
  save_query_result_->SetFileToWrite();
  QWidget* tab =
      Stack({MakeHeading(nullptr, "Query Result"),
             Row({MakeNavigator(m, nullptr, "DBNavigatorQueryResult", result),
                  result_dialogs_.filter, result_dialogs_.find, result_dialogs_.export_,
                  unload_ = MakeButton(nullptr, "ButtonFindUnloadQueryResult", "UnloadData")}),
             grid,
             Row({save_result_ =
                      MakeButton(nullptr, "ButtonSaveQueryResult", "Save Query Result To A File"),
                  save_query_result_},
                 save_query_result_)},
            grid);
  tab->setObjectName("TabSheetQueryResult");
  // Kept so `RunQuery` can make this tab the current one once a query has run.
  result_tab_ = tab;
  return tab;
}

}  // namespace app
