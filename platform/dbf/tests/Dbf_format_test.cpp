// The bytes of the table and memo files, worked out by hand from the level 7
// layout, and files that are not level 7 tables: refused on open, never written.
#include <ctime>

#include "DbfTestUtil.h"

namespace {

using dbf::FieldKind;

// Each value becomes one byte, so callers pass 0 to 255. Values wider than a byte are spelled out
// byte by byte in the order the file holds them, e.g. 309 as {0x35, 0x01}.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values) bytes += static_cast<char>(v);
  return bytes;
}

// Text longer than `size` is cut as well as short text filled, so a name always takes exactly its
// field's width.
std::string Padded(const std::string& text, std::size_t size, char fill = '\0') {
  std::string bytes = text;
  bytes.resize(size, fill);
  return bytes;
}

// The header's date as a table written today should carry it. tm_year counts years since 1900 and
// tm_mon counts from 0, hence the +1.
std::string Today() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return Bytes({local.tm_year, local.tm_mon + 1, local.tm_mday});
}

// One 48-byte field descriptor: 32 name bytes, type, length, 6 zero bytes, the next autoincrement
// value in 4 little-endian bytes with only the low one set, and 4 zero bytes.
std::string Descriptor(const std::string& name, char type, int length, int next_autoinc = 0) {
  std::string bytes = Padded(name, 32);
  bytes += type;
  bytes += static_cast<char>(length);
  bytes += std::string(6, '\0');  // decimal count, reserved, index flag, reserved
  bytes += Bytes({next_autoinc, 0, 0, 0});
  bytes += std::string(4, '\0');
  return bytes;
}

class DbfFormatTest : public DbfTest {
 protected:
  // NAME C 5, N I, ID +, OK L, TXT M.
  dbf::TDbf& Golden() {
    return Table("Golden.dbf", {{"NAME", FieldKind::kCharacter, 5},
                                {"N", FieldKind::kInteger},
                                {"ID", FieldKind::kAutoInc},
                                {"OK", FieldKind::kLogical},
                                {"TXT", FieldKind::kMemo}});
  }

  // Three rows: one of every value, one with negatives and nulls, one deleted.
  void FillGolden(dbf::TDbf& table) {
    table.Open();
    AddRow(table, {{"NAME", "ab"}, {"N", "1"}, {"OK", "True"}, {"TXT", "hi"}});
    AddRow(table, {{"NAME", "cd"}, {"N", "-1"}});
    AddRow(table, {{"NAME", "gone"}, {"OK", "False"}, {"TXT", "x"}});
    // The third row is marked deleted, not removed. Its record keeps its bytes behind a '*' flag,
    // and its memo keeps block 2.
    table.Last();
    table.Delete();
  }

  // The first bytes of a file that may be too large to read whole.
  std::string Head(const std::string& name, std::size_t count) const {
    // A missing or short file yields fewer bytes, since the string is cut to what was read.
    std::ifstream in(Path(name), std::ios::binary);
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
  }

  // `count` fills four little-endian bytes with only the low one set, so it must stay below 256.
  static std::string Header(int version, int count) {
    std::string bytes = Bytes({version}) + Today() + Bytes({count, 0, 0, 0});
    bytes += Bytes({0x35, 0x01});  // header length 68 + 5 * 48 + 1 = 309
    bytes += Bytes({25, 0});       // record length 1 + 5 + 4 + 4 + 1 + 10
    bytes += std::string(16, '\0');
    bytes += Bytes({0x00, 0x57, 0, 0});  // no production index; language driver
    bytes += Padded("DBWINUS0", 32);
    bytes += std::string(4, '\0');
    return bytes;
  }

  // The descriptors go in column order, and the 0x0D byte closes the header, bringing it to 68 + 5
  // * 48 + 1 = 309 bytes.
  static std::string Fields(int next_autoinc) {
    return Descriptor("NAME", 'C', 5) + Descriptor("N", 'I', 4) +
           Descriptor("ID", '+', 4, next_autoinc) + Descriptor("OK", 'L', 1) +
           Descriptor("TXT", 'M', 10) + "\x0D";
  }

  // A leading space marks the row live. Integers are big-endian with the top bit flipped, so 1 is
  // 80 00 00 01 and, below, -1 is 7F FF FF FF. The memo reference is the block number
  // right-aligned in 10 characters.
  static std::string FirstRow() {
    return " ab   " + Bytes({0x80, 0, 0, 1}) + Bytes({0x80, 0, 0, 1}) + "T" + "         1";
  }
  // With no OK and no TXT, the logical byte is a space and the memo reference is ten spaces.
  static std::string SecondRow() {
    return " cd   " + Bytes({0x7F, 0xFF, 0xFF, 0xFF}) + Bytes({0x80, 0, 0, 2}) + " " +
           std::string(10, ' ');
  }

  // `next_free` is the first unused block. After FillGolden it is 3: block 0 is this header, block
  // 1 holds "hi" and block 2 holds "x".
  static std::string MemoHeader(int next_free) {
    std::string bytes = Bytes({next_free, 0, 0, 0}) + std::string(4, '\0') + Padded("Golden", 8);
    bytes += std::string(4, '\0') + Bytes({0x00, 0x02});  // block size 512
    return Padded(bytes, 512);
  }
  // A block opens with FF FF 08 00 and a little-endian length that counts those 8 bytes, so "hi"
  // records 10. The rest is padded to a whole 512-byte block.
  static std::string MemoBlock(const std::string& text) {
    return Padded(
        Bytes({0xFF, 0xFF, 0x08, 0x00, static_cast<int>(text.size()) + 8, 0, 0, 0}) + text, 512);
  }
};

TEST_F(DbfFormatTest, TableFileHoldsHeaderDescriptorsAndEveryValueForm) {
  dbf::TDbf& table = Golden();
  FillGolden(table);
  // The unset N is four zero bytes, unlike the 0 of the plain table below (80 00 00 00), and the
  // memo reference points at block 2.
  const std::string third =
      "*gone " + Bytes({0, 0, 0, 0}) + Bytes({0x80, 0, 0, 3}) + "F" + "         2";
  // The record count 3 includes the deleted row, and 0x1A follows the last record.
  EXPECT_EQ(ReadFile("Golden.dbf"),
            Header(0x8C, 3) + Fields(4) + FirstRow() + SecondRow() + third + "\x1A");
}

TEST_F(DbfFormatTest, MemoFileHoldsHeaderAndOneBlockPerMemo) {
  dbf::TDbf& table = Golden();
  FillGolden(table);
  EXPECT_EQ(ReadFile("Golden.dbt"), MemoHeader(3) + MemoBlock("hi") + MemoBlock("x"));
}

TEST_F(DbfFormatTest, PackDropsDeletedRowsAndTheirMemoBlocks) {
  dbf::TDbf& table = Golden();
  FillGolden(table);
  table.PackTable();
  // The deleted record and its memo block are gone, so the count falls to 2 and the next free
  // block from 3 to 2.
  EXPECT_EQ(ReadFile("Golden.dbf"),
            Header(0x8C, 2) + Fields(4) + FirstRow() + SecondRow() + "\x1A");
  EXPECT_EQ(ReadFile("Golden.dbt"), MemoHeader(2) + MemoBlock("hi"));
  EXPECT_EQ(Column(table, "NAME"), (std::vector<std::string>{"ab", "cd"}));
}

TEST_F(DbfFormatTest, TableWithoutMemoHasVersion4AndNoMemoFile) {
  dbf::TDbf& table = Table("Plain.dbf", {{"A", FieldKind::kInteger}});
  table.Open();
  AddRow(table, {{"A", "0"}});
  // 117 is the header length 68 + 48 + 1 for a single field, and 5 is the record length: the
  // deletion flag plus a 4-byte integer.
  const std::string header =
      Bytes({0x04}) + Today() + Bytes({1, 0, 0, 0}) + Bytes({117, 0}) + Bytes({5, 0});
  EXPECT_EQ(ReadFile("Plain.dbf"), header + std::string(16, '\0') + Bytes({0, 0x57, 0, 0}) +
                                       Padded("DBWINUS0", 32) + std::string(4, '\0') +
                                       Descriptor("A", 'I', 4) + "\x0D" + " " +
                                       Bytes({0x80, 0, 0, 0}) + "\x1A");
  EXPECT_FALSE(std::filesystem::exists(Path("Plain.dbt")));
}

TEST_F(DbfFormatTest, EditingAMemoWritesNewBlocksAndKeepsTheOldOnesUntilPack) {
  dbf::TDbf& table = Golden();
  table.Open();
  AddRow(table, {{"NAME", "a"}, {"TXT", "old"}});
  table.Edit();
  // 600 text bytes plus the 8-byte block head make 608, more than 512, so the memo takes two
  // blocks.
  table.FieldByName("TXT").SetAsString(std::string(600, 'm'));  // two blocks
  table.Post();
  const std::string memo = ReadFile("Golden.dbt");
  // The file holds the header, the "old" block 1 left in place, and the new memo in blocks 2 and
  // 3, so the next free block is 4.
  ASSERT_EQ(memo.size(), 4u * 512);
  EXPECT_EQ(memo.substr(0, 4), Bytes({4, 0, 0, 0}));
  EXPECT_EQ(memo.substr(512, 512), MemoBlock("old"));
  EXPECT_EQ(memo.substr(1024, 8), Bytes({0xFF, 0xFF, 0x08, 0x00, 0x60, 0x02, 0, 0}));  // 608
  // 309 + 15 is the first record's TXT reference: past the 309-byte header, then the flag 1 + NAME
  // 5 + N 4 + ID 4 + OK 1 bytes.
  EXPECT_EQ(ReadFile("Golden.dbf").substr(309 + 15, 10), "         2");
  table.PackTable();
  // The pack drops the orphaned "old" block. The memo moves to block 1 and the file shrinks to
  // three blocks.
  EXPECT_EQ(ReadFile("Golden.dbt").size(), 3u * 512);
  EXPECT_EQ(ReadFile("Golden.dbf").substr(309 + 15, 10), "         1");
  table.Close();
  table.Open();
  EXPECT_EQ(table.FieldByName("TXT").AsString(), std::string(600, 'm'));
}

// Each case damages a valid table in one place.
struct BadFile {
  const char* name;
  std::size_t offset;
  std::string bytes;
  const char* message;
};

TEST_F(DbfFormatTest, FileThatIsNotALevel7TableIsRefusedAndLeftAlone) {
  // Offset 8 is the header length, made 0x0080 = 128 against the 309 the descriptors need. 10 is
  // the record length (25 in a good file). 68 + 48 + 32 and + 33 are the type and length bytes of
  // the second descriptor, field N. 4 is the record count.
  const BadFile cases[] = {
      {"dBase III version byte", 0, Bytes({0x03}), "version byte 0x03"},
      {"header shorter than its fields", 8, Bytes({0x80, 0x00}),
       "header is shorter than its field descriptors"},
      {"record length disagrees", 10, Bytes({24, 0}), "record length 24 disagrees"},
      {"numeric field", 68 + 48 + 32, "N", "field N has the type 'N'"},
      {"integer of 5 bytes", 68 + 48 + 33, Bytes({5}), "field N of type 'I' has the length 5"},
      {"more records than bytes", 4, Bytes({9}), "shorter than its 9 records"},
  };
  dbf::TDbf& table = Golden();
  FillGolden(table);
  table.Close();
  const std::string good = ReadFile("Golden.dbf");
  for (const BadFile& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bad = good;
    // replace overwrites as many bytes as it inserts, so the damaged file keeps its length.
    bad.replace(c.offset, c.bytes.size(), c.bytes);
    WriteFile("Golden.dbf", bad);
    try {
      table.Open();
      ADD_FAILURE() << "opened";
    } catch (const db::DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(Path("Golden.dbf")), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
    EXPECT_FALSE(table.Active());
    EXPECT_EQ(ReadFile("Golden.dbf"), bad);
  }
}

TEST_F(DbfFormatTest, DamagedMemoReferenceIsRefused) {
  dbf::TDbf& table = Golden();
  FillGolden(table);
  table.Close();
  std::string bytes = ReadFile("Golden.dbf");
  // Block 99 lies far past the three blocks the memo file has.
  bytes.replace(309 + 15, 10, "        99");
  WriteFile("Golden.dbf", bytes);
  EXPECT_THROW(table.Open(), db::DatabaseError);
  EXPECT_EQ(ReadFile("Golden.dbf"), bytes);
}

// A damaged memo header claiming block 4294967295 as the next free one: new
// memos still go right after the file's last block, and the header is mended
// by the next memo written.
TEST_F(DbfFormatTest, MemoHeaderNamingABlockPastTheFileEndIsNotFollowed) {
  dbf::TDbf& table = Golden();
  FillGolden(table);
  table.Close();
  std::string memo = ReadFile("Golden.dbt");
  ASSERT_EQ(memo.size(), 3u * 512);
  // The file has blocks 0 to 2, but its header now names 4294967295 as the next free block.
  memo.replace(0, 4, Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  WriteFile("Golden.dbt", memo);
  table.Open();
  AddRow(table, {{"NAME", "new"}, {"TXT", "after the damage"}});
  AddRow(table, {{"NAME", "next"}, {"TXT", "and one more"}});
  // The two memos take blocks 3 and 4, so the file grows to five blocks and the header is
  // rewritten to name block 5.
  EXPECT_EQ(std::filesystem::file_size(Path("Golden.dbt")), 5u * 512);
  EXPECT_EQ(Head("Golden.dbt", 4), Bytes({5, 0, 0, 0}));
  table.Close();
  table.Open();
  // The deleted row "gone" is not listed, and "cd" has no memo.
  EXPECT_EQ(Column(table, "TXT"),
            (std::vector<std::string>{"hi", "", "after the damage", "and one more"}));
}

// A memo file whose blocks reach the last number 32 bits hold: it opens
// (nothing reads it whole), a memo that fits in the last block is stored, and
// the next one is refused instead of wrapping around onto the header. The file
// is sparse: almost 2 TiB long, a few blocks on the disk.
TEST_F(DbfFormatTest, MemoWhoseBlocksWouldPassThirtyTwoBitsIsRefused) {
  dbf::TDbf& table = Golden();
  FillGolden(table);
  table.Close();
  const std::uint64_t last = 0xFFFFFFFFu;
  // The file now reaches block last - 1 without those bytes being written, so the next memo takes
  // block last - 1.
  std::filesystem::resize_file(Path("Golden.dbt"), (last - 1) * 512);
  table.Open();
  AddRow(table, {{"NAME", "last"}, {"TXT", "fits in one block"}});
  const std::uintmax_t size = std::filesystem::file_size(Path("Golden.dbt"));
  // That memo ends the file at last * 512 bytes and leaves `last` itself named in the header as
  // the next free block.
  EXPECT_EQ(size, last * 512);
  table.Append();
  table.FieldByName("NAME").SetAsString("past");
  table.FieldByName("TXT").SetAsString("x");
  try {
    table.Post();
    ADD_FAILURE() << "posted";
  } catch (const db::DatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), Path("Golden.dbf") +
                                         ": cannot write the memo: the memo file Golden.dbt has "
                                         "no block numbers left (they end at 4294967295)");
  }
  table.Cancel();
  // The refused post leaves the memo file's length and header as they were.
  EXPECT_EQ(std::filesystem::file_size(Path("Golden.dbt")), size);
  EXPECT_EQ(Head("Golden.dbt", 4), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
  table.Close();
  table.Open();
  EXPECT_EQ(Column(table, "NAME"), (std::vector<std::string>{"ab", "cd", "last"}));
  EXPECT_EQ(Column(table, "TXT"), (std::vector<std::string>{"hi", "", "fits in one block"}));
}

}  // namespace
