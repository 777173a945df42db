// Control makers of the main window's pages.
#include "window/Controls.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>
#include <string>
#include <vector>

namespace app {

// Object name comes from the Latin-1 `name` and the accessible name from the caption, so a screen
// reader reads what the button shows. The tooltip is set only for a non-empty hint. kBold and
// kBoldRed both get a bold font; only kBoldRed also has its button text coloured red through the
// palette.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption,
                        const QString& hint, ButtonLook look) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAccessibleName(caption);
  if (!hint.isEmpty()) button->setToolTip(hint);
  if (look != ButtonLook::kPlain) {
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
  }
  if (look == ButtonLook::kBoldRed) {
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Qt::red);
    button->setPalette(palette);
  }
  return button;
}

QLabel* MakeHeading(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

DialogButtons MakeDialogButtons(const char* dataset_name) {
  // Each button's object name joins "Button", the action and `dataset_name`, while its caption is
  // the bare action. The buttons have no parent until a layout on a parented widget takes them.
  const auto make = [dataset_name](const char* action) {
    const std::string name = std::string("Button") + action + dataset_name;
    return MakeButton(nullptr, name.c_str(), QString::fromLatin1(action));
  };
  return {make("Filter"), make("Find"), make("Export")};
}

// The one name is used as the object name and as the accessible name of both the tab widget and
// its tab bar.
QTabWidget* MakePageControl(const char* name) {
  auto* tabs = new QTabWidget;
  tabs->setObjectName(QString::fromLatin1(name));
  tabs->setAccessibleName(QString::fromLatin1(name));
  tabs->tabBar()->setAccessibleName(QString::fromLatin1(name));
  return tabs;
}

DBGrid* MakeGrid(Messages& messages, QWidget* parent, const char* name, db::DataSet* dataset,
                 std::vector<GridColumn> columns) {
  auto* grid = new DBGrid(messages, parent);
  grid->setObjectName(QString::fromLatin1(name));
  grid->setAccessibleName(QString::fromLatin1(name));
  // The columns are handed over by move before the dataset is attached.
  grid->SetColumns(std::move(columns));
  grid->SetDataSet(dataset);
  return grid;
}

DBNavigator* MakeNavigator(Messages& messages, QWidget* parent, const char* name,
                           db::DataSet* dataset) {
  auto* navigator = new DBNavigator(messages, parent);
  navigator->setObjectName(QString::fromLatin1(name));
  navigator->setAccessibleName(QString::fromLatin1(name));
  navigator->SetDataSet(dataset);
  return navigator;
}

void FitGridColumnsToTitles(DBGrid& grid) { grid.FitColumnsToTitles(); }

QListWidget* MakeListBox(QWidget* parent, const char* name, const QStringList& items) {
  auto* list = new QListWidget(parent);
  list->setObjectName(QString::fromLatin1(name));
  list->setAccessibleName(QString::fromLatin1(name));
  // At most one item can be selected at a time.
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->addItems(items);
  return list;
}

DirectoryEdit* MakeDirectoryEdit(QWidget* parent, const char* name) {
  auto* edit = new DirectoryEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // The accessible name goes on the inner line edit returned by Edit(), while the object name
  // stays on the outer widget.
  edit->Edit()->setAccessibleName(QString::fromLatin1(name));
  return edit;
}

FileNameEdit* MakeFileNameEdit(QWidget* parent, const char* name) {
  auto* edit = new FileNameEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->Edit()->setAccessibleName(QString::fromLatin1(name));
  return edit;
}

// `design_` is the fallback position used when a requested one does not fit. Clearing `wanted_` on
// a drag stops later resizes from pulling the handle back to an old request.
PairSplitter::PairSplitter(Qt::Orientation orientation, int design_position)
    : QSplitter(orientation), design_(design_position) {
  // Only the user's drags move the handle with this signal.
  connect(this, &QSplitter::splitterMoved, this, [this] { wanted_ = -1; });
}

// The pixels the two sides share along the orientation; zero or less before layout. For example,
// width 800 with a 5-pixel handle gives 795.
int PairSplitter::Extent() const {
  const int extent = orientation() == Qt::Horizontal ? width() : height();
  return extent - handleWidth();
}

// Answers in this order: a position still waiting for a size, then one that did not fit, then the
// first side's actual size. A splitter with no sides answers 0.
int PairSplitter::Position() const {
  if (pending_ >= 0) return pending_;
  if (wanted_ >= 0) return wanted_;
  const QList<int> sizes = QSplitter::sizes();
  return sizes.isEmpty() ? 0 : sizes.front();
}

void PairSplitter::SetPosition(int position) {
  wanted_ = -1;
  // A hidden or unsized splitter cannot honour a position yet, so it is parked in `pending_` for
  // resizeEvent.
  if (Extent() <= 0 || !isVisible()) {
    pending_ = position;
    return;
  }
  pending_ = -1;
  Apply(position);
}

void PairSplitter::Apply(int position) {
  // The most the first side may take: the second side keeps a pixel inside
  // the window. PairSplitter3 at 5000 in an 800-pixel window would leave the
  // query editor below it a bare handle.
  const int room = Extent() - 1;
  // Example: Extent 795 gives room 794. A position of 5000 is stored in `wanted_` and design 400
  // is applied instead, giving sizes {400, 395}. A position of 794 is applied as is, leaving the
  // second side 1 pixel.
  wanted_ = -1;
  int applied = position;
  if (position > room) {
    wanted_ = position;
    applied = std::clamp(design_, 0, std::max(0, room));
  }
  setSizes({applied, std::max(0, Extent() - applied)});
}

void PairSplitter::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  // `pending_` is cleared before Apply, so it is used only once. Apply resets `wanted_` and sets
  // it again while the position still does not fit, so every resize retries it.
  if (Extent() <= 0) return;
  if (pending_ >= 0) {
    const int position = pending_;
    pending_ = -1;
    Apply(position);
  } else if (wanted_ >= 0) {
    // A window maximised after its first layout reaches the position now.
    Apply(wanted_);
  }
}

PairSplitter* MakeSplitter(const char* name, Qt::Orientation orientation, int position,
                           QWidget* first, QWidget* second) {
  auto* splitter = new PairSplitter(orientation, position);
  splitter->setObjectName(QString::fromLatin1(name));
  // Together with the 1x1 minimum below, sides can shrink to a single pixel but never collapse to
  // nothing.
  splitter->setChildrenCollapsible(false);
  // Both sides must be non-null; each is dereferenced here.
  for (QWidget* side : {first, second}) {
    side->setMinimumSize(1, 1);
    splitter->addWidget(side);
  }
  // The first side keeps its size when the window grows, as a pair splitter's
  // position does.
  splitter->setStretchFactor(0, 0);
  // The second side takes all growth and shrinkage.
  splitter->setStretchFactor(1, 1);
  splitter->SetPosition(position);
  return splitter;
}

int SplitterPosition(const QSplitter& splitter) {
  // A PairSplitter reports its pending or wanted position, not just the current sizes.
  if (const auto* pair = dynamic_cast<const PairSplitter*>(&splitter)) return pair->Position();
  const QList<int> sizes = splitter.sizes();
  return sizes.isEmpty() ? 0 : sizes.front();
}

void SetSplitterPosition(QSplitter& splitter, int position) {
  if (auto* pair = dynamic_cast<PairSplitter*>(&splitter)) {
    pair->SetPosition(position);
    return;
  }
  // For a plain splitter, the current total is split between the two sides, and the second side
  // keeps at least 1 pixel. For example, sizes {300, 500} with position 600 give {600, 200}, and
  // position 900 gives {900, 1}.
  const QList<int> sizes = splitter.sizes();
  int total = 0;
  for (int size : sizes) total += size;
  splitter.setSizes({position, std::max(1, total - position)});
}

namespace {

// The `grow` widget gets stretch factor 1 and the others 0. Only when `fill_rest` is set and there
// is no `grow` does a trailing stretch push the items to the start.
QWidget* Arrange(QBoxLayout* layout, std::initializer_list<QWidget*> items, QWidget* grow,
                 bool fill_rest) {
  auto* panel = new QWidget;
  panel->setLayout(layout);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(3);
  for (QWidget* item : items) layout->addWidget(item, item == grow ? 1 : 0);
  if (fill_rest && grow == nullptr) layout->addStretch(1);
  return panel;
}

}  // namespace

QWidget* Stack(std::initializer_list<QWidget*> rows, QWidget* grow) {
  // Stack never adds a trailing stretch; Row does, through `fill_rest`.
  return Arrange(new QVBoxLayout, rows, grow, false);
}

QWidget* Row(std::initializer_list<QWidget*> items, QWidget* grow) {
  return Arrange(new QHBoxLayout, items, grow, true);
}

}  // namespace app
