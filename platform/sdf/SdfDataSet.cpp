// Reading of delimited text tables. The file is taken as raw bytes (no encoding
// conversion; escapes are decoded only by a plugged-in row cutter). Opening
// walks its lines once: the first may name the columns, the others are counted
// and measured. Every other line becomes a row of texts when the rows are
// first asked for, each line cut once.
//
// "Blank" below means a byte with a code from 1 to 32: what is skipped before a
// value or a name. Whether a first line is a header at all, and the trimming of
// a name, also count the control character 0 as blank, so that a line of
// nothing but blanks and control characters is never a header, and a name is
// never made of them.
#include "sdf/SdfDataSet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "db/DatabaseError.h"
#include "db/FieldDefs.h"
#include "rtl/Numbers.h"
#include "rtl/Text.h"
#include "sdf/SdfLines.h"

namespace sdf {

namespace {

// Size of a column when the file gives nothing to measure.
constexpr int kDefaultFieldSize = 250;

bool IsBlank(char c) {
  const auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

[[noreturn]] void ThrowOpenError(const std::string& name, int error) {
  throw db::DatabaseError("Could not open file " + name + ": " + std::strerror(error));
}

// Opens the file for reading, refusing a folder. A missing file is created
// empty when allowed, and then reads as empty (no descriptor).
FileHandle OpenForReading(const std::string& name, bool must_exist, bool regular_only) {
  // Without a writer a pipe's opening would wait: where only regular files are
  // read it must not, and the file is refused below.
  FileHandle file(::open(name.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0)));
  if (!file) {
    const int error = errno;
    if (error != ENOENT || must_exist) ThrowOpenError(name, error);
    const int created = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (created < 0) ThrowOpenError(name, errno);
    ::close(created);
    return file;
  }
  // A folder opens read-only on POSIX; refuse it here instead of failing on read.
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || S_ISDIR(info.st_mode)) {
    ThrowOpenError(name, S_ISDIR(info.st_mode) ? EISDIR : errno);
  }
  if (regular_only && !S_ISREG(info.st_mode)) {
    throw db::DatabaseError("Could not read file " + name + ": not a regular file");
  }
  return file;
}

TSdfReadHook& ReadHook() {
  static TSdfReadHook hook;
  return hook;
}

void CallReadHook(const std::string& name, int pass, std::size_t blocks_read) {
  if (ReadHook()) ReadHook()(name, pass, blocks_read);
}

// The open file's size tells one cut or grown, its modification time one
// rewritten in place with as many bytes.
rtl::FileIdentity StampOf(const FileHandle& file, const std::string& name) {
  rtl::FileIdentity identity = rtl::IdentityOfOpenFile(file.Get());
  if (!identity.exists) {
    throw db::DatabaseError("Could not read file " + name + ": " + std::strerror(errno));
  }
  return identity;
}

// A file read in two passes (counted, then its rows read again) must be the
// same file both times: another program truncating it 0.2 s into a long load
// would otherwise give the rows before the cut as the whole table, and one
// rewriting it in place a mix of two files. The bytes read tell a file cut or
// grown during the pass, the stamp one written at any time since it was opened.
void CheckUnchanged(const FileHandle& file, const std::string& name, const rtl::FileIdentity& opened,
                    std::uint64_t bytes_read) {
  if (bytes_read == opened.size && StampOf(file, name) == opened) return;
  throw db::DatabaseError("Could not read file " + name + ": changed since it was read");
}

// Before the rows are read again: a file written since Open read it fails
// here, before any of its rows is handed out.
void BeginSecondPass(const FileHandle& file, const std::string& name, const rtl::FileIdentity& opened) {
  CallReadHook(name, 2, 0);
  CheckUnchanged(file, name, opened, opened.size);
}

bool IsRegularFile(const FileHandle& file) {
  struct stat info {};
  return ::fstat(file.Get(), &info) == 0 && S_ISREG(info.st_mode);
}

// Reads up to `size` bytes at `offset`; 0 at the end of the file.
std::size_t ReadAt(const FileHandle& file, const std::string& name, char* into, std::size_t size,
                   off_t offset) {
  for (;;) {
    const ssize_t got = ::pread(file.Get(), into, size, offset);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) ThrowOpenError(name, errno);
  }
}

// The whole of an open file as bytes, from its start. A regular file is read
// straight into place; what it holds beyond its size (it grew meanwhile), or a
// file of no known size (a pipe, a device), comes in chunks.
std::string ReadAll(const FileHandle& file, const std::string& name) {
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0) ThrowOpenError(name, errno);
  std::string bytes;
  if (S_ISREG(info.st_mode) && info.st_size > 0) {
    bytes.resize(static_cast<std::size_t>(info.st_size));
  }
  std::size_t used = 0;
  char chunk[65536];
  for (;;) {
    const bool in_place = used < bytes.size();
    std::size_t got = 0;
    if (S_ISREG(info.st_mode)) {
      got = in_place ? ReadAt(file, name, bytes.data() + used, bytes.size() - used,
                              static_cast<off_t>(used))
                     : ReadAt(file, name, chunk, sizeof chunk, static_cast<off_t>(used));
    } else {
      const ssize_t n = ::read(file.Get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowOpenError(name, errno);
      got = static_cast<std::size_t>(n);
    }
    if (got == 0) break;
    if (!in_place) {
      bytes.resize(used);
      bytes.append(chunk, got);
    }
    used += got;
  }
  bytes.resize(used);
  return bytes;
}

// Calls on_block(block) for the lines of a regular file from its start, a
// block of whole lines at a time (the last line of the file may lack its line
// end), read into `block`: a large file is never held whole. Cutting each
// block with ForEachLine gives the lines ForEachLine gives for the whole file:
// an LF that follows a CR ending a block is dropped. on_block may swap the
// block for another one (a buffer of its own to reuse, or an empty one); the
// next bytes are read into whatever it leaves there. Returns the bytes read
// from the file; `pass` is the read hook's.
template <typename OnBlock>
std::uint64_t ForEachFileBlock(const FileHandle& file, const std::string& name,
                               std::size_t block_bytes, TSdfLineBlock& block, int pass,
                               OnBlock&& on_block) {
  std::size_t held = 0;  // bytes of a line not yet ended, at the block's front
  bool skip_lf = false;  // the last block ended in CR: an LF next belongs to it
  off_t offset = 0;
  std::string rest;  // the bytes after a block's last line end, while it is away
  std::size_t blocks = 0;
  for (;;) {
    block.SetSize(held);
    block.Reserve(held + block_bytes);
    char* const data = block.Data();
    std::size_t got = ReadAt(file, name, data + held, block.Capacity() - held, offset);
    if (got == 0) break;
    offset += static_cast<off_t>(got);
    if (skip_lf) {
      skip_lf = false;
      if (data[held] == '\n') {
        std::memmove(data + held, data + held + 1, got - 1);
        if (--got == 0) continue;
      }
    }
    const std::size_t size = held + got;
    // Lines up to the last break are whole; the rest waits for the next block.
    std::size_t whole = size;
    while (whole > held && data[whole - 1] != '\r' && data[whole - 1] != '\n') --whole;
    if (whole == held) {
      held = size;
      continue;
    }
    skip_lf = whole == size && data[whole - 1] == '\r';
    rest.assign(data + whole, size - whole);
    block.SetSize(whole);
    on_block(block);
    CallReadHook(name, pass, ++blocks);
    block.SetSize(0);
    block.Reserve(rest.size() + block_bytes);
    if (!rest.empty()) std::memcpy(block.Data(), rest.data(), rest.size());
    held = rest.size();
  }
  if (held > 0) {
    block.SetSize(held);
    on_block(block);
    CallReadHook(name, pass, ++blocks);
  }
  return static_cast<std::uint64_t>(offset);
}

// Calls on_line(line) for every line of a regular file from its start, the
// lines ForEachLine hands out for the whole file. on_line may rewrite the
// bytes of the line it is given.
template <typename OnLine>
std::uint64_t ForEachFileLine(const FileHandle& file, const std::string& name, int pass,
                              OnLine&& on_line) {
  // A file smaller than a block is read into a block of its size (and one
  // byte, where the read that finds the end goes): a table of 300 bytes read
  // twice would otherwise take two fresh megabytes.
  const std::size_t block_bytes = static_cast<std::size_t>(
      std::min<std::uint64_t>(StampOf(file, name).size + 1, TSdfDataSet::kReadBlockSize));
  TSdfLineBlock block;
  return ForEachFileBlock(file, name, block_bytes, block, pass, [&](TSdfLineBlock& lines) {
    char* const data = lines.Data();
    ForEachLine(std::string_view(data, lines.Size()), [&](std::string_view line) {
      on_line(std::span<char>(data + (line.data() - data), line.size()));
    });
  });
}

// Skips blanks from `pos`, but never the delimiter itself: a tab or space
// delimiter must still separate values.
std::size_t SkipBlanks(std::string_view line, std::size_t pos, char delimiter) {
  while (pos < line.size() && IsBlank(line[pos]) && line[pos] != delimiter) ++pos;
  return pos;
}

using rtl::TrimBlanks;

// The header's names in order, each trimmed of blanks; empty ones are kept
// here (the caller drops them). A quoted name runs to the next quote and
// whatever follows it up to the delimiter is ignored; a quote that is never
// closed makes the rest of the line, quote included, the last name. With
// `name_after_last`, a delimiter that ends the line is followed by one more
// (empty) name, as a table file's header  a;b;  has three columns.
std::vector<std::string_view> SplitHeader(std::string_view line, char delimiter,
                                          bool name_after_last) {
  std::vector<std::string_view> names;
  std::size_t pos = 0;
  for (;;) {
    pos = SkipBlanks(line, pos, delimiter);
    if (pos >= line.size()) {
      if (name_after_last && pos > 0 && !names.empty()) names.emplace_back();
      break;
    }
    std::string_view name;
    std::size_t next;  // where the following delimiter is, or npos
    if (line[pos] == '"') {
      const std::size_t close = line.find('"', pos + 1);
      if (close == std::string_view::npos) {
        names.push_back(TrimBlanks(line.substr(pos)));
        break;
      }
      name = line.substr(pos + 1, close - pos - 1);
      next = line.find(delimiter, close + 1);
    } else {
      next = line.find(delimiter, pos);
      name = line.substr(pos, next == std::string_view::npos ? line.size() - pos : next - pos);
    }
    names.push_back(TrimBlanks(name));
    if (next == std::string_view::npos) break;
    pos = next + 1;  // a delimiter at the very end then finds nothing more
  }
  return names;
}

// A name for the column at `index` whose header name is empty, equal to no
// other name ignoring case: the header  a;;Column2  gives a, Column2_ and
// Column2.
std::string StandInName(const std::vector<TSdfColumnName>& columns, std::size_t index) {
  std::string name = "Column" + std::to_string(index + 1);
  auto taken = [&] {
    return std::any_of(columns.begin(), columns.end(),
                       [&](const TSdfColumnName& c) { return rtl::SameText(c.name, name); });
  };
  while (taken()) name += '_';
  return name;
}

// The size written after "=" in a header name: the platform's whole-number
// reading (so "$10" is 16), limited to what a string field can hold. Anything
// else leaves the column at the measured size.
std::optional<int> ParseFieldSize(std::string_view text) {
  const std::optional<std::int64_t> value = rtl::TextToInt64(text);
  if (!value || *value < 0 || *value > INT_MAX) return std::nullopt;
  return static_cast<int>(*value);
}

// Splits a row line into one value per column, calling on_value(column, value)
// for each value the line holds; the columns it ends before stay null.
template <typename OnValue>
void ParseRow(std::string_view line, std::size_t count, char delimiter, OnValue&& on_value) {
  std::size_t pos = 0;
  for (std::size_t column = 0; column < count; ++column) {
    pos = SkipBlanks(line, pos, delimiter);
    // The line ends before this column: it and all after it stay null. An
    // empty or blank line therefore gives a row of nulls.
    if (pos >= line.size()) break;

    std::string_view value;
    bool last = false;  // nothing of the line is left for later columns
    if (line[pos] == '"') {
      // The value closes at the first later quote that is followed by the
      // delimiter or the end of the line, so quotes inside (doubled or not)
      // are kept as written.
      std::size_t close = pos + 1;
      for (;;) {
        close = line.find('"', close);
        if (close == std::string_view::npos) break;
        if (close + 1 == line.size() || line[close + 1] == delimiter) break;
        ++close;
      }
      if (close == std::string_view::npos) {
        // Never closed: the rest of the line, opening quote and delimiters
        // included, is this value and the row has no further values.
        value = line.substr(pos);
        last = true;
      } else {
        value = line.substr(pos + 1, close - pos - 1);
        // The closing quote is by construction right before the delimiter or
        // the end, so stepping past it and the delimiter reaches the next value.
        pos = close + 2;
      }
    } else {
      const std::size_t next = line.find(delimiter, pos);
      if (next == std::string_view::npos) {
        value = line.substr(pos);
        pos = line.size();
      } else {
        value = line.substr(pos, next - pos);
        pos = next + 1;
      }
    }
    // Only spaces are dropped at the end: a trailing tab is part of the value.
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    on_value(column, value);
    if (last) break;
  }
}

}  // namespace

void SetReadHook(TSdfReadHook hook) { ReadHook() = std::move(hook); }

std::vector<TSdfColumnName> HeaderColumns(std::string_view line, char delimiter,
                                          bool empty_names_kept) {
  std::vector<TSdfColumnName> columns;
  std::vector<std::size_t> stand_ins;
  for (std::string_view name : SplitHeader(line, delimiter, empty_names_kept)) {
    if (name.empty() && !empty_names_kept) continue;
    // The trimmed name is split at its first "=" as it stands; "=5" is
    // therefore a column with an empty name and size 5.
    std::optional<int> size;
    if (const std::size_t eq = name.find('='); eq != std::string_view::npos) {
      size = ParseFieldSize(name.substr(eq + 1));
      name = name.substr(0, eq);
    }
    if (name.empty() && empty_names_kept) {
      stand_ins.push_back(columns.size());
      columns.push_back({std::string(), size, true});
      continue;
    }
    for (const TSdfColumnName& earlier : columns) {
      if (!earlier.stand_in && rtl::SameText(earlier.name, name)) {
        throw db::DatabaseError(db::FormatMessage(db::kSDuplicateName, {name, "TFieldDefs"}));
      }
    }
    columns.push_back({std::string(name), size, false});
  }
  // Named once every real name is known, so that none is taken from a later one.
  for (std::size_t index : stand_ins) columns[index].name = StandInName(columns, index);
  return columns;
}

void FileHandle::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

void TSdfDataSet::Open() {
  if (active_) return;
  FileHandle file = OpenForReading(file_name_, file_must_exist_, regular_files_only_);
  // Held whole unless its rows are to be read again from the file (a regular
  // file only: a pipe or a device can be read once): then it is walked a block
  // at a time and stays open.
  std::string bytes;
  if (file && (!rows_from_file_ || !IsRegularFile(file))) {
    bytes = ReadAll(file, file_name_);
    file.Reset();
  }
  const rtl::FileIdentity stamp = file ? StampOf(file, file_name_) : rtl::FileIdentity{};

  // Everything is built aside and only kept once the whole file has been read,
  // so that a failing open leaves the earlier columns in place.
  std::size_t line_count = 0;
  std::size_t longest = 0;
  std::vector<std::string> names;
  std::vector<std::optional<int>> given_sizes;  // the "=" sizes, by column
  std::vector<bool> stand_ins;
  bool header = false;
  auto read_header = [&](std::string_view line) {
    header = first_line_as_schema_ &&
             std::any_of(line.begin(), line.end(), [](char c) { return !IsBlankOrControl(c); });
    if (!header) return;
    for (TSdfColumnName& column : HeaderColumns(line, delimiter_, empty_names_kept_)) {
      names.push_back(std::move(column.name));
      given_sizes.push_back(column.size);
      stand_ins.push_back(column.stand_in);
    }
  };
  auto on_line = [&](std::string_view line) {
    if (line_count++ == 0) read_header(line);
    if (line.size() > longest) longest = line.size();
  };
  if (file) {
    CallReadHook(file_name_, 1, 0);
    const std::uint64_t read = ForEachFileLine(file, file_name_, 1, [&](std::span<char> line) {
      on_line(std::string_view(line.data(), line.size()));
    });
    CheckUnchanged(file, file_name_, stamp, read);
  } else {
    ForEachLine(bytes, on_line);
  }

  // A file read for its header that has none has no columns: the names of the
  // file read before belong to another table.
  const bool keeps_columns = !header && !first_line_as_schema_;
  if (!header && !keeps_columns) {
    names.clear();
    given_sizes.clear();
    stand_ins.clear();
  }
  // Rows are split against the columns this open ends with: the new header's,
  // or the ones kept from before. They are only counted here and cut when
  // first asked for (CutRows, VisitRows).
  const std::size_t columns = keeps_columns ? names_.size() : names.size();
  const std::size_t row_count = line_count - (header ? 1 : 0);

  const int measured =
      longest == 0 ? kDefaultFieldSize : static_cast<int>(std::min<std::size_t>(longest, INT_MAX));
  if (!keeps_columns) {
    names_ = std::move(names);
    given_sizes_ = std::move(given_sizes);
    stand_ins_ = std::move(stand_ins);
  }
  // Kept columns too are sized after this file's longest line (a size given
  // with "=" stays): sizes from the file before would cut longer values.
  given_sizes_.resize(names_.size());
  sizes_.assign(names_.size(), measured);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (given_sizes_[i]) sizes_[i] = *given_sizes_[i];
  }

  if (row_count == 0) file.Reset();
  file_ = std::move(file);
  stamp_ = stamp;
  bytes_ = std::move(bytes);
  header_lines_ = header ? 1 : 0;
  spans_.clear();
  rows_cut_ = false;
  row_width_ = columns;
  row_count_ = row_count;
  first_wider_line_ = 0;
  line_count_ = static_cast<int>(std::min<std::size_t>(line_count, INT_MAX));
  row_ = 0;
  active_ = true;
}

template <typename OnRow>
void TSdfDataSet::CutLines(OnRow&& on_row) const {
  std::vector<TSdfValue> cut;            // the row cutter's values, reused row by row
  std::vector<std::string_view> values;  // the row's values, reused row by row
  values.reserve(row_width_);
  std::size_t line_number = 0;
  std::size_t row = 0;
  auto on_line = [&](std::span<char> line) {
    if (line_number++ < header_lines_) return;
    // A file changed since it was opened has no more rows than were counted.
    if (row++ >= row_count_) return;
    values.clear();
    if (row_cutter_) {
      row_cutter_(line, cut);
      if (cut.size() > row_width_ && first_wider_line_ == 0) first_wider_line_ = line_number;
      const std::size_t n = std::min(cut.size(), row_width_);
      for (std::size_t column = 0; column < n; ++column) {
        values.emplace_back(line.data() + cut[column].offset, cut[column].length);
      }
    } else {
      ParseRow(std::string_view(line.data(), line.size()), row_width_, delimiter_,
               [&](std::size_t, std::string_view value) { values.push_back(value); });
    }
    on_row(std::span<const std::string_view>(values));
  };
  if (file_) {
    BeginSecondPass(file_, file_name_, stamp_);
    CheckUnchanged(file_, file_name_, stamp_, ForEachFileLine(file_, file_name_, 2, on_line));
  } else {
    char* const bytes = bytes_.data();
    ForEachLine(bytes_, [&](std::string_view line) {
      on_line(std::span<char>(bytes + (line.data() - bytes), line.size()));
    });
  }
}

void TSdfDataSet::CutRows() const {
  if (rows_cut_) return;
  // Values are kept as stretches of the file's bytes: the file is taken whole.
  if (file_) {
    BeginSecondPass(file_, file_name_, stamp_);
    bytes_ = ReadAll(file_, file_name_);
    CheckUnchanged(file_, file_name_, stamp_, bytes_.size());
    file_.Reset();
  }
  spans_.reserve(row_count_ * row_width_);
  CutLines([this](std::span<const std::string_view> values) {
    const std::size_t first = spans_.size();
    spans_.resize(first + row_width_, Span{kNull, 0});
    for (std::size_t column = 0; column < values.size(); ++column) {
      spans_[first + column] = {static_cast<std::size_t>(values[column].data() - bytes_.data()),
                                values[column].size()};
    }
  });
  // Rows a file lost since it was opened read as empty lines.
  spans_.resize(row_count_ * row_width_, Span{kNull, 0});
  rows_cut_ = true;
}

void TSdfDataSet::VisitRows(const TSdfRowVisitor& visit) {
  if (!active_) return;
  if (rows_cut_) {
    std::vector<std::string_view> values;
    for (std::size_t row = 0; row < row_count_; ++row) {
      values.clear();
      for (std::size_t column = 0; column < row_width_; ++column) {
        const Span& span = spans_[row * row_width_ + column];
        if (span.offset == kNull) break;
        values.push_back(std::string_view(bytes_).substr(span.offset, span.length));
      }
      visit(values);
    }
  } else {
    CutLines(visit);
  }
  // The lines may have been decoded in place: they are not cut a second time.
  file_.Reset();
  bytes_.clear();
  bytes_.shrink_to_fit();
  spans_.clear();
  spans_.shrink_to_fit();
  rows_cut_ = true;
  row_count_ = 0;
  row_ = 0;
}

void TSdfLineBlock::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // With room to spare: the reader asks for a block's size beyond the part of
  // a line it carries over, which differs from block to block, and a buffer
  // made anew for every block is memory the kernel must hand out afresh.
  capacity = std::max(capacity, capacity_ + capacity_ / 2);
  std::unique_ptr<char[]> bytes = std::make_unique_for_overwrite<char[]>(capacity);
  if (size_ > 0) std::memcpy(bytes.get(), bytes_.get(), size_);
  bytes_ = std::move(bytes);
  capacity_ = capacity;
}

void TSdfDataSet::VisitLineBlocks(std::size_t block_bytes, const TSdfBlockVisitor& visit) {
  if (!active_ || row_count_ == 0) return;
  if (rows_cut_) throw std::logic_error("TSdfDataSet::VisitLineBlocks: the rows were cut before");
  if (file_) {
    BeginSecondPass(file_, file_name_, stamp_);
    TSdfLineBlock block;
    CheckUnchanged(file_, file_name_, stamp_,
                   ForEachFileBlock(file_, file_name_, std::max<std::size_t>(block_bytes, 1), block,
                                    2, visit));
  } else if (!bytes_.empty()) {
    TSdfLineBlock block;
    block.Reserve(bytes_.size());
    std::memcpy(block.Data(), bytes_.data(), bytes_.size());
    block.SetSize(bytes_.size());
    visit(block);
  }
  // As after VisitRows: the rows are gone.
  file_.Reset();
  bytes_.clear();
  bytes_.shrink_to_fit();
  rows_cut_ = true;
  row_count_ = 0;
  row_ = 0;
}

void TSdfDataSet::Close() {
  active_ = false;
  file_.Reset();
  bytes_.clear();
  bytes_.shrink_to_fit();
  header_lines_ = 0;
  spans_.clear();
  spans_.shrink_to_fit();
  rows_cut_ = false;
  row_count_ = 0;
  row_ = 0;
  line_count_ = 0;
}

std::optional<std::string_view> TSdfDataSet::Value(int index) const {
  if (row_ >= row_count_ || index < 0 || static_cast<std::size_t>(index) >= row_width_) {
    throw std::out_of_range("TSdfDataSet::Value: no value " + std::to_string(index));
  }
  CutRows();
  const Span& span = spans_[row_ * row_width_ + static_cast<std::size_t>(index)];
  if (span.offset == kNull) return std::nullopt;
  return std::string_view(bytes_).substr(span.offset, span.length);
}

}  // namespace sdf
