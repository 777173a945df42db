// The framework's dataset: the fixed order of events and internal steps, state
// transitions and their errors, all-or-nothing opening, the browse-mode check,
// navigation with the filter hook, and disable/enable controls.
#include "db/DataSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "testing/ListDataSet.h"

namespace {

using Log = std::vector<std::string>;

// Logs opening/closing and state changes into the dataset's own log, so that the
// state switch shows in the step order.
class StateLogger : public db::DataSetObserver {
 public:
  // Registers in the constructor and unregisters in the destructor, so it hears events only while
  // it lives. It writes into the dataset's own log_ rather than a log of its own, so "active" and
  // "state:..." entries fall between the Before/Internal/After steps in the exact order they
  // happen.
  explicit StateLogger(ListDataSet& dataset) : dataset_(dataset) { dataset.AddObserver(this); }
  ~StateLogger() override { dataset_.RemoveObserver(this); }
  void OnDataEvent(db::DataSet& dataset, db::DataEvent event) override {
    if (event == db::DataEvent::kActiveChanged) dataset_.log_.push_back("active");
    if (event == db::DataEvent::kStateChanged) {
      // Indexed by the integer value of State(), so the five names have to follow the order of
      // DataSetState's values; kInsert has to be 3 for "state:insert" to appear.
      static const char* names[] = {"inactive", "browse", "edit", "insert", "filter"};
      dataset_.log_.push_back(std::string("state:") + names[static_cast<int>(dataset.State())]);
    }
  }

 private:
  // Held by reference: the dataset must outlive the logger. The fixture declares logger_ after
  // ds_, so the logger is destroyed first and unregisters while the dataset still exists.
  ListDataSet& dataset_;
};

// Each test gets a dataset with one string definition NAME of size 10 and three rows a, b, c, with
// step logging on. Fields exist only once Open or CreateFields makes them.
class DataSetTest : public ::testing::Test {
 public:
  // Looks the field up on every call rather than keeping a reference. Open makes default fields
  // anew and Close drops them, so a kept Field& could outlive its field.
  db::Field& Name() { return ds_.FieldByName("NAME"); }

 protected:
  void SetUp() override {
    ds_.FieldDefs().Add("NAME", db::FieldType::ftString, 10);
    // Rows are set before logging starts, so filling the backing list leaves no entries in log_.
    ds_.rows = {TextRow({"a"}), TextRow({"b"}), TextRow({"c"})};
    ds_.LogEvents();
  }
  // Reads the backing rows directly, not through the cursor, so it shows exactly what posts and
  // deletes wrote, in list order.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const auto& row : ds_.rows) names.push_back(row[0].s);
    return names;
  }

  ListDataSet ds_;
  // Initialised from ds_, which relies on ds_ being declared first and so already built.
  StateLogger logger_{ds_};
};

// prepare runs before log_ is cleared, so its own steps don't count; expected is the whole log
// that act alone produces.
struct OrderCase {
  const char* name;
  std::function<void(DataSetTest&, ListDataSet&)> prepare;  // runs on the open dataset
  std::function<void(DataSetTest&, ListDataSet&)> act;
  Log expected;
};

TEST_F(DataSetTest, StepsRunInTheirFixedOrder) {
  auto none = [](DataSetTest&, ListDataSet&) {};
  // The pairs "append posts..." / "append cancels..." differ only by a field write. A modified
  // record is posted before the move, and an unmodified one is cancelled.
  const OrderCase cases[] = {
      {"append",
       none,
       [](DataSetTest&, ListDataSet& ds) { ds.Append(); },
       {"BeforeInsert", "BeforeScroll", "InternalInsert(append)", "state:insert", "OnNewRecord",
        "AfterInsert", "AfterScroll"}},
      {"insert",
       none,
       [](DataSetTest&, ListDataSet& ds) { ds.Insert(); },
       {"BeforeInsert", "BeforeScroll", "InternalInsert", "state:insert", "OnNewRecord",
        "AfterInsert", "AfterScroll"}},
      {"append posts a modified edit first",
       [](DataSetTest& t, ListDataSet& ds) {
         // The write marks the record modified; without it the Append below would cancel instead
         // of post.
         ds.Edit();
         t.Name().SetAsString("x");
       },
       [](DataSetTest&, ListDataSet& ds) { ds.Append(); },
       {"BeforePost", "InternalPost", "state:browse", "AfterPost", "BeforeInsert", "BeforeScroll",
        "InternalInsert(append)", "state:insert", "OnNewRecord", "AfterInsert", "AfterScroll"}},
      {"append cancels an unmodified edit first",
       [](DataSetTest&, ListDataSet& ds) { ds.Edit(); },
       [](DataSetTest&, ListDataSet& ds) { ds.Append(); },
       {"BeforeCancel", "InternalCancel", "state:browse", "AfterCancel", "BeforeInsert",
        "BeforeScroll", "InternalInsert(append)", "state:insert", "OnNewRecord", "AfterInsert",
        "AfterScroll"}},
      {"post",
       [](DataSetTest&, ListDataSet& ds) { ds.Append(); },
       [](DataSetTest& t, ListDataSet& ds) {
         // Writing a value before Post keeps the append from being cancelled as unmodified.
         t.Name().SetAsString("d");
         ds.Post();
       },
       {"BeforePost", "InternalPost", "state:browse", "AfterPost"}},
      {"edit",
       none,
       [](DataSetTest&, ListDataSet& ds) { ds.Edit(); },
       {"BeforeEdit", "InternalEdit", "state:edit", "AfterEdit"}},
      {"cancel of an edit",
       [](DataSetTest&, ListDataSet& ds) { ds.Edit(); },
       [](DataSetTest&, ListDataSet& ds) { ds.Cancel(); },
       {"BeforeCancel", "InternalCancel", "state:browse", "AfterCancel"}},
      {"cancel of an insert scrolls back",
       [](DataSetTest&, ListDataSet& ds) { ds.Append(); },
       [](DataSetTest&, ListDataSet& ds) { ds.Cancel(); },
       {"BeforeCancel", "InternalCancel", "state:browse", "AfterCancel", "AfterScroll"}},
      {"delete",
       none,
       [](DataSetTest&, ListDataSet& ds) { ds.Delete(); },
       {"BeforeDelete", "InternalDelete", "AfterDelete", "AfterScroll"}},
      {"delete while inserting cancels the insert",
       [](DataSetTest&, ListDataSet& ds) { ds.Append(); },
       [](DataSetTest&, ListDataSet& ds) { ds.Delete(); },
       {"BeforeCancel", "InternalCancel", "state:browse", "AfterCancel", "AfterScroll"}},
      {"delete while editing drops the edit",
       [](DataSetTest&, ListDataSet& ds) { ds.Edit(); },
       [](DataSetTest&, ListDataSet& ds) { ds.Delete(); },
       {"BeforeDelete", "InternalCancel", "state:browse", "InternalDelete", "AfterDelete",
        "AfterScroll"}},
      {"next",
       none,
       [](DataSetTest&, ListDataSet& ds) { ds.Next(); },
       {"BeforeScroll", "AfterScroll"}},
      {"next at the end does nothing",
       [](DataSetTest&, ListDataSet& ds) { ds.Last(); },
       [](DataSetTest&, ListDataSet& ds) { ds.Next(); },
       {}},
      {"prior at the beginning does nothing",
       none,
       [](DataSetTest&, ListDataSet& ds) { ds.Prior(); },
       {}},
      {"move by several scrolls once",
       none,
       [](DataSetTest&, ListDataSet& ds) { ds.MoveBy(2); },
       {"BeforeScroll", "AfterScroll"}},
      {"move by nothing does nothing",
       none,
       [](DataSetTest&, ListDataSet& ds) { ds.MoveBy(0); },
       {}},
      {"move by posts a modified edit first",
       [](DataSetTest& t, ListDataSet& ds) {
         ds.Edit();
         t.Name().SetAsString("x");
       },
       [](DataSetTest&, ListDataSet& ds) { ds.MoveBy(1); },
       {"BeforePost", "InternalPost", "state:browse", "AfterPost", "BeforeScroll", "AfterScroll"}},
      {"close drops a pending edit",
       [](DataSetTest&, ListDataSet& ds) { ds.Edit(); },
       [](DataSetTest&, ListDataSet& ds) { ds.Close(); },
       {"BeforeClose", "InternalCancel", "InternalClose", "active", "AfterClose"}},
      {"refresh",
       none,
       [](DataSetTest&, ListDataSet& ds) { ds.Refresh(); },
       {"BeforeRefresh", "AfterRefresh"}},
      {"refresh posts a modified edit first",
       [](DataSetTest& t, ListDataSet& ds) {
         ds.Edit();
         t.Name().SetAsString("x");
       },
       [](DataSetTest&, ListDataSet& ds) { ds.Refresh(); },
       {"BeforeRefresh", "BeforePost", "InternalPost", "state:browse", "AfterPost",
        "AfterRefresh"}},
      {"reopen",
       [](DataSetTest&, ListDataSet& ds) { ds.Close(); },
       [](DataSetTest&, ListDataSet& ds) { ds.Open(); },
       {"BeforeOpen", "InternalOpen", "active", "AfterOpen", "AfterScroll"}},
  };
  // Each case restores the three rows and reopens, so an earlier case's appended, deleted or
  // edited rows do not leak into the next. The Close at the end leaves the dataset inactive for
  // the following Open.
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    ds_.rows = {TextRow({"a"}), TextRow({"b"}), TextRow({"c"})};
    ds_.Open();
    c.prepare(*this, ds_);
    // Cleared after prepare, so only act's steps are compared.
    ds_.log_.clear();
    c.act(*this, ds_);
    EXPECT_EQ(ds_.log_, c.expected);
    ds_.Close();
  }
}

// The required check runs after the BeforePost handler. So the failed post logs only BeforePost,
// stays in insert, and adds no row (RecordCount stays 3).
TEST_F(DataSetTest, RequiredFieldsAreCheckedAfterBeforePost) {
  ds_.CreateFields();
  Name().SetRequired(true);
  ds_.Open();
  ds_.Append();
  ds_.log_.clear();
  try {
    ds_.Post();
    FAIL() << "posted a record without its required field";
  } catch (const db::DatabaseError& e) {
    // Messages start with the dataset's name and " : ".
    EXPECT_STREQ(e.what(), "List : Field NAME is required, but not supplied.");
  }
  EXPECT_EQ(ds_.log_, Log{"BeforePost"});
  EXPECT_EQ(ds_.State(), db::DataSetState::kInsert);
  EXPECT_EQ(ds_.RecordCount(), 3);

  // A BeforePost handler may still supply the value.
  ds_.BeforePost = [this](db::DataSet&) { Name().SetAsString("filled"); };
  // Succeeds now because the handler fills NAME before the required check. Append put the record
  // last, so "filled" is the fourth row.
  ds_.Post();
  EXPECT_EQ(ds_.State(), db::DataSetState::kBrowse);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "c", "filled"}));
}

// A throwing Before handler leaves everything as it was: no row deleted (still 3), and no insert
// state entered.
TEST_F(DataSetTest, ABeforeHandlerThatThrowsStopsTheOperation) {
  ds_.Open();
  ds_.BeforeDelete = [](db::DataSet&) { throw db::DatabaseError("no"); };
  EXPECT_THROW(ds_.Delete(), db::DatabaseError);
  EXPECT_EQ(ds_.RecordCount(), 3);
  ds_.BeforeInsert = [](db::DataSet&) { throw db::DatabaseError("no"); };
  EXPECT_THROW(ds_.Append(), db::DatabaseError);
  EXPECT_EQ(ds_.State(), db::DataSetState::kBrowse);
}

// Each case expects the exact message, with the "List : " prefix, for an operation outside its
// allowed state.
TEST_F(DataSetTest, OperationsOutsideTheirStatesRaiseWithTheDatasetsName) {
  struct ErrorCase {
    const char* name;
    bool open;
    std::function<void(DataSetTest&, ListDataSet&)> act;
    const char* message;
  };
  const ErrorCase cases[] = {
      {"append on a closed dataset", false, [](DataSetTest&, ListDataSet& ds) { ds.Append(); },
       "List : Operation cannot be performed on an inactive dataset"},
      {"edit on a closed dataset", false, [](DataSetTest&, ListDataSet& ds) { ds.Edit(); },
       "List : Operation cannot be performed on an inactive dataset"},
      {"first on a closed dataset", false, [](DataSetTest&, ListDataSet& ds) { ds.First(); },
       "List : Operation cannot be performed on an inactive dataset"},
      {"delete on an empty dataset", true,
       [](DataSetTest&, ListDataSet& ds) {
         // The first three deletes empty the three rows; only the fourth meets an empty dataset
         // and raises.
         ds.Delete();
         ds.Delete();
         ds.Delete();
         ds.Delete();
       },
       "List : Operation cannot be performed on an empty dataset"},
      {"field write while browsing", true,
       [](DataSetTest& t, ListDataSet&) { t.Name().SetAsString("x"); },
       "List : Operation not allowed, dataset \"List\" is not in an edit or insert state."},
      {"field write on a read-only field", true,
       [](DataSetTest& t, ListDataSet& ds) {
         t.Name().SetReadOnly(true);
         ds.Edit();
         t.Name().SetAsString("x");
       },
       "List : Field NAME is read-only"},
      {"unknown field", true, [](DataSetTest&, ListDataSet& ds) { ds.FieldByName("AGE"); },
       "List : Field not found : \"AGE\""},
      {"fields made while active", true, [](DataSetTest&, ListDataSet& ds) { ds.CreateFields(); },
       "List : Operation cannot be performed on an active dataset"},
      {"bookmark of no record", true,
       [](DataSetTest&, ListDataSet& ds) { ds.GotoBookmark(db::Bookmark{}); },
       "List : Invalid bookmark"},
  };
  // Made once before the loop: fields made by CreateFields survive Close. This lets the read-only
  // flag persist across cases, and lets the "fields made while active" case find the dataset open.
  ds_.CreateFields();
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    ds_.rows = {TextRow({"a"}), TextRow({"b"}), TextRow({"c"})};
    // Undoes the read-only flag the read-only case sets on the surviving field, so later cases can
    // write NAME.
    Name().SetReadOnly(false);
    if (c.open) ds_.Open();
    try {
      c.act(*this, ds_);
      // ADD_FAILURE rather than FAIL, so a case that does not throw still lets the loop reach
      // Close and the remaining cases.
      ADD_FAILURE() << "no error";
    } catch (const db::DatabaseError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    ds_.Close();
  }
}

// Outside edit or insert, Post and Cancel do nothing: not even Before/After events reach the log.
TEST_F(DataSetTest, PostAndCancelOutsideEditingDoNothing) {
  ds_.Open();
  ds_.log_.clear();
  ds_.Post();
  ds_.Cancel();
  EXPECT_TRUE(ds_.log_.empty());
}

// Edit with no record to edit switches to inserting a new one.
TEST_F(DataSetTest, EditOnAnEmptyDatasetAppends) {
  ds_.rows.clear();
  ds_.Open();
  ds_.Edit();
  EXPECT_EQ(ds_.State(), db::DataSetState::kInsert);
}

// The write to "A" makes Next post it. The second Edit has no write, so Next cancels it and b
// stays unchanged.
TEST_F(DataSetTest, NavigationPostsAModifiedRecordAndCancelsAnUnmodifiedOne) {
  ds_.Open();
  ds_.Edit();
  Name().SetAsString("A");
  ds_.Next();
  ds_.Edit();
  ds_.Next();
  EXPECT_EQ(Names(), (std::vector<std::string>{"A", "b", "c"}));
  EXPECT_EQ(Name().AsString(), "c");
  // A failed post keeps the record being edited.
  ds_.Edit();
  Name().SetAsString("C");
  ds_.BeforePost = [](db::DataSet&) { throw db::DatabaseError("refused"); };
  // First tries to post the modified "C"; BeforePost throws, so the move is abandoned with the
  // edit still pending.
  EXPECT_THROW(ds_.First(), db::DatabaseError);
  EXPECT_EQ(ds_.State(), db::DataSetState::kEdit);
  EXPECT_EQ(Name().AsString(), "C");
}

// Next puts the cursor on b, so Insert places "ab" before b, and the posted record stays current.
// Append then adds "z" after c.
TEST_F(DataSetTest, InsertGoesBeforeTheCurrentRecordAndAppendAtTheEnd) {
  ds_.Open();
  ds_.Next();
  ds_.Insert();
  Name().SetAsString("ab");
  ds_.Post();
  EXPECT_EQ(Name().AsString(), "ab");
  ds_.Append();
  Name().SetAsString("z");
  ds_.Post();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "ab", "b", "c", "z"}));
}

// Bof is set right after opening. The loop ends when a Next from c cannot move and sets Eof,
// leaving c current.
TEST_F(DataSetTest, FirstNextLastPriorSetBofAndEof) {
  ds_.Open();
  EXPECT_TRUE(ds_.Bof());
  EXPECT_FALSE(ds_.Eof());
  std::vector<std::string> seen;
  for (; !ds_.Eof(); ds_.Next()) seen.push_back(Name().AsString());
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Name().AsString(), "c");  // the last record stays current at the end
  // Last also sets Eof. Prior moves to b and clears it; RecNo counts from 1, so b is 2.
  ds_.Last();
  EXPECT_TRUE(ds_.Eof());
  ds_.Prior();
  EXPECT_EQ(Name().AsString(), "b");
  EXPECT_FALSE(ds_.Eof());
  EXPECT_EQ(ds_.RecNo(), 2);

  ds_.Close();
  ds_.rows.clear();
  // With no rows, Bof, Eof and IsEmpty all hold at once, and the field reads as null.
  ds_.Open();
  EXPECT_TRUE(ds_.Bof() && ds_.Eof() && ds_.IsEmpty());
  EXPECT_TRUE(Name().IsNull());
}

TEST_F(DataSetTest, FilteredNavigationSkipsRejectedRecords) {
  ds_.OnFilterRecord = [this](db::DataSet&, bool& accept) {
    // The record being offered is the active one while the filter decides.
    accept = Name().AsString() != "b";
  };
  ds_.Open();
  ds_.Next();
  EXPECT_EQ(Name().AsString(), "b");
  // From b, SetFiltered(true) rejects b and moves forward to c. First then lands on a, and Next
  // skips b straight to c.
  ds_.SetFiltered(true);  // the rejected current record gives way to its neighbour
  EXPECT_EQ(Name().AsString(), "c");
  ds_.First();
  ds_.Next();
  EXPECT_EQ(Name().AsString(), "c");
  // No accepted record follows c, so Next sets Eof and c stays current.
  ds_.Next();
  EXPECT_TRUE(ds_.Eof());
  EXPECT_EQ(Name().AsString(), "c");
}

// Each case fails Open at a different point: the internal open, AfterOpen, or the AfterScroll that
// opening fires.
TEST_F(DataSetTest, OpeningIsAllOrNothing) {
  struct OpenFailure {
    const char* name;
    std::function<void(ListDataSet&)> arrange;
  };
  const OpenFailure cases[] = {
      {"internal open fails", [](ListDataSet& ds) { ds.fail_open = true; }},
      {"after-open handler fails",
       [](ListDataSet& ds) { ds.AfterOpen = [](db::DataSet&) { throw db::DatabaseError("x"); }; }},
      {"after-scroll handler fails",
       [](ListDataSet& ds) {
         ds.AfterScroll = [](db::DataSet&) { throw db::DatabaseError("x"); };
       }},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh dataset per case, because arrange installs handlers or flags that would stay on a
    // shared one.
    ListDataSet ds;
    ds.FieldDefs().Add("NAME", db::FieldType::ftString, 10);
    ds.rows = {TextRow({"a"})};
    c.arrange(ds);
    EXPECT_THROW(ds.Open(), db::DatabaseError);
    // Whatever the failure point, the dataset is inactive again, with no fields, no current record
    // and no rows counted.
    EXPECT_FALSE(ds.Active());
    EXPECT_EQ(ds.FieldCount(), 0);  // the fields made for this open are gone again
    EXPECT_FALSE(ds.HasCurrentRecord());
    EXPECT_EQ(ds.RecordCount(), 0);
  }
}

// The fields CreateFields made are kept even though Open fails because no definition named NAME
// exists. FieldCount stays 1 after the failure.
TEST_F(DataSetTest, FieldsWithoutADefinitionFailTheOpenAndStay) {
  ds_.CreateFields();
  ds_.FieldDefs().Clear();
  ds_.FieldDefs().Add("OTHER", db::FieldType::ftString, 5);
  try {
    ds_.Open();
    FAIL();
  } catch (const db::DatabaseError& e) {
    EXPECT_STREQ(e.what(), "List : Field not found : \"NAME\"");
  }
  EXPECT_FALSE(ds_.Active());
  EXPECT_EQ(ds_.FieldCount(), 1);
}

// Open makes default fields from the definitions and Close removes them, so the count goes from 1
// to 0. Fields from CreateFields stay after Close.
TEST_F(DataSetTest, DefaultFieldsGoAtCloseAndMadeFieldsStay) {
  ds_.Open();
  EXPECT_EQ(ds_.FieldCount(), 1);
  ds_.Close();
  EXPECT_EQ(ds_.FieldCount(), 0);
  ds_.CreateFields();
  ds_.Open();
  ds_.Close();
  EXPECT_EQ(ds_.FieldCount(), 1);
  // Finds NAME from "name": the lookup ignores case. It answers a pointer, compared here with the
  // first field's address.
  EXPECT_EQ(ds_.FindField("name"), &ds_.Fields(0));
}

// Records every event in the order heard.
class CountingObserver : public db::DataSetObserver {
 public:
  void OnDataEvent(db::DataSet&, db::DataEvent event) override { events.push_back(event); }
  std::vector<db::DataEvent> events;
};

// Disables nest: two DisableControls need two EnableControls. Meanwhile the scroll, edit, write
// and post send nothing, and the final enable sends a single kDataSetChanged in place of them all.
TEST_F(DataSetTest, ControlsNestAndObserversHearOnceEnabledAgain) {
  CountingObserver observer;
  ds_.AddObserver(&observer);
  ds_.Open();
  observer.events.clear();
  ds_.DisableControls();
  ds_.DisableControls();
  ds_.Next();
  ds_.Edit();
  Name().SetAsString("x");
  ds_.Post();
  ds_.EnableControls();
  // One enable of two leaves the count at one, so controls stay disabled and nothing is sent yet.
  EXPECT_TRUE(ds_.ControlsDisabled());
  EXPECT_TRUE(observer.events.empty());
  ds_.EnableControls();
  EXPECT_FALSE(ds_.ControlsDisabled());
  EXPECT_EQ(observer.events, std::vector<db::DataEvent>{db::DataEvent::kDataSetChanged});
  ds_.EnableControls();  // one too many: ignored
  EXPECT_EQ(observer.events.size(), 1u);
  ds_.RemoveObserver(&observer);
}

// An observer that fails when the controls come back, as a detail that cannot
// follow its master's new row does.
class FailingObserver : public db::DataSetObserver {
 public:
  // Throws only on kDataSetChanged, the event sent when controls are enabled again.
  void OnDataEvent(db::DataSet&, db::DataEvent event) override {
    if (event == db::DataEvent::kDataSetChanged) throw db::DatabaseError("detail failed");
  }
};

// With a clean body, the observer's throw at the guard's end reaches the catch. If the body
// throws, that error is caught and the observer's throw, raised while unwinding, does not escape.
// Controls are enabled again in both cases.
TEST_F(DataSetTest, ControlsScopeReportsTheFirstFailure) {
  struct Case {
    const char* name;
    bool body_throws;
    const char* expected;
  };
  const Case cases[] = {
      {"an observer's failure at the scope's end passes on", false, "detail failed"},
      {"the body's failure wins over the observer's", true, "body failed"},
  };
  ds_.Open();
  FailingObserver observer;
  ds_.AddObserver(&observer);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string caught;
    try {
      // The guard lives to the end of the try block, so it ends, and notifies, before the catch
      // runs.
      db::ControlsDisabled quiet(ds_);
      ds_.Next();
      if (c.body_throws) throw db::DatabaseError("body failed");
    } catch (const db::DatabaseError& e) {
      caught = e.what();
    }
    EXPECT_EQ(caught, c.expected);
    EXPECT_FALSE(ds_.ControlsDisabled());
  }
  ds_.RemoveObserver(&observer);
}

// A dataset with scroll hooks of its own, as one that moves its details has.
class HookedDataSet : public ListDataSet {
 protected:
  // Both overrides log and then call the base, so the base's scroll events still run. Each hook's
  // entry lands just before its event's entry, giving the order in hooks below.
  void DoBeforeScroll() override {
    log_.push_back("DoBeforeScroll");
    ListDataSet::DoBeforeScroll();
  }
  void DoAfterScroll() override {
    log_.push_back("DoAfterScroll");
    ListDataSet::DoAfterScroll();
  }
};

TEST(QuietCursorTest, AQuietCursorMovesWithoutHooksOrScrollEventsUntilTheLastScopeEnds) {
  HookedDataSet ds;
  ds.FieldDefs().Add("NAME", db::FieldType::ftString, 10);
  ds.rows = {TextRow({"a"}), TextRow({"b"}), TextRow({"c"})};
  ds.LogEvents();
  CountingObserver observer;
  ds.AddObserver(&observer);
  ds.Open();
  // Computed in an immediately called lambda so the bookmark can be const. It leaves the cursor on
  // c, which is why First follows.
  const db::Bookmark at_c = [&] {
    ds.Last();
    return ds.GetBookmark();
  }();
  struct Move {
    const char* name;
    std::function<void(ListDataSet&)> act;
    const char* lands_on;
  };
  const Move moves[] = {
      {"first", [](ListDataSet& d) { d.First(); }, "a"},
      {"next", [](ListDataSet& d) { d.Next(); }, "b"},
      {"last", [](ListDataSet& d) { d.Last(); }, "c"},
      {"prior", [](ListDataSet& d) { d.Prior(); }, "b"},
      {"move by", [](ListDataSet& d) { d.MoveBy(2); }, "c"},
      {"bookmark", [&](ListDataSet& d) { d.GotoBookmark(at_c); }, "c"},
  };
  // The only log entries with "Scroll" in them that one move is expected to produce once heard:
  // each hook right before its event.
  const Log hooks = {"DoBeforeScroll", "BeforeScroll", "DoAfterScroll", "AfterScroll"};
  ds.First();
  // Each move runs twice: quietly, then heard from wherever the quiet move left the cursor. The
  // next case starts from there, so lands_on is a chain: from a, the quiet next reaches b, and the
  // heard next then leaves c for the last case.
  for (const Move& move : moves) {
    SCOPED_TRACE(move.name);
    {
      // Two nested scopes: leaving the inner one must not lift the quieting of the outer.
      db::QuietCursor outer(ds);
      {
        db::QuietCursor inner(ds);
        EXPECT_TRUE(ds.CursorQuiet());
      }
      EXPECT_TRUE(ds.CursorQuiet()) << "quieting nests";
      ds.log_.clear();
      observer.events.clear();
      move.act(ds);
      EXPECT_EQ(ds.FieldByName("NAME").AsString(), move.lands_on);
      // The quiet move logs nothing at all: not the overridden hooks, not the scroll events.
      EXPECT_EQ(ds.log_, Log{});
      EXPECT_TRUE(observer.events.empty());
    }
    EXPECT_FALSE(ds.CursorQuiet());
    // Heard again once the scope is left: the next move runs everything.
    ds.log_.clear();
    observer.events.clear();
    move.act(ds);
    Log heard;
    // Keeps only the scroll steps, so other entries a move may log do not affect the comparison
    // with hooks.
    for (const std::string& step : ds.log_) {
      if (step.find("Scroll") != std::string::npos) heard.push_back(step);
    }
    EXPECT_EQ(heard, hooks);
    // Observers hear exactly one kScrolled per heard move.
    EXPECT_EQ(observer.events, std::vector<db::DataEvent>{db::DataEvent::kScrolled});
  }
  ds.RemoveObserver(&observer);
}

// Each write fires OnChange, Clear included, so two writes give two changes and mark the record
// modified.
TEST_F(DataSetTest, FieldChangeEventFollowsEachWrite) {
  ds_.Open();
  int changes = 0;
  Name().OnChange = [&changes](db::Field&) { ++changes; };
  ds_.Edit();
  Name().SetAsString("x");
  Name().Clear();
  EXPECT_EQ(changes, 2);
  EXPECT_TRUE(ds_.Modified());
}

// MoveBy answers how far it actually went. From a, 5 asked gives 2 (to c, Eof). Then 1 gives 0,
// and -1 gives -1 (to b, clearing Eof). From b, -5 gives only -1 (to a, Bof).
TEST_F(DataSetTest, MoveByAnswersTheDistanceMoved) {
  ds_.Open();
  EXPECT_EQ(ds_.MoveBy(5), 2);
  EXPECT_TRUE(ds_.Eof());
  EXPECT_EQ(Name().AsString(), "c");
  EXPECT_EQ(ds_.MoveBy(1), 0);
  EXPECT_EQ(ds_.MoveBy(-1), -1);
  EXPECT_FALSE(ds_.Eof());
  EXPECT_EQ(ds_.MoveBy(-5), -1);
  EXPECT_TRUE(ds_.Bof());
  EXPECT_EQ(Name().AsString(), "a");
}

// Counts kDataSetChanged. A closed dataset only stores the text. Open but unfiltered, "y" and the
// options send nothing. Filtering on sends 1, "z" sends 2, the repeated "z" sends nothing, and the
// new options send 3.
TEST_F(DataSetTest, TheFilterTextAndOptionsRefreshOnlyAFilteredOpenDataset) {
  struct Counter : db::DataSetObserver {
    void OnDataEvent(db::DataSet&, db::DataEvent event) override {
      changed += event == db::DataEvent::kDataSetChanged;
    }
    int changed = 0;
  } counter;
  ds_.AddObserver(&counter);
  ds_.SetFilterText("x");  // closed: stored only
  ds_.Open();
  ds_.SetFilterText("y");
  ds_.SetFilterOptions(db::foCaseInsensitive);
  EXPECT_EQ(counter.changed, 0);
  ds_.SetFiltered(true);
  ds_.SetFilterText("z");
  ds_.SetFilterText("z");  // unchanged: nothing
  ds_.SetFilterOptions(db::foCaseInsensitive | db::foNoPartialCompare);
  EXPECT_EQ(counter.changed, 3);
  EXPECT_EQ(ds_.Filter(), "z");
  EXPECT_EQ(ds_.FilterOptions(), db::foCaseInsensitive | db::foNoPartialCompare);
  // The framework's own Locate and SetRecNo find and move nothing.
  EXPECT_FALSE(ds_.Locate("NAME", rtl::Variant::Text("a")));
  // From c, SetRecNo(1) leaves c current, as the expectation shows.
  ds_.Last();
  ds_.SetRecNo(1);
  EXPECT_EQ(Name().AsString(), "c");
  ds_.RemoveObserver(&counter);
}

TEST_F(DataSetTest, FieldWritesInTheFilterStateReachTheDatasetWhole) {
  // A concrete dataset fills its own search record there: no state or
  // read-only check, no change event, and texts are not cut to the field size.
  int changes = 0;
  // Writes 22 characters into a read-only field of size 10 while the filter runs.
  ds_.OnFilterRecord = [this](db::DataSet&, bool&) {
    Name().SetAsString("a text longer than ten");
  };
  ds_.CreateFields();
  Name().SetReadOnly(true);
  Name().OnChange = [&changes](db::Field&) { ++changes; };
  ds_.Open();
  ds_.SetFiltered(true);
  // WriteBuffer holds the raw FieldValue, so the whole text is visible here, uncut.
  EXPECT_EQ(ds_.WriteBuffer()[0].s, "a text longer than ten");
  EXPECT_EQ(changes, 0);
  EXPECT_FALSE(ds_.Modified());
  EXPECT_EQ(ds_.State(), db::DataSetState::kBrowse);
}

// b is hidden once filtering is on. Going to its bookmark raises "could not find" and keeps c,
// where Last put the cursor.
TEST_F(DataSetTest, ABookmarkTheFilterHidesLeavesTheCurrentRecord) {
  ds_.Open();
  ds_.Next();
  db::Bookmark b = ds_.GetBookmark();
  ds_.OnFilterRecord = [this](db::DataSet&, bool& accept) { accept = Name().AsString() != "b"; };
  ds_.SetFiltered(true);
  ds_.Last();
  try {
    ds_.GotoBookmark(b);
    FAIL() << "went to a hidden record";
  } catch (const db::DatabaseError& e) {
    EXPECT_STREQ(e.what(), "List : Could not find the requested record.");
  }
  EXPECT_EQ(Name().AsString(), "c");
}

// A filter test that throws breaks a move off: the record shown before it stays
// current, with its ends, even though this dataset's own cursor was left on the
// record under test (a multi-record move had also gone past records already).
TEST_F(DataSetTest, AMoveAFilterTestBreaksOffLeavesTheShownRecordCurrent) {
  // Each case starts on start, and the filter test of refused throws during the move. For example,
  // MoveBy(3) from a passes b and throws at c, and a must stay current.
  struct Case {
    const char* name;
    const char* start;
    const char* refused;  // the record whose filter test throws
    std::function<void(ListDataSet&)> move;
  };
  const Case cases[] = {
      {"MoveBy past a record", "a", "c", [](ListDataSet& ds) { ds.MoveBy(3); }},
      {"Prior", "c", "b", [](ListDataSet& ds) { ds.Prior(); }},
      {"First", "b", "a", [](ListDataSet& ds) { ds.First(); }},
      {"Last", "a", "d", [](ListDataSet& ds) { ds.Last(); }},
      {"GotoBookmark", "a", "c",
       [](ListDataSet& ds) {
         ds.GotoBookmark(db::Bookmark{2, 0});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListDataSet ds;
    ds.FieldDefs().Add("NAME", db::FieldType::ftString, 10);
    ds.rows = {TextRow({"a"}), TextRow({"b"}), TextRow({"c"}), TextRow({"d"})};
    std::string refused;
    // Captured by reference and set only around the move, so Open, SetFiltered, positioning and
    // the closing Next run the filter without throwing.
    ds.OnFilterRecord = [&refused](db::DataSet& d, bool&) {
      if (d.FieldByName("NAME").AsString() == refused) throw db::DatabaseError("refused");
    };
    ds.Open();
    ds.SetFiltered(true);
    // Walks with the filter on until start is current; the loop has no body of its own.
    for (ds.First(); ds.FieldByName("NAME").AsString() != c.start; ds.Next()) {
    }
    // Kept so the check below can show the failed move left Bof as it was.
    const bool bof = ds.Bof();
    refused = c.refused;
    EXPECT_THROW(c.move(ds), db::DatabaseError);
    refused.clear();
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), c.start);
    EXPECT_EQ(ds.Bof(), bof);
    EXPECT_FALSE(ds.Eof());
    ds.Next();
    // Next after the failure still works from start and lands on the following letter: 'a' + 1
    // gives "b", 'c' + 1 gives "d".
    EXPECT_EQ(ds.FieldByName("NAME").AsString(), std::string(1, static_cast<char>(c.start[0] + 1)));
  }
}

// A bookmark taken on b brings the cursor back to b from c. CompareBookmarks answers 0 for two
// bookmarks of the same record.
TEST_F(DataSetTest, BookmarksReturnToTheirRecord) {
  ds_.Open();
  ds_.Next();
  db::Bookmark mark = ds_.GetBookmark();
  ds_.Last();
  ds_.GotoBookmark(mark);
  EXPECT_EQ(Name().AsString(), "b");
  EXPECT_EQ(ds_.CompareBookmarks(mark, ds_.GetBookmark()), 0);
}

}  // namespace
