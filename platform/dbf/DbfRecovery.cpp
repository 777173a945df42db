// What the open does with the files of a pack that did not finish: the pack's
// mark, which names its new files by size and checksum, and the checks that
// let only a complete, whole new pair replace the table. Anything else found
// there is set aside and reported, never put in the table's place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "dbf/DbfFile.h"
#include "rtl/ScopeExit.h"

namespace dbf {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001B3u;
// A mark is two short lines; anything longer is not one.
constexpr off_t kLongestMark = 256;

// Whether anything, even a link that points nowhere, has the name.
bool Present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string MarkLine(const char* kind, const FileSummary& file) {
  char line[64];
  std::snprintf(line, sizeof line, "%s %llu %016llx\n", kind,
                static_cast<unsigned long long>(file.size),
                static_cast<unsigned long long>(file.checksum));
  return line;
}

// One "<kind> <size> <checksum>\n" line off the front of `text`.
bool TakeMarkLine(std::string_view& text, std::string_view kind, FileSummary& file) {
  if (!text.starts_with(kind) || text.size() <= kind.size() || text[kind.size()] != ' ') {
    return false;
  }
  text.remove_prefix(kind.size() + 1);
  const char* end = text.data() + text.size();
  auto size = std::from_chars(text.data(), end, file.size);
  if (size.ec != std::errc() || size.ptr == end || *size.ptr != ' ') return false;
  const char* digits = size.ptr + 1;
  auto checksum = std::from_chars(digits, end, file.checksum, 16);
  if (checksum.ec != std::errc() || checksum.ptr - digits != 16 || checksum.ptr == end ||
      *checksum.ptr != '\n') {
    return false;
  }
  text.remove_prefix(static_cast<std::size_t>(checksum.ptr + 1 - text.data()));
  return true;
}

// The size and checksum of the file open as `fd`, read a piece at a time.
std::string Summarize(int fd, FileSummary& out) {
  out = FileSummary();
  std::string piece(1 << 16, '\0');
  for (std::uint64_t at = 0;;) {
    const ssize_t n = ::pread(fd, piece.data(), piece.size(), static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::strerror(errno);
    if (n == 0) return {};
    out.Add(std::string_view(piece.data(), static_cast<std::size_t>(n)));
    at += static_cast<std::uint64_t>(n);
  }
}

// Opens `path` for reading when it is a regular file (no link is followed);
// -1 with `fault` set otherwise.
int OpenRegular(const std::string& path, std::string& fault) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    fault = FileNameOf(path) + " cannot be read (" + std::strerror(errno) + ")";
  } else if (!S_ISREG(st.st_mode)) {
    fault = FileNameOf(path) + " is not a regular file";
  } else {
    return fd;
  }
  if (fd >= 0) ::close(fd);
  return -1;
}

// The pair a pack's mark names; "" or why `mark` is no such mark.
std::string ReadMark(const std::string& mark, FileSummary& table, bool& has_memo,
                     FileSummary& memo) {
  std::string fault;
  const int fd = OpenRegular(mark, fault);
  if (fd < 0) return fault;
  rtl::ScopeExit close_mark([fd] { ::close(fd); });
  struct stat st;
  std::string text;
  if (::fstat(fd, &st) != 0 || st.st_size > kLongestMark || !ReadWhole(fd, text).empty() ||
      !ReadPackMark(text, table, has_memo, memo)) {
    return FileNameOf(mark) + " is not the mark of a complete pack";
  }
  return {};
}

// Whether the pack that wrote `mark` has already renamed its new memo file over
// the table's: its own ".pack" is gone and the table's memo file is the one the
// mark names. The old table must then not be kept: its memo references would
// point into the new memo file.
bool MemoAlreadyReplaced(const std::string& mark, const std::string& memo_packed,
                         const std::string& memo_path) {
  FileSummary want_table, want_memo, got;
  bool has_memo = false;
  if (Present(memo_packed) || !ReadMark(mark, want_table, has_memo, want_memo).empty() ||
      !has_memo) {
    return false;
  }
  std::string fault;
  const int fd = OpenRegular(memo_path, fault);
  if (fd < 0) return false;
  rtl::ScopeExit close_memo([fd] { ::close(fd); });
  return Summarize(fd, got).empty() && got == want_memo;
}

bool SameFields(const TableLayout& a, const TableLayout& b) {
  if (a.header_length != b.header_length || a.record_length != b.record_length ||
      a.fields.size() != b.fields.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.fields.size(); ++i) {
    if (a.fields[i].name != b.fields[i].name || a.fields[i].kind != b.fields[i].kind ||
        a.fields[i].length != b.fields[i].length) {
      return false;
    }
  }
  return true;
}

}  // namespace

void FileSummary::Add(std::string_view bytes) {
  size += bytes.size();
  for (char c : bytes) checksum = (checksum ^ static_cast<unsigned char>(c)) * kFnvPrime;
}

std::string PackMarkPath(const std::string& table_path) { return table_path + ".pack.complete"; }

std::string PackMark(const FileSummary& table, const FileSummary* memo) {
  return MarkLine("dbf", table) + (memo != nullptr ? MarkLine("dbt", *memo) : "");
}

bool ReadPackMark(std::string_view text, FileSummary& table, bool& has_memo, FileSummary& memo) {
  if (!TakeMarkLine(text, "dbf", table)) return false;
  has_memo = !text.empty();
  return (!has_memo || TakeMarkLine(text, "dbt", memo)) && text.empty();
}

// A pack that a crash broke off leaves its files beside the table (see Pack).
// "X.dbf.part", "X.dbt.part" and the mark's "X.dbf.pack.complete.part" were
// never complete and are removed, and so are "X.dbf.pack" and "X.dbt.pack"
// without the pack's mark: a pack touches the table's own files only after
// its mark is on the disk, so the table they came from is intact (a pack
// killed before its mark would otherwise leave a full copy of the table
// behind every time). Under the mark they replace the
// table's files, when they are the files it names and read as one whole
// table with the table's own fields. Anything else under a mark (a backup
// taken in the middle of a pack, a copied folder, seven bytes of garbage) is
// set aside and the table kept, unless the pack had already put its new memo
// file in place: then the open fails and every file stays for the user to
// look at. Returns true when the table file was replaced.
bool TableFile::RecoverPack() {
  const std::string packed = path_ + ".pack";
  const std::string memo_packed = memo_path_ + ".pack";
  const std::string mark = PackMarkPath(path_);
  ::unlink((path_ + ".part").c_str());
  ::unlink((memo_path_ + ".part").c_str());
  ::unlink((mark + ".part").c_str());
  if (!Present(packed) && !Present(memo_packed)) {
    // A pack that had renamed both files and was stopped before removing
    // its mark.
    ::unlink(mark.c_str());
    return false;
  }
  if (!Present(mark)) {
    ::unlink(packed.c_str());
    ::unlink(memo_packed.c_str());
    return false;
  }
  const std::string fault = CheckPack(packed, memo_packed, mark);
  if (!fault.empty()) {
    if (MemoAlreadyReplaced(mark, memo_packed, memo_path_)) {
      Fail("an interrupted pack has already replaced " + FileNameOf(memo_path_) +
           ", but its new table cannot be used, since " + fault +
           "; the table was not opened and its files were left as they are");
    }
    SetAside(fault, {packed, memo_packed, mark});
    return false;
  }
  // In the pack's order, the memo file's new name on the disk before the
  // table's (see Pack); the mark goes only once both are there.
  const std::string cannot_finish = "cannot finish an interrupted pack";
  if (Present(memo_packed)) {
    if (disk_calls.rename(memo_packed.c_str(), memo_path_.c_str()) != 0) FailErrno(cannot_finish);
    if (!SyncFolderOf(path_)) FailErrno(cannot_finish + ": cannot flush the table's folder");
  }
  if (disk_calls.rename(packed.c_str(), path_.c_str()) != 0) FailErrno(cannot_finish);
  if (!SyncFolderOf(path_)) FailErrno(cannot_finish + ": cannot flush the table's folder");
  ::unlink(mark.c_str());
  return true;
}

// "" when the pack's files are the complete pair its mark names; otherwise
// why they are not, as the end of a sentence for the user.
std::string TableFile::CheckPack(const std::string& packed, const std::string& memo_packed,
                                 const std::string& mark) const {
  FileSummary want_table, want_memo;
  bool has_memo = false;
  std::string fault = ReadMark(mark, want_table, has_memo, want_memo);
  if (!fault.empty()) return fault;

  // The new table: the very file the mark names, whole, with the table's
  // fields (a pack never changes them).
  const std::string table_name = FileNameOf(packed);
  const std::string not_marked = " is not the file the pack marked as complete";
  std::string bytes;
  {
    const int fd = OpenRegular(packed, fault);
    if (fd < 0) return fault;
    rtl::ScopeExit close_table([fd] { ::close(fd); });
    struct stat st;
    if (::fstat(fd, &st) != 0 || static_cast<std::uint64_t>(st.st_size) != want_table.size) {
      return table_name + not_marked;
    }
    fault = ReadWhole(fd, bytes);
    if (!fault.empty()) return table_name + " cannot be read (" + fault + ")";
  }
  FileSummary got;
  got.Add(bytes);
  if (!(got == want_table)) return table_name + not_marked;
  TableLayout layout;
  std::vector<Row> rows;
  fault = ReadLayout(bytes, layout);
  if (fault.empty()) fault = ReadRecords(bytes, layout, rows);
  if (!fault.empty()) return table_name + " is not a whole table: " + fault;
  const std::uint64_t expected =
      static_cast<std::uint64_t>(layout.header_length) +
      std::uint64_t{layout.count} * static_cast<std::uint64_t>(layout.record_length) + 1;
  if (bytes.size() != expected || bytes.back() != '\x1A') {
    return table_name + " is not a whole table: its size disagrees with its " +
           std::to_string(layout.count) + " records";
  }
  std::string current;
  TableLayout own;
  if (!ReadWhole(fd_, current).empty() || !ReadLayout(current, own).empty() ||
      !SameFields(own, layout)) {
    return table_name + " does not have the fields of " + FileNameOf(path_);
  }

  // Its memo file: still beside it, or already renamed over the table's.
  if ((layout.memo_count > 0) != has_memo) {
    return FileNameOf(mark) + " and " + table_name + " disagree about a memo file";
  }
  if (!has_memo) return {};
  const std::string memo = Present(memo_packed) ? memo_packed : memo_path_;
  const std::string memo_name = FileNameOf(memo);
  const int fd = OpenRegular(memo, fault);
  if (fd < 0) return fault;
  rtl::ScopeExit close_memo([fd] { ::close(fd); });
  fault = Summarize(fd, got);
  if (!fault.empty()) return memo_name + " cannot be read (" + fault + ")";
  if (!(got == want_memo)) return memo_name + not_marked;
  std::uint64_t blocks = 0;
  fault = ReadMemos(fd, memo_name, layout.fields, rows, blocks);
  if (!fault.empty()) return memo_name + " does not hold the memos of " + table_name + ": " + fault;
  unsigned char next_free[4];
  if (::pread(fd, next_free, 4, 0) != 4 ||
      (next_free[0] | next_free[1] << 8 | next_free[2] << 16 |
       static_cast<std::uint64_t>(next_free[3]) << 24) != blocks ||
      blocks * kMemoBlockSize != got.size) {
    return memo_name + " does not end where its header says";
  }
  return {};
}

// Each file goes to "<name>.rejected" (or "<name>.rejected-2" and on, so that
// no earlier one is lost), where it harms nothing and can still be looked at.
void TableFile::SetAside(const std::string& fault, const std::vector<std::string>& names) {
  std::string moved, kept;
  auto add = [](std::string& list, const std::string& name) {
    list += (list.empty() ? "" : ", ") + name;
  };
  for (const std::string& name : names) {
    if (!Present(name)) continue;
    std::string aside = name + ".rejected";
    for (int n = 2; Present(aside); ++n) aside = name + ".rejected-" + std::to_string(n);
    if (disk_calls.rename(name.c_str(), aside.c_str()) == 0) {
      add(moved, FileNameOf(aside));
    } else {
      add(kept, FileNameOf(name) + " (" + std::strerror(errno) + ")");
    }
  }
  // The table is kept as it was either way; a set-aside that a power loss
  // undid is only done again by the next open.
  const bool flushed = SyncFolderOf(path_);
  const std::string flush_error = flushed ? "" : std::strerror(errno);
  notice_ = path_ + ": the files of a pack that did not finish were not used, since " + fault +
            "; the table was kept as it was";
  if (!moved.empty()) notice_ += ", and the files were set aside as " + moved;
  if (!kept.empty()) notice_ += "; these could not be set aside: " + kept;
  if (!flushed) notice_ += "; the folder could not be flushed to the disk (" + flush_error + ")";
}

}  // namespace dbf
