// The export dialog's layout and its "Save File" button.
#include "dialogs/FormExportToCSV.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/DatasetDialogs.h"
#include "widgets/FileChoosers.h"
#include "widgets/Guard.h"
#include "window/Controls.h"

namespace app {

FormExportToCSV::FormExportToCSV(Messages& messages, QWidget* parent)
    : DataDialog(messages, parent, "FormExportToCSV",
                 QStringLiteral("Export Dataset To CSV (Comma Separated Values)")) {
  resize(480, 110);
  auto* label = new QLabel(QStringLiteral("Browse folder and enter the file name."));
  file_name_ = MakeFileNameEdit(nullptr, "FileNameEdit1");
  // The label's shortcut focuses the edit inside the file-name control, not the control itself.
  label->setBuddy(file_name_->Edit());
  file_name_->SetFileToWrite();
  QPushButton* save = MakeButton(nullptr, "Button1", "Save File");
  connect(save, &QPushButton::clicked, this,
          [this] { Guard(messages_, [this] { Button1Click(); }); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(label);
  layout->addWidget(file_name_);
  layout->addWidget(Row({save}));
  layout->addStretch(1);
}

void FormExportToCSV::OpenFor(db::DataSet& dataset) {
  // Unlike the other dialogs, no field list is filled: only the target is bound before showing.
  target_ = &dataset;
  MakeVisible("Error while trying to open the form \"FormExportToCSV\". ");
}

void FormExportToCSV::Button1Click() {
  // The name is read before the try, so a failure message and the success message use the same
  // text.
  const std::string file = file_name_->FileName().toStdString();
  try {
    // A missing target goes through the same catch, so it is shown as kExportFailed plus "Dataset
    // not assigned".
    if (target_ == nullptr) throw db::DatabaseError("Dataset not assigned");
    ExportToCsv(*target_, file);
  } catch (const std::exception& e) {
    messages_.Info(std::string(kExportFailed) + e.what());
    // Returning here keeps the success message for exports that completed without throwing.
    return;
  }
  messages_.Info(std::string(kExportDone) + file);
}

}  // namespace app
