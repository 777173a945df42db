// The files of one dBase level 7 table: the .dbf (header, field descriptors,
// fixed-length records) and its .dbt memo file, read whole on open and changed
// in place record by record; the exclusive lock; and the pack, which writes new
// files beside the old ones, marks them complete and renames them over. No
// dataset logic here.
//
// The .dbf layout (all numbers little-endian unless said otherwise):
//   header, 68 bytes
//     0      version: 0x04 (level 7), 0x8C (level 7 with a .dbt memo file)
//     1..3   last update: year - 1900, month, day
//     4..7   record count (32-bit)
//     8..9   header length: 68 + 48 per field + 1 (the 0x0D terminator), or more
//     10..11 record length: 1 (the deleted flag) + the field lengths
//     28     production index flag (0: this table has no index file)
//     29     language driver id (0x57, "DBWINUS0"; texts are stored as given, UTF-8)
//     32..63 language driver name, zero-padded
//   field descriptors, 48 bytes each
//     0..31  name, zero-padded        32 type byte ('C', 'I', '+', 'L', 'M')
//     33     length                   34 decimal count (0)
//     37     production index flag (0)
//     40..43 next auto-increment value (for '+' fields)
//   0x0D, then the records from the header length on: a flag byte (' ' live,
//   '*' deleted) and the field values; 0x1A after the last record.
// Values: C blank-padded text; I and + 4 bytes big-endian with the sign bit
// inverted (1 is 80 00 00 01, -1 is 7F FF FF FF), all zero bytes for null; L 'T'
// or 'F', blank or '?' for null; M the memo's first block number in ASCII digits,
// right-aligned in 10 bytes, all blank for no memo.
//
// The .dbt layout: block 0 is the header (bytes 0..3 the next free block
// number, 8..15 the table's name without extension, 20..21 the block size, 512);
// a memo starts at a block boundary with FF FF 08 00 and its length (32-bit,
// counting these 8 bytes), then the text; it fills as many blocks as it needs.
// A changed memo is written to new blocks at the end, so a record keeps naming
// intact blocks until it is itself rewritten; the pack reclaims the old ones.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dbf/Dbf.h"

namespace dbf {

// One field of the open table and where its value lies in a record image.
struct FieldLayout {
  std::string name;
  FieldKind kind;
  int length = 0;      // bytes in the record
  int offset = 0;      // from the start of the record (the flag byte is 0)
  int memo_slot = -1;  // memo fields: index into Row::memos
  std::uint32_t next_autoinc = 0;
};

// One record as the file holds it, and the texts of its memo fields.
struct Row {
  std::string image;
  std::vector<std::string> memos;
  bool Deleted() const { return !image.empty() && image[0] == '*'; }
};

inline constexpr int kHeaderSize = 68;
inline constexpr int kDescriptorSize = 48;
inline constexpr int kMemoBlockSize = 512;
inline constexpr int kMemoRefLength = 10;
// The largest block number (and memo length) the memo file's 32-bit numbers hold.
inline constexpr std::uint64_t kLastBlock = 0xFFFFFFFFu;

class TableFile {
 public:
  TableFile() = default;
  ~TableFile();
  TableFile(const TableFile&) = delete;
  TableFile& operator=(const TableFile&) = delete;

  // Opens `path` and takes the exclusive lock; a missing file is created from
  // `create_defs` (none: a missing file is an error). Finishes a pack that a
  // crash broke off, or sets its files aside (see Notice). Throws
  // db::DatabaseError naming the file: not a level 7 table, a field type this
  // layer does not know, the lock held elsewhere, a file that cannot be read
  // or created (or whose folder cannot be flushed), an interrupted pack that
  // cannot be finished (a rename or a flush of the folder failing; the next
  // open goes on from where it stopped).
  void Open(const std::string& path, const std::vector<FieldDef>& create_defs);
  // What the last Open set right on its own that the user should hear of, as
  // a message naming the table: the files of a pack that did not finish, not
  // used and set aside. "" when there was nothing; kept when the Open failed.
  const std::string& Notice() const { return notice_; }
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& Path() const { return path_; }

  const std::vector<FieldLayout>& Fields() const { return fields_; }
  int RecordLength() const { return record_length_; }
  int MemoCount() const { return memo_count_; }
  const std::vector<Row>& Rows() const { return rows_; }

  // A record image of a new row: every value null.
  std::string BlankImage() const;

  // The three changes below are flushed to the disk (both files) before they
  // return; each throws db::DatabaseError naming the file when a write or a
  // flush fails, and then leaves the in-memory table as it was.
  //
  // Writes `row` as a new record at the end: its memos first, then the record,
  // then the auto-increment counters, then the record count. The auto-increment
  // fields get their numbers here. On failure nothing is counted. Returns the
  // new row's index.
  std::size_t Append(Row row);
  // Rewrites record `index` in place with `row`; memos flagged in
  // `memo_changed` go to new blocks first.
  void Rewrite(std::size_t index, Row row, const std::vector<bool>& memo_changed);
  void MarkDeleted(std::size_t index);
  // Drops the deleted rows and unused memo blocks; row indexes change.
  void Pack();

 private:
  void OpenExisting(const std::vector<FieldDef>& create_defs);
  void Create(const std::vector<FieldDef>& defs);
  bool RecoverPack();
  std::string CheckPack(const std::string& packed, const std::string& memo_packed,
                        const std::string& mark) const;
  void SetAside(const std::string& fault, const std::vector<std::string>& names);
  void Load();
  void LoadMemos();
  void CreateMemoFile();
  std::string MemoRef(const std::string& text, std::uint64_t& next_free) const;
  std::string MemoBlocks(const std::string& text) const;
  std::string MemoHeader(std::uint32_t next_free) const;
  void WriteAt(int fd, const std::string& bytes, std::uint64_t offset, const std::string& name);
  void Sync(int fd, const std::string& name);
  void WriteHeaderCounts(std::size_t through = 8);
  void CheckUsable() const;
  [[noreturn]] void Fail(const std::string& what) const;
  [[noreturn]] void FailErrno(const std::string& what) const;

  std::string path_;
  std::string memo_path_;
  std::string notice_;
  int fd_ = -1;
  int memo_fd_ = -1;
  std::string header_;  // the header bytes up to the header length, as read
  int header_length_ = 0;
  int record_length_ = 0;
  int memo_count_ = 0;
  std::uint64_t memo_next_free_ = 1;  // the memo file's block count
  std::vector<FieldLayout> fields_;
  std::vector<Row> rows_;
  // Set when a pack failed after its first rename: the files on disk are no
  // longer the ones in memory, so no further write may reach them.
  bool broken_ = false;
};

// A table file's header and fields, read from its bytes as an open reads them.
struct TableLayout {
  std::uint32_t count = 0;  // records
  int header_length = 0;
  int record_length = 0;
  int memo_count = 0;
  std::vector<FieldLayout> fields;
};

// The readers of the files return "" or the fault that keeps the bytes from
// being a table (or memo file) of this layer, as a text for the user.
// The whole file open as `fd`; the fault is the system's error text.
std::string ReadWhole(int fd, std::string& bytes);
// The header and fields of the table file whose first bytes are `bytes`.
std::string ReadLayout(std::string_view bytes, TableLayout& out);
// The records `layout` counts, cut from the table file's bytes.
std::string ReadRecords(std::string_view bytes, const TableLayout& layout, std::vector<Row>& rows);
// Reads into `rows` the memos their live records name from the memo file open
// as `fd` (`name` in messages), and sets `blocks` to the file's block count.
// Each memo is read alone, by the length its head gives, never past the end
// of the file.
std::string ReadMemos(int fd, const std::string& name, const std::vector<FieldLayout>& fields,
                      std::vector<Row>& rows, std::uint64_t& blocks);

// The calls through which posts, deletes and packs write the table's files
// and flush them to the disk, and through which a pack and the open that
// finishes one rename files and flush their folder: the system's own. A test replaces
// them to see what would survive a power loss at each moment.
struct DiskCalls {
  ssize_t (*pwrite)(int fd, const void* bytes, std::size_t count, off_t offset);
  int (*fdatasync)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*fsync_folder)(int folder_fd);
};
extern DiskCalls disk_calls;

// Flushes the folder of `path` to the disk, so that the names made or
// changed there last. False, with errno set, when the folder cannot be opened
// or flushed; a file system that cannot flush a folder at all (EINVAL) counts
// as flushed, as it keeps its names in order by itself.
[[nodiscard]] bool SyncFolderOf(const std::string& path);

// The length and FNV-1a checksum of a file's bytes, taken piece by piece.
struct FileSummary {
  std::uint64_t size = 0;
  std::uint64_t checksum = 0xCBF29CE484222325u;
  void Add(std::string_view bytes);
  bool operator==(const FileSummary&) const = default;
};
// The mark of a pack whose new files are complete on the disk, named after
// the table ("Queries.dbf" -> "Queries.dbf.pack.complete"), and its text: one
// line per new file, "dbf <size> <checksum>" and, for a table with memo
// fields, "dbt <size> <checksum>" (decimal size, 16 hexadecimal digits).
std::string PackMarkPath(const std::string& table_path);
std::string PackMark(const FileSummary& table, const FileSummary* memo);
// Reads a mark's text; false for one that is not exactly such lines.
bool ReadPackMark(std::string_view text, FileSummary& table, bool& has_memo, FileSummary& memo);

// Little-endian numbers written into byte strings; the file name of a path.
void PutLE16(std::string& bytes, std::size_t at, std::uint32_t value);
void PutLE32(std::string& bytes, std::size_t at, std::uint32_t value);
std::string FileNameOf(const std::string& path);

// Creates `path` afresh for writing (what was there is removed first; a link
// planted there is never followed) with the permission bits of the file
// `like`, 0644 when it does not exist. The open descriptor, or -1 with errno.
int CreateFreshFile(const std::string& path, const std::string& like, int flags);

// A dBase date stamp for today: year - 1900, month, day.
void TodayStamp(std::uint8_t out[3]);

// Field values in a record image. The readers return false (or -1) for null.
std::string_view CharValue(std::string_view image, const FieldLayout& field);
bool IntValue(std::string_view image, const FieldLayout& field, std::int64_t& value);
int BoolValue(std::string_view image, const FieldLayout& field);  // -1, 0 or 1
// `text` must fit the field; it is blank-padded.
void PutChar(std::string& image, const FieldLayout& field, std::string_view text);
void PutInt(std::string& image, const FieldLayout& field, std::int32_t value);
void PutNull(std::string& image, const FieldLayout& field);
void PutBool(std::string& image, const FieldLayout& field, bool value);

}  // namespace dbf
