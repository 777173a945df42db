// The filter dialog driven through its widgets on the query result: composing
// at the memo's caret, Apply Filter storing the saved filter and filtering the
// rows, a refused expression and an over-long text, Remove Filter, the memo
// following the current saved filter, and typed text put into edit, posted
// and never dropped by a move.
#include "dialogs/FormFilters.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QToolButton>
#include <functional>

#include "core/DatasetDialogs.h"
#include "dialogs_fixture.h"
#include "widgets/DBGrid.h"
#include "widgets/DBNavigator.h"

namespace {

using Names = std::vector<std::string>;

class FormFiltersTest : public app_testing::DialogsTest {
 protected:
  void SetUp() override {
    DialogsTest::SetUp();
    RunQuery("SELECT ID, NAME, CITY FROM t");
    window_->show();
    ClickWindowButton("ButtonFilterQueryResult");
  }
  app::FormFilters& Dialog() { return window_->GetFormFilters(); }
  TVoQueryDataSet& Result() { return window_->VoQueryDatasetQueryResult(); }
  dbf::TDbf& Filters() { return window_->GetCatalogue().Filters(); }
  // The NAME of every row the query result shows, first to last.
  Names Shown() {
    Names names;
    TVoQueryDataSet& ds = Result();
    for (ds.First(); !ds.Eof(); ds.Next()) names.push_back(ds.FieldByName("NAME").AsString());
    ds.First();
    return names;
  }
  std::vector<std::string> SavedTexts() {
    std::vector<std::string> texts;
    dbf::TDbf& filters = Filters();
    for (filters.First(); !filters.Eof(); filters.Next()) {
      texts.push_back(filters.FieldByName("FILTERTEXT").AsString());
    }
    return texts;
  }
  void TypeFilter(const QString& text) {
    QPlainTextEdit* memo = Dialog().DBMemoFilter();
    memo->setFocus();
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_Delete);
    QTest::keyClicks(memo, text);
  }
  QString Memo() { return Dialog().DBMemoFilter()->toPlainText(); }
  app::DBNavigator& Navigator() { return *Find<app::DBNavigator>(Dialog(), "DBNavigatorFilters"); }
  // Saved filters of the current project, named and holding their text.
  void AddSavedFilters(std::initializer_list<const char*> texts) {
    dbf::TDbf& filters = Filters();
    for (const char* text : texts) {
      filters.Append();
      filters.FieldByName("FILTERNAME").SetAsString(text);
      filters.FieldByName("FILTERTEXT").SetAsString(text);
      filters.Post();
    }
    filters.First();
  }
};

TEST_F(FormFiltersTest, ListsTheFieldsAndTheExpressions) {
  QComboBox* fields = Dialog().ComboBoxFilterFields();
  ASSERT_EQ(fields->count(), 3);
  EXPECT_EQ(fields->currentText(), "ID");
  QComboBox* expressions = Dialog().ComboBoxFilterExpressions();
  ASSERT_EQ(expressions->count(), 33);
  EXPECT_EQ(expressions->currentText(), "=");
  EXPECT_EQ(expressions->itemText(13), "*");
  EXPECT_EQ(expressions->itemText(17), "*");
  EXPECT_EQ(expressions->itemText(32), "Time");
}

TEST_F(FormFiltersTest, AppendedAndTypedTextIsStoredAsANewSavedFilterAndApplied) {
  QPlainTextEdit* memo = Dialog().DBMemoFilter();
  memo->setFocus();
  Dialog().ComboBoxFilterFields()->setCurrentIndex(1);
  Click(Dialog(), "ButtonAppendFilterField");
  EXPECT_EQ(Memo(), " NAME ");
  Click(Dialog(), "ButtonAppendFilterExpression");
  EXPECT_EQ(Memo(), " NAME =  ");
  // The caret stands after the item: typing goes on there.
  QTest::keyClicks(memo, "'bob'");
  EXPECT_EQ(Memo(), " NAME ='bob'  ");
  // Typed text that is no entry of the list appends nothing.
  Dialog().ComboBoxFilterFields()->setEditText("NAMEX");
  Click(Dialog(), "ButtonAppendFilterField");
  EXPECT_EQ(Memo(), " NAME ='bob'  ");

  Click(Dialog(), "ButtonApplyFilter");
  EXPECT_EQ(Texts(), std::vector<std::string>{});
  EXPECT_EQ(SavedTexts(), std::vector<std::string>{" NAME ='bob'"});
  EXPECT_EQ(Filters().FieldByName("PROJECT_ID").AsInteger(),
            window_->GetCatalogue().Projects().FieldByName("PROJECT_ID").AsInteger());
  EXPECT_TRUE(Result().Filtered());
  EXPECT_EQ(Shown(), Names{"bob"});
  EXPECT_FALSE(Result().ControlsDisabled());

  // A second apply changes the same saved filter.
  TypeFilter("CITY = 'Rome'");
  Click(Dialog(), "ButtonApplyFilter");
  EXPECT_EQ(SavedTexts(), std::vector<std::string>{"CITY = 'Rome'"});
  EXPECT_EQ(Shown(), (Names{"ann", "cid"}));

  Click(Dialog(), "ButtonRemoveFilter");
  EXPECT_TRUE(Result().Filtered());
  EXPECT_EQ(Result().Filter(), "");
  EXPECT_EQ(Shown(), (Names{"ann", "bob", "cid", "Bob"}));
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

TEST_F(FormFiltersTest, ARefusedExpressionIsReportedStoredAndShowsEveryRow) {
  for (const bool applied_before : {false, true}) {
    SCOPED_TRACE(applied_before ? "a filter applied before" : "no filter before");
    messages_.entries.clear();
    if (applied_before) {
      TypeFilter("CITY = 'Rome'");
      Click(Dialog(), "ButtonApplyFilter");
      ASSERT_EQ(Shown(), (Names{"ann", "cid"}));
    }
    TypeFilter("NAME = = 'x'");
    Click(Dialog(), "ButtonApplyFilter");
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_TRUE(Texts()[0].starts_with(app::kApplyFilterError)) << Texts()[0];
    EXPECT_GT(Texts()[0].size(), app::kApplyFilterError.size());
    EXPECT_EQ(SavedTexts(), std::vector<std::string>{"NAME = = 'x'"});
    EXPECT_EQ(Result().Filter(), "");
    EXPECT_EQ(Result().Filtered(), applied_before);
    EXPECT_EQ(Shown(), (Names{"ann", "bob", "cid", "Bob"}));
    EXPECT_FALSE(Result().ControlsDisabled());
  }
}

// Each item of the expression list, appended where the user's text needs it,
// makes a filter that does what its name says: none is refused.
TEST_F(FormFiltersTest, EveryOfferedExpressionMakesAWorkingFilter) {
  app_testing::WriteBytes(project_ / "d.txt",
                          "ID;NAME;CITY;SEEN\n1;ann;Rome;2012-03-04 10:20:30\n"
                          "2;bob;Oslo;2013-11-05T08:05:09\n3;cid;Rome;\n4;Zoë;;1999-12-31\n");
  RunQuery("SELECT ID, NAME, CITY, SEEN FROM d");
  ClickWindowButton("ButtonFilterQueryResult");
  struct Case {
    const char* before;
    const char* item;
    const char* after;
    Names shown;
  };
  const Case cases[] = {
      {"CITY", "IS NULL", "", {"Zoë"}},
      {"CITY", "IS NOT NULL", "", {"ann", "bob", "cid"}},
      {"NAME", "LIKE", "'_o%'", {"bob", "Zoë"}},
      {"CITY", "IN", "('Oslo', 'Paris')", {"bob"}},
      {"", "SubString", "(NAME, 3, 1) = 'ë'", {"Zoë"}},
      {"", "Trim", "(' ' + NAME + ' ') = 'bob'", {"bob"}},
      {"", "TrimLeft", "(' ' + NAME) = 'cid'", {"cid"}},
      {"", "TrimRight", "(NAME + ' ') = 'ann'", {"ann"}},
      {"", "Year", "(SEEN) = 2012", {"ann"}},
      {"", "Month", "(SEEN) = 11", {"bob"}},
      {"", "Day", "(SEEN) = 31", {"Zoë"}},
      {"", "Hour", "(SEEN) = 8", {"bob"}},
      {"", "Minute", "(SEEN) = 20", {"ann"}},
      {"", "Second", "(SEEN) = 9", {"bob"}},
      {"SEEN <> '' AND SEEN <", "GetDate", "", {"ann", "bob", "Zoë"}},
      {"", "Date", "(SEEN) = '2013-11-05'", {"bob"}},
      {"", "Time", "(SEEN) = '10:20:30'", {"ann"}},
  };
  QComboBox* items = Dialog().ComboBoxFilterExpressions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    TypeFilter(c.before);
    const int item = items->findText(c.item);
    ASSERT_GE(item, 0);
    items->setCurrentIndex(item);
    Click(Dialog(), "ButtonAppendFilterExpression");
    // At the caret, as typing puts it (QTest types no "ë").
    Dialog().DBMemoFilter()->insertPlainText(QString::fromUtf8(c.after));
    Click(Dialog(), "ButtonApplyFilter");
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    EXPECT_NE(Result().Filter(), "");
    EXPECT_EQ(Shown(), c.shown) << Memo().toStdString();
    messages_.entries.clear();
  }
}

TEST_F(FormFiltersTest, AnOverlongTextIsNeitherStoredNorApplied) {
  TypeFilter("CITY = 'Rome'");
  Click(Dialog(), "ButtonApplyFilter");
  // Cut at 100 characters this would be the valid "CITY = 'Oslo'" and show bob.
  const QString text = "CITY = 'Oslo'" + QString(87, ' ') + "X";
  ASSERT_EQ(text.size(), 101);
  TypeFilter(text);
  Click(Dialog(), "ButtonApplyFilter");
  const std::string too_long = app::FilterTextTooLong(text.toStdString());
  EXPECT_EQ(Texts(), std::vector<std::string>{too_long});
  EXPECT_EQ(Filters().FieldByName("FILTERTEXT").AsString(), "CITY = 'Rome'");
  EXPECT_EQ(Result().Filter(), "CITY = 'Rome'");
  EXPECT_EQ(Shown(), (Names{"ann", "cid"}));
  // The text stays in the memo, to be shortened; a post is refused alike, and
  // the saved filter stays in edit rather than losing the text or keeping it
  // cut.
  EXPECT_EQ(Memo(), text);
  messages_.entries.clear();
  QTest::mouseClick(Navigator().ButtonOf(app::DBNavigator::kPost), Qt::LeftButton);
  EXPECT_EQ(Texts(), std::vector<std::string>{too_long});
  EXPECT_EQ(Filters().State(), db::DataSetState::kEdit);
  EXPECT_EQ(Memo(), text);
  // Shortened, it is stored at the next post.
  TypeFilter("CITY = 'Oslo'");
  QTest::mouseClick(Navigator().ButtonOf(app::DBNavigator::kPost), Qt::LeftButton);
  EXPECT_EQ(SavedTexts(), std::vector<std::string>{"CITY = 'Oslo'"});
}

TEST_F(FormFiltersTest, TheMemoShowsTheCurrentSavedFilter) {
  dbf::TDbf& filters = Filters();
  for (const char* text : {"NAME = 'ann'", "NAME = 'cid'"}) {
    filters.Append();
    filters.FieldByName("FILTERNAME").SetAsString(text);
    filters.FieldByName("FILTERTEXT").SetAsString(text);
    filters.Post();
  }
  filters.First();
  EXPECT_EQ(Memo(), "NAME = 'ann'");
  QTest::mouseClick(Navigator().ButtonOf(app::DBNavigator::kNext), Qt::LeftButton);
  EXPECT_EQ(Memo(), "NAME = 'cid'");
  // Text being composed stays while the saved filter does not change ...
  TypeFilter("NAME = 'bob'");
  Click(Dialog(), "ButtonApplyFilter");
  EXPECT_EQ(SavedTexts(), (std::vector<std::string>{"NAME = 'ann'", "NAME = 'bob'"}));
  EXPECT_EQ(Shown(), Names{"bob"});
  // ... and another saved filter brings its own.
  filters.First();
  EXPECT_EQ(Memo(), "NAME = 'ann'");
  Click(Dialog(), "ButtonApplyFilter");
  EXPECT_EQ(Shown(), Names{"ann"});
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

// A filtered dataset still counts the rows its filter hides; the grid over it
// shows only the rows that pass, and all of them again once the filter goes.
TEST_F(FormFiltersTest, TheGridShowsExactlyTheRowsTheFilterLetsThrough) {
  app_testing::WriteBytes(project_ / "three.txt",
                          "ID;NAME;CITY\n1;ann;Rome\n2;bob;Oslo\n3;cid;Rome\n");
  app_testing::WriteBytes(project_ / "five.txt",
                          "ID;NAME;CITY\n1;ann;Rome\n2;bob;Oslo\n3;cid;Rome\n4;dan;Oslo\n5;eve;\n");
  struct Case {
    const char* name;
    std::function<void()> fill;
    const char* filter_button;
    const char* grid;
    const char* filter;
    Names shown;
    Names all;
  };
  const std::vector<Case> cases = {
      {"a table of three rows filtered to two",
       [&] {
         TVoQueryDataSet& ds = window_->VoQueryDatasetCSVTableData();
         ds.SetTableName("three");
         ds.ReadTableFile();
       },
       "ButtonFilterCSVTableData", "DBGridCSVTable", "CITY = 'Rome'", Names{"ann", "cid"},
       Names{"ann", "bob", "cid"}},
      {"a query result of five rows filtered to one",
       [&] { RunQuery("SELECT ID, NAME, CITY FROM five"); }, "ButtonFilterQueryResult",
       "DBGridQueryResult", "NAME = 'eve'", Names{"eve"}, Names{"ann", "bob", "cid", "dan", "eve"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.fill();
    ClickWindowButton(c.filter_button);
    auto* grid = Find<app::DBGrid>(*window_, c.grid);
    ASSERT_NE(grid, nullptr);
    auto grid_names = [grid] {
      Names names;
      for (int row = 0; row < grid->Model().rowCount(); ++row) {
        names.push_back(grid->Model().index(row, 1).data().toString().toStdString());
      }
      return names;
    };
    ASSERT_EQ(grid_names(), c.all);
    TypeFilter(c.filter);
    Click(Dialog(), "ButtonApplyFilter");
    EXPECT_EQ(grid_names(), c.shown);
    EXPECT_EQ(grid->Model().CurrentRow(), 0);
    Click(Dialog(), "ButtonRemoveFilter");
    EXPECT_EQ(grid_names(), c.all);
  }
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

// The dialog's grid reads the rows it paints by walking the saved filters; the
// walk chooses no other saved filter, so the text being composed stays.
TEST_F(FormFiltersTest, PaintingTheSavedFiltersKeepsTheTextBeingComposed) {
  dbf::TDbf& filters = Filters();
  // More saved filters than the grid reads at a time: scrolling reads rows anew.
  for (int f = 0; f < 200; ++f) {
    filters.Append();
    filters.FieldByName("FILTERNAME").SetAsString("filter" + std::to_string(f));
    filters.FieldByName("FILTERTEXT").SetAsString("NAME = 'n" + std::to_string(f) + "'");
    filters.Post();
  }
  filters.First();
  ASSERT_EQ(Memo(), "NAME = 'n0'");
  auto* grid = Find<app::DBGrid>(Dialog(), "DBGridFilters");
  ASSERT_TRUE(grid->isVisible());
  grid->viewport()->repaint();
  TypeFilter("NAME = 'bob'");

  const std::pair<const char*, void (QAbstractItemView::*)()> scrolls[] = {
      {"to the last saved filter", &QAbstractItemView::scrollToBottom},
      {"back to the first", &QAbstractItemView::scrollToTop}};
  for (const auto& [where, scroll] : scrolls) {
    SCOPED_TRACE(where);
    (grid->*scroll)();
    grid->viewport()->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(filters.FieldByName("FILTERNAME").AsString(), "filter0");
    EXPECT_EQ(Memo(), "NAME = 'bob'");
  }
  Click(Dialog(), "ButtonApplyFilter");
  EXPECT_EQ(Texts(), std::vector<std::string>{});
  EXPECT_EQ(filters.FieldByName("FILTERTEXT").AsString(), "NAME = 'bob'");
  EXPECT_EQ(Shown(), Names{"bob"});
}

// The memo edits FILTERTEXT as a data-aware control edits its field: typing
// puts the saved filter into edit, Post stores the text, Cancel brings the
// stored one back.
TEST_F(FormFiltersTest, TypingPutsTheSavedFilterIntoEditForPostOrCancel) {
  AddSavedFilters({"NAME = 'ann'", "NAME = 'cid'"});
  QToolButton* post = Navigator().ButtonOf(app::DBNavigator::kPost);
  QToolButton* cancel = Navigator().ButtonOf(app::DBNavigator::kCancel);
  ASSERT_FALSE(post->isEnabled());
  TypeFilter("NAME = 'bob'");
  EXPECT_EQ(Filters().State(), db::DataSetState::kEdit);
  EXPECT_TRUE(post->isEnabled());
  QTest::mouseClick(post, Qt::LeftButton);
  EXPECT_EQ(Filters().State(), db::DataSetState::kBrowse);
  EXPECT_EQ(Memo(), "NAME = 'bob'");
  EXPECT_EQ(SavedTexts(), (std::vector<std::string>{"NAME = 'bob'", "NAME = 'cid'"}));

  Filters().First();
  TypeFilter("NAME = 'x'");
  ASSERT_TRUE(cancel->isEnabled());
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_EQ(Memo(), "NAME = 'bob'");
  EXPECT_EQ(SavedTexts(), (std::vector<std::string>{"NAME = 'bob'", "NAME = 'cid'"}));

  // With no saved filter at all, typing begins a new one, and keeps the text.
  while (!Filters().IsEmpty()) Filters().Delete();
  TypeFilter("CITY = 'Rome'");
  EXPECT_EQ(Filters().State(), db::DataSetState::kInsert);
  EXPECT_EQ(Memo(), "CITY = 'Rome'");
  QTest::mouseClick(post, Qt::LeftButton);
  EXPECT_EQ(SavedTexts(), std::vector<std::string>{"CITY = 'Rome'"});
  EXPECT_EQ(Texts(), std::vector<std::string>{});
}

// Whatever makes another saved filter current posts the typed text first, in
// the saved filter and the project it was typed for.
TEST_F(FormFiltersTest, AMoveToAnotherSavedFilterStoresTheTypedTextFirst) {
  dbf::TDbf& projects = window_->GetCatalogue().Projects();
  std::filesystem::create_directory(work_.Path() / "other");
  projects.Append();
  projects.FieldByName("PROJECTNAME").SetAsString("other");
  projects.FieldByName("PROJECTPATH").SetAsString((work_.Path() / "other").string() + "/");
  projects.Post();
  AddSavedFilters({"CITY = 'Oslo'"});
  projects.First();
  ASSERT_EQ(projects.FieldByName("PROJECTNAME").AsString(), "shop");
  auto* window_projects = Find<app::DBNavigator>(*window_, "DBNavigatorProjects");
  auto* grid = Find<app::DBGrid>(Dialog(), "DBGridFilters");

  const std::pair<const char*, std::function<void()>> moves[] = {
      {"navigator's insert",
       [&] { QTest::mouseClick(Navigator().ButtonOf(app::DBNavigator::kInsert), Qt::LeftButton); }},
      {"click on the grid's second row",
       [&] {
         const QRect cell = grid->visualRect(grid->Model().index(1, 0));
         ASSERT_TRUE(cell.isValid());
         QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
       }},
      {"another project", [&] { window_projects->ButtonOf(app::DBNavigator::kNext)->click(); }},
  };
  for (const auto& [move, make_move] : moves) {
    SCOPED_TRACE(move);
    messages_.entries.clear();
    projects.First();
    while (!Filters().IsEmpty()) Filters().Delete();
    AddSavedFilters({"NAME = 'ann'", "NAME = 'cid'"});
    TypeFilter("NAME = 'bob'");
    make_move();
    EXPECT_EQ(Texts(), std::vector<std::string>{});
    EXPECT_NE(Filters().FieldByName("FILTERNAME").AsString(), "NAME = 'ann'");
    EXPECT_NE(Memo(), "NAME = 'bob'");
    projects.First();
    EXPECT_EQ(SavedTexts(), (std::vector<std::string>{"NAME = 'bob'", "NAME = 'cid'"}));
  }
  // The other project's saved filter was never touched.
  projects.Last();
  EXPECT_EQ(SavedTexts(), std::vector<std::string>{"CITY = 'Oslo'"});
}

}  // namespace
