// The main window's shell: its components, its pages, the catalogue's hooks,
// the first show and the close.
#include "window/MainWindow.h"

#include <Qsci/qsciscintilla.h>

#include <QCloseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <stdexcept>
#include <string_view>

#include "core/TableData.h"
#include "dialogs/FormExportToCSV.h"
#include "dialogs/FormFilters.h"
#include "dialogs/FormFind.h"
#include "widgets/DBGrid.h"
#include "widgets/FileChoosers.h"
#include "widgets/Guard.h"
#include "window/Controls.h"
#include "window/ExternalSourcesArea.h"
#include "window/ProjectsArea.h"
#include "window/QueriesArea.h"
#include "window/Session.h"
#include "window/StaticPages.h"
#include "window/TablesArea.h"
#include "window/WindowContext.h"

namespace app {

MainWindow::MainWindow(Messages& messages, std::string program_folder, QWidget* parent)
    : QMainWindow(parent),
      messages_(messages),
      app_folder_(std::move(program_folder)),
      catalogue_(messages) {
  setObjectName("FormMain");
  setWindowTitle("Orlenda 1.0.9");
  // The design bounds; main() then shows the window maximised.
  setGeometry(60, 34, 958, 509);

  // DecimalSeparator #0: the connection leaves the process-wide separators alone.
  connection_.SetDecimalSeparator('\0');
  // A project path without a separator names a folder beside the catalogue.
  connection_.SetProgramFolder(app_folder_);
  for (TVoQueryDataSet* dataset :
       {&query_result_, &csv_table_data_, &sql_table_data_, &action_query_}) {
    dataset->SetVoConnection(&connection_);
    dataset->SetIndexName("DEFAULT_ORDER");
  }
  query_result_.SetName("VoQueryDatasetQueryResult");
  query_result_.SetTableName("ordrs");
  csv_table_data_.SetName("VoQueryDatasetCSVTableData");
  sql_table_data_.SetName("VoQueryDatasetSQLTableData");
  action_query_.SetName("VoQueryDataSetActionQuery");
  // Rows of the result and of the preview are edited in their grids, and the
  // result saved to a file: a typed value longer than the longest one the
  // source gave is kept whole, as in the table data.
  query_result_.SetMinTextFieldSize(kUncutFieldSize);
  sql_table_data_.SetMinTextFieldSize(kUncutFieldSize);

  context_ = std::make_unique<WindowContext>(WindowContext{
      messages_, connection_, query_result_, csv_table_data_, sql_table_data_, catalogue_});
  page_control_ = MakePageControl("PageControl1");
  projects_ = std::make_unique<ProjectsArea>(*context_, *page_control_);
  queries_ = std::make_unique<QueriesArea>(*context_, *page_control_);
  external_sources_ = std::make_unique<ExternalSourcesArea>(*context_, *page_control_);
  static_pages_ = std::make_unique<StaticPages>(*page_control_);
  tables_ = std::make_unique<TablesArea>(*context_, action_query_, projects_->Controls());
  for (const auto* splitters :
       {&projects_->Splitters(), &queries_->Splitters(), &external_sources_->Splitters()}) {
    KeepSessionSplitters(*splitters);
  }
  setCentralWidget(page_control_);
  page_control_->setFocus();

  BindCatalogueHooks();
  catalogue_.Open(app_folder_);
  CreateDialogs();
}

MainWindow::~MainWindow() {
  // The grids and navigators observe the datasets and the catalogue, which
  // are members and go before the base class frees its children: free the
  // pages and the dialogs first.
  form_find_.reset();
  form_filters_.reset();
  form_export_.reset();
  delete takeCentralWidget();
}

void MainWindow::CreateDialogs() {
  form_export_ = std::make_unique<FormExportToCSV>(messages_, this);
  form_filters_ = std::make_unique<FormFilters>(messages_, catalogue_.Filters(), this);
  form_find_ = std::make_unique<FormFind>(messages_, this);
  const struct {
    const DialogButtons& buttons;
    TVoQueryDataSet& dataset;
  } targets[] = {
      {projects_->Controls().table_data_dialogs, csv_table_data_},
      {external_sources_->PreviewDialogButtons(), sql_table_data_},
      {queries_->ResultDialogButtons(), query_result_},
  };
  for (const auto& [buttons, dataset] : targets) {
    TVoQueryDataSet* target = &dataset;
    OnClick(messages_, buttons.filter, [this, target] { ShowFilterDialog(*target); });
    OnClick(messages_, buttons.find, [this, target] { ShowFindDialog(*target); });
    OnClick(messages_, buttons.export_, [this, target] { ShowExportDialog(*target); });
  }
}

namespace {

// What a launcher shows when one of its steps fails. A failure of the find
// dialog's OpenFor is shown by its own text and the launcher goes on; the
// other two dialogs leave it to the handler's guard (an error box), and their
// dialog is not shown.
struct LaunchTexts {
  std::string_view close_error;
  std::string_view show_error;
  bool open_error_shown;
};

constexpr LaunchTexts kFilterLaunch = {"Error while trying to close form FormFilters.",
                                       "Error while trying to open form \"FormFilters\".", false};
constexpr LaunchTexts kFindLaunch = {"Error while trying to close form FormFind.",
                                     "Error while trying to open form \"FormFind\".", true};
constexpr LaunchTexts kExportLaunch = {"Error while trying to close form FormExportToCsv.",
                                       "Error while trying to open form \"FormExportToCSV\". ",
                                       false};

// The launchers' steps around a dialog: closed when visible, opened for the
// dataset, made visible; `open` is the dialog's OpenFor.
template <class Open>
void Launch(Messages& messages, QWidget& dialog, const LaunchTexts& texts, Open&& open) {
  try {
    if (dialog.isVisible()) dialog.close();
  } catch (const std::exception&) {
    messages.Info(std::string(texts.close_error));
  }
  try {
    open();
  } catch (const std::exception& e) {
    if (!texts.open_error_shown) throw;
    messages.Info(e.what());
  }
  try {
    dialog.show();
    dialog.raise();
  } catch (const std::exception& e) {
    messages.Info(std::string(texts.show_error) + e.what());
  }
}

}  // namespace

void MainWindow::ShowFilterDialog(db::DataSet& dataset) {
  Launch(messages_, *form_filters_, kFilterLaunch, [&] { form_filters_->OpenFor(dataset); });
}

void MainWindow::ShowFindDialog(db::DataSet& dataset) {
  Launch(messages_, *form_find_, kFindLaunch, [&] { form_find_->OpenFor(dataset); });
}

void MainWindow::ShowExportDialog(db::DataSet& dataset) {
  Launch(messages_, *form_export_, kExportLaunch, [&] { form_export_->OpenFor(dataset); });
}

void MainWindow::BindCatalogueHooks() {
  CatalogueHooks& hooks = catalogue_.hooks;
  hooks.editor_text = [this] { return queries_->EditorText(); };
  hooks.load_query_text = [this](const std::string& text) { queries_->SetEditorText(text); };
  hooks.refresh_table_names = [this] { queries_->RefreshHighlighterTableNames(); };
  hooks.rebuild_completion_words = [this] { queries_->RebuildCompletionWords(); };
  hooks.open_current_project = [this](const std::string& project_path) {
    ConnectToProject(connection_, project_path);
    // The three file choosers start in the project's folder.
    const QString folder = QString::fromStdString(connection_.DatabaseFolder());
    for (FileNameEdit* edit :
         {&projects_->FileNameEditTableFile(), &queries_->FileNameEditSaveQueryResult(),
          &queries_->FileNameEditSaveQuerySQL()}) {
      edit->SetInitialDir(folder);
      edit->SetFileName(folder);
    }
  };
}

void MainWindow::KeepSessionSplitters(const std::vector<QSplitter*>& splitters) {
  for (QSplitter* splitter : splitters) {
    const std::string property = Required(splitter)->objectName().toStdString() + ".Position";
    // A splitter the session does not list would lose its position silently.
    if (!IsSessionProperty(property)) {
      throw std::logic_error("The session does not keep the splitter " + property + ".");
    }
    splitters_[property] = splitter;
  }
}

QSplitter* MainWindow::FindSplitter(const std::string& property) const {
  const auto found = splitters_.find(property);
  return found == splitters_.end() ? nullptr : found->second;
}

std::vector<std::pair<std::string, int>> MainWindow::SessionValues() const {
  std::vector<std::pair<std::string, int>> values;
  for (std::string_view property : kSessionProperties) {
    if (const QSplitter* splitter = FindSplitter(std::string(property))) {
      values.emplace_back(property, SplitterPosition(*splitter));
    }
  }
  return values;
}

void MainWindow::ApplySession(const std::map<std::string, int>& values) {
  for (const auto& [name, position] : values) {
    if (!IsSessionProperty(name)) continue;
    if (QSplitter* splitter = FindSplitter(name)) SetSplitterPosition(*splitter, position);
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shown_before_) return;
  shown_before_ = true;
  ApplySession(ReadSessionFile(kSessionFile));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (!closed_) {
    closed_ = true;
    // A value typed into a cell and not yet left belongs to the row that the
    // catalogue's close posts.
    for (DBGrid* grid : findChildren<DBGrid*>()) grid->CommitEdit();
    catalogue_.Close();
    const std::string error = WriteSessionFile(kSessionFile, SessionValues());
    if (!error.empty()) messages_.Info(error);
  }
  event->accept();
}

}  // namespace app
