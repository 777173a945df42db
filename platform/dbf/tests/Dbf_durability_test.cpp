// What a power loss would keep: the table's writes, renames and flushes are
// watched through the file layer's disk calls. Every post and delete is on the
// disk when it returns, memos reach the disk before a record names them and a
// record before the count that takes it in; a flush that fails fails the post.
// A pack, and the open that finishes one, leave a table and memo file that
// belong together whichever of their unflushed renames a power loss keeps.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <set>

#include "DbfTestUtil.h"
#include "dbf/DbfFile.h"
#include "testing/Privileges.h"

namespace {

using dbf::FieldKind;

// The writes each file has had since its last flush: what a power loss may
// drop. Faults are writes made in an order a power loss could tear.
struct Disk {
  std::map<int, int> unflushed;  // by descriptor
  std::vector<std::string> faults;
  bool fail_flush = false;
};
Disk* disk = nullptr;

std::string PathOf(int fd) {
  char target[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool Unflushed(const char* extension) {
  for (const auto& [fd, writes] : disk->unflushed) {
    if (writes > 0 && PathOf(fd).ends_with(extension)) return true;
  }
  return false;
}

// Each write is a moment a pack can be stopped at: the folder's recorder
// (below), when one watches, looks at the folder first.
void LookBeforeWriting();

ssize_t WatchedWrite(int fd, const void* bytes, std::size_t count, off_t offset) {
  LookBeforeWriting();
  const std::string path = PathOf(fd);
  if (path.ends_with(".dbf")) {
    // Past the 68-byte header: a record (or its deleted flag).
    if (offset >= 68 && Unflushed(".dbt")) {
      disk->faults.push_back("a record was written before the memos it may name were flushed");
    }
    // Over bytes 4..7: the record count, changed only by an append.
    if (offset <= 4 && static_cast<std::size_t>(offset) + count >= 8) {
      char old_count[4];
      const char* new_count = static_cast<const char*>(bytes) + (4 - offset);
      if (::pread(fd, old_count, 4, 4) == 4 && std::memcmp(old_count, new_count, 4) != 0 &&
          (Unflushed(".dbf") || Unflushed(".dbt"))) {
        disk->faults.push_back("the record count changed before the new record was flushed");
      }
    }
  }
  const ssize_t n = ::pwrite(fd, bytes, count, offset);
  if (n > 0) ++disk->unflushed[fd];
  return n;
}

int WatchedFlush(int fd) {
  if (disk->fail_flush) {
    errno = EIO;
    return -1;
  }
  disk->unflushed[fd] = 0;
  return ::fdatasync(fd);
}

// A folder's files, name -> bytes.
using Files = std::map<std::string, std::string>;

// The names in one folder as a power loss may leave them. A file system keeps
// the changes of names made since the folder's last flush in any order, or
// not at all: each subset of them, on top of the names that flush made
// durable, is a state the folder can come back in. Renames and folder flushes
// are watched through the disk calls; names made or removed otherwise (a new
// file, an unlink) are found by looking at the folder before each of them and
// before each write. File contents are taken as written at that moment (the
// table's own flushes see to the rest).
class FolderRecorder {
 public:
  // What the folder holds now counts as on the disk.
  explicit FolderRecorder(std::string folder) : folder_(std::move(folder)) {
    Look();
    durable_ = live_;
    pending_.clear();
    states_.clear();
  }
  ~FolderRecorder() {
    for (int fd : held_) ::close(fd);
  }
  FolderRecorder(const FolderRecorder&) = delete;
  FolderRecorder& operator=(const FolderRecorder&) = delete;

  int Rename(const char* from, const char* to) {
    const std::string from_name = NameIn(from), to_name = NameIn(to);
    Look();
    if (::rename(from, to) != 0) return -1;
    if (from_name.empty() || to_name.empty() || live_.count(from_name) == 0) return 0;
    const ino_t inode = live_[from_name];
    pending_.push_back({from_name, to_name, inode});
    live_.erase(from_name);
    live_[to_name] = inode;
    return 0;
  }
  int FlushFolder(int fd) {
    Look();
    if (flushes_++ == fail_flush_) {
      errno = EIO;
      return -1;
    }
    if (::fsync(fd) != 0) return -1;
    if (PathOf(fd) + "/" == folder_) {
      durable_ = live_;
      pending_.clear();
    }
    return 0;
  }
  // The folder flush, counted from 0, that fails with EIO.
  void FailFlush(int flush) { fail_flush_ = flush; }
  // Every state the folder could have come back in, up to now.
  const std::set<Files>& States() {
    Look();
    return states_;
  }

  // Brings the names up to what the folder holds, each name made or removed
  // since the last look a change of its own, then keeps the states a power
  // loss now would leave.
  void Look() {
    std::map<std::string, ino_t> now;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
      const std::string path = entry.path().string();
      const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      struct stat st;
      if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        continue;
      }
      now[entry.path().filename().string()] = st.st_ino;
      std::string bytes;
      EXPECT_EQ(dbf::ReadWhole(fd, bytes), "") << path;
      // A file held open keeps its inode number, so no later file takes it.
      if (bytes_.count(st.st_ino) == 0) {
        held_.push_back(fd);
      } else {
        ::close(fd);
      }
      bytes_[st.st_ino] = bytes;
    }
    for (const auto& [name, inode] : live_) {
      auto found = now.find(name);
      if (found == now.end() || found->second != inode) pending_.push_back({name, "", inode});
    }
    for (const auto& [name, inode] : now) {
      auto found = live_.find(name);
      if (found == live_.end() || found->second != inode) pending_.push_back({"", name, inode});
    }
    live_ = now;
    ASSERT_LT(pending_.size(), 16u);
    for (unsigned kept = 0; kept < 1u << pending_.size(); ++kept) {
      std::map<std::string, ino_t> names = durable_;
      bool possible = true;
      for (std::size_t i = 0; possible && i < pending_.size(); ++i) {
        if ((kept >> i & 1) == 0) continue;
        const Change& change = pending_[i];
        if (change.from.empty()) {
          possible = names.count(change.to) == 0;
        } else {
          auto found = names.find(change.from);
          possible = found != names.end() && found->second == change.inode;
          if (possible) names.erase(found);
        }
        if (possible && !change.to.empty()) names[change.to] = change.inode;
      }
      if (!possible) continue;
      Files files;
      for (const auto& [name, inode] : names) files[name] = bytes_[inode];
      states_.insert(std::move(files));
    }
  }

 private:
  // A change of one name: made (`from` empty), removed (`to` empty) or renamed.
  struct Change {
    std::string from, to;
    ino_t inode;
  };

  // The file name of `path` when it lies in the folder, otherwise "".
  std::string NameIn(const std::string& path) const {
    return path.starts_with(folder_) && path.find('/', folder_.size()) == std::string::npos
               ? path.substr(folder_.size())
               : std::string();
  }

  std::string folder_;                    // ends with "/"
  std::map<std::string, ino_t> durable_;  // the names as of the last flush
  std::map<std::string, ino_t> live_;     // the names as they are
  std::vector<Change> pending_;           // from durable_ to live_, in order
  std::map<ino_t, std::string> bytes_;    // every file seen, as last seen
  std::vector<int> held_;
  std::set<Files> states_;
  int flushes_ = 0;
  int fail_flush_ = -1;
};
FolderRecorder* recorder = nullptr;

void LookBeforeWriting() {
  if (recorder != nullptr) recorder->Look();
}

int WatchedRename(const char* from, const char* to) {
  return recorder != nullptr ? recorder->Rename(from, to) : ::rename(from, to);
}

int WatchedFolderFlush(int fd) {
  return recorder != nullptr ? recorder->FlushFolder(fd) : ::fsync(fd);
}

// Watches the folder for as long as it lives.
class Watch {
 public:
  explicit Watch(const std::string& folder) : recorder_(folder) { recorder = &recorder_; }
  ~Watch() { recorder = nullptr; }
  FolderRecorder* operator->() { return &recorder_; }

 private:
  FolderRecorder recorder_;
};

class DbfDurabilityTest : public DbfTest {
 protected:
  void SetUp() override {
    DbfTest::SetUp();
    disk = &disk_;
    saved_ = dbf::disk_calls;
    dbf::disk_calls = {WatchedWrite, WatchedFlush, WatchedRename, WatchedFolderFlush};
  }
  void TearDown() override {
    dbf::disk_calls = saved_;
    disk = nullptr;
    DbfTest::TearDown();
  }

  dbf::TDbf& Notes(const std::string& file_name = "Notes.dbf") {
    return Table(file_name, {{"ID", FieldKind::kAutoInc},
                             {"NAME", FieldKind::kCharacter, 20},
                             {"TEXT", FieldKind::kMemo}});
  }

  // `file_name` open, with six rows of which the first three are deleted:
  // their memos lie before the others', so the pack moves every memo it
  // keeps to other blocks, and the old table read with the new memo file (or
  // the other way round) shows other texts.
  dbf::TDbf& PackableNotes(const std::string& file_name = "Notes.dbf") {
    dbf::TDbf& table = Notes(file_name);
    table.Open();
    for (int i = 0; i < 6; ++i) {
      AddRow(table, {{"NAME", "row " + std::to_string(i)},
                     {"TEXT", std::string(static_cast<std::size_t>(i) * 300, 'm') + "#" +
                                  std::to_string(i)}});
    }
    for (int i = 0; i < 3; ++i) {
      table.First();
      table.Delete();
    }
    return table;
  }

  // The files in `folder`.
  static Files Contents(const std::string& folder) {
    Files files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in),
                                                 std::istreambuf_iterator<char>()};
    }
    return files;
  }

  // `folder` made afresh, holding exactly `files`.
  static void Lay(const std::string& folder, const Files& files) {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const auto& [name, bytes] : files) {
      std::ofstream out(folder + name, std::ios::binary);
      out << bytes;
    }
  }

  Disk disk_;
  dbf::DiskCalls saved_{};
};

TEST_F(DbfDurabilityTest, EveryPostAndDeleteIsOnTheDiskWhenItReturns) {
  dbf::TDbf& table = Notes();
  table.Open();
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"insert with a memo",
       [&] {
         AddRow(table, {{"NAME", "a"}, {"TEXT", "first memo"}});
       }},
      {"insert without a memo",
       [&] {
         AddRow(table, {{"NAME", "b"}});
       }},
      {"edit of a name",
       [&] {
         table.First();
         table.Edit();
         table.FieldByName("NAME").SetAsString("a2");
         table.Post();
       }},
      {"edit of a memo",
       [&] {
         table.Edit();
         table.FieldByName("TEXT").SetAsString(std::string(700, 'm'));
         table.Post();
       }},
      {"delete",
       [&] {
         table.Last();
         table.Delete();
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    for (const auto& [fd, writes] : disk_.unflushed) {
      EXPECT_EQ(writes, 0) << PathOf(fd) << " has writes a power loss could drop";
    }
    EXPECT_EQ(disk_.faults, std::vector<std::string>());
    disk_.faults.clear();
  }
  table.Close();
  table.Open();
  EXPECT_EQ(Column(table, "NAME"), (std::vector<std::string>{"a2"}));
  EXPECT_EQ(Column(table, "TEXT"), (std::vector<std::string>{std::string(700, 'm')}));
}

TEST_F(DbfDurabilityTest, PostWhoseFlushFailsIsReportedAndNotCounted) {
  dbf::TDbf& table = Notes();
  table.Open();
  AddRow(table, {{"NAME", "kept"}});
  disk_.fail_flush = true;
  table.Append();
  table.FieldByName("NAME").SetAsString("lost");
  table.FieldByName("TEXT").SetAsString("its memo");
  try {
    table.Post();
    ADD_FAILURE() << "posted";
  } catch (const db::DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("cannot flush Notes.dbt to the disk"), std::string::npos)
        << e.what();
  }
  table.Cancel();
  disk_.fail_flush = false;
  EXPECT_EQ(Column(table, "NAME"), (std::vector<std::string>{"kept"}));
  AddRow(table, {{"NAME", "next"}});
  table.Close();
  table.Open();
  EXPECT_EQ(Column(table, "NAME"), (std::vector<std::string>{"kept", "next"}));
  EXPECT_EQ(Column(table, "ID"), (std::vector<std::string>{"1", "2"}));
}

}  // namespace

namespace {

// The files of a crash state, each named with what it holds ("Notes.dbt: new
// memo file"), for the trace of a failing state.
std::string Describe(const Files& files, const std::map<std::string, std::string>& known) {
  std::string text;
  for (const auto& [name, bytes] : files) {
    auto found = known.find(bytes);
    text += name + ": " + (found != known.end() ? found->second : "other bytes") + "; ";
  }
  return text;
}

// A pack, and the open that finishes one, stopped at every moment with any of
// the changes of names they made since their last folder flush lost: every
// such state opens with the rows and memos the table had, from a table file
// and memo file that belong together, says nothing, and leaves no other file.
TEST_F(DbfDurabilityTest, EveryCrashStateOfAPackOpensAsAPairThatBelongsTogether) {
  dbf::TDbf& table = PackableNotes();
  const std::vector<std::string> names = Column(table, "NAME");
  const std::vector<std::string> memos = Column(table, "TEXT");
  const Files old_pair = Contents(folder_);
  std::set<Files> pack_states;
  {
    Watch watch(folder_);
    table.PackTable();
    pack_states = watch->States();
  }
  table.Close();
  const Files new_pair = Contents(folder_);
  ASSERT_NE(old_pair, new_pair);
  dbf::FileSummary new_table, new_memo;
  new_table.Add(new_pair.at("Notes.dbf"));
  new_memo.Add(new_pair.at("Notes.dbt"));
  const std::map<std::string, std::string> known = {
      {dbf::PackMark(new_table, &new_memo), "mark"}, {old_pair.at("Notes.dbf"), "old table"},
      {old_pair.at("Notes.dbt"), "old memo file"},   {new_pair.at("Notes.dbf"), "new table"},
      {new_pair.at("Notes.dbt"), "new memo file"},
  };

  // Opens the table laid in `folder` as `files`; the states a power loss
  // during that open could leave.
  auto open_as_a_pair = [&](const std::string& folder, const Files& files) {
    SCOPED_TRACE(Describe(files, known));
    Lay(folder, files);
    Watch watch(folder);
    dbf::TDbf crashed;
    crashed.SetFilePath(folder);
    crashed.SetTableName("Notes.dbf");
    crashed.SetExclusive(true);
    try {
      crashed.Open();
    } catch (const db::DatabaseError& e) {
      ADD_FAILURE() << e.what();
      return std::set<Files>();
    }
    EXPECT_EQ(Column(crashed, "NAME"), names);
    EXPECT_EQ(Column(crashed, "TEXT"), memos);
    EXPECT_EQ(crashed.OpenNotice(), "");
    crashed.Close();
    const Files after = Contents(folder);
    EXPECT_TRUE(after == old_pair || after == new_pair) << Describe(after, known);
    return watch->States();
  };
  EXPECT_GT(pack_states.size(), 8u);
  for (const Files& pack_state : pack_states) {
    for (const Files& open_state : open_as_a_pair(folder_ + "crash/", pack_state)) {
      open_as_a_pair(folder_ + "again/", open_state);
    }
  }
}

// A folder flush of a pack that fails: before the pack's first rename over the
// table it fails the pack and the old pair stays in use; after it the table
// takes no more writes, and the next open finishes the pack by the mark left
// for it.
struct FailedFlush {
  const char* name;
  int flush;  // the pack's folder flush that fails, counted from 0
  const char* error;
  bool replaced;  // the table's files were already replaced
};

TEST_F(DbfDurabilityTest, AFailedFolderFlushFailsThePack) {
  const FailedFlush cases[] = {
      {"after the new files took their pack names", 0,
       "cannot pack: cannot flush the folder of the new files", false},
      {"after the mark", 1, "cannot pack: cannot flush the folder of the new files", false},
      {"between the two renames", 2,
       "the pack could not replace the table's files; it is finished when the table is next "
       "opened (cannot flush their folder)",
       true},
      {"after both renames", 3,
       "the pack replaced the table's files but cannot flush their folder; the table must be "
       "opened again",
       true},
  };
  for (const FailedFlush& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "Flush" + std::to_string(c.flush);
    dbf::TDbf& table = PackableNotes(name + ".dbf");
    const std::vector<std::string> memos = Column(table, "TEXT");
    {
      Watch watch(folder_);
      watch->FailFlush(c.flush);
      try {
        table.PackTable();
        ADD_FAILURE() << "packed";
      } catch (const db::DatabaseError& e) {
        EXPECT_EQ(std::string(e.what()),
                  Path(name + ".dbf") + ": " + c.error + ": " + std::strerror(EIO));
      }
    }
    EXPECT_EQ(std::filesystem::exists(Path(name + ".dbf.pack.complete")), c.replaced);
    if (c.replaced) {
      EXPECT_THROW(AddRow(table, {{"NAME", "refused"}}), db::DatabaseError);
      table.Cancel();
      table.Close();
      table.Open();
    } else {
      AddRow(table, {{"NAME", "after"}});
      table.Close();
      for (const char* left : {".dbf.pack", ".dbt.pack", ".dbf.part", ".dbt.part"}) {
        EXPECT_FALSE(std::filesystem::exists(Path(name + left))) << left;
      }
      table.Open();
      table.Last();
      table.Delete();
    }
    EXPECT_EQ(Column(table, "TEXT"), memos);
    EXPECT_EQ(table.OpenNotice(), "");
    table.Close();
    // Three rows once the pack is finished, the six it found otherwise.
    dbf::TableFile file;
    file.Open(Path(name + ".dbf"), {});
    EXPECT_EQ(file.Rows().size(), c.replaced ? 3u : 7u);
    EXPECT_FALSE(std::filesystem::exists(Path(name + ".dbf.pack.complete")));
  }
}

// The open that finishes a pack fails when it cannot flush the folder after a
// rename, before the next one, and leaves the mark for the next open.
TEST_F(DbfDurabilityTest, AnOpenThatCannotFlushTheFolderLeavesThePackToTheNextOpen) {
  dbf::TDbf& table = PackableNotes();
  const std::vector<std::string> memos = Column(table, "TEXT");
  table.Close();
  const Files old_pair = Contents(folder_);
  table.PackTable();
  const Files new_pair = Contents(folder_);
  dbf::FileSummary new_table, new_memo;
  new_table.Add(new_pair.at("Notes.dbf"));
  new_memo.Add(new_pair.at("Notes.dbt"));
  Lay(folder_, {{"Notes.dbf", old_pair.at("Notes.dbf")},
                {"Notes.dbt", old_pair.at("Notes.dbt")},
                {"Notes.dbf.pack", new_pair.at("Notes.dbf")},
                {"Notes.dbt.pack", new_pair.at("Notes.dbt")},
                {"Notes.dbf.pack.complete", dbf::PackMark(new_table, &new_memo)}});
  // Once after the memo file's rename, once after the table's.
  for (const char* renamed : {"Notes.dbt", "Notes.dbf"}) {
    SCOPED_TRACE(renamed);
    Watch watch(folder_);
    watch->FailFlush(0);
    try {
      table.Open();
      ADD_FAILURE() << "opened";
    } catch (const db::DatabaseError& e) {
      EXPECT_EQ(std::string(e.what()),
                Path("Notes.dbf") +
                    ": cannot finish an interrupted pack: cannot flush the table's folder: " +
                    std::strerror(EIO));
    }
    EXPECT_EQ(ReadFile(renamed), new_pair.at(renamed));
    EXPECT_TRUE(std::filesystem::exists(Path("Notes.dbf.pack.complete")));
  }
  table.Open();
  EXPECT_EQ(Column(table, "TEXT"), memos);
  table.Close();
  EXPECT_TRUE(Contents(folder_) == new_pair);
}

// A folder that can be written but not opened for reading cannot be flushed:
// the pack fails before it touches the table, and leaves nothing behind.
TEST_F(DbfDurabilityTest, APackFailsWhenItsFolderCannotBeOpened) {
  dbf::TDbf& table = PackableNotes();
  table.Close();
  const Files old_pair = Contents(folder_);
  for (const auto& [name, bytes] : old_pair)
    std::filesystem::permissions(Path(name), std::filesystem::perms::all);
  std::filesystem::permissions(
      folder_, std::filesystem::perms::owner_write | std::filesystem::perms::owner_exec |
                   std::filesystem::perms::others_write | std::filesystem::perms::others_exec);
  const std::string error = orlenda::testing::WithoutPrivileges([&]() -> std::string {
    try {
      table.PackTable();
      return "packed";
    } catch (const db::DatabaseError& e) {
      return e.what();
    }
  });
  std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
  EXPECT_EQ(error, Path("Notes.dbf") + ": cannot pack: cannot flush the folder of the new files: " +
                       std::strerror(EACCES));
  EXPECT_TRUE(Contents(folder_) == old_pair);
}

}  // namespace
