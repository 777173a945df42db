// What a power loss would keep: the table's writes and flushes are watched
// through the file layer's disk calls. Every post and delete is on the disk
// when it returns, memos reach the disk before a record names them and a
// record before the count that takes it in; a flush that fails fails the post.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include "DbfTestUtil.h"
#include "dbf/DbfFile.h"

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

ssize_t WatchedWrite(int fd, const void* bytes, std::size_t count, off_t offset) {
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

class DbfDurabilityTest : public DbfTest {
 protected:
  void SetUp() override {
    DbfTest::SetUp();
    disk = &disk_;
    saved_ = dbf::disk_calls;
    dbf::disk_calls = {WatchedWrite, WatchedFlush};
  }
  void TearDown() override {
    dbf::disk_calls = saved_;
    disk = nullptr;
    DbfTest::TearDown();
  }

  dbf::TDbf& Notes() {
    return Table("Notes.dbf", {{"ID", FieldKind::kAutoInc},
                               {"NAME", FieldKind::kCharacter, 20},
                               {"TEXT", FieldKind::kMemo}});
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
