// The find dialog driven through its widgets: Find as an exact search on the
// table data, Find Next walking on from the current row, on text fields and on
// typed ones, and the messages of every miss and failure in order.
#include "dialogs/FormFind.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QTabWidget>

#include "dialogs_fixture.h"
#include "widgets/DBGrid.h"

namespace {

class FormFindTest : public app_testing::DialogsTest {
 protected:
  app::FormFind& Dialog() { return window_->GetFormFind(); }
  // Chooses the field and types the value, as the user does.
  void Ask(const QString& field, const QString& value) {
    QComboBox* fields = Dialog().ComboBoxFindFields();
    fields->setCurrentIndex(fields->findText(field));
    if (fields->currentIndex() < 0) fields->setEditText(field);
    QLineEdit* edit = Dialog().EditFindValue();
    edit->clear();
    QTest::keyClicks(edit, value);
  }
  std::string Current(db::DataSet& ds, const char* field = "NAME") {
    return ds.FieldByName(field).AsString();
  }
};

TEST_F(FormFindTest, FindLocatesTheExactValueOnly) {
  TVoQueryDataSet& data = LoadTableData();
  ClickWindowButton("ButtonFindCSVTableData");
  struct Case {
    const char* field;
    const char* value;
    const char* current;  // NAME of the current row afterwards
    bool found;
  };
  const Case cases[] = {
      {"NAME", "bob", "bob", true},   {"NAME", "Bob", "Bob", true},
      {"NAME", "BOB", "Bob", false},  {"NAME", "bo", "Bob", false},
      {"CITY", "Rome", "ann", true},  {"ID", "3", "cid", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.value);
    messages_.entries.clear();
    Ask(c.field, c.value);
    Click(Dialog(), "ButtonFind");
    EXPECT_EQ(Texts(), c.found ? std::vector<std::string>{} : std::vector<std::string>{"Not found."});
    EXPECT_EQ(Current(data), c.current);
    EXPECT_FALSE(data.ControlsDisabled());
  }
}

// A name typed over in the grid and entered (the row stays in edit) is what
// Find searches: the old name is no longer found, the new one is.
TEST_F(FormFindTest, FindSearchesTheValueTypedIntoTheGrid) {
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  Find<QTabWidget>(*window_, "PageControl1")->setCurrentIndex(1);
  Find<QTabWidget>(*window_, "PageControlTables")->setCurrentIndex(1);
  TVoQueryDataSet& data = LoadTableData();
  auto* grid = Find<app::DBGrid>(*window_, "DBGridCSVTable");
  ASSERT_NE(grid, nullptr);
  ClickWindowButton("ButtonFindCSVTableData");
  const struct {
    const char* typed;  // over the third row's name (cid)
    const char* value;
    bool found;
  } cases[] = {{"Xena", "cid", false}, {"Yuri", "Yuri", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    grid->setCurrentIndex(grid->Model().index(2, 1));
    QTest::keyClick(grid, c.typed[0]);
    QLineEdit* editor = nullptr;
    for (QLineEdit* e : grid->viewport()->findChildren<QLineEdit*>()) {
      if (e->isVisible()) editor = e;
    }
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, c.typed + 1);
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the editor hands its value over queued
    ASSERT_EQ(data.State(), db::DataSetState::kEdit);
    messages_.entries.clear();
    Ask("NAME", c.value);
    Click(Dialog(), "ButtonFind");
    EXPECT_EQ(Texts(),
              c.found ? std::vector<std::string>{} : std::vector<std::string>{"Not found."});
    EXPECT_EQ(Current(data), c.typed);
    EXPECT_EQ(data.State(), db::DataSetState::kBrowse);
  }
}

TEST_F(FormFindTest, FindNextWalksOnFromTheCurrentRowAndStaysWhenNothingFollows) {
  TVoQueryDataSet& data = LoadTableData();
  ClickWindowButton("ButtonFindCSVTableData");
  Ask("CITY", "Rome");
  Click(Dialog(), "ButtonFindNext");  // from ann (Rome) on: cid
  EXPECT_EQ(Current(data), "cid");
  Click(Dialog(), "ButtonFindNext");  // nothing after cid
  EXPECT_EQ(Current(data), "cid");
  data.Last();
  Ask("NAME", "Bob");
  Click(Dialog(), "ButtonFindNext");  // the last row itself matches: not counted
  EXPECT_EQ(Current(data), "Bob");
  // Typed text that is no field selects none: the walk finds nothing.
  data.First();
  Ask("NAMEX", "bob");
  Click(Dialog(), "ButtonFindNext");
  EXPECT_EQ(Current(data), "ann");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"Not found.", "Not found.", "Not found."}));
}

TEST_F(FormFindTest, FailuresShowTheirOwnMessages) {
  LoadTableData();
  ClickWindowButton("ButtonFindCSVTableData");
  Ask("NAMEX", "bob");
  Click(Dialog(), "ButtonFind");
  // The query result is closed: no fields to choose.
  ClickWindowButton("ButtonFindQueryResult");
  EXPECT_EQ(Dialog().ComboBoxFindFields()->count(), 0);
  Click(Dialog(), "ButtonFind");
  Click(Dialog(), "ButtonFindNext");
  EXPECT_EQ(Texts(), (std::vector<std::string>{"No field (column) is selected.",
                                               "No field (column) is selected.", "Not found."}));
}

TEST_F(FormFindTest, TypedFieldsCompareByTheirKind) {
  TVoBufDataset typed;
  app_testing::FillTyped(typed);
  window_->ShowFindDialog(typed);
  struct Case {
    const char* field;
    const char* value;
    bool next_found;       // Find Next from the first row
    std::int64_t next_id;  // ID of the row Find Next stops at
  };
  const Case cases[] = {
      {"ID", "9", true, 9},
      {"ID", "9.0", true, 9},
      {"ID", "nine", false, 7},
      {"PRICE", "2.5", true, 11},
      {"DAY", "2024-03-01", true, 9},
      {"AT", "2024-02-29 18:00:00", true, 11},
      {"OK", "False", true, 9},  // the row without a value matches nothing
      {"NAME", "a\"b", false, 7},  // only the first row holds it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " " + c.value);
    typed.First();
    messages_.entries.clear();
    Ask(c.field, c.value);
    Click(Dialog(), "ButtonFindNext");
    EXPECT_EQ(typed.FieldByName("ID").AsInteger(), c.next_id);
    EXPECT_EQ(Texts().empty(), c.next_found);
  }
}

// Find from the first row lands where Find Next from before it would stop,
// on a typed dataset whose second row has no values: an empty cell matches
// no typed text, and an integer column takes 9.0 for 9.
TEST_F(FormFindTest, FindAndFindNextAgreeOnTypedFields) {
  TVoBufDataset typed;
  app_testing::FillTyped(typed);
  window_->ShowFindDialog(typed);
  struct Case {
    const char* field;
    const char* value;
    std::int64_t id;  // of the row both stop at; 7 (the first row) when none
  };
  const Case cases[] = {
      {"ID", "9.0", 9},   {"ID", "9.5", 7},       {"ID", "0", 7},
      {"PRICE", "0", 7},  {"PRICE", "-0.125", 9}, {"PRICE", "", 7},
      {"OK", "False", 9}, {"DAY", "", 7},         {"NAME", "", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.field) + " \"" + c.value + "\"");
    for (const char* button : {"ButtonFindNext", "ButtonFind"}) {
      SCOPED_TRACE(button);
      typed.First();
      messages_.entries.clear();
      Ask(c.field, c.value);
      Click(Dialog(), button);
      EXPECT_EQ(typed.FieldByName("ID").AsInteger(), c.id);
      EXPECT_EQ(Texts().empty(), c.id != 7);
    }
  }
}

}  // namespace
