// Projects and tables: the controls of both pages. Their handlers (choosing a
// project folder, registering a file, reading and setting the fields schema,
// loading and saving table data) come with the catalogue's operations.
#include "window/ProjectsArea.h"

#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>

#include "window/Controls.h"
#include "window/WindowContext.h"

namespace app {

// Projects is added to `page_control` before Tables, so the two tabs follow each other in that
// order after any tabs already there.
ProjectsArea::ProjectsArea(WindowContext& context, QTabWidget& page_control) {
  BuildProjectsPage(context, page_control);
  BuildTablesPage(context, page_control);
}

void ProjectsArea::BuildProjectsPage(WindowContext& context, QTabWidget& page_control) {
  Messages& m = context.messages;
  // The navigator and the grid both take this same catalogue dataset, so moving with the navigator
  // moves the grid's current row.
  db::DataSet* projects = &context.catalogue.Projects();
  DBGrid* grid = MakeGrid(m, nullptr, "DBGridProjects", projects,
                          {{"ProjectName", "PROJECTNAME"},
                           {"ProjectPath", "PROJECTPATH"},
                           {"Comment", "PROJECTCOMMENT"}});
  // It is kept in `controls_` because the project-folder handler is connected to it after
  // construction, outside this class.
  controls_.project_folder = MakeDirectoryEdit(nullptr, "DirectoryEditProjectFolder");
  QWidget* page = Stack(
      {MakeNavigator(m, nullptr, "DBNavigatorProjects", projects), controls_.project_folder, grid},
      grid);
  page->setObjectName("TabSheetProjects");
  page_control.addTab(page, "Projects");
}

void ProjectsArea::BuildTablesPage(WindowContext& context, QTabWidget& page_control) {
  Messages& m = context.messages;
  db::DataSet* tables = &context.catalogue.Tables();
  db::DataSet* fields = &context.catalogue.Fields();

  FileNameEdit* table_file = MakeFileNameEdit(nullptr, "FileNameEditTableFile");
  // `FileNameEditTableFile()` dereferences this pointer without a check, so the constructor must
  // always set it.
  controls_.table_file = table_file;
  DBGrid* tables_grid = MakeGrid(m, nullptr, "DBGridTables", tables,
                                 {{"Table", "TABLENAME"}, {"Comment", "TABLECOMMENT"}});
  QWidget* upper =
      Stack({MakeNavigator(m, nullptr, "DBNavigatorTables", tables), table_file, tables_grid},
            tables_grid);

  DBGrid* fields_grid = MakeGrid(m, nullptr, "DBGridFields", fields,
                                 {{"Field", "FIELDNAME"}, {"Comment", "FIELDCOMMENT"}});
  // The two schema buttons are assigned to `controls_` inside the list expression, so their
  // pointers are set as the row is built, before any handler is connected.
  QWidget* lower =
      Stack({MakeHeading(nullptr, "Investigate Or Edit Fields (Columns)"),
             Row({MakeNavigator(m, nullptr, "DBNavigatorFields", fields),
                  controls_.get_fields_schema =
                      MakeButton(nullptr, "ButtonGetFieldsSchema", "Get Fields Schema",
                                 "Get list of existing fields (columns) in the table."),
                  controls_.set_fields_schema = MakeButton(
                      nullptr, "ButtonSetFieldsSchema", "Set Fields Schema",
                      "Recreate fields (columns) in the table (insert or delete columns), "
                      "according to the list of fields in the list below.")}),
             fields_grid},
            fields_grid);

  // "PairSplitter1" is the session property name. The splitter is kept in `splitters_` so its
  // position can be saved and restored. A name the session does not list makes the window's
  // constructor throw std::logic_error.
  splitters_.push_back(MakeSplitter("PairSplitter1", Qt::Vertical, 160, upper, lower));
  QWidget* design = Stack({splitters_.back()});
  // With zero margins, the splitter fills the TableDesign tab edge to edge.
  design->layout()->setContentsMargins(0, 0, 0, 0);
  design->setObjectName("TabSheetTableDesign");

  // This grid and the navigator below use the window's CSV table dataset, not a catalogue table,
  // so loading and unloading that dataset changes what they show.
  DBGrid* data_grid = MakeGrid(m, nullptr, "DBGridCSVTable", &context.VoQueryDatasetCSVTableData);
  controls_.table_data = data_grid;
  DialogButtons& dialogs = controls_.table_data_dialogs;
  // The buttons must exist before the Row below reads `dialogs.filter`, `find` and `export_`. They
  // are stored in `controls_` so the window's launchers can open the filter, find and export
  // dialogs on this table's data.
  dialogs = MakeDialogButtons("CSVTableData");
  QWidget* data = Stack(
      {MakeHeading(nullptr, "Records"),
       Row({MakeNavigator(m, nullptr, "DBNavigatorCSVTable", &context.VoQueryDatasetCSVTableData),
            controls_.unload_data =
                MakeButton(nullptr, "ButtonDeactivateCSVTablePreview", "Unload Data"),
            controls_.load_data = MakeButton(nullptr, "ButtonActivateCSVTablePreview", "Load Data"),
            controls_.update_table = MakeButton(nullptr, "ButtonUpdateCSVTable", "Update CSV table",
                                                {}, ButtonLook::kBold),
            dialogs.filter, dialogs.find, dialogs.export_}),
       data_grid},
      data_grid);
  data->setObjectName("TabSheetTableData");

  // The inner control holds TableDesign first and TableData second, and is wrapped so it becomes
  // the whole Tables page.
  QTabWidget* inner = MakePageControl("PageControlTables");
  inner->addTab(design, "TableDesign");
  inner->addTab(data, "TableData");
  QWidget* page = Stack({inner}, inner);
  page->setObjectName("TabSheetTables");
  page_control.addTab(page, "Tables");
}

}  // namespace app
