// The Projects and Tables pages' handlers: each reads its control, runs one
// Qt-free operation inside the guard and leaves the reporting to it.
#include "window/TablesArea.h"

#include <QPushButton>

#include "core/FieldsSchema.h"
#include "core/ProjectOperations.h"
#include "core/TableData.h"
#include "core/TableNames.h"
#include "widgets/DBGrid.h"
#include "widgets/FileChoosers.h"
#include "widgets/Guard.h"
#include "window/Controls.h"
#include "window/ProjectsArea.h"
#include "window/WindowContext.h"

namespace app {

TablesArea::TablesArea(WindowContext& context, TVoQueryDataSet& action_query,
                       const ProjectsControls& controls)
    : context_(context),
      action_query_(action_query),
      table_data_(std::make_unique<TableData>(context.VoQueryDatasetCSVTableData)),
      csv_grid_(Required(controls.table_data)),
      table_file_(Required(controls.table_file)) {
  GuardTableNames(context.catalogue);

  // Loading detaches the grid, so that a million posted rows do not each
  // reach it, and attaches it again with its columns first stretched over its
  // width, then kept at those widths and widened to their titles.
  table_data_->detach_view = [this] { csv_grid_->SetDataSet(nullptr); };
  table_data_->attach_view = [this](bool loaded) {
    csv_grid_->SetDataSet(&context_.VoQueryDatasetCSVTableData);
    if (!loaded) return;
    csv_grid_->SetAutoFillColumns(true);
    csv_grid_->SetAutoFillColumns(false);
    FitGridColumnsToTitles(*csv_grid_);
  };

  // Each handler guards its operation itself; the slot's guard also covers
  // what a handler does outside it (Update CSV table commits the grid's edit).
  Messages& m = context.messages;
  OnSignal(m, controls.project_folder, &DirectoryEdit::acceptDirectory,
           [this](QString& directory) { DirectoryEditProjectFolderAcceptDirectory(directory); });
  OnSignal(m, table_file_, &FileNameEdit::clicked, [this] { FileNameEditTableFileClick(); });
  OnSignal(m, table_file_, &FileNameEdit::acceptFileName,
           [this](QString& file_name) { FileNameEditTableFileAcceptFileName(file_name); });
  OnClick(m, controls.get_fields_schema, [this] { ButtonGetFieldsSchemaClick(); });
  OnClick(m, controls.set_fields_schema, [this] { ButtonSetFieldsSchemaClick(); });
  OnClick(m, controls.load_data, [this] { ButtonActivateCSVTablePreviewClick(); });
  OnClick(m, controls.unload_data, [this] { ButtonDeactivateCSVTablePreviewClick(); });
  OnClick(m, controls.update_table, [this] { ButtonUpdateCSVTableClick(); });
  OnSignal(m, csv_grid_, &DBGrid::titleClicked,
           [this](int, const QString& field) { DBGridCSVTableTitleClick(field); });
}

TablesArea::~TablesArea() = default;

void TablesArea::DirectoryEditProjectFolderAcceptDirectory(const QString& directory) {
  Guard(context_.messages, [&] {
    AcceptProjectFolder(context_.catalogue, context_.messages, directory.toStdString());
  });
}

void TablesArea::FileNameEditTableFileClick() {
  Guard(context_.messages, [&] {
    table_file_->SetInitialDir(QString::fromStdString(TableFileDialogFolder(context_.catalogue)));
  });
}

void TablesArea::FileNameEditTableFileAcceptFileName(const QString& file_name) {
  Guard(context_.messages, [&] {
    RegisterTableFile(context_.catalogue, context_.VoConnection1, context_.messages,
                      file_name.toStdString());
  });
}

void TablesArea::ButtonGetFieldsSchemaClick() {
  Guard(context_.messages,
        [&] { GetFieldsSchema(context_.catalogue, context_.VoConnection1, context_.messages); });
}

void TablesArea::ButtonSetFieldsSchemaClick() {
  Guard(context_.messages, [&] {
    SetFieldsSchema(context_.catalogue, context_.VoConnection1, action_query_, *table_data_,
                    context_.messages);
  });
}

void TablesArea::ButtonActivateCSVTablePreviewClick() {
  Guard(context_.messages,
        [&] { table_data_->LoadCSVTableData(context_.catalogue, context_.messages); });
}

void TablesArea::ButtonDeactivateCSVTablePreviewClick() {
  Guard(context_.messages, [&] { table_data_->UnloadData(context_.messages); });
}

void TablesArea::ButtonUpdateCSVTableClick() {
  // A value still in the grid's cell editor goes to the dataset first, so that
  // the save posts it.
  csv_grid_->CommitEdit();
  Guard(context_.messages,
        [&] { table_data_->SaveCSVTableData(context_.catalogue, context_.messages); });
}

void TablesArea::DBGridCSVTableTitleClick(const QString& field_name) {
  Guard(context_.messages,
        [&] { SortByTitle(context_.VoQueryDatasetCSVTableData, field_name.toStdString()); });
}

}  // namespace app
