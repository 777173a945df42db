// Every page of the main window, drawn offscreen at the size of a small
// screen: each capture must show more than a blank page, and is kept in the
// build folder (page-<name>.png) for anyone to look at. Then the window as it
// stands on the screen after Load Data has said "Finished!" (run under a
// virtual X server by the screenshot test as well).
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "widgets/DBGrid.h"
#include "widgets/FileChoosers.h"
#include "widgets/QtMessages.h"
#include "window/MainWindow.h"

namespace {

// The number of different colours in an image, counted up to `enough`.
int Colours(const QImage& image, int enough) {
  QSet<QRgb> seen;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) {
      seen.insert(image.pixel(x, y));
      if (seen.size() >= enough) return enough;
    }
  }
  return static_cast<int>(seen.size());
}

TEST(PageCapturesTest, EveryPageAndSubPageIsDrawn) {
  app_testing::TempFolder program;
  app_testing::TempFolder work;
  app_testing::WorkingDirectory cwd(work.Path());
  app::RecordingMessages messages;
  app::MainWindow window(messages, program.Folder());
  window.resize(1280, 800);
  window.show();
  auto* pages = window.findChild<QTabWidget*>("PageControl1");
  ASSERT_NE(pages, nullptr);
  const QList<QTabWidget*> inner = window.findChildren<QTabWidget*>();
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    // A page with pages of its own is drawn once per inner page.
    QList<QTabWidget*> nested;
    for (QTabWidget* tabs : inner) {
      if (tabs != pages && pages->widget(i)->isAncestorOf(tabs)) nested << tabs;
    }
    const int rounds = nested.isEmpty() ? 1 : nested.front()->count();
    for (int j = 0; j < rounds; ++j) {
      QString name = pages->tabText(i);
      if (!nested.isEmpty()) {
        nested.front()->setCurrentIndex(j);
        name += "-" + nested.front()->tabText(j);
      }
      const QImage image = window.grab().toImage();
      SCOPED_TRACE(name.toStdString());
      EXPECT_GT(Colours(image, 17), 16);
      image.save(QStringLiteral(ORLENDA_CAPTURE_FOLDER "/page-%1.png").arg(name));
    }
  }
  EXPECT_TRUE(messages.entries.empty());
}

// Answers the program's message boxes as a user does, each after it has stood
// open for a while (long enough for the window under it to be painted), with
// the button that agrees; keeps their texts.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start(50);
  }
  std::vector<std::string> texts;

 private:
  void Look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) return;
    if (box != open_) {
      open_ = box;
      since_.start();
      return;
    }
    if (since_.elapsed() < 500) return;
    for (QAbstractButton* button : box->buttons()) {
      const QMessageBox::ButtonRole role = box->buttonRole(button);
      if (role == QMessageBox::AcceptRole || role == QMessageBox::YesRole) {
        texts.push_back(box->text().toStdString());
        open_ = nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    }
  }

  QTimer timer_;
  QMessageBox* open_ = nullptr;
  QElapsedTimer since_;
};

// The dark pixels of a cell of `grid` in `shown`, a picture of its window.
int InkOfCell(const QImage& shown, app::DBGrid& grid, int row, int column) {
  const QRect cell = grid.visualRect(grid.Model().index(row, column))
                         .translated(grid.viewport()->mapTo(grid.window(), QPoint(0, 0)))
                         .adjusted(2, 2, -2, -2);
  const double scale = shown.devicePixelRatio();
  int ink = 0;
  for (int y = cell.top(); y <= cell.bottom(); ++y) {
    for (int x = cell.left(); x <= cell.right(); ++x) {
      const QPoint at(static_cast<int>(x * scale), static_cast<int>(y * scale));
      if (shown.valid(at) && qGray(shown.pixel(at)) < 128) ++ink;
    }
  }
  return ink;
}

// The grid is painted while "Finished!" stands over it; once the box is
// answered the rows must be on the screen, with no click and no window manager
// to bring them back. The picture is taken from the screen (what was last
// painted), not drawn anew.
TEST(PageCapturesTest, TheLoadedRowsAreOnTheScreenAfterFinished) {
  app_testing::TempFolder program;
  app_testing::TempFolder work;
  app_testing::TempFolder project;
  app_testing::WorkingDirectory cwd(work.Path());
  const std::filesystem::path table = project.Path() / "orders.txt";
  {
    std::ofstream out(table, std::ios::binary);
    out << "ID;CUSTOMER;CITY\n";
    for (int i = 1; i <= 40; ++i) out << i << ";customer" << i << ";Rome\n";
  }
  app::QtMessages messages;
  app::MessagesReporter reporter(messages);
  app::MainWindow window(messages, program.Folder());
  messages.SetParent(&window);
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  BoxAnswerer answerer;

  auto* folder = window.findChild<app::DirectoryEdit*>("DirectoryEditProjectFolder");
  auto* file = window.findChild<app::FileNameEdit*>("FileNameEditTableFile");
  ASSERT_TRUE(folder != nullptr && file != nullptr);
  folder->SetDialog(
      [&](QWidget*, const QString&) { return QString::fromStdString(project.Path().string()); });
  QTest::mouseClick(folder->Button(), Qt::LeftButton);
  window.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(1);
  file->SetDialog([&](QWidget*, const QString&) { return QString::fromStdString(table.string()); });
  QTest::mouseClick(file->Button(), Qt::LeftButton);
  window.findChild<QTabWidget*>("PageControlTables")->setCurrentIndex(1);
  auto* load = window.findChild<QAbstractButton*>("ButtonActivateCSVTablePreview");
  ASSERT_NE(load, nullptr);
  QTest::mouseClick(load, Qt::LeftButton);
  ASSERT_FALSE(answerer.texts.empty());
  ASSERT_EQ(answerer.texts.back(), "Finished!");
  // Time for whatever repaints once the box is gone.
  QTest::qWait(1000);

  const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
  shown.save(QStringLiteral(ORLENDA_CAPTURE_FOLDER "/load-finished-%1.png")
                 .arg(QGuiApplication::platformName()));
  auto* grid = window.findChild<app::DBGrid*>("DBGridCSVTable");
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->Model().rowCount(), 40);
  for (int row : {0, 1, 5}) {
    SCOPED_TRACE(row);
    EXPECT_GT(InkOfCell(shown, *grid, row, 1), 0) << "the row is drawn";
  }
}

}  // namespace
