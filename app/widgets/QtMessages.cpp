// Qt's message boxes behind the message interface.
#include "widgets/QtMessages.h"

#include <QMessageBox>
#include <QString>

namespace app {
namespace {

// Every box the messages open carries this title.
const QString kTitle = QStringLiteral("Orlenda");

QString ToQString(std::string_view text) {
  // The size is passed explicitly because a string_view need not end in a null character. The
  // bytes are read as UTF-8.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

void QtMessages::Info(std::string_view text) {
  QMessageBox::information(parent_, kTitle, ToQString(text));
}

bool QtMessages::YesNo(std::string_view text) {
  // Only the Yes button gives true; any other way of closing the box gives false.
  return QMessageBox::question(parent_, kTitle, ToQString(text),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool QtMessages::OkCancel(std::string_view text) {
  // Only the Ok button gives true.
  return QMessageBox::question(parent_, kTitle, ToQString(text),
                               QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
}

void QtMessages::Error(std::string_view text) {
  QMessageBox::critical(parent_, kTitle, ToQString(text));
}

}  // namespace app
