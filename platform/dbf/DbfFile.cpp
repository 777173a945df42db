// The table files: opening with the exclusive lock, creation, validation and
// loading, the in-place writes of each change, and the values in record images.
// The layout is described in DbfFile.h; the pack is in DbfPack.cpp.
#include "dbf/DbfFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "db/DatabaseError.h"
#include "rtl/Locale.h"
#include "rtl/Text.h"

namespace dbf {

using namespace std::string_view_literals;

namespace {

// Create writes the memo form exactly when a field is of kind M, so such a table gets a .dbt file;
// ReadLayout accepts either byte whatever the fields are.
constexpr std::uint8_t kVersionPlain = 0x04;
constexpr std::uint8_t kVersionMemo = 0x8C;
// Create writes these at bytes 29 and 32 of a new header; nothing in this file reads them back.
constexpr std::uint8_t kLanguageDriver = 0x57;
constexpr const char* kLanguageDriverName = "DBWINUS0";

// Each byte goes through unsigned char first, so a byte of 0x80 or more cannot sign-extend into
// the higher bits; e.g. 37 02 00 00 gives 0x237, 567.
std::uint32_t GetLE32(std::string_view bytes, std::size_t at) {
  auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

// Same as GetLE32 for two bytes: 01 02 gives 513.
std::uint32_t GetLE16(std::string_view bytes, std::size_t at) {
  auto b = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i]));
  };
  return b(0) | b(1) << 8;
}

// Used for the memo file's next-free block number, which sits in its first four bytes.
std::string LE32(std::uint32_t value) {
  std::string bytes(4, '\0');
  PutLE32(bytes, 0, value);
  return bytes;
}

// "Projects.dbf" -> "Projects.dbt"; a name without the extension gets ".dbt".
std::string MemoPathOf(const std::string& path) {
  // Only the last letter changes and it keeps its case: "Projects.DBF" gives "Projects.DBT" and
  // "a.Dbf" gives "a.Dbt", while "Projects.txt" gives "Projects.txt.dbt".
  std::size_t n = path.size();
  if (n >= 4 && path[n - 4] == '.' && rtl::AsciiLowerCase(path.substr(n - 3)) == "dbf") {
    return path.substr(0, n - 1) + (path[n - 1] == 'F' ? "T" : "t");
  }
  return path + ".dbt";
}

// Must be called before anything else can change errno.
std::string ErrnoText() { return std::strerror(errno); }

// The target of `path` when it is a symbolic link; "" when it is not one.
std::string LinkTarget(const std::string& path) {
  // lstat rather than stat, so the link itself is examined; when readlink fails the answer is "?",
  // still non-empty, so the caller still reports a link.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return {};
  std::string target(4096, '\0');
  const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
  if (n <= 0) return "?";
  target.resize(static_cast<std::size_t>(n));
  return target;
}

// The bytes a field takes in a record image: a character field its declared size, every other kind
// a fixed width; the final return is reached only for a value outside the five enumerators.
int LengthOf(FieldKind kind, int size) {
  switch (kind) {
    case FieldKind::kCharacter:
      return size;
    case FieldKind::kInteger:
    case FieldKind::kAutoInc:
      return 4;
    case FieldKind::kLogical:
      return 1;
    case FieldKind::kMemo:
      return kMemoRefLength;
  }
  return 0;
}

// Create refuses a definition, and ReadLayout a descriptor, whose type byte is not one of these.
bool KnownKind(char type) {
  return type == 'C' || type == 'I' || type == '+' || type == 'L' || type == 'M';
}

}  // namespace

// WriteAt, Sync and SyncFolderOf call through this table instead of the system directly, so
// replacing an entry redirects their writes and flushes.
DiskCalls disk_calls{::pwrite, ::fdatasync, ::rename, ::fsync};

// Flushes the folder holding `path` so that a newly created or renamed name survives a power loss;
// for "dir/Projects.dbf" it opens "dir/", for a bare name the current folder.
bool SyncFolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // A file system that refuses to fsync a folder with EINVAL or ENOTSUP counts as flushed; errno
  // is saved across close so a caller's FailErrno reports the flush's error, not close's.
  const bool synced = disk_calls.fsync_folder(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  const int error = errno;
  ::close(fd);
  errno = error;
  return synced;
}

// The part after the last '/', used in messages and in the memo header; the whole path when it has
// no '/'.
std::string FileNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Returns the new descriptor, or -1 with errno set; the permission bits come from `like`, or are
// 0644 when `like` cannot be stat'ed. A leftover file at `path` is unlinked first, and O_EXCL then
// makes the open fail rather than reuse a file that appears in between.
int CreateFreshFile(const std::string& path, const std::string& like, int flags) {
  struct stat st;
  const mode_t mode = ::stat(like.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  ::unlink(path.c_str());
  const int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  // The umask may have taken bits the table has: it gets them back.
  if (fd >= 0 && ::fchmod(fd, mode) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());
    errno = error;
    return -1;
  }
  return fd;
}

// The inverse of GetLE16: 513 is stored as 01 02; bits above the sixteenth are dropped.
void PutLE16(std::string& bytes, std::size_t at, std::uint32_t value) {
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>(value >> 8 & 0xFF);
}

// The inverse of GetLE32; `bytes` must already hold four bytes at `at`.
void PutLE32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i) & 0xFF);
}

// The three header date bytes: years since 1900 as tm_year gives them, month 1 to 12, and day of
// the month.
void TodayStamp(std::uint8_t out[3]) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  out[0] = static_cast<std::uint8_t>(local.tm_year);
  out[1] = static_cast<std::uint8_t>(local.tm_mon + 1);
  out[2] = static_cast<std::uint8_t>(local.tm_mday);
}

// Closing the table's descriptor drops the flock with it, so the next opener can take the table.
TableFile::~TableFile() { Close(); }

// Every error puts the file's path first, as the messages of Open are documented to begin.
void TableFile::Fail(const std::string& what) const {
  throw db::DatabaseError(path_ + ": " + what);
}

void TableFile::FailErrno(const std::string& what) const { Fail(what + ": " + ErrnoText()); }

// path_ and notice_ are left as they are, so a failed Open still names its file and keeps its
// notice; broken_ is cleared because it concerns the files just closed.
void TableFile::Close() {
  if (memo_fd_ >= 0) ::close(memo_fd_);
  if (fd_ >= 0) ::close(fd_);
  memo_fd_ = fd_ = -1;
  rows_.clear();
  fields_.clear();
  header_.clear();
  broken_ = false;
}

// A failure in either step, be it the lock, the layout or a damaged memo, closes whatever was
// opened before rethrowing, so a failed open keeps no descriptor, lock or half-loaded rows.
void TableFile::Open(const std::string& path, const std::vector<FieldDef>& create_defs) {
  Close();
  notice_.clear();
  path_ = path;
  memo_path_ = MemoPathOf(path);
  try {
    OpenExisting(create_defs);
    Load();
  } catch (...) {
    Close();
    throw;
  }
}

// The lock is an advisory flock on the .dbf: it belongs to the open file, so a
// second TDbf in the same process is refused as surely as another process. A
// pack replaces the file by renaming, so after locking we make sure the path
// still names the file we locked, and start again when it does not.
void TableFile::OpenExisting(const std::vector<FieldDef>& create_defs) {
  // Each pass that creates the file, or finds the path naming another file after locking, goes
  // round again; eight passes without a stable file end in an error.
  for (int attempt = 0;; ++attempt) {
    if (attempt == 8) Fail("the file keeps being replaced while it is opened");
    // No O_CREAT here: a missing table is made only by Create, so no opener ever sees a
    // half-written one.
    int fd = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      if (errno != ENOENT) FailErrno("cannot open the file");
      // A link whose target is gone: creating the table would only fail to
      // take its name, again and again, so this is said as it is.
      const std::string target = LinkTarget(path_);
      if (!target.empty()) {
        Fail("the file is a symbolic link that points nowhere: its target \"" + target +
             "\" does not exist");
      }
      // With no definitions a missing table is an error; with them, the file Create links into
      // place is opened by the next pass.
      if (create_defs.empty()) Fail("the file does not exist");
      Create(create_defs);
      continue;
    }
    // Stored before locking so that, if the lock or a later check throws, Open's Close still
    // releases the descriptor.
    fd_ = fd;
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) {
        Fail("the table is already open (exclusive access) in another program or table object");
      }
      FailErrno("cannot lock the file");
    }
    struct stat by_fd, by_path;
    if (::fstat(fd_, &by_fd) != 0) FailErrno("cannot read the file's status");
    // A failed stat, as when the name has just been removed, counts as another file and the loop
    // tries again; when RecoverPack returns true the locked file is closed and the path is opened
    // afresh.
    bool same = ::stat(path_.c_str(), &by_path) == 0 && by_fd.st_ino == by_path.st_ino &&
                by_fd.st_dev == by_path.st_dev;
    if (same && !RecoverPack()) return;
    ::close(fd_);
    fd_ = -1;
  }
}

// The new file is written whole under a temporary name and then linked to the
// table's name, which fails when another opener created it first: nobody ever
// sees a half-written table.
void TableFile::Create(const std::vector<FieldDef>& defs) {
  std::set<std::string> names;
  int record_length = 1;
  bool has_memo = false;
  for (const FieldDef& def : defs) {
    if (def.name.empty() || def.name.size() > 31) {
      Fail("cannot create the table: field name \"" + def.name + "\" must have 1 to 31 characters");
    }
    // Names are compared in ASCII upper case, so "Name" and "NAME" count as the same field.
    if (!names.insert(rtl::AsciiUpperCase(def.name)).second) {
      Fail("cannot create the table: duplicate field name \"" + def.name + "\"");
    }
    if (def.kind == FieldKind::kCharacter && (def.size < 1 || def.size > 255)) {
      Fail("cannot create the table: character field " + def.name +
           " must have a size of 1 to 255");
    }
    if (!KnownKind(static_cast<char>(def.kind))) {
      Fail("cannot create the table: field " + def.name + " has an unknown type");
    }
    has_memo = has_memo || def.kind == FieldKind::kMemo;
    record_length += LengthOf(def.kind, def.size);
  }
  // One descriptor per field plus a byte for the 0x0D that ends them; bytes 4 to 7, the record
  // count, stay zero in a new table.
  const int header_length = kHeaderSize + kDescriptorSize * static_cast<int>(defs.size()) + 1;
  std::string bytes(static_cast<std::size_t>(header_length), '\0');
  bytes[0] = static_cast<char>(has_memo ? kVersionMemo : kVersionPlain);
  std::uint8_t stamp[3];
  TodayStamp(stamp);
  for (int i = 0; i < 3; ++i) bytes[1 + i] = static_cast<char>(stamp[i]);
  PutLE16(bytes, 8, static_cast<std::uint32_t>(header_length));
  PutLE16(bytes, 10, static_cast<std::uint32_t>(record_length));
  bytes[29] = static_cast<char>(kLanguageDriver);
  std::memcpy(&bytes[32], kLanguageDriverName, std::strlen(kLanguageDriverName));
  for (std::size_t i = 0; i < defs.size(); ++i) {
    std::size_t at = kHeaderSize + kDescriptorSize * i;
    // A name fills at most 31 bytes of its 32, the rest staying '\0', where ReadLayout ends the
    // name.
    std::memcpy(&bytes[at], defs[i].name.data(), defs[i].name.size());
    bytes[at + 32] = static_cast<char>(defs[i].kind);
    bytes[at + 33] = static_cast<char>(LengthOf(defs[i].kind, defs[i].size));
    // The next auto-increment value lives at byte 40 of its descriptor and starts at 1.
    if (defs[i].kind == FieldKind::kAutoInc) PutLE32(bytes, at + 40, 1);
  }
  bytes[static_cast<std::size_t>(header_length) - 1] = '\x0D';
  // The end-of-file mark right after the header, which the first Append overwrites with its
  // record.
  bytes += '\x1A';

  std::string temp = path_ + ".XXXXXX";
  // mkstemp creates the file with mode 0600 beside the table, hence the fchmod to 0644 below.
  int fd = ::mkstemp(temp.data());
  if (fd < 0) FailErrno("cannot create the table");
  bool written = true;
  // write may write fewer bytes than asked; a return of 0 or -1 ends the loop with written false.
  for (std::size_t done = 0; written && done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    written = n > 0;
    if (written) done += static_cast<std::size_t>(n);
  }
  int saved_errno = errno;
  written = written && ::fsync(fd) == 0 && ::fchmod(fd, 0644) == 0;
  if (!written) saved_errno = errno;
  ::close(fd);
  // link, unlike rename, never replaces an existing name: EEXIST means another opener's table took
  // the name first, and that is the file the caller's loop then opens; the temporary name goes in
  // every case.
  if (written && ::link(temp.c_str(), path_.c_str()) != 0 && errno != EEXIST) {
    written = false;
    saved_errno = errno;
  }
  ::unlink(temp.c_str());
  if (!written) {
    errno = saved_errno;
    FailErrno("cannot create the table");
  }
  // The new name on the disk too, or a power loss takes the table and every
  // row posted to it since with it.
  if (!SyncFolderOf(path_)) FailErrno("cannot create the table: cannot flush its folder");
}

// Reads from offset 0 up to the size fstat reports, cutting the bytes to what was read when the
// file ends sooner; returns "" or the error text.
std::string ReadWhole(int fd, std::string& bytes) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return ErrnoText();
  bytes.assign(static_cast<std::size_t>(st.st_size), '\0');
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0) return ErrnoText();
    if (n == 0) {
      bytes.resize(done);
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

std::string ReadLayout(std::string_view bytes, TableLayout& out) {
  out = TableLayout();
  if (bytes.size() < kHeaderSize) return "not a dBase level 7 table: the file is too short";
  const auto version = static_cast<std::uint8_t>(bytes[0]);
  if (version != kVersionPlain && version != kVersionMemo) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", version);
    return std::string("not a dBase level 7 table: version byte ") + text;
  }
  out.count = GetLE32(bytes, 4);
  out.header_length = static_cast<int>(GetLE16(bytes, 8));
  out.record_length = static_cast<int>(GetLE16(bytes, 10));
  const auto header_length = static_cast<std::size_t>(out.header_length);
  if (header_length > bytes.size()) {
    return "not a dBase level 7 table: the file is shorter than its header";
  }
  const std::string too_short =
      "not a dBase level 7 table: the header is shorter than its field descriptors";
  std::size_t at = kHeaderSize;
  int offset = 1;
  while (true) {
    if (at >= header_length) return too_short;
    if (bytes[at] == '\x0D') break;
    if (at + kDescriptorSize > header_length) return too_short;
    FieldLayout field;
    std::string_view name = bytes.substr(at, 32);
    // The name ends at its first '\0', or after 32 bytes when there is none.
    field.name = std::string(name.substr(0, name.find('\0')));
    const char type = bytes[at + 32];
    field.length = static_cast<unsigned char>(bytes[at + 33]);
    if (field.name.empty()) return "not a dBase level 7 table: a field has no name";
    if (!KnownKind(type)) {
      return "field " + field.name + " has the type '" + std::string(1, type) +
             "', which this program does not read (only C, I, +, L and M)";
    }
    field.kind = static_cast<FieldKind>(type);
    // For a character field LengthOf gives back the length itself, so only the zero test can
    // refuse it; the other kinds must have their fixed widths.
    const int expected = LengthOf(field.kind, field.length);
    if (field.length != expected || field.length == 0) {
      return "not a dBase level 7 table: field " + field.name + " of type '" +
             std::string(1, type) + "' has the length " + std::to_string(field.length);
    }
    field.offset = offset;
    offset += field.length;
    // Memo fields are numbered 0, 1, ... in descriptor order, and that number indexes every Row's
    // memos.
    if (field.kind == FieldKind::kMemo) field.memo_slot = out.memo_count++;
    if (field.kind == FieldKind::kAutoInc) field.next_autoinc = GetLE32(bytes, at + 40);
    out.fields.push_back(std::move(field));
    at += kDescriptorSize;
  }
  if (out.fields.empty()) return "not a dBase level 7 table: it has no fields";
  if (offset != out.record_length) {
    return "not a dBase level 7 table: the record length " + std::to_string(out.record_length) +
           " disagrees with the fields (" + std::to_string(offset) + ")";
  }
  return {};
}

// Each image is copied whole, flag byte included, so deleted rows load too, and bytes after the
// last record are ignored. The product is taken in 64 bits so that a damaged count cannot wrap:
// header 300, record length 55 and count 3 need 465 bytes.
std::string ReadRecords(std::string_view bytes, const TableLayout& layout, std::vector<Row>& rows) {
  const auto header_length = static_cast<std::size_t>(layout.header_length);
  const auto record_length = static_cast<std::size_t>(layout.record_length);
  if (header_length + std::uint64_t{layout.count} * record_length > bytes.size()) {
    return "the file is shorter than its " + std::to_string(layout.count) + " records";
  }
  rows.assign(layout.count, Row());
  for (std::uint32_t i = 0; i < layout.count; ++i) {
    rows[i].image = bytes.substr(header_length + std::size_t{i} * record_length, record_length);
    rows[i].memos.assign(static_cast<std::size_t>(layout.memo_count), std::string());
  }
  return {};
}

namespace {

// `count` bytes at `offset`; false, with errno set (EIO for a file that ends
// first), when they cannot all be read.
bool ReadExact(int fd, char* to, std::size_t count, std::uint64_t offset) {
  // EINTR is retried; any other failure, or an end of file before `count` bytes, returns false.
  for (std::size_t done = 0; done < count;) {
    ssize_t n = ::pread(fd, to + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

// A memo's length is checked against the file's size before anything is
// allocated for it: a head claiming 4 GiB in a file of 2 KiB is a damaged
// memo, not an allocation of 4 GiB.
std::string ReadMemos(int fd, const std::string& name, const std::vector<FieldLayout>& fields,
                      std::vector<Row>& rows, std::uint64_t& blocks) {
  // Returns "" or the fault; on success `blocks` is the file's size in whole blocks, the place new
  // memos are written after.
  const std::string cannot_read = "cannot read the memo file " + name + ": ";
  struct stat st;
  if (::fstat(fd, &st) != 0) return "cannot read the memo file's status: " + ErrnoText();
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::string head(kMemoBlockSize, '\0');
  if (size < kMemoBlockSize) {
    return "the memo file " + name + " is not a dBase memo file with 512-byte blocks";
  }
  if (!ReadExact(fd, head.data(), head.size(), 0)) return cannot_read + ErrnoText();
  if (GetLE16(head, 20) != kMemoBlockSize) {
    return "the memo file " + name + " is not a dBase memo file with 512-byte blocks";
  }
  // Rounded up: a file of 2000 bytes with blocks of 512 gives 4.
  blocks = (size + kMemoBlockSize - 1) / kMemoBlockSize;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    Row& row = rows[r];
    // A deleted row's memos are not read and stay empty.
    if (row.Deleted()) continue;
    for (const FieldLayout& field : fields) {
      if (field.kind != FieldKind::kMemo) continue;
      std::string_view ref(&row.image[static_cast<std::size_t>(field.offset)], kMemoRefLength);
      // A reference is right-aligned digits; a field of blanks only means no memo.
      std::size_t first = ref.find_first_not_of(' ');
      if (first == std::string_view::npos) continue;
      std::uint64_t block = 0;
      bool valid = true;
      for (char c : ref.substr(first)) {
        valid = valid && c >= '0' && c <= '9';
        block = block * 10 + static_cast<std::uint64_t>(c - '0');
      }
      const std::string where =
          "record " + std::to_string(r + 1) + ", memo field " + field.name + ": ";
      // Block 0 is the file's head, so no memo starts there; "        12" names block 12, at byte
      // 12 times kMemoBlockSize.
      if (!valid || block == 0) return where + "invalid block number \"" + std::string(ref) + "\"";
      const std::uint64_t start = block * kMemoBlockSize;
      char memo_head[8];
      if (start + 8 > size)
        return where + "no memo at block " + std::to_string(block) + " of " + name;
      if (!ReadExact(fd, memo_head, 8, start)) return cannot_read + ErrnoText();
      if (GetLE32(std::string_view(memo_head, 8), 0) != 0x0008FFFFu) {
        return where + "no memo at block " + std::to_string(block) + " of " + name;
      }
      // The length counts the 8-byte head too, so the text is length - 8 bytes, and both are
      // checked against the file's size first.
      const std::uint32_t length = GetLE32(std::string_view(memo_head, 8), 4);
      if (length < 8 || start + length > size) {
        return where + "the memo at block " + std::to_string(block) + " is damaged";
      }
      std::string& text = row.memos[static_cast<std::size_t>(field.memo_slot)];
      text.assign(length - 8, '\0');
      if (!ReadExact(fd, text.data(), text.size(), start + 8)) return cannot_read + ErrnoText();
    }
  }
  return {};
}

// The header bytes are kept so that later writes can change the date, count and counters in place;
// memos are read only when the table has a memo field.
void TableFile::Load() {
  std::string bytes;
  std::string fault = ReadWhole(fd_, bytes);
  if (!fault.empty()) Fail("cannot read the file: " + fault);
  TableLayout layout;
  fault = ReadLayout(bytes, layout);
  if (fault.empty()) fault = ReadRecords(bytes, layout, rows_);
  if (!fault.empty()) Fail(fault);
  header_length_ = layout.header_length;
  record_length_ = layout.record_length;
  memo_count_ = layout.memo_count;
  fields_ = std::move(layout.fields);
  header_ = bytes.substr(0, static_cast<std::size_t>(header_length_));
  if (memo_count_ > 0) LoadMemos();
}

// Opening the memo file is part of Open, so its descriptor and lock-free state follow the table's.
void TableFile::LoadMemos() {
  memo_fd_ = ::open(memo_path_.c_str(), O_RDWR | O_CLOEXEC);
  if (memo_fd_ < 0 && errno == ENOENT) {
    // Created tables get their memo file right after the table file; a crash
    // in between leaves no memo to lose, which is checked before making it.
    for (const Row& row : rows_) {
      for (const FieldLayout& field : fields_) {
        // A non-blank byte among a live row's reference bytes means the row names a memo that is
        // now gone.
        if (field.kind == FieldKind::kMemo && !row.Deleted() &&
            row.image.find_first_not_of(' ', static_cast<std::size_t>(field.offset)) <
                static_cast<std::size_t>(field.offset + field.length)) {
          Fail("the memo file " + FileNameOf(memo_path_) + " is missing");
        }
      }
    }
    CreateMemoFile();
    // Opened by name after CreateMemoFile's rename; a failure falls to the error below.
    memo_fd_ = ::open(memo_path_.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (memo_fd_ < 0) FailErrno("cannot open the memo file " + FileNameOf(memo_path_));
  const std::string fault =
      ReadMemos(memo_fd_, FileNameOf(memo_path_), fields_, rows_, memo_next_free_);
  if (!fault.empty()) Fail(fault);
  // New memos go after whatever the file holds, whatever its header says: a
  // header naming block 4294967295 as the next free one would put the next
  // memo 2 TiB into the file and then wrap around onto the header itself.
}

// Next free block at offset 0, up to 8 characters of the table's file name before its first dot at
// offset 8, and the block size at 20, the value ReadMemos checks; "Projects.dbf" gives "Projects",
// a name without a dot its first 8 characters.
std::string TableFile::MemoHeader(std::uint32_t next_free) const {
  std::string header(kMemoBlockSize, '\0');
  PutLE32(header, 0, next_free);
  std::string base = FileNameOf(path_);
  base = base.substr(0, std::min<std::size_t>(8, base.find('.')));
  std::memcpy(&header[8], base.data(), base.size());
  PutLE16(header, 20, kMemoBlockSize);
  return header;
}

// Block 0 holds the header, so the first free block is 1; the file is written under ".part" with
// the table's permissions and renamed, so the memo name never shows a partial header.
void TableFile::CreateMemoFile() {
  const std::string header = MemoHeader(1);
  const std::string part = memo_path_ + ".part";
  int fd = CreateFreshFile(part, path_, O_WRONLY);
  if (fd < 0) FailErrno("cannot create the memo file");
  bool ok = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size()) &&
            ::fsync(fd) == 0;
  int saved_errno = errno;
  ::close(fd);
  if (!ok || ::rename(part.c_str(), memo_path_.c_str()) != 0) {
    if (ok) saved_errno = errno;
    ::unlink(part.c_str());
    errno = saved_errno;
    FailErrno("cannot create the memo file");
  }
  if (!SyncFolderOf(memo_path_)) FailErrno("cannot create the memo file: cannot flush its folder");
}

// Every byte is a space, flag included, except integer and auto-increment fields, which get zero
// bytes, the form IntValue reads as null.
std::string TableFile::BlankImage() const {
  std::string image(static_cast<std::size_t>(record_length_), ' ');
  for (const FieldLayout& field : fields_) {
    if (field.kind == FieldKind::kInteger || field.kind == FieldKind::kAutoInc)
      PutNull(image, field);
  }
  return image;
}

// The memo mark, the length with the head counted, then the text, padded to whole blocks: a
// 600-byte text gives 608 and then 1024 bytes, two blocks.
std::string TableFile::MemoBlocks(const std::string& text) const {
  std::string bytes(8, '\0');
  PutLE32(bytes, 0, 0x0008FFFFu);
  PutLE32(bytes, 4, static_cast<std::uint32_t>(text.size() + 8));
  bytes += text;
  bytes.resize((bytes.size() + kMemoBlockSize - 1) / kMemoBlockSize * kMemoBlockSize, '\0');
  return bytes;
}

// The 10-byte reference to a memo about to be written at `next_free`, which it
// advances past the memo's blocks; blanks for an empty memo. The memo file
// numbers its blocks and measures its memos in 32 bits: a memo that would
// pass either is refused before anything is written.
std::string TableFile::MemoRef(const std::string& text, std::uint64_t& next_free) const {
  // With `next_free` 5 a 600-byte text takes 2 blocks: the reference is "         5" and
  // `next_free` becomes 7.
  if (text.empty()) return std::string(kMemoRefLength, ' ');
  if (text.size() > kLastBlock - 8) Fail("cannot write a memo of 4 GiB or more");
  const std::uint64_t blocks = (text.size() + 8 + kMemoBlockSize - 1) / kMemoBlockSize;
  if (next_free + blocks > kLastBlock) {
    Fail("cannot write the memo: the memo file " + FileNameOf(memo_path_) +
         " has no block numbers left (they end at " + std::to_string(kLastBlock) + ")");
  }
  std::string number = std::to_string(next_free);
  next_free += blocks;
  return std::string(kMemoRefLength - number.size(), ' ') + number;
}

// Loops over partial writes and retries EINTR; a write of nothing throws with the file's name.
void TableFile::WriteAt(int fd, const std::string& bytes, std::uint64_t offset,
                        const std::string& name) {
  for (std::size_t done = 0; done < bytes.size();) {
    ssize_t n = disk_calls.pwrite(fd, bytes.data() + done, bytes.size() - done,
                                  static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) FailErrno("cannot write " + name);
    done += static_cast<std::size_t>(n);
  }
}

// fdatasync flushes the data and the size, which is what these in-place writes change.
void TableFile::Sync(int fd, const std::string& name) {
  if (disk_calls.fdatasync(fd) != 0) FailErrno("cannot flush " + name + " to the disk");
}

// Date and record count (and what else of the header's first `through` bytes
// changed) in one write, so that they never disagree on disk.
void TableFile::WriteHeaderCounts(std::size_t through) {
  // The write starts at byte 1, leaving the version byte alone; `through` of 8 covers the date at
  // 1 to 3 and the count at 4 to 7. The count comes from rows_.size(), so callers update rows_
  // first.
  std::uint8_t stamp[3];
  TodayStamp(stamp);
  for (int i = 0; i < 3; ++i)
    header_[1 + static_cast<std::size_t>(i)] = static_cast<char>(stamp[i]);
  PutLE32(header_, 4, static_cast<std::uint32_t>(rows_.size()));
  WriteAt(fd_, header_.substr(1, through - 1), 1, FileNameOf(path_));
}

// broken_ is set outside this file, by the pack; every write starts here.
void TableFile::CheckUsable() const {
  if (fd_ < 0) Fail("the table is not open");
  if (broken_)
    Fail("the table's files were replaced by a pack that did not finish; reopen the table");
}

// Memos before the record that names them, the record before the count that
// makes it part of the table, each flushed to the disk before the next is
// written: a kill or a power loss at any point leaves a readable table in
// which the row is either wholly there or not at all, and once the append
// returns the row is on the disk.
std::size_t TableFile::Append(Row row) {
  // The counters are saved so that a failure anywhere puts fields_ and header_ back as they were.
  CheckUsable();
  std::vector<std::uint32_t> counters;
  for (const FieldLayout& field : fields_) counters.push_back(field.next_autoinc);
  // memo_next_free_ moves only once the append succeeds, so the next write reuses the blocks of a
  // failed one.
  std::uint64_t next_free = memo_next_free_;
  const std::uint64_t memo_offset = memo_next_free_ * kMemoBlockSize;
  std::string memo_bytes;
  row.memos.resize(static_cast<std::size_t>(memo_count_));
  try {
    for (FieldLayout& field : fields_) {
      if (field.kind == FieldKind::kMemo) {
        const std::string& text = row.memos[static_cast<std::size_t>(field.memo_slot)];
        row.image.replace(static_cast<std::size_t>(field.offset), kMemoRefLength,
                          MemoRef(text, next_free));
        if (!text.empty()) memo_bytes += MemoBlocks(text);
      } else if (field.kind == FieldKind::kAutoInc) {
        // A stored counter of 0 is taken as 1; a counter of 7 gives the row 7 and leaves 8.
        if (field.next_autoinc == 0) field.next_autoinc = 1;
        // Above 0x7FFFFFFF the value would not fit a positive 32-bit integer.
        if (field.next_autoinc > 0x7FFFFFFFu)
          Fail("the auto-increment field " + field.name + " is exhausted");
        PutInt(row.image, field, static_cast<std::int32_t>(field.next_autoinc++));
      }
    }
    // The flag is set live, whatever the row brought with it.
    row.image[0] = ' ';
    if (!memo_bytes.empty()) {
      WriteAt(memo_fd_, memo_bytes, memo_offset, FileNameOf(memo_path_));
      WriteAt(memo_fd_, LE32(static_cast<std::uint32_t>(next_free)), 0, FileNameOf(memo_path_));
      Sync(memo_fd_, FileNameOf(memo_path_));
    }
    const std::uint64_t offset =
        static_cast<std::uint64_t>(header_length_) +
        std::uint64_t{rows_.size()} * static_cast<std::uint64_t>(record_length_);
    // The record plus a new end mark past the last record; the count is not raised yet, so a crash
    // here leaves a record beyond the count, which ReadRecords ignores.
    WriteAt(fd_, row.image + '\x1A', offset, FileNameOf(path_));
    Sync(fd_, FileNameOf(path_));
    // The counters and the record count in one write: they live in the same
    // first bytes of the file.
    std::size_t through = 8;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].kind != FieldKind::kAutoInc) continue;
      const std::size_t at = kHeaderSize + kDescriptorSize * i + 40;
      PutLE32(header_, at, fields_[i].next_autoinc);
      through = at + 4;
    }
    // Pushed before the header write because WriteHeaderCounts takes the count from rows_.size();
    // popped when that write or its flush fails.
    rows_.push_back(std::move(row));
    try {
      WriteHeaderCounts(through);
      Sync(fd_, FileNameOf(path_));
    } catch (...) {
      rows_.pop_back();
      throw;
    }
  } catch (...) {
    // Counters go back in fields_ for every field and in header_ for the auto-increment ones,
    // whose descriptors hold them.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      fields_[i].next_autoinc = counters[i];
      if (fields_[i].kind == FieldKind::kAutoInc) {
        PutLE32(header_, kHeaderSize + kDescriptorSize * i + 40, counters[i]);
      }
    }
    throw;
  }
  memo_next_free_ = next_free;
  return rows_.size() - 1;
}

// The new memos are on the disk before the record that names them is
// rewritten; the record and the date are flushed before the rewrite returns.
void TableFile::Rewrite(std::size_t index, Row row, const std::vector<bool>& memo_changed) {
  // Only memo slots flagged in memo_changed get new blocks; the others keep the reference already
  // in the image, and a replaced memo's old blocks stay in the file until a pack drops them.
  CheckUsable();
  std::uint64_t next_free = memo_next_free_;
  const std::uint64_t memo_offset = memo_next_free_ * kMemoBlockSize;
  std::string memo_bytes;
  row.memos.resize(static_cast<std::size_t>(memo_count_));
  for (const FieldLayout& field : fields_) {
    if (field.kind != FieldKind::kMemo) continue;
    const auto slot = static_cast<std::size_t>(field.memo_slot);
    if (slot >= memo_changed.size() || !memo_changed[slot]) continue;
    row.image.replace(static_cast<std::size_t>(field.offset), kMemoRefLength,
                      MemoRef(row.memos[slot], next_free));
    if (!row.memos[slot].empty()) memo_bytes += MemoBlocks(row.memos[slot]);
  }
  if (!memo_bytes.empty()) {
    WriteAt(memo_fd_, memo_bytes, memo_offset, FileNameOf(memo_path_));
    WriteAt(memo_fd_, LE32(static_cast<std::uint32_t>(next_free)), 0, FileNameOf(memo_path_));
    // Advanced before the flush, so that if the flush throws the blocks already written are not
    // handed out again.
    memo_next_free_ = next_free;
    Sync(memo_fd_, FileNameOf(memo_path_));
  }
  const std::uint64_t offset = static_cast<std::uint64_t>(header_length_) +
                               std::uint64_t{index} * static_cast<std::uint64_t>(record_length_);
  WriteAt(fd_, row.image, offset, FileNameOf(path_));
  // The count is unchanged; this refreshes the date with it.
  WriteHeaderCounts();
  Sync(fd_, FileNameOf(path_));
  // rows_ changes only after the disk writes succeed, so a throw leaves the loaded row as it was.
  rows_[index] = std::move(row);
}

// Only the flag byte is written: the row stays in the file and in rows_, with the same count,
// until a pack removes it.
void TableFile::MarkDeleted(std::size_t index) {
  CheckUsable();
  const std::uint64_t offset = static_cast<std::uint64_t>(header_length_) +
                               std::uint64_t{index} * static_cast<std::uint64_t>(record_length_);
  WriteAt(fd_, "*", offset, FileNameOf(path_));
  WriteHeaderCounts();
  Sync(fd_, FileNameOf(path_));
  rows_[index].image[0] = '*';
}

// Trailing spaces and NULs are trimmed; the sv literal keeps the NUL in the set, where a plain
// string would end before it. A field of blanks gives an empty view, read as null; the view points
// into `image`.
std::string_view CharValue(std::string_view image, const FieldLayout& field) {
  std::string_view text =
      image.substr(static_cast<std::size_t>(field.offset), static_cast<std::size_t>(field.length));
  std::size_t end = text.find_last_not_of(" \0"sv);
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

// Big-endian with the top bit flipped: 5 is stored as 80 00 00 05 and -1 as 7F FF FF FF. Four zero
// bytes mean null and return false leaving `value` alone, which is why -2147483648 cannot be
// stored.
bool IntValue(std::string_view image, const FieldLayout& field, std::int64_t& value) {
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    bits =
        bits << 8 | static_cast<unsigned char>(image[static_cast<std::size_t>(field.offset + i)]);
  }
  if (bits == 0) return false;
  value = static_cast<std::int32_t>(bits ^ 0x80000000u);
  return true;
}

// 1 for true, 0 for false, -1 for any other byte, such as the blank of a new row, which means
// null.
int BoolValue(std::string_view image, const FieldLayout& field) {
  switch (image[static_cast<std::size_t>(field.offset)]) {
    case 'T':
    case 't':
    case 'Y':
    case 'y':
      return 1;
    case 'F':
    case 'f':
    case 'N':
    case 'n':
      return 0;
    default:
      return -1;
  }
}

// Cuts at the field's length in bytes and pads with spaces, so a caller that wants whole UTF-8
// characters must cut before calling.
void PutChar(std::string& image, const FieldLayout& field, std::string_view text) {
  std::string padded(text.substr(0, static_cast<std::size_t>(field.length)));
  padded.resize(static_cast<std::size_t>(field.length), ' ');
  image.replace(static_cast<std::size_t>(field.offset), padded.size(), padded);
}

// The inverse of IntValue; -2147483648 would become four zero bytes, read back as null.
void PutInt(std::string& image, const FieldLayout& field, std::int32_t value) {
  const std::uint32_t bits = static_cast<std::uint32_t>(value) ^ 0x80000000u;
  for (int i = 0; i < 4; ++i) {
    image[static_cast<std::size_t>(field.offset + i)] =
        static_cast<char>(bits >> (24 - 8 * i) & 0xFF);
  }
}

// Zero bytes for the integer kinds and spaces for the others, the forms the readers above take as
// null.
void PutNull(std::string& image, const FieldLayout& field) {
  const char fill =
      field.kind == FieldKind::kInteger || field.kind == FieldKind::kAutoInc ? '\0' : ' ';
  image.replace(static_cast<std::size_t>(field.offset), static_cast<std::size_t>(field.length),
                static_cast<std::size_t>(field.length), fill);
}

// 'T' or 'F', both of which BoolValue reads back.
void PutBool(std::string& image, const FieldLayout& field, bool value) {
  image[static_cast<std::size_t>(field.offset)] = value ? 'T' : 'F';
}

}  // namespace dbf
