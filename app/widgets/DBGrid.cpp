// The grid's two directions: the dataset's moves place the current cell, and
// the user's choice of a row moves the dataset; a flag keeps them from echoing.
#include "widgets/DBGrid.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <algorithm>

#include "core/TableData.h"
#include "widgets/Guard.h"

namespace app {
namespace {

// An editable combo box as a column's in-place editor.
class PickListDelegate : public QStyledItemDelegate {
 public:
  PickListDelegate(const QStringList& values, QObject* parent)
      : QStyledItemDelegate(parent), values_(values) {}

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->addItems(values_);
    return combo;
  }
  void setEditorData(QWidget* editor, const QModelIndex& index) const override {
    static_cast<QComboBox*>(editor)->setCurrentText(index.data(Qt::EditRole).toString());
  }
  void setModelData(QWidget* editor, QAbstractItemModel* model,
                    const QModelIndex& index) const override {
    model->setData(index, static_cast<QComboBox*>(editor)->currentText(), Qt::EditRole);
  }

 private:
  QStringList values_;
};

// The grids alive, for CommitEdits.
std::vector<DBGrid*>& Grids() {
  static std::vector<DBGrid*> grids;
  return grids;
}

// How many parents `widget` has.
int Depth(const QWidget* widget) {
  int depth = 0;
  for (; widget != nullptr; widget = widget->parentWidget()) ++depth;
  return depth;
}

// The depth of the nearest widget holding both `a` and `b` (0: none).
int SharedDepth(const QWidget* a, const QWidget* b) {
  for (const QWidget* holder = a; holder != nullptr; holder = holder->parentWidget()) {
    if (holder == b || holder->isAncestorOf(b)) return Depth(holder);
  }
  return 0;
}

}  // namespace

DBGrid::DBGrid(Messages& messages, QWidget* parent)
    : QTableView(parent), messages_(messages), model_(messages) {
  setModel(&model_);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                  QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
  setSortingEnabled(false);
  horizontalHeader()->setSectionsClickable(true);
  // Fixed row heights: a view over a million rows must not measure each one.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  verticalHeader()->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("MM")));
  SetAutoFillColumns(true);
  connect(&model_, &DatasetTableModel::currentRowChanged, this, &DBGrid::FollowCurrentRow);
  // A reset clears the current cell, and the view may pick the first cell
  // meanwhile (an editor it closes hands the focus back to it): that is no
  // choice of the user's. The model places the current row after the reset.
  // (Connected after setModel: runs after the view's own reset.)
  connect(&model_, &QAbstractItemModel::modelAboutToBeReset, this, [this] { resetting_ = true; });
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] { resetting_ = false; });
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this,
          [this](int section) { emit titleClicked(section, model_.ColumnFieldName(section)); });
  Grids().push_back(this);
}

DBGrid::~DBGrid() {
  auto& grids = Grids();
  grids.erase(std::find(grids.begin(), grids.end(), this));
}

void DBGrid::SetAutoFillColumns(bool value) {
  auto_fill_ = value;
  fitted_to_titles_ = false;
  keep_when_shown_ = false;
  if (value) {
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    return;
  }
  KeepStretchedWidths();
  // A page that was never shown still has Qt's default size (640 pixels
  // wide): a first query's columns would fill 640 of a 1,590-pixel grid.
  keep_when_shown_ = !isVisible();
}

void DBGrid::KeepStretchedWidths() {
  QHeaderView* header = horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Stretch);
  // The header stretches its sections when it is next laid out; the widths
  // are wanted now.
  updateGeometries();
  header->resizeSections(QHeaderView::Stretch);
  std::vector<int> widths;
  for (int c = 0; c < model_.columnCount(); ++c) widths.push_back(columnWidth(c));
  header->setSectionResizeMode(QHeaderView::Interactive);
  for (int c = 0; c < static_cast<int>(widths.size()); ++c) {
    setColumnWidth(c, widths[static_cast<std::size_t>(c)]);
  }
}

void DBGrid::FitColumnsToTitles() {
  fitted_to_titles_ = true;
  const QFontMetrics metrics = fontMetrics();
  std::vector<int> widths;
  std::vector<int> title_widths;
  const int columns = model_.columnCount();
  for (int c = 0; c < columns; ++c) {
    widths.push_back(columnWidth(c));
    title_widths.push_back(
        metrics.horizontalAdvance(model_.headerData(c, Qt::Horizontal).toString()));
  }
  const std::vector<int> fitted = FitGridColumnsToTitles(widths, title_widths);
  for (int c = 0; c < columns; ++c) {
    const int width = fitted[static_cast<std::size_t>(c)];
    if (width != widths[static_cast<std::size_t>(c)]) setColumnWidth(c, width);
  }
}

void DBGrid::showEvent(QShowEvent* event) {
  QTableView::showEvent(event);
  if (!keep_when_shown_ || auto_fill_) return;
  // Shown, the grid has its place in the laid-out page.
  keep_when_shown_ = false;
  KeepStretchedWidths();
  if (fitted_to_titles_) FitColumnsToTitles();
}

void DBGrid::SetPickList(int column, const QStringList& values) {
  setItemDelegateForColumn(column, new PickListDelegate(values, this));
}

bool DBGrid::CommitEdit() {
  if (state() != QAbstractItemView::EditingState) return true;
  const int refused = model_.RefusedWrites();
  // The editors are the viewport's children; commitData skips any other.
  // Closed ones stay there hidden until they are deleted.
  for (QWidget* editor : viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!editor->isHidden()) commitData(editor);
  }
  return model_.RefusedWrites() == refused;
}

bool DBGrid::CommitEdits(const db::DataSet& dataset) {
  bool accepted = true;
  // A copy: a rule run by the commit may create or free grids.
  const std::vector<DBGrid*> grids = Grids();
  for (DBGrid* grid : grids) {
    const auto& all = Grids();
    if (std::find(all.begin(), all.end(), grid) == all.end()) continue;
    if (grid->model_.DataSet() == &dataset && !grid->CommitEdit()) accepted = false;
  }
  return accepted;
}

void DBGrid::ReadShownRows(const db::DataSet& dataset) {
  const std::vector<DBGrid*> grids = Grids();
  for (DBGrid* grid : grids) {
    if (grid->model_.DataSet() == &dataset && grid->isVisible()) grid->viewport()->repaint();
  }
}

void DBGrid::FocusCurrentCell(const db::DataSet& dataset, const QWidget& control) {
  DBGrid* nearest = nullptr;
  int nearest_depth = 0;
  for (DBGrid* grid : Grids()) {
    if (grid->model_.DataSet() != &dataset || !grid->isVisible()) continue;
    if (grid->window() != control.window()) continue;
    // A page may show two grids over one dataset: the one beside the control
    // shares the deepest holder with it.
    const int depth = SharedDepth(grid, &control);
    if (nearest == nullptr || depth > nearest_depth) {
      nearest = grid;
      nearest_depth = depth;
    }
  }
  if (nearest == nullptr) return;
  nearest->setFocus(Qt::OtherFocusReason);
  if (!nearest->currentIndex().isValid()) nearest->FollowCurrentRow(nearest->model_.CurrentRow());
}

void DBGrid::FollowCurrentRow(int row) {
  following_ = true;
  if (row < 0) {
    setCurrentIndex(QModelIndex());
  } else {
    // The user's column, also when a reset of the model has cleared the cell.
    const int column = std::max(0, std::min(column_, model_.columnCount() - 1));
    setCurrentIndex(model_.index(row, column));
  }
  following_ = false;
}

void DBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTableView::currentChanged(current, previous);
  if (resetting_) return;
  if (current.isValid()) column_ = current.column();
  if (following_ || !current.isValid() || current.row() == model_.CurrentRow()) return;
  Guard(messages_, [&] { model_.MoveTo(current.row()); });
  // A refused move (a post that failed) leaves the cell on the dataset's row.
  if (model_.CurrentRow() != current.row()) FollowCurrentRow(model_.CurrentRow());
}

}  // namespace app
