// The navigator: every button does its dataset operation, delete asks first
// and keeps the record on Cancel, the buttons follow the dataset's state, and
// an error of the dataset becomes one message.
#include "widgets/DBNavigator.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "dataset_fixture.h"

namespace {

using app::DBNavigator;
using app::RecordingMessages;
using Kind = RecordingMessages::Kind;

// Each test starts with five people rows, and the navigator is bound to the dataset and shown.
class NavigatorTest : public testing::Test {
 protected:
  void SetUp() override {
    app_testing::FillPeople(ds_, 5);
    navigator_.SetDataSet(&ds_);
    navigator_.show();
  }
  void Press(DBNavigator::Button button) {
    QTest::mouseClick(navigator_.ButtonOf(button), Qt::LeftButton);
  }
  bool Enabled(DBNavigator::Button button) { return navigator_.ButtonOf(button)->isEnabled(); }

  TVoBufDataset ds_;
  RecordingMessages messages_;
  // Declared after messages_, which is constructed first and passed to the navigator.
  DBNavigator navigator_{messages_};
};

// Next puts the user on id 2. The first answer, false, is Cancel: the record and the count stay.
// The second answer, true, deletes it, and id 3 becomes current with four rows left. Both
// questions are recorded.
TEST_F(NavigatorTest, DeleteAsksAndCancelKeepsTheRecord) {
  Press(DBNavigator::kNext);
  messages_.answers = {false};
  Press(DBNavigator::kDelete);
  ASSERT_EQ(messages_.entries.size(), 1u);
  EXPECT_EQ(messages_.entries[0], (RecordingMessages::Entry{Kind::kOkCancel, "Delete record?"}));
  EXPECT_EQ(ds_.RecordCount(), 5);
  EXPECT_EQ(ds_.Fields(0).AsString(), "2");

  messages_.answers = {true};
  Press(DBNavigator::kDelete);
  EXPECT_EQ(ds_.RecordCount(), 4);
  EXPECT_EQ(ds_.Fields(0).AsString(), "3");
  EXPECT_EQ(messages_.Texts(), (std::vector<std::string>{"Delete record?", "Delete record?"}));
}

// Cancel brings back the value edited away ("name2"). The inserted and posted row raises the count
// to 6, and no message is shown throughout.
TEST_F(NavigatorTest, ButtonsMoveAndEdit) {
  Press(DBNavigator::kLast);
  EXPECT_EQ(ds_.RecNo(), 5);
  Press(DBNavigator::kPrior);
  EXPECT_EQ(ds_.RecNo(), 4);
  Press(DBNavigator::kFirst);
  EXPECT_EQ(ds_.RecNo(), 1);
  Press(DBNavigator::kNext);
  EXPECT_EQ(ds_.RecNo(), 2);

  Press(DBNavigator::kEdit);
  EXPECT_EQ(ds_.State(), db::DataSetState::kEdit);
  ds_.Fields(1).SetAsString("edited");
  Press(DBNavigator::kCancel);
  EXPECT_EQ(ds_.Fields(1).AsString(), "name2");

  Press(DBNavigator::kInsert);
  EXPECT_EQ(ds_.State(), db::DataSetState::kInsert);
  ds_.Fields(0).SetAsString("new");
  Press(DBNavigator::kPost);
  EXPECT_EQ(ds_.State(), db::DataSetState::kBrowse);
  EXPECT_EQ(ds_.RecordCount(), 6);
  Press(DBNavigator::kRefresh);
  EXPECT_EQ(ds_.Fields(0).AsString(), "new");
  EXPECT_TRUE(messages_.entries.empty());
}

// The steps run in order on the same dataset without a reset, so each case starts where the
// previous one left off. The vector follows the button enum order in the comment.
TEST_F(NavigatorTest, ButtonsFollowTheState) {
  struct Case {
    const char* name;
    std::function<void(TVoBufDataset&)> step;
    std::vector<bool> enabled;  // first prior next last insert delete edit post cancel refresh
  };
  const std::vector<Case> cases = {
      {"on the first record",
       [](TVoBufDataset& ds) { ds.First(); },
       {false, false, true, true, true, true, true, false, false, true}},
      {"past the last record",
       [](TVoBufDataset& ds) {
         // Next past the last row sets end of file, which turns off next and last but leaves first
         // and prior on.
         ds.Last();
         ds.Next();
       },
       {true, true, false, false, true, true, true, false, false, true}},
      {"editing",
       [](TVoBufDataset& ds) { ds.Edit(); },
       {false, false, false, false, true, true, false, true, true, false}},
      {"closed",
       [](TVoBufDataset& ds) { ds.Close(); },
       {false, false, false, false, false, false, false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.step(ds_);
    for (int b = 0; b < DBNavigator::kButtonCount; ++b) {
      SCOPED_TRACE(
          navigator_.ButtonOf(static_cast<DBNavigator::Button>(b))->objectName().toStdString());
      EXPECT_EQ(Enabled(static_cast<DBNavigator::Button>(b)),
                c.enabled[static_cast<std::size_t>(b)]);
    }
  }
}

// The dataset raises from BeforeDelete. Entry 0 is the delete question and entry 1 is the error
// that carries "refused". The record count stays at 5.
TEST_F(NavigatorTest, DatasetErrorBecomesOneMessage) {
  ds_.BeforeDelete = [](db::DataSet& ds) { ds.Raise("refused"); };
  Press(DBNavigator::kDelete);
  ASSERT_EQ(messages_.entries.size(), 2u);
  EXPECT_EQ(messages_.entries[1].kind, Kind::kError);
  EXPECT_NE(messages_.entries[1].text.find("refused"), std::string::npos);
  EXPECT_EQ(ds_.RecordCount(), 5);
}

// The names are listed in the order of the Button enum.
TEST_F(NavigatorTest, ButtonsHaveAccessibleNames) {
  const char* names[] = {"First",  "Prior", "Next", "Last",   "Insert",
                         "Delete", "Edit",  "Post", "Cancel", "Refresh"};
  for (int b = 0; b < DBNavigator::kButtonCount; ++b) {
    EXPECT_EQ(navigator_.ButtonOf(static_cast<DBNavigator::Button>(b))->accessibleName(), names[b]);
  }
}

}  // namespace
