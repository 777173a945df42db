// FormFilters, "Custom Filter": the saved filters of the current project (the
// main window's Filters table) with the memo of the current one's FILTERTEXT,
// edited as a data-aware control edits its field, the field and expression
// lists that compose a filter at the memo's caret, and Apply Filter / Remove
// Filter on the target dataset.
#pragma once

#include "dbf/Dbf.h"
#include "dialogs/DataDialog.h"

class QComboBox;
class QPlainTextEdit;
class QPushButton;

namespace app {

class DBGrid;
class DBNavigator;

class FormFilters : public DataDialog, private db::DataSetObserver {
  Q_OBJECT

 public:
  // `filters` is the main window's Filters table; it must outlive the dialog.
  // While the dialog exists, every post of a Filters row whose text was
  // changed in the memo stores the memo as FILTERTEXT; a text too long for it
  // fails the post (the row stays in edit, and a move away is refused).
  FormFilters(Messages& messages, dbf::TDbf& filters, QWidget* parent);
  ~FormFilters() override;

  // Binds the dialog to `dataset`, lists its fields (none when it is closed)
  // with the first selected, and shows the dialog.
  void OpenFor(db::DataSet& dataset);

  void ButtonAppendFilterFieldClick();
  void ButtonAppendFilterExpressionClick();
  // Stores the memo as the current saved filter's FILTERTEXT (a new saved
  // filter when there is none) and applies it to the target. A text too long
  // for FILTERTEXT is reported and neither stored nor applied; a text the
  // filter parser refuses is reported, and the target then shows all its rows.
  void ButtonApplyFilterClick();
  void ButtonRemoveFilterClick();

  QComboBox* ComboBoxFilterFields() const { return fields_; }
  QComboBox* ComboBoxFilterExpressions() const { return expressions_; }
  QPlainTextEdit* DBMemoFilter() const { return memo_; }
  DBGrid* DBGridFilters() const { return grid_; }

 private:
  void OnDataEvent(db::DataSet& dataset, db::DataEvent event) override;
  // Which saved filter the memo shows: its FILTER_ID, or a mark for none.
  std::int64_t ShownRowKey() const;
  // The saved filter being edited or inserted.
  bool Editing() const;
  // The memo takes FILTERTEXT of the current saved filter.
  void LoadMemo();
  // A change of the memo's text by the user (typed or appended): the current
  // saved filter goes into edit, marked changed, so that Post, a move to
  // another saved filter and closing the program store the text.
  void MemoEdited();
  // The Filters table's before-post step: the changed memo becomes FILTERTEXT.
  void StoreMemoForPost();
  void AppendAtCaret(const QComboBox& list);

  dbf::TDbf& filters_;
  QComboBox* fields_;
  QComboBox* expressions_;
  QPlainTextEdit* memo_;
  DBGrid* grid_;
  DBNavigator* navigator_;
  // The memo holds text typed or appended since it was loaded.
  bool memo_changed_ = false;
  bool loading_memo_ = false;
  // Putting the saved filter into edit, which may append one: its events
  // bring no text into the memo.
  bool starting_edit_ = false;
  std::int64_t shown_key_ = 0;
  // The table's own before-post rule, run after the memo is stored, and put
  // back when the dialog goes.
  db::DataSetNotifyEvent table_before_post_;
};

}  // namespace app
