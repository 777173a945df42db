// A table load whose lines are cut on helper threads gives what the load on
// one thread gives: the same rows and values, column sizes, change log and
// errors, over lines of every kind spread across many blocks, with a helper
// running out of memory part way through a block, or no helper to be had.
#include "datasets/TableBlockCutter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "db/DatabaseError.h"
#include "query_dataset_fixture.h"
#include "rtl/Helpers.h"

namespace {

using Lines = std::vector<std::string>;

constexpr rtl::WorkerSetting kOneThread{0, false};
constexpr rtl::WorkerSetting kFourHelpers{4, true};

// Lines of every kind a table file holds, numbered in their first value so
// that a row out of place shows, each ending in LF, CR LF or CR in turn.
// Decoded twice, several would read differently ("\\n" first reads as a
// backslash and an n, then as a line break).
std::string HardTable(std::size_t min_bytes) {
  const std::vector<std::string> kinds = {
      ";plain;x",
      ";\"a;b\";\"say \\\"hi\\\"\"",  // quoted separators, escaped quotes
      ";C:\\\\dir\\\\;\\\\n",         // escaped backslashes
      ";;",                           // empty values
      "",                             // a short row: the other columns null
      ";  blanks  ;\t",
      ";\xC3\xBCn\xC3\xAF;\xE6\x97\xA5\xE6\x9C\xAC",  // UTF-8
      ";'it''s';`q`",
      ";a;b;past the last column;more",
      ";two\\llines;cr\\n",
  };
  const char* const endings[] = {"\n", "\r\n", "\r"};
  std::string text = "id;name;note\r\n";
  for (std::size_t i = 0; text.size() < min_bytes; ++i) {
    // An empty line, whose row is all nulls, now and then.
    if (i % 23 == 0) text += endings[i % 3];
    text += std::to_string(i) + kinds[i % kinds.size()] + endings[i % 3];
  }
  return text + "last;row;without a line end";
}

struct Loaded {
  Lines rows;
  std::vector<int> sizes;
  int changes = 0;
  int source_records = 0;
  bool operator==(const Loaded&) const = default;
};

void PrintTo(const Loaded& loaded, std::ostream* out) {
  *out << loaded.rows.size() << " rows, " << loaded.changes << " changes";
}

class TableBlockCutterTest : public QueryDataSetFixture {
 protected:
  TableBlockCutterTest() : QueryDataSetFixture("") {}
  void SetUp() override {
    QueryDataSetFixture::SetUp();
    ds_.SetTableName("t");
  }
  void TearDown() override { rtl::SetFaultHook(nullptr); }

  Loaded Load(rtl::WorkerSetting setting) {
    rtl::WorkerScope scope(setting);
    ds_.ReadTableFile();
    Loaded loaded;
    for (ds_.First(); !ds_.Eof(); ds_.Next()) {
      std::string row;
      for (int i = 0; i < ds_.FieldCount(); ++i) {
        row += (i ? "|" : "") + (ds_.Fields(i).IsNull() ? "<null>" : ds_.Fields(i).AsString());
      }
      loaded.rows.push_back(row);
    }
    for (int i = 0; i < ds_.FieldCount(); ++i) loaded.sizes.push_back(ds_.Fields(i).Size());
    loaded.changes = ds_.GetChangeCount();
    loaded.source_records = ds_.SourceRecordCount();
    return loaded;
  }
};

// Six blocks and more: every kind of line falls on a block's end somewhere.
TEST_F(TableBlockCutterTest, HelpersLoadTheRowsOfTheLoadOnOneThread) {
  dir_.Write("t.txt", HardTable(6 * TTableBlockCutter::kBlockBytes + 1000));
  const Loaded one_thread = Load(kOneThread);
  ASSERT_GT(one_thread.rows.size(), 60000u);
  // The rows as the engine reads them.
  EXPECT_EQ(
      Lines(one_thread.rows.begin(), one_thread.rows.begin() + 12),
      (Lines{"<null>|<null>|<null>", "0|plain|x", "1|a;b|say \"hi\"", "2|C:\\dir\\|\\n", "3||",
             "4|<null>|<null>", "5|  blanks  |\t", "6|\xC3\xBCn\xC3\xAF|\xE6\x97\xA5\xE6\x9C\xAC",
             "7|it''s|q", "8|a|b", "9|two\nlines|cr\r", "10|plain|x"}));
  EXPECT_EQ(one_thread.rows.back(), "last|row|without a line end");

  for (const int helpers : {1, 4}) {
    SCOPED_TRACE(helpers);
    std::atomic<int> started = 0;
    rtl::SetFaultHook([&](rtl::FaultPoint point) {
      if (point == rtl::FaultPoint::kStartHelper) ++started;
    });
    EXPECT_EQ(Load({helpers, true}), one_thread);
    EXPECT_EQ(started, helpers);
  }
}

// Running out of memory on a helper never fails the load: the load's thread
// cuts what the helper left, and each line is decoded once, also where the
// helper failed part way through a block.
TEST_F(TableBlockCutterTest, WorkAHelperFailsIsDoneOnTheLoadsThread) {
  dir_.Write("t.txt", HardTable(3 * TTableBlockCutter::kBlockBytes));
  const Loaded one_thread = Load(kOneThread);
  struct Case {
    const char* what;
    rtl::FaultPoint point;
    int every;  // the calls at that point that fail: every n-th
  };
  const Case cases[] = {
      {"no helper can be started", rtl::FaultPoint::kStartHelper, 1},
      {"one helper fewer", rtl::FaultPoint::kStartHelper, 4},
      {"helpers fail at once", rtl::FaultPoint::kOnHelper, 1},
      {"helpers fail part way through a block", rtl::FaultPoint::kOnHelper, 997},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::atomic<int> calls = 0;
    std::atomic<int> failures = 0;
    rtl::SetFaultHook([&](rtl::FaultPoint point) {
      if (point != c.point || ++calls % c.every != 0) return;
      ++failures;
      throw std::bad_alloc();
    });
    EXPECT_EQ(Load(kFourHelpers), one_thread);
    rtl::SetFaultHook(nullptr);
    EXPECT_GT(failures, 0);
  }
}

// A file that grows in place between counting its lines and reading its rows
// (here as the helpers start) holds rows the count never saw: the load fails,
// as on one thread, and keeps none of its rows.
TEST_F(TableBlockCutterTest, AFileGrownWhileLoadedFailsTheLoad) {
  const std::string table = HardTable(2 * TTableBlockCutter::kBlockBytes) + "\n";
  dir_.Write("t.txt", table);
  bool grown = false;
  rtl::SetFaultHook([&](rtl::FaultPoint point) {
    if (point != rtl::FaultPoint::kStartHelper || grown) return;
    grown = true;
    std::ofstream out(dir_.File("t.txt"), std::ios::binary | std::ios::app);
    for (int i = 0; i < 5000; ++i) out << "grown;row;" << i << "\n";
  });
  try {
    Load(kFourHelpers);
    ADD_FAILURE() << "loaded";
  } catch (const db::DatabaseError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Could not read file " + dir_.File("t.txt") + ": changed since it was read");
  }
  EXPECT_TRUE(grown);
  EXPECT_FALSE(ds_.Active());
}

// A row with values past the header's columns makes a save refuse, naming
// its line, wherever it lies: in a block the helpers pack or in the last one.
TEST_F(TableBlockCutterTest, ARowWiderThanTheHeaderIsFoundOnEveryPath) {
  auto refusal = [&](rtl::WorkerSetting setting) {
    Load(setting);
    try {
      ds_.CheckSaveDropsNothing();
    } catch (const db::DatabaseError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  const std::size_t kRows = 4 * TTableBlockCutter::kBlockBytes / 16;
  for (const std::size_t wider : {std::size_t{0}, kRows / 2, kRows - 1}) {
    SCOPED_TRACE(wider);
    std::string table = "id;name;note\n";
    for (std::size_t i = 0; i < kRows; ++i) {
      table += std::to_string(i) + ";n;x" + (i == wider ? ";past" : "") + "\n";
    }
    dir_.Write("t.txt", table);
    const std::string expected = "Line " + std::to_string(wider + 2) + " of file " +
                                 dir_.File("t.txt") +
                                 " holds more values than its header has names: a save would "
                                 "drop them.";
    EXPECT_EQ(refusal(kOneThread), expected);
    EXPECT_EQ(refusal(kFourHelpers), expected);
  }
  dir_.Write("t.txt", "id;name;note\n1;n;x\n");
  EXPECT_EQ(refusal(kFourHelpers), "");
}

// Files of few lines, and files that are no tables, load alike either way.
TEST_F(TableBlockCutterTest, SmallAndOddFilesLoadAsOnOneThread) {
  const struct {
    const char* what;
    std::string file;
  } cases[] = {
      {"empty", ""},
      {"a header alone", "a;b\r\n"},
      {"no header: a blank first line", " \nx;y\n"},
      {"one row without a line end", "a;b\n1;\"2\""},
      {"blank lines only", "a\n\n\r\n\r"},
      {"a CR LF split by nothing else", "a;b\r\n\r\n1;2\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("t.txt", c.file);
    const Loaded one_thread = Load(kOneThread);
    dir_.Write("t.txt", c.file);
    EXPECT_EQ(Load(kFourHelpers), one_thread);
  }
}

TEST_F(TableBlockCutterTest, AFileThatIsNoRegularFileIsRefusedAsOnOneThread) {
  const std::string file = dir_.File("t.txt");
  std::filesystem::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  rtl::WorkerScope scope(kFourHelpers);
  try {
    ds_.ReadTableFile();
    ADD_FAILURE() << "read";
  } catch (const db::DatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "Could not read file " + file + ": not a regular file");
  }
  EXPECT_FALSE(ds_.Active());
}

}  // namespace
