// Every page of the main window, drawn offscreen at the size of a small
// screen: each capture must show more than a blank page, and is kept in the
// build folder (page-<name>.png) for anyone to look at. Then the window as it
// stands on the screen behind and after "Finished!" of Load Data and of the
// session's first Run Query, with an edited SQL line (run under a virtual X
// server by the screenshot test as well).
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
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "temp_folder.h"
#include "widgets/DBGrid.h"
#include "widgets/FileChoosers.h"
#include "widgets/QtMessages.h"
#include "widgets/SqlEditor.h"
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
// the button that agrees; keeps their texts. `before_answer`, when set, sees
// each box just before it is answered.
class BoxAnswerer {
 public:
  BoxAnswerer() {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
    timer_.start(50);
  }
  std::vector<std::string> texts;
  std::function<void(QMessageBox&)> before_answer;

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
        if (before_answer) before_answer(*box);
        QTest::mouseClick(button, Qt::LeftButton);
        return;
      }
    }
  }

  QTimer timer_;
  QMessageBox* open_ = nullptr;
  QElapsedTimer since_;
};

// `area` of `window` (in its coordinates) as pixels of `shown`, a picture of it.
QRect InPicture(const QImage& shown, const QRect& area) {
  const double scale = shown.devicePixelRatio();
  return QRect(static_cast<int>(area.left() * scale), static_cast<int>(area.top() * scale),
               static_cast<int>(area.width() * scale), static_cast<int>(area.height() * scale));
}

// The pixels of `area` of `shown` that `count` says yes to.
template <class Count>
int PixelsIn(const QImage& shown, const QRect& area, Count count) {
  const QRect pixels = InPicture(shown, area);
  int n = 0;
  for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
    for (int x = pixels.left(); x <= pixels.right(); ++x) {
      if (shown.valid(x, y) && count(shown.pixelColor(x, y))) ++n;
    }
  }
  return n;
}

bool IsInk(const QColor& pixel) { return qGray(pixel.rgb()) < 128; }

// A cell of `grid` in its window's coordinates (without its borders).
QRect CellArea(app::DBGrid& grid, int row, int column) {
  return grid.visualRect(grid.Model().index(row, column))
      .translated(grid.viewport()->mapTo(grid.window(), QPoint(0, 0)))
      .adjusted(2, 2, -2, -2);
}

// The dark pixels of a cell of `grid` in `shown`, a picture of its window.
int InkOfCell(const QImage& shown, app::DBGrid& grid, int row, int column) {
  return PixelsIn(shown, CellArea(grid, row, column), IsInk);
}

// The picture of `window` as the screen shows it (what was last painted, not
// drawn anew), kept in the build folder as <name>-<platform>.png.
QImage OnScreen(QWidget& window, const char* name) {
  const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
  shown.save(QStringLiteral(ORLENDA_CAPTURE_FOLDER "/%1-%2.png")
                 .arg(QString::fromLatin1(name), QGuiApplication::platformName()));
  return shown;
}

// The main window with real message boxes, shown at the size of a small
// screen, over a project whose table orders.txt has 40 rows.
class PageCapturesOnTheScreenTest : public testing::Test {
 protected:
  void SetUp() override {
    {
      std::ofstream out(Table(), std::ios::binary);
      out << "ID;CUSTOMER;CITY\n";
      for (int i = 1; i <= 40; ++i) out << i << ";customer" << i << ";Rome\n";
    }
    messages_.SetParent(&window_);
    window_.resize(1280, 800);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    answerer_ = std::make_unique<BoxAnswerer>();
    auto* folder = Find<app::DirectoryEdit>("DirectoryEditProjectFolder");
    auto* file = Find<app::FileNameEdit>("FileNameEditTableFile");
    folder->SetDialog(
        [&](QWidget*, const QString&) { return QString::fromStdString(project_.Path().string()); });
    QTest::mouseClick(folder->Button(), Qt::LeftButton);
    Find<QTabWidget>("PageControl1")->setCurrentIndex(1);
    file->SetDialog(
        [&](QWidget*, const QString&) { return QString::fromStdString(Table().string()); });
    QTest::mouseClick(file->Button(), Qt::LeftButton);
  }
  std::filesystem::path Table() const { return project_.Path() / "orders.txt"; }
  template <class T>
  T* Find(const char* name) {
    T* found = window_.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  // Clicks `button`; the picture of the window behind the last box its
  // handler shows ("Finished!") is `behind`, and the box's place in it `box`.
  void ClickAndCaptureBehindTheLastBox(const char* button, const char* name) {
    answerer_->before_answer = [&](QMessageBox& shown_box) {
      // Time for the window under the box to be painted.
      QTest::qWait(300);
      behind_ = OnScreen(window_, name);
      box_ = QRect(window_.mapFromGlobal(shown_box.frameGeometry().topLeft()),
                   shown_box.frameGeometry().size());
    };
    QTest::mouseClick(Find<QAbstractButton>(button), Qt::LeftButton);
    answerer_->before_answer = nullptr;
    ASSERT_FALSE(answerer_->texts.empty());
    ASSERT_EQ(answerer_->texts.back(), "Finished!");
  }
  // The cells of column `column` of `grid` that the box left uncovered hold
  // ink in `shown`; some such cells are looked at.
  void ExpectRowsDrawn(const QImage& shown, app::DBGrid& grid, int column, const QRect& box) {
    int looked_at = 0;
    for (int row = 0; row < 12; ++row) {
      if (CellArea(grid, row, column).intersects(box)) continue;
      SCOPED_TRACE(row);
      EXPECT_GT(InkOfCell(shown, grid, row, column), 0) << "the row is drawn";
      ++looked_at;
    }
    EXPECT_GT(looked_at, 3);
  }

  app_testing::TempFolder program_;
  app_testing::TempFolder work_;
  app_testing::TempFolder project_;
  app_testing::WorkingDirectory cwd_{work_.Path()};
  app::QtMessages messages_;
  app::MessagesReporter reporter_{messages_};
  app::MainWindow window_{messages_, program_.Folder()};
  std::unique_ptr<BoxAnswerer> answerer_;
  QImage behind_;
  QRect box_;
};

// The grid is painted while "Finished!" stands over it: the loaded rows show
// behind the box, and once it is answered they are still on the screen, with
// no click and no window manager to bring them back.
TEST_F(PageCapturesOnTheScreenTest, TheLoadedRowsShowBehindAndAfterFinished) {
  Find<QTabWidget>("PageControlTables")->setCurrentIndex(1);
  ClickAndCaptureBehindTheLastBox("ButtonActivateCSVTablePreview", "load-finished-open");
  auto* grid = Find<app::DBGrid>("DBGridCSVTable");
  ASSERT_EQ(grid->Model().rowCount(), 40);
  {
    SCOPED_TRACE("behind the box");
    ExpectRowsDrawn(behind_, *grid, 1, box_);
  }
  // Time for whatever repaints once the box is gone.
  QTest::qWait(1000);
  SCOPED_TRACE("after the box");
  ExpectRowsDrawn(OnScreen(window_, "load-finished"), *grid, 1, QRect());
}

// A line typed into the SQL editor keeps its number readable beside its change
// mark; the first Run Query of the session shows its result over the whole
// grid, its rows behind "Finished!".
TEST_F(PageCapturesOnTheScreenTest, TheFirstQueryResultFillsItsGridBehindFinished) {
  Find<QTabWidget>("PageControl1")->setCurrentIndex(2);
  auto* editor = Find<app::SqlEditor>("SynEditSQLEditor");
  editor->setFocus();
  QTest::keyClicks(editor, "SELECT ID, CUSTOMER, CITY");
  QTest::keyClick(editor, Qt::Key_Return);
  QTest::keyClicks(editor, "FROM orders");
  QTest::qWait(300);
  const QImage edited = OnScreen(window_, "query-edited");
  // The gutter of the second line: its number in the number margin, the
  // change mark in the change margin next to it.
  const int top = static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_POINTYFROMPOSITION,
                                                         0ul, editor->positionFromLineIndex(1, 0)));
  const int height =
      static_cast<int>(editor->SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 1ul));
  const QPoint origin = editor->viewport()->mapTo(&window_, QPoint(0, top));
  const int bookmarks = editor->marginWidth(0);
  const QRect number(origin.x() + bookmarks, origin.y(), editor->marginWidth(1), height);
  const QRect mark(number.right() + 1, origin.y(), editor->marginWidth(2), height);
  const auto is_mark = [](const QColor& pixel) { return pixel == QColor(252, 233, 0); };
  EXPECT_GT(PixelsIn(edited, number, IsInk), 0) << "the line number is drawn";
  EXPECT_EQ(PixelsIn(edited, number, is_mark), 0) << "no mark over the number";
  EXPECT_GT(PixelsIn(edited, mark, is_mark), 0) << "the change mark is drawn";

  ClickAndCaptureBehindTheLastBox("ButtonRunQuery", "query-finished-open");
  auto* grid = Find<app::DBGrid>("DBGridQueryResult");
  ASSERT_EQ(grid->Model().rowCount(), 40);
  ASSERT_EQ(grid->Model().columnCount(), 3);
  int total = 0;
  for (int c = 0; c < 3; ++c) total += grid->columnWidth(c);
  EXPECT_NEAR(total, grid->viewport()->width(), 3) << "the columns fill the grid";
  for (int column = 0; column < 3; ++column) {
    SCOPED_TRACE(column);
    ExpectRowsDrawn(behind_, *grid, column, box_);
  }
}

}  // namespace
