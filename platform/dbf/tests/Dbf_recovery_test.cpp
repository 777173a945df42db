// The files a pack leaves beside a table when it is stopped, and files that
// only look like them: the open finishes a pack whose new pair is marked
// complete and whole, removes the files of a pack stopped before its mark, and
// sets anything else under a mark aside, keeping the table's rows and saying
// what it did.
#include <unistd.h>

#include <map>
#include <set>

#include "DbfTestUtil.h"
#include "dbf/DbfFile.h"

namespace {

using dbf::FieldKind;

std::vector<dbf::FieldDef> Fields() {
  return {
      {"ID", FieldKind::kAutoInc}, {"NAME", FieldKind::kCharacter, 30}, {"TEXT", FieldKind::kMemo}};
}

std::string MemoOf(int id) {
  return std::string(static_cast<std::size_t>(id % 4) * 300, 'm') + "#" + std::to_string(id);
}

// The mark a pack writes for the pair `table` and `memo` (no memo: "").
std::string MarkOf(const std::string& table, const std::string& memo) {
  dbf::FileSummary table_summary, memo_summary;
  table_summary.Add(table);
  memo_summary.Add(memo);
  return dbf::PackMark(table_summary, memo.empty() ? nullptr : &memo_summary);
}

// "T.dbf" and "T.dbt" before and after a real pack of six rows, three of them
// deleted, and what a test lays beside them, by name.
class DbfRecoveryTest : public DbfTest {
 protected:
  void SetUp() override {
    DbfTest::SetUp();
    table_ = &Table("T.dbf", Fields());
    table_->Open();
    for (int i = 0; i < 6; ++i)
      AddRow(*table_, {{"NAME", "row " + std::to_string(i)}, {"TEXT", MemoOf(i)}});
    for (int i = 0; i < 3; ++i) {
      table_->First();
      table_->Delete();
    }
    table_->Close();
    files_ = {{"old.dbf", ReadFile("T.dbf")}, {"old.dbt", ReadFile("T.dbt")}};
    table_->PackTable();
    files_["new.dbf"] = ReadFile("T.dbf");
    files_["new.dbt"] = ReadFile("T.dbt");
    files_["mark"] = MarkOf(files_["new.dbf"], files_["new.dbt"]);
  }

  // The names in the folder.
  std::set<std::string> FolderNames() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      names.insert(entry.path().filename().string());
    return names;
  }

  // The folder holds exactly `files`: file name <- bytes.
  void Lay(const std::map<std::string, std::string>& files) {
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      std::filesystem::remove(entry);
    for (const auto& [name, bytes] : files) WriteFile(name, bytes);
  }

  // The rows every state must show: the three live ones with their memos.
  std::vector<std::string> Memos() {
    EXPECT_TRUE(table_->Active());
    return Column(*table_, "TEXT");
  }
  const std::vector<std::string> kLive{MemoOf(3), MemoOf(4), MemoOf(5)};

  dbf::TDbf* table_ = nullptr;
  std::map<std::string, std::string> files_;
};

// Every state a pack can be stopped in, made from the files of a real pack.
// None is worth a word to the user or leaves a file behind: before the mark
// the table is intact and the pack's files go, after it the pack is finished.
struct Stop {
  const char* name;
  std::vector<std::pair<const char*, const char*>> files;  // file name <- key of files_
  bool packed;
};

TEST_F(DbfRecoveryTest, PackStoppedBetweenAnyTwoStepsLeavesAReadableTable) {
  files_["half"] = files_["new.dbf"].substr(0, 100);
  files_["half mark"] = files_["mark"].substr(0, 10);
  const Stop stops[] = {
      {"new memo file half written",
       {{"T.dbf", "old.dbf"}, {"T.dbt", "old.dbt"}, {"T.dbt.part", "half"}},
       false},
      {"new table half written",
       {{"T.dbf", "old.dbf"},
        {"T.dbt", "old.dbt"},
        {"T.dbt.part", "new.dbt"},
        {"T.dbf.part", "half"}},
       false},
      {"memo file renamed to its pack name, table half written",
       {{"T.dbf", "old.dbf"},
        {"T.dbt", "old.dbt"},
        {"T.dbt.pack", "new.dbt"},
        {"T.dbf.part", "half"}},
       false},
      {"both renamed to their pack names, not yet marked",
       {{"T.dbf", "old.dbf"},
        {"T.dbt", "old.dbt"},
        {"T.dbt.pack", "new.dbt"},
        {"T.dbf.pack", "new.dbf"}},
       false},
      {"mark half written",
       {{"T.dbf", "old.dbf"},
        {"T.dbt", "old.dbt"},
        {"T.dbt.pack", "new.dbt"},
        {"T.dbf.pack", "new.dbf"},
        {"T.dbf.pack.complete.part", "half mark"}},
       false},
      {"marked complete, nothing renamed over the table",
       {{"T.dbf", "old.dbf"},
        {"T.dbt", "old.dbt"},
        {"T.dbt.pack", "new.dbt"},
        {"T.dbf.pack", "new.dbf"},
        {"T.dbf.pack.complete", "mark"}},
       true},
      {"memo file renamed",
       {{"T.dbf", "old.dbf"},
        {"T.dbt", "new.dbt"},
        {"T.dbf.pack", "new.dbf"},
        {"T.dbf.pack.complete", "mark"}},
       true},
      {"both renamed, mark not yet removed",
       {{"T.dbf", "new.dbf"}, {"T.dbt", "new.dbt"}, {"T.dbf.pack.complete", "mark"}},
       true},
      {"both renamed", {{"T.dbf", "new.dbf"}, {"T.dbt", "new.dbt"}}, true},
  };
  for (const Stop& stop : stops) {
    SCOPED_TRACE(stop.name);
    std::map<std::string, std::string> files;
    for (const auto& [name, key] : stop.files) files[name] = files_[key];
    Lay(files);
    table_->Open();
    EXPECT_EQ(Memos(), kLive);
    EXPECT_EQ(table_->OpenNotice(), "");
    table_->Close();
    EXPECT_EQ(ReadFile("T.dbf"), files_[stop.packed ? "new.dbf" : "old.dbf"]);
    EXPECT_EQ(ReadFile("T.dbt"), files_[stop.packed ? "new.dbt" : "old.dbt"]);
    EXPECT_EQ(FolderNames(), (std::set<std::string>{"T.dbf", "T.dbt"}));
  }
}

// Whatever lies under the pack's names without its mark is no pack that
// reached its renames: it goes, and the table stays as it was.
TEST_F(DbfRecoveryTest, UnmarkedPackFilesAreRemovedAndTheTableKept) {
  const std::pair<const char*, std::map<std::string, std::string>> cases[] = {
      {"seven bytes of garbage", {{"T.dbf.pack", "garbage"}}},
      {"a new memo file alone", {{"T.dbt.pack", files_["new.dbt"]}}},
      {"a new table beside a damaged memo file",
       {{"T.dbf.pack", files_["new.dbf"]}, {"T.dbt.pack", "garbage"}}},
  };
  for (const auto& [name, unmarked] : cases) {
    SCOPED_TRACE(name);
    std::map<std::string, std::string> files = unmarked;
    files["T.dbf"] = files_["old.dbf"];
    files["T.dbt"] = files_["old.dbt"];
    Lay(files);
    table_->Open();
    EXPECT_EQ(Memos(), kLive);
    EXPECT_EQ(table_->OpenNotice(), "");
    table_->Close();
    EXPECT_EQ(FolderNames(), (std::set<std::string>{"T.dbf", "T.dbt"}));
    EXPECT_EQ(ReadFile("T.dbf"), files_["old.dbf"]);
    EXPECT_EQ(ReadFile("T.dbt"), files_["old.dbt"]);
  }
}

// Files under a mark that are no complete pack of this table, each beside the
// table's own good pair: the table keeps its rows, the files are set aside as they were,
// and the notice names the table, the reason and where they went.
struct Stray {
  const char* name;
  std::map<std::string, std::string> files;  // beside T.dbf and T.dbt
  const char* reason;
};

TEST_F(DbfRecoveryTest, FilesThatAreNoCompletePackNeverReplaceTheTable) {
  const std::string& dbf = files_["new.dbf"];
  const std::string& dbt = files_["new.dbt"];
  const std::string cut = dbf.substr(0, dbf.size() - 20);
  Table("O.dbf", {{"ID", FieldKind::kAutoInc}, {"NAME", FieldKind::kCharacter, 20}}).Open();
  AddRow(*tables_.back(), {{"NAME", "other"}});
  tables_.back()->Close();
  const std::string other = ReadFile("O.dbf");
  const std::string empty_block(512, '\0');
  const Stray strays[] = {
      {"garbage under a mark that names it",
       {{"T.dbf.pack", "garbage"}, {"T.dbf.pack.complete", MarkOf("garbage", dbt)}},
       "T.dbf.pack is not a whole table: not a dBase level 7 table: the file is too short"},
      {"a table cut short under the mark of the whole one",
       {{"T.dbf.pack", cut}, {"T.dbt.pack", dbt}, {"T.dbf.pack.complete", files_["mark"]}},
       "T.dbf.pack is not the file the pack marked as complete"},
      {"a table cut short under a mark that names it",
       {{"T.dbf.pack", cut}, {"T.dbt.pack", dbt}, {"T.dbf.pack.complete", MarkOf(cut, dbt)}},
       "T.dbf.pack is not a whole table: the file is shorter than its 3 records"},
      {"a table with bytes after its end",
       {{"T.dbf.pack", dbf + "xy"},
        {"T.dbt.pack", dbt},
        {"T.dbf.pack.complete", MarkOf(dbf + "xy", dbt)}},
       "T.dbf.pack is not a whole table: its size disagrees with its 3 records"},
      {"another table's pack",
       {{"T.dbf.pack", other}, {"T.dbf.pack.complete", MarkOf(other, "")}},
       "T.dbf.pack does not have the fields of T.dbf"},
      {"the old memo file beside the new table",
       {{"T.dbf.pack", dbf},
        {"T.dbt.pack", files_["old.dbt"]},
        {"T.dbf.pack.complete", MarkOf(dbf, files_["old.dbt"])}},
       "T.dbt.pack does not hold the memos of T.dbf.pack: record "},
      {"a memo file longer than its header says",
       {{"T.dbf.pack", dbf},
        {"T.dbt.pack", dbt + empty_block},
        {"T.dbf.pack.complete", MarkOf(dbf, dbt + empty_block)}},
       "T.dbt.pack does not end where its header says"},
      {"a new table whose memo file is missing",
       {{"T.dbf.pack", dbf}, {"T.dbf.pack.complete", files_["mark"]}},
       "T.dbt is not the file the pack marked as complete"},
      {"a damaged mark",
       {{"T.dbf.pack", dbf}, {"T.dbt.pack", dbt}, {"T.dbf.pack.complete", "dbf 12 34\n"}},
       "T.dbf.pack.complete is not the mark of a complete pack"},
  };
  for (const Stray& stray : strays) {
    SCOPED_TRACE(stray.name);
    std::map<std::string, std::string> files = stray.files;
    files["T.dbf"] = files_["old.dbf"];
    files["T.dbt"] = files_["old.dbt"];
    Lay(files);
    table_->Open();
    EXPECT_EQ(Memos(), kLive);
    for (const auto& [name, bytes] : stray.files) {
      EXPECT_FALSE(std::filesystem::exists(Path(name))) << name;
      EXPECT_EQ(ReadFile(name + ".rejected"), bytes) << name;
    }
    // Named table, memo file, mark.
    std::string set_aside;
    for (const char* name : {"T.dbf.pack", "T.dbt.pack", "T.dbf.pack.complete"}) {
      if (stray.files.count(name) == 0) continue;
      set_aside += (set_aside.empty() ? "" : ", ") + std::string(name) + ".rejected";
    }
    const std::string& notice = table_->OpenNotice();
    EXPECT_TRUE(notice.starts_with(
        Path("T.dbf") + ": the files of a pack that did not finish were not used, since " +
        stray.reason))
        << notice;
    EXPECT_TRUE(notice.ends_with(
        "; the table was kept as it was, and the files were set aside as " + set_aside))
        << notice;
    table_->Close();
    EXPECT_EQ(ReadFile("T.dbf"), files_["old.dbf"]);
    EXPECT_EQ(ReadFile("T.dbt"), files_["old.dbt"]);
    // The next open finds nothing to say.
    table_->Open();
    EXPECT_EQ(table_->OpenNotice(), "");
    table_->Close();
  }
}

// A pack stopped after its new memo file replaced the table's, whose new table
// then cannot be used: keeping the old table would pair its memo references
// with the new memo file. The open fails and every file stays as it is.
TEST_F(DbfRecoveryTest, AnUnusableNewTableAfterItsMemoFileReplacedTheOldIsNeverSetAside) {
  const std::string& dbf = files_["new.dbf"];
  const std::map<std::string, std::string> cases[] = {
      {{"T.dbf.pack", dbf.substr(0, dbf.size() - 20)}},
      {{"T.dbf.pack", "garbage"}},
  };
  for (const auto& pack : cases) {
    std::map<std::string, std::string> files = pack;
    files["T.dbf"] = files_["old.dbf"];
    files["T.dbt"] = files_["new.dbt"];
    files["T.dbf.pack.complete"] = files_["mark"];
    Lay(files);
    try {
      table_->Open();
      ADD_FAILURE() << "the old table opened with the new memo file";
    } catch (const db::DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("an interrupted pack has already replaced T.dbt"),
                std::string::npos)
          << e.what();
    }
    EXPECT_FALSE(table_->Active());
    for (const auto& [name, bytes] : files) EXPECT_EQ(ReadFile(name), bytes) << name;
    EXPECT_FALSE(std::filesystem::exists(Path("T.dbf.pack.rejected")));
  }
}

TEST_F(DbfRecoveryTest, FilesSetAsideNeverReplaceEarlierOnes) {
  Lay({{"T.dbf", files_["old.dbf"]},
       {"T.dbt", files_["old.dbt"]},
       {"T.dbf.pack", "first"},
       {"T.dbf.pack.complete", files_["mark"]}});
  table_->Open();
  table_->Close();
  WriteFile("T.dbf.pack", "second");
  WriteFile("T.dbf.pack.complete", files_["mark"]);
  table_->Open();
  EXPECT_TRUE(table_->OpenNotice().ends_with(
      "set aside as T.dbf.pack.rejected-2, T.dbf.pack.complete.rejected-2"))
      << table_->OpenNotice();
  EXPECT_EQ(Memos(), kLive);
  EXPECT_EQ(ReadFile("T.dbf.pack.rejected"), "first");
  EXPECT_EQ(ReadFile("T.dbf.pack.rejected-2"), "second");
}

}  // namespace
