// The window's wiring: every control that a handler is connected to is found
// under its own name and reaches its handler. A control renamed, or left
// unconnected, fails here (the other tests would only miss its behaviour).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <functional>
#include <sstream>
#include <string>

#include "dialogs/FormExportToCSV.h"
#include "dialogs/FormFilters.h"
#include "dialogs/FormFind.h"
#include "dialogs_fixture.h"
#include "widgets/DBGrid.h"
#include "widgets/FileChoosers.h"
#include "widgets/SqlEditor.h"

namespace {

using app::DataDialog;

class WiringTest : public app_testing::DialogsTest {
 protected:
  // What a handler may change: the messages, the editor's text, the query
  // datasets' state and sort, the dialogs shown and their targets, and the
  // state of the current query row.
  std::string Snapshot() {
    std::ostringstream out;
    out << messages_.entries.size() << '|' << Editor().Text() << '|';
    for (TVoQueryDataSet* dataset :
         {&window_->VoQueryDatasetQueryResult(), &window_->VoQueryDatasetCSVTableData(),
          &window_->VoQueryDatasetSQLTableData()}) {
      out << dataset->Active() << dataset->IndexName() << '|';
    }
    for (DataDialog* dialog : Dialogs()) {
      out << dialog->isVisible() << static_cast<const void*>(dialog->TargetDataSet()) << '|';
    }
    app::Catalogue& catalogue = window_->GetCatalogue();
    out << static_cast<int>(catalogue.Queries().State()) << '|' << catalogue.Fields().RecordCount()
        << '|' << app_testing::ReadBytes(project_ / "t.txt");
    return out.str();
  }
  // Every query dataset open, both snippet lists with an item chosen, no
  // dialog shown: a state in which each handler has something to do.
  void Prepare() {
    LoadTableData();
    RunQuery("SELECT * FROM t");
    TVoQueryDataSet& preview = window_->VoQueryDatasetSQLTableData();
    preview.SQL() = {"SELECT ID FROM t"};
    preview.RunSqlText();
    for (const char* list : {"ListBoxSqlExpressions", "ListBoxSqlFunctions"}) {
      if (auto* box = Find<QListWidget>(*window_, list)) box->setCurrentRow(0);
    }
    for (DataDialog* dialog : Dialogs()) dialog->hide();
  }
  app::SqlEditor& Editor() { return *window_->findChild<app::SqlEditor*>(); }
  std::vector<DataDialog*> Dialogs() {
    return {&window_->GetFormFilters(), &window_->GetFormFind(), &window_->GetFormExportToCSV()};
  }

  // A control's user action, on the control found by `name`.
  static std::function<void(QObject&)> Click() {
    return [](QObject& control) { dynamic_cast<QAbstractButton&>(control).click(); };
  }
  // A field row that the table's file lacks, for the fields schema buttons.
  void AddFieldRow() {
    dbf::TDbf& fields = window_->GetCatalogue().Fields();
    fields.Append();
    fields.FieldByName("FIELDNAME").SetAsString("EXTRA");
    fields.Post();
  }
  // A connector to be imported whose protocol has no driver: its import fails.
  void AddConnectorToImport() {
    dbf::TDbf& connectors = window_->GetCatalogue().SQLConnectors();
    connectors.Append();
    connectors.FieldByName("SQLCONNECTORNAME").SetAsString("nowhere");
    connectors.FieldByName("TOBEIMPORTED").SetAsBoolean(true);
    connectors.FieldByName("PROTOCOL").SetAsString("oracle");
    connectors.Post();
  }

  static std::function<void(QObject&)> TitleClick() {
    return [](QObject& control) { emit dynamic_cast<app::DBGrid&>(control).titleClicked(0, "ID"); };
  }
};

TEST_F(WiringTest, EveryConnectedControlReachesItsHandler) {
  QString chosen = QString::fromStdString(project_.string());
  QString file = QString::fromStdString((project_ / "t.txt").string());
  const struct {
    const char* name;
    std::function<void(QObject&)> act;
    std::function<void()> prepare = {};
  } cases[] = {
      {"DirectoryEditProjectFolder",
       [&](QObject& c) { emit dynamic_cast<app::DirectoryEdit&>(c).acceptDirectory(chosen); }},
      {"FileNameEditTableFile",
       [&](QObject& c) { emit dynamic_cast<app::FileNameEdit&>(c).acceptFileName(file); }},
      // The table t is registered and current from here on.
      {"ButtonGetFieldsSchema", Click(), [this] { AddFieldRow(); }},
      {"ButtonSetFieldsSchema", Click(), [this] { AddFieldRow(); }},
      {"ButtonActivateCSVTablePreview", Click()},
      {"ButtonDeactivateCSVTablePreview", Click()},
      {"ButtonUpdateCSVTable", Click()},
      {"DBGridCSVTable", TitleClick()},
      {"ButtonFilterCSVTableData", Click()},
      {"ButtonFindCSVTableData", Click()},
      {"ButtonExportCSVTableData", Click()},
      {"SynEditSQLEditor", [](QObject& c) { emit dynamic_cast<app::SqlEditor&>(c).userEdited(); }},
      {"ButtonRunQuery", Click()},
      {"ButtonApplyQueryParameterToQueryText", Click()},
      {"ButtonSaveQueryToFile", Click()},
      {"ButtonLoadQueryFromFile", Click()},
      {"ButtonApplyTableNameToQueryText", Click()},
      {"ButtonApplyFieldNameToQueryText", Click()},
      {"ButtonApplySqlExpressionToQueryText", Click()},
      {"ButtonApplySqlFunctionToQueryText", Click()},
      {"ButtonFilterQueryResult", Click()},
      {"ButtonFindQueryResult", Click()},
      {"ButtonExportQueryResult", Click()},
      {"ButtonFindUnloadQueryResult", Click()},
      {"ButtonSaveQueryResult", Click()},
      {"DBGridQueryResult", TitleClick()},
      {"ButtonImport", Click(), [this] { AddConnectorToImport(); }},
      {"ButtonTestConnection", Click()},
      {"ButtonSQLTablesSchema", Click()},
      {"ButtonGetSQLTableFieldsSchema", Click()},
      {"ButtonActivateSQLTablePreview", Click()},
      {"ButtonDeactivateSQLTablePreview", Click()},
      {"ButtonFilterSQLTableData", Click()},
      {"ButtonFindSQLTableData", Click()},
      {"ButtonExportSQLTableData", Click()},
      {"DBGridSQLTableData", TitleClick()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Prepare();
    if (c.prepare) c.prepare();
    QObject* control = window_->findChild<QObject*>(QString::fromLatin1(c.name));
    if (control == nullptr) {
      ADD_FAILURE() << "no control is named " << c.name;
      continue;
    }
    const std::string before = Snapshot();
    c.act(*control);
    EXPECT_NE(Snapshot(), before) << "nothing reacted to " << c.name;
  }
}

TEST_F(WiringTest, EachDialogButtonOpensItsDialogForItsGridsDataset) {
  TVoQueryDataSet& csv = window_->VoQueryDatasetCSVTableData();
  TVoQueryDataSet& sql = window_->VoQueryDatasetSQLTableData();
  TVoQueryDataSet& result = window_->VoQueryDatasetQueryResult();
  DataDialog& filters = window_->GetFormFilters();
  DataDialog& find = window_->GetFormFind();
  DataDialog& export_ = window_->GetFormExportToCSV();
  const struct {
    const char* button;
    DataDialog& dialog;
    db::DataSet& target;
  } cases[] = {
      {"ButtonFilterCSVTableData", filters, csv}, {"ButtonFindCSVTableData", find, csv},
      {"ButtonExportCSVTableData", export_, csv}, {"ButtonFilterSQLTableData", filters, sql},
      {"ButtonFindSQLTableData", find, sql},      {"ButtonExportSQLTableData", export_, sql},
      {"ButtonFilterQueryResult", filters, result}, {"ButtonFindQueryResult", find, result},
      {"ButtonExportQueryResult", export_, result},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    for (DataDialog* dialog : Dialogs()) dialog->hide();
    ClickWindowButton(c.button);
    EXPECT_TRUE(c.dialog.isVisible());
    EXPECT_EQ(c.dialog.TargetDataSet(), &c.target);
  }
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

}  // namespace
