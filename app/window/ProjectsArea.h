// The Projects page and the Tables page (TableDesign and TableData tabs): the
// registered projects, their tables and fields, and a table's loaded data.
#pragma once

#include <vector>

#include "window/Controls.h"

class QPushButton;
class QSplitter;
class QTabWidget;

namespace app {

class DBGrid;
class DirectoryEdit;
class FileNameEdit;
struct WindowContext;

// The controls of both pages that handlers are connected to (TablesArea's and
// the window's dialog launchers); all made by ProjectsArea's constructor and
// owned by the pages.
struct ProjectsControls {
  DirectoryEdit* project_folder = nullptr;
  FileNameEdit* table_file = nullptr;
  QPushButton* get_fields_schema = nullptr;
  QPushButton* set_fields_schema = nullptr;
  QPushButton* load_data = nullptr;
  QPushButton* unload_data = nullptr;
  QPushButton* update_table = nullptr;
  DBGrid* table_data = nullptr;
  DialogButtons table_data_dialogs;
};

class ProjectsArea {
 public:
  // Adds the two pages to `page_control`.
  ProjectsArea(WindowContext& context, QTabWidget& page_control);

  const ProjectsControls& Controls() const { return controls_; }
  FileNameEdit& FileNameEditTableFile() const { return *controls_.table_file; }
  // The splitters whose positions the session keeps.
  const std::vector<QSplitter*>& Splitters() const { return splitters_; }

 private:
  void BuildProjectsPage(WindowContext& context, QTabWidget& page_control);
  void BuildTablesPage(WindowContext& context, QTabWidget& page_control);

  ProjectsControls controls_;
  std::vector<QSplitter*> splitters_;
};

}  // namespace app
