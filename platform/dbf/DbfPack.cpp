// The pack: the live rows and their memos written to new files beside the
// old ones, marked complete, and renamed over them in an order that a crash
// cannot break (the open finishes or sets aside what a broken-off pack left;
// see DbfRecovery.cpp).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dbf/DbfFile.h"

namespace dbf {

namespace {

// A new file written through one reused buffer, so that packing a large table
// does not build a copy of both files in memory first; through the disk calls,
// so that a test sees every moment a pack could be stopped at.
class NewFile {
 public:
  // `like`: the file whose permission bits the new one takes.
  NewFile(const std::string& path, const std::string& like)
      : fd_(CreateFreshFile(path, like, O_RDWR)) {
    buffer_.reserve(kChunk);
  }
  ~NewFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;

  void Put(std::string_view bytes) {
    summary_.Add(bytes);
    buffer_.append(bytes);
    if (buffer_.size() >= kChunk) Flush();
  }
  void PutZeros(std::size_t count) {
    buffer_.append(count, '\0');
    summary_.Add(std::string_view(buffer_).substr(buffer_.size() - count));
    if (buffer_.size() >= kChunk) Flush();
  }
  // Writes what is left and flushes the file to the disk; false, with errno
  // set, when any write failed.
  bool Finish() {
    Flush();
    if (ok_ && disk_calls.fdatasync(fd_) != 0) Failed();
    return ok_;
  }
  // The size and checksum of all that was put.
  const FileSummary& Summary() const { return summary_; }
  // The open file, now the caller's to close.
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  static constexpr std::size_t kChunk = 1 << 18;

  void Failed() {
    if (ok_) saved_errno_ = errno;
    ok_ = false;
  }
  void Flush() {
    if (fd_ < 0) Failed();
    for (std::size_t done = 0; ok_ && done < buffer_.size();) {
      ssize_t n = disk_calls.pwrite(fd_, buffer_.data() + done, buffer_.size() - done,
                                    static_cast<off_t>(written_ + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        if (n == 0) errno = EIO;
        Failed();
      } else {
        done += static_cast<std::size_t>(n);
      }
    }
    written_ += buffer_.size();
    buffer_.clear();
    if (!ok_) errno = saved_errno_;
  }

  int fd_;
  std::uint64_t written_ = 0;
  FileSummary summary_;
  std::string buffer_;
  bool ok_ = true;
  int saved_errno_ = 0;
};

}  // namespace

// The new pair is written beside the old one and renamed over it in an order
// that a crash anywhere leaves readable (RecoverPack finishes it or keeps the
// old pair):
//   1. "X.dbt.part" and "X.dbf.part": the new files, flushed; the new table is
//      locked.
//   2. Both renamed to "X.dbt.pack" and "X.dbf.pack", the folder flushed.
//   3. "X.dbf.pack.complete": the mark naming both by size and checksum,
//      written and flushed as "X.dbf.pack.complete.part" and renamed, so that
//      it is whole wherever it is found, then flushed with the folder. From
//      here on the pack is done on the disk: only files so marked ever
//      replace the table.
//   4. "X.dbt.pack" renamed over "X.dbt", the folder flushed, "X.dbf.pack"
//      renamed over "X.dbf", the folder flushed.
//   5. The mark removed.
// Between the two renames of 4 the old table names blocks of the new memo
// file; the next open sees the mark and "X.dbf.pack" and finishes 4 before
// reading anything. The flush between them matters: a file system may keep
// renames in any order, and one that kept only the second would leave the new
// table beside the old memo file with its new memo file still named
// "X.dbt.pack", which the open cannot tell from a pack stopped before step 4.
// A flush that fails before the first rename fails the pack with the old pair
// untouched; after it, the mark stays for the next open. The new table is
// locked before its renames, so the lock never lapses.
void TableFile::Pack() {
  CheckUsable();
  const bool has_memo = memo_count_ > 0;
  const std::string memo_part = memo_path_ + ".part";
  const std::string memo_packed = memo_path_ + ".pack";
  const std::string part = path_ + ".part";
  const std::string packed = path_ + ".pack";
  const std::string mark = PackMarkPath(path_);
  const std::string mark_part = mark + ".part";
  auto give_up = [&](int fd, const std::string& what) {
    int saved_errno = errno;
    if (fd >= 0) ::close(fd);
    // The mark goes first: without it the other files are never used.
    for (const std::string* name : {&mark, &mark_part, &part, &memo_part, &packed, &memo_packed}) {
      ::unlink(name->c_str());
    }
    // So that the mark's removal reaches the disk where it can; the pack has
    // failed whatever this flush does.
    (void)SyncFolderOf(path_);
    errno = saved_errno;
    FailErrno(what);
  };
  auto blocks_of = [](const std::string& text) {
    return static_cast<std::uint32_t>((text.size() + 8 + kMemoBlockSize - 1) / kMemoBlockSize);
  };

  // The live rows' memos one after another from block 1, numbered before
  // anything is written.
  std::vector<std::string> new_refs;
  std::uint64_t next_free = 1;
  for (const Row& row : rows_) {
    if (row.Deleted()) continue;
    for (const std::string& text : row.memos) new_refs.push_back(MemoRef(text, next_free));
  }

  // The new memo file.
  FileSummary memo_summary;
  if (has_memo) {
    NewFile memo(memo_part, memo_path_);
    memo.Put(MemoHeader(static_cast<std::uint32_t>(next_free)));
    std::string block_header(8, '\0');
    PutLE32(block_header, 0, 0x0008FFFFu);
    for (const Row& row : rows_) {
      if (row.Deleted()) continue;
      for (const std::string& text : row.memos) {
        if (text.empty()) continue;
        PutLE32(block_header, 4, static_cast<std::uint32_t>(text.size() + 8));
        memo.Put(block_header);
        memo.Put(text);
        memo.PutZeros(std::size_t{blocks_of(text)} * kMemoBlockSize - text.size() - 8);
      }
    }
    if (!memo.Finish()) give_up(-1, "cannot pack: cannot write the new memo file");
    memo_summary = memo.Summary();
  }

  NewFile table(part, path_);
  std::string header = header_;
  std::uint8_t stamp[3];
  TodayStamp(stamp);
  for (int i = 0; i < 3; ++i) header[1 + i] = static_cast<char>(stamp[i]);
  std::uint32_t live = 0;
  for (const Row& row : rows_) live += !row.Deleted();
  PutLE32(header, 4, live);
  table.Put(header);
  std::string image;
  std::size_t ref = 0;
  for (const Row& row : rows_) {
    if (row.Deleted()) continue;
    image = row.image;
    for (const FieldLayout& field : fields_) {
      if (field.kind == FieldKind::kMemo) {
        image.replace(static_cast<std::size_t>(field.offset), kMemoRefLength, new_refs[ref++]);
      }
    }
    table.Put(image);
  }
  table.Put("\x1A");
  if (!table.Finish()) give_up(-1, "cannot pack: cannot write the new table file");
  int new_fd = table.Release();
  if (::flock(new_fd, LOCK_EX | LOCK_NB) != 0)
    give_up(new_fd, "cannot pack: cannot lock the new table file");
  if ((has_memo && disk_calls.rename(memo_part.c_str(), memo_packed.c_str()) != 0) ||
      disk_calls.rename(part.c_str(), packed.c_str()) != 0) {
    give_up(new_fd, "cannot pack");
  }
  const std::string cannot_flush = "cannot pack: cannot flush the folder of the new files";
  if (!SyncFolderOf(path_)) give_up(new_fd, cannot_flush);
  {
    NewFile marked(mark_part, path_);
    marked.Put(PackMark(table.Summary(), has_memo ? &memo_summary : nullptr));
    if (!marked.Finish()) give_up(new_fd, "cannot pack: cannot write " + FileNameOf(mark));
  }
  if (disk_calls.rename(mark_part.c_str(), mark.c_str()) != 0) {
    give_up(new_fd, "cannot pack: cannot write " + FileNameOf(mark));
  }
  if (!SyncFolderOf(path_)) give_up(new_fd, cannot_flush);

  // From the first rename on, the files on the disk are no longer the ones in
  // memory: a failure leaves the mark, and the next open finishes the pack.
  auto stop = [&](const std::string& what) {
    int saved_errno = errno;
    ::close(new_fd);
    broken_ = true;
    errno = saved_errno;
    FailErrno(what);
  };
  const std::string not_replaced =
      "the pack could not replace the table's files; it is finished when the table is next "
      "opened";
  if (has_memo) {
    if (disk_calls.rename(memo_packed.c_str(), memo_path_.c_str()) != 0) stop(not_replaced);
    if (!SyncFolderOf(path_)) stop(not_replaced + " (cannot flush their folder)");
  }
  if (disk_calls.rename(packed.c_str(), path_.c_str()) != 0) stop(not_replaced);
  if (!SyncFolderOf(path_)) {
    stop(
        "the pack replaced the table's files but cannot flush their folder; the table must be "
        "opened again");
  }
  // A mark left by a crash here names files no longer there; the open
  // removes it.
  ::unlink(mark.c_str());
  ::close(fd_);
  fd_ = new_fd;
  if (has_memo) {
    ::close(memo_fd_);
    memo_fd_ = ::open(memo_path_.c_str(), O_RDWR | O_CLOEXEC);
    if (memo_fd_ < 0) {
      broken_ = true;
      FailErrno("cannot open the packed memo file");
    }
  }
  header_ = header;
  std::erase_if(rows_, [](const Row& row) { return row.Deleted(); });
  ref = 0;
  for (Row& row : rows_) {
    for (const FieldLayout& field : fields_) {
      if (field.kind == FieldKind::kMemo) {
        row.image.replace(static_cast<std::size_t>(field.offset), kMemoRefLength, new_refs[ref++]);
      }
    }
  }
  memo_next_free_ = next_free;
}

}  // namespace dbf
