// The choosers' layout and their default dialogs.
#include "widgets/FileChoosers.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>

namespace app {
namespace {

// Lays out the edit and its button on one row with no outer margin. The edit gets stretch 1, so it
// takes all spare width while the "..." button keeps its own size. The button's accessible name
// and tooltip both carry `button_name`.
void Arrange(QWidget* owner, QLineEdit* edit, QToolButton* button, const QString& button_name) {
  auto* layout = new QHBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  button->setText(QStringLiteral("..."));
  button->setAccessibleName(button_name);
  button->setToolTip(button_name);
  layout->addWidget(edit, 1);
  layout->addWidget(button);
}

}  // namespace

DirectoryEdit::DirectoryEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this)) {
  Arrange(this, edit_, button_, QStringLiteral("Choose folder"));
  // The default dialog picks an existing folder. SetDialog can replace it.
  dialog_ = [](QWidget* owner, const QString& start) {
    return QFileDialog::getExistingDirectory(owner, QString(), start);
  };
  connect(button_, &QToolButton::clicked, this, &DirectoryEdit::Choose);
}

QString DirectoryEdit::Directory() const { return edit_->text(); }

void DirectoryEdit::SetDirectory(const QString& directory) { edit_->setText(directory); }

void DirectoryEdit::Choose() {
  // The dialog starts at the folder now in the edit. An empty result is a cancel and changes
  // nothing.
  QString chosen = dialog_(this, Directory());
  if (chosen.isEmpty()) return;
  // The signal passes `chosen` by reference, so the edit receives whatever the handlers left in
  // it.
  emit acceptDirectory(chosen);
  SetDirectory(chosen);
}

FileNameEdit::FileNameEdit(QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), button_(new QToolButton(this)) {
  Arrange(this, edit_, button_, QStringLiteral("Choose file"));
  dialog_ = [](QWidget* owner, const QString& start) {
    return QFileDialog::getOpenFileName(owner, QString(), start);
  };
  connect(button_, &QToolButton::clicked, this, &FileNameEdit::Choose);
}

void FileNameEdit::SetFileToWrite(bool confirm_overwrite) {
  // Without confirmation the save dialog gets DontConfirmOverwrite. This replaces any dialog set
  // earlier, including one given to SetDialog.
  const QFileDialog::Options options =
      confirm_overwrite ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite;
  dialog_ = [options](QWidget* owner, const QString& start) {
    return QFileDialog::getSaveFileName(owner, QString(), start, QString(), nullptr, options);
  };
}

QString FileNameEdit::FileName() const { return edit_->text(); }

void FileNameEdit::SetFileName(const QString& file_name) { edit_->setText(file_name); }

void FileNameEdit::Choose() {
  emit clicked();
  // Unlike DirectoryEdit, the dialog starts in initial_dir_, not at the name in the edit.
  QString chosen = dialog_(this, initial_dir_);
  if (chosen.isEmpty()) return;
  emit acceptFileName(chosen);
  SetFileName(chosen);
}

}  // namespace app
