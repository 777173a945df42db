// The binary packet format byte by byte: the header and record images, the
// encoding of each field type, values the format refuses, malformed packets,
// and the reader registry.
#include "datasets/BinaryDatapacketReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "datasets/VoBufDataset.h"
#include "packet_bytes.h"
#include "rtl/Separators.h"
#include "testing/temp_folder.h"

namespace {

using db::FieldType;
using vo_testing::OneFieldHeader;
using vo_testing::PacketBytes;

// The whole message every malformed packet must fail with. The malformed-packet test compares it
// in full, so any rewording of the reader's error breaks that test.
const std::string kNotRecognised = "The data-stream format is not recognized";

// Saves with the default format into an in-memory string, so tests can compare whole packets byte
// for byte.
std::string Save(TVoBufDataset& ds) {
  std::ostringstream out;
  ds.SaveToStream(out);
  return out.str();
}

// Loads through an in-memory stream. A reader error reaches the caller as the exception
// LoadFromStream throws.
void Load(TVoBufDataset& ds, const std::string& bytes) {
  std::istringstream in(bytes);
  ds.LoadFromStream(in);
}

// The header and one row of the smallest packet, as the format lays them out.
TEST(BinaryPacketTest, OneFieldHeaderAndARowOfTwoCharacters) {
  // One string field of size 2 keeps the record image as small as the format allows.
  TVoBufDataset ds;
  ds.FieldDefs().Add("a", FieldType::ftString, 2);
  ds.CreateDataset();
  ds.Open();
  ds.Append();
  ds.FieldByName("a").SetAsString("xy");
  ds.Post();
  // The helper from packet_bytes.h is pinned at 32 bytes. The malformed-packet cases cut it at 31
  // and at 15 and rely on that length.
  const std::string header = OneFieldHeader().str();
  ASSERT_EQ(header.size(), 32u);
  // Marker, state 0 without order, a mask with only field 0 not null, "xy" and
  // its terminator.
  const std::string row("\xFE\x00\xFE\x78\x79\x00", 6);  // "xy"
  // The appended row is an insertion at position 0 of the change log.
  EXPECT_EQ(Save(ds), header + std::string("\xFE\x04\0\0\0\0\xFE\x78\x79\x00", 10));

  // The row loads as unchanged data: the change count is 0, and saving gives the row back with
  // state 0 and no order. This differs from the insertion entry the original dataset saved.
  TVoBufDataset loaded;
  Load(loaded, header + row);
  ASSERT_TRUE(loaded.Active());
  ASSERT_EQ(loaded.RecordCount(), 1);
  EXPECT_EQ(loaded.FieldByName("a").AsString(), "xy");
  EXPECT_EQ(loaded.GetChangeCount(), 0);
  EXPECT_EQ(Save(loaded), header + row);
}

TEST(BinaryPacketTest, EmptyDatasetSavesTheHeaderAloneAndLoadsBackEmpty) {
  TVoBufDataset ds;
  ds.FieldDefs().Add("a", FieldType::ftString, 2);
  ds.FieldDefs().Add("n", FieldType::ftInteger);
  // Only the second definition is read-only, so the flag is checked per field, not for the dataset
  // as a whole.
  ds.FieldDefs()[1].ReadOnly = true;
  ds.CreateDataset();
  ds.Open();
  PacketBytes expected;
  // Built by hand: the magic, a 16-bit count of 2, then one descriptor per field. The last Field
  // argument marks "n" read-only. No record bytes follow, because the dataset has no rows.
  expected.Magic()
      .U16(2)
      .Field("a", FieldType::ftString, 2)
      .Field("n", FieldType::ftInteger, 0, true);
  EXPECT_EQ(Save(ds), expected.str());

  // A packet with a header and no records still opens the dataset, with definitions taken from the
  // packet rather than from the caller.
  TVoBufDataset loaded;
  Load(loaded, expected.str());
  EXPECT_TRUE(loaded.Active());
  EXPECT_EQ(loaded.RecordCount(), 0);
  ASSERT_EQ(loaded.FieldDefs().Count(), 2);
  EXPECT_EQ(loaded.FieldDefs()[1].Name, "n");
  EXPECT_EQ(loaded.FieldDefs()[1].DataType, FieldType::ftInteger);
  EXPECT_FALSE(loaded.FieldDefs()[0].ReadOnly);
  EXPECT_TRUE(loaded.FieldDefs()[1].ReadOnly);
}

// The display name is the one a field is named by.
TEST(BinaryPacketTest, TheDisplayNameNamesTheField) {
  PacketBytes bytes;
  // Two length-prefixed strings follow the count, 4 bytes of "name" and 7 of "display". The test
  // expects the second of them to become the field name.
  bytes.Magic().U16(1).I32(4).Raw("name").I32(7).Raw("display");
  bytes.U16(2).U16(static_cast<std::uint16_t>(FieldType::ftString)).U8(0);
  TVoBufDataset ds;
  Load(ds, bytes.str());
  EXPECT_EQ(ds.FieldDefs()[0].Name, "display");
}

// Every slot kind, written and read back.
TEST(BinaryPacketTest, EachFieldTypeHasItsEncoding) {
  // Fixes the process-wide separators for the test's duration, so that "2.5" set on the BCD field
  // and the float values read the same on every machine.
  rtl::ScopedSeparators separators('.', ',');
  TVoBufDataset ds;
  struct Column {
    const char* name;
    FieldType type;
    int size;
  };
  // One column per slot kind. Sizes matter only for the string kinds. "nul" is never set, so it is
  // the one null field.
  const std::vector<Column> columns = {
      {"s", FieldType::ftString, 3},    {"w", FieldType::ftWideString, 3},
      {"si", FieldType::ftSmallint, 0}, {"wd", FieldType::ftWord, 0},
      {"b", FieldType::ftBoolean, 0},   {"f", FieldType::ftFloat, 0},
      {"cu", FieldType::ftCurrency, 0}, {"bcd", FieldType::ftBCD, 0},
      {"d", FieldType::ftDate, 0},      {"li", FieldType::ftLargeint, 0},
      {"m", FieldType::ftMemo, 0},      {"vb", FieldType::ftVarBytes, 0},
      {"ai", FieldType::ftAutoInc, 0},  {"nul", FieldType::ftInteger, 0},
  };
  for (const Column& c : columns) ds.FieldDefs().Add(c.name, c.type, c.size);
  ds.CreateDataset();
  ds.Open();
  ds.Append();
  ds.FieldByName("s").SetAsString("abc");
  ds.FieldByName("w").SetAsString("é€");
  ds.FieldByName("si").SetAsInteger(-2);
  ds.FieldByName("wd").SetAsInteger(65535);
  ds.FieldByName("b").SetAsBoolean(true);
  ds.FieldByName("f").SetAsFloat(1.5);
  ds.FieldByName("cu").SetAsFloat(1.2345);
  ds.FieldByName("bcd").SetAsString("2.5");
  ds.FieldByName("d").SetAsDateTime(45000.0);
  ds.FieldByName("li").SetAsInteger(-1);
  ds.FieldByName("m").SetAsString("memo text");
  ds.FieldByName("vb").SetAsString("ab");
  ds.FieldByName("ai").SetAsInteger(7);
  ds.Post();

  const std::string packet = Save(ds);
  // With 14 fields the null mask needs 2 bytes, one bit per field. The two spare bits must be
  // zero.
  const TRecordLayout layout = TVoBufDataset::CalcRecordSize(ds.FieldDefs());
  ASSERT_EQ(layout.NullMaskSize, 2);
  // The dataset has one row and it is saved last, so its record image is the packet's final
  // RecordSize bytes.
  const std::string image =
      packet.substr(packet.size() - static_cast<std::size_t>(layout.RecordSize));
  // Cuts one field's bytes out of the image, using the layout's offset and the per-field slot
  // size.
  auto slot = [&](const char* name) {
    const int i = ds.FieldDefs().IndexOf(name);
    return image.substr(static_cast<std::size_t>(layout.FieldOffsets[static_cast<std::size_t>(i)]),
                        static_cast<std::size_t>(TVoBufDataset::GetFieldSize(ds.FieldDefs()[i])));
  };
  auto bytes = [](std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
  };
  // Builds the expected 64-bit bytes with the same PacketBytes writer the packets use.
  auto le64 = [](std::int64_t v) { return PacketBytes().I64(v).str(); };
  // Copies the host's double as it lies in memory, so the float and date slots are compared in
  // native byte order.
  auto dbl = [](double v) {
    std::string s(8, '\0');
    std::memcpy(s.data(), &v, 8);
    return s;
  };
  // Field 13 ("nul") is the only null one; bits 14 and 15 are past the last field.
  EXPECT_EQ(image.substr(0, 2), bytes({0x00, 0xE0}));
  // A string of size 3 has a 4-byte slot: the text, then its zero terminator.
  EXPECT_EQ(slot("s"), std::string("abc\0", 4));
  // The wide slot of size 3 holds (3+1)*2 = 8 bytes: the text's UTF-16 units, then zeros.
  EXPECT_EQ(slot("w"), bytes({0xE9, 0x00, 0xAC, 0x20, 0, 0, 0, 0}));
  EXPECT_EQ(slot("si"), bytes({0xFE, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(slot("wd"), bytes({0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(slot("b"), bytes({0x01, 0x00}));
  EXPECT_EQ(slot("f"), dbl(1.5));
  // Currency is stored as a scaled 64-bit integer: 1.2345 becomes 12345. BCD uses the same scale,
  // so "2.5" becomes 25000.
  EXPECT_EQ(slot("cu"), le64(12345));
  EXPECT_EQ(slot("bcd"), le64(25000));
  EXPECT_EQ(slot("d"), dbl(45000.0));
  EXPECT_EQ(slot("li"), le64(-1));
  // The memo's 16-byte slot is all zeros, although the field holds "memo text". The read-back
  // below shows the text is gone.
  EXPECT_EQ(slot("m"), std::string(16, '\0'));
  // The slot is 10 bytes: a 16-bit length of 2, the bytes, then zero padding. The refusal test's
  // "9 bytes pass the 8" follows from this slot size.
  EXPECT_EQ(slot("vb"), bytes({0x02, 0x00, 'a', 'b', 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(slot("ai"), bytes({0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A null field's slot is all zeros, whatever its type.
  EXPECT_EQ(slot("nul"), std::string(4, '\0'));

  TVoBufDataset loaded;
  Load(loaded, packet);
  ASSERT_EQ(loaded.RecordCount(), 1);
  EXPECT_EQ(loaded.FieldByName("s").AsString(), "abc");
  EXPECT_EQ(loaded.FieldByName("w").AsString(), "é€");
  EXPECT_EQ(loaded.FieldByName("si").AsInteger(), -2);
  EXPECT_EQ(loaded.FieldByName("wd").AsInteger(), 65535);
  EXPECT_TRUE(loaded.FieldByName("b").AsBoolean());
  EXPECT_EQ(loaded.FieldByName("f").AsFloat(), 1.5);
  EXPECT_EQ(loaded.FieldByName("cu").AsFloat(), 1.2345);
  EXPECT_EQ(loaded.FieldByName("bcd").AsString(), "2.5");
  EXPECT_EQ(loaded.FieldByName("d").AsDateTime(), 45000.0);
  EXPECT_EQ(loaded.FieldByName("li").AsInteger(), -1);
  // Blob contents do not travel: the field is there, and empty.
  EXPECT_FALSE(loaded.FieldByName("m").IsNull());
  EXPECT_EQ(loaded.FieldByName("m").AsString(), "");
  EXPECT_EQ(loaded.FieldByName("vb").AsString(), "ab");
  EXPECT_EQ(loaded.FieldByName("ai").AsInteger(), 7);
  EXPECT_TRUE(loaded.FieldByName("nul").IsNull());
  // Saving the loaded dataset reproduces the packet exactly, so loading loses nothing the format
  // carries.
  EXPECT_EQ(Save(loaded), packet);
}

TEST(BinaryPacketTest, AnyNonZeroBooleanReadsTrueAndUnpairedSurrogatesReadAsReplacement) {
  PacketBytes bytes;
  // Mask 0xFC leaves both fields not null. The wide field of size 2 has a slot of three 16-bit
  // units.
  bytes.Magic().U16(2).Field("b", FieldType::ftBoolean, 0).Field("w", FieldType::ftWideString, 2);
  // Mask 0xFC: both fields hold values. 0x0200 as the truth value; a lone
  // high surrogate, then zero.
  bytes.U8(0xFE).U8(0).U8(0xFC).U16(0x0200).U16(0xD800).U16(0).U16(0);
  TVoBufDataset ds;
  Load(ds, bytes.str());
  // The truth value written is 0x0200, neither 0 nor 1. It must still read as true.
  EXPECT_TRUE(ds.FieldByName("b").AsBoolean());
  // These three bytes are the UTF-8 form of the replacement character U+FFFD.
  EXPECT_EQ(ds.FieldByName("w").AsString(), "\xEF\xBF\xBD");
}

// Null slots, padding and the spare mask bits never carry leftovers, so the
// same content gives the same bytes.
TEST(BinaryPacketTest, BytesAreDeterministic) {
  TVoBufDataset ds;
  ds.FieldDefs().Add("a", FieldType::ftString, 5);
  ds.CreateDataset();
  ds.Open();
  ds.Append();
  ds.FieldByName("a").SetAsString("hello");
  ds.Post();
  // Clearing a slot that held "hello" is the case that could leave stale bytes behind if clearing
  // did not zero it.
  ds.Edit();
  ds.FieldByName("a").Clear();
  ds.Post();
  ds.Append();
  ds.FieldByName("a").SetAsString("hi");
  ds.Post();
  const std::string first = Save(ds);
  // A second save must give the same bytes as the first, so saving changes nothing in the content.
  EXPECT_EQ(Save(ds), first);
  const std::string header = PacketBytes().Magic().U16(1).Field("a", FieldType::ftString, 5).str();
  // Two insertions, the first edited to null since: its entry stays the
  // insertion, and its slot is zero where "hello" was.
  PacketBytes records;
  // Size 5 gives a 6-byte slot. The first row's mask differs from the second row's only in the bit
  // for field 0, which marks it null.
  records.U8(0xFE).U8(4).I32(0).U8(0xFF).Padded("", 6);
  records.U8(0xFE).U8(4).I32(1).U8(0xFE).Padded("hi", 6);
  EXPECT_EQ(first, header + records.str());
}

// Values the format cannot hold whole are refused, and a file saved before
// stays as it was.
TEST(BinaryPacketTest, ValuesThatDoNotFitAreRefusedAndTheFileIsKept) {
  // Each case sets one field to a value the format cannot hold, and names a part of the message
  // the save must throw.
  struct Case {
    const char* name;
    FieldType type;
    int size;
    std::function<void(db::Field&)> set;
    const char* message_part;
  };
  const std::vector<Case> cases = {
      {"zero byte in a string", FieldType::ftString, 5,
       [](db::Field& f) { f.SetAsString(std::string("a\0b", 3)); }, "holds a zero byte"},
      {"size past 16 bits", FieldType::ftString, 70000, [](db::Field& f) { f.SetAsString("x"); },
       "its size of 70000 is outside 0 to 65535"},
      {"wide text needing more units than its size", FieldType::ftWideString, 1,
       [](db::Field& f) { f.SetAsString("\xF0\x9F\x98\x80"); },
       "2 UTF-16 units pass its size of 1"},
      {"wide text that is not UTF-8", FieldType::ftWideString, 4,
       [](db::Field& f) { f.SetAsString("\xFF"); }, "not valid UTF-8"},
      {"currency past 64 bits once scaled", FieldType::ftCurrency, 0,
       [](db::Field& f) { f.SetAsFloat(1e16); }, "does not fit 64 bits"},
      {"more bytes than a 10-byte slot keeps", FieldType::ftVarBytes, 0,
       [](db::Field& f) { f.SetAsString("123456789"); }, "9 bytes pass the 8"},
  };
  rtl::testing::TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is rewritten before every case, so each failed save is checked against known
    // contents.
    dir.Write("p.bin", "old contents");
    TVoBufDataset ds;
    ds.FieldDefs().Add("f", c.type, c.size);
    ds.CreateDataset();
    ds.Open();
    ds.Append();
    c.set(ds.Fields(0));
    ds.Post();
    try {
      ds.SaveToFile(dir.File("p.bin"));
      ADD_FAILURE() << "saved";
    } catch (const db::DatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
    }
    EXPECT_EQ(dir.Read("p.bin"), "old contents");
    // Only p.bin is left in the folder, so a failed save leaves no temporary file behind.
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"p.bin"});
  }
}

// Packets are untrusted: each of these fails cleanly and leaves the dataset
// closed with the definitions it had.
TEST(BinaryPacketTest, MalformedPacketsAreNotRecognised) {
  const std::string header = OneFieldHeader().str();
  // Appends the given records after a fresh one-field header.
  auto rows = [&](std::function<void(PacketBytes&)> add) {
    PacketBytes bytes = OneFieldHeader();
    add(bytes);
    return bytes.str();
  };
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"empty stream", ""},
      {"shorter than the magic", "BinVo"},
      {"another magic", "BinVoBufDataseX" + header.substr(15)},
      {"ends inside the field count", PacketBytes().Magic().U8(1).str()},
      {"ends inside a name", PacketBytes().Magic().U16(1).I32(5).Raw("ab").str()},
      {"negative name length", PacketBytes().Magic().U16(1).I32(-1).Raw("abcd").str()},
      {"overlong name length", PacketBytes().Magic().U16(1).I32(0x7FFFFFFF).Raw("abcd").str()},
      {"type ordinal past the last type",
       PacketBytes().Magic().U16(1).Field("a", static_cast<FieldType>(40), 2).str()},
      {"empty name", PacketBytes().Magic().U16(1).Field("", FieldType::ftString, 2).str()},
      {"two fields of one name", PacketBytes()
                                     .Magic()
                                     .U16(2)
                                     .Field("a", FieldType::ftString, 2)
                                     .Field("A", FieldType::ftString, 2)
                                     .str()},
      {"ends inside the read-only byte", header.substr(0, 31)},
      {"ends inside a record image", header + std::string("\xFE\x00\xFE\x78", 4)},
      {"ends inside an update order", header + std::string("\xFE\x04\x01\x00", 4)},
      {"ends after a row state", header + std::string("\xFE\x04", 2)},
      {"negative update order", rows([](PacketBytes& b) { b.Row(4, -1, "x"); })},
      {"lowest update order", rows([](PacketBytes& b) { b.Row(2, INT32_MIN, "x"); })},
      {"two entries at one position",
       rows([](PacketBytes& b) { b.Row(4, 0, "x").Row(2, 0, "y"); })},
      {"two entries at one position far past every record",
       rows([](PacketBytes& b) { b.Row(2, 1 << 30, "x").Row(4, 7, "y").Row(4, 1 << 30, "z"); })},
      {"a modification at the position of an insertion",
       rows([](PacketBytes& b) { b.Row(4, 3, "x").Row(1, 3, "o").Row(8, 3, "y"); })},
      {"old image followed by an unchanged record",
       rows([](PacketBytes& b) { b.Row(1, 0, "x").Row(0, 0, "y"); })},
      {"old image at the end", rows([](PacketBytes& b) { b.Row(1, 0, "x"); })},
      {"old image followed by a stray byte",
       rows([](PacketBytes& b) { b.Row(1, 0, "x").U8(0x00); })},
      {"old image and record with different orders",
       rows([](PacketBytes& b) { b.Row(0, 0, "a").Row(1, 0, "x").Row(8, 1, "y"); })},
      {"updated record without its old image", rows([](PacketBytes& b) { b.Row(8, 0, "x"); })},
      {"original and deleted at once", rows([](PacketBytes& b) { b.Row(3, 0, "x"); })},
      {"deleted and inserted at once", rows([](PacketBytes& b) { b.Row(6, 0, "x"); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVoBufDataset ds;
    // The definition "keep" is set before loading so the test can check that a failed load leaves
    // the definitions untouched.
    ds.FieldDefs().Add("keep", FieldType::ftInteger);
    try {
      Load(ds, c.bytes);
      ADD_FAILURE() << "loaded";
    } catch (const db::DatabaseError& e) {
      // Every malformed case fails with this one message, never a more specific one.
      EXPECT_EQ(std::string(e.what()), kNotRecognised);
    }
    EXPECT_FALSE(ds.Active());
    ASSERT_EQ(ds.FieldDefs().Count(), 1);
    EXPECT_EQ(ds.FieldDefs()[0].Name, "keep");
  }
}

// An update order is the entry's position in the change log, and positions that
// carry nothing (a row inserted and deleted again) leave gaps. Any distinct
// positions load, in any order in the packet; the log keeps the entries in the
// order of their positions and saves them numbered from 0.
TEST(BinaryPacketTest, UpdateOrdersNeedOnlyBeDistinct) {
  struct Case {
    const char* name;
    std::function<void(PacketBytes&)> rows;
    std::function<void(PacketBytes&)> saved;
  };
  // Example from the "falling in the packet" case: orders 9, 5, 5 and 1<<20 sort into positions 5,
  // 9 and 1<<20. The entry at 5 is an old image paired with its modified record. These positions
  // save as 0, 1 and 2.
  const std::vector<Case> cases = {
      {"a gap before the only entry", [](PacketBytes& b) { b.Row(0, 0, "x").Row(4, 2, "y"); },
       [](PacketBytes& b) { b.Row(0, 0, "x").Row(4, 0, "y"); }},
      {"far past every record", [](PacketBytes& b) { b.Row(4, 0x7FFFFFFF, "x"); },
       [](PacketBytes& b) { b.Row(4, 0, "x"); }},
      {"falling in the packet",
       [](PacketBytes& b) { b.Row(4, 9, "x").Row(1, 5, "o").Row(8, 5, "y").Row(2, 1 << 20, "d"); },
       [](PacketBytes& b) { b.Row(4, 1, "x").Row(1, 0, "o").Row(8, 0, "y").Row(2, 2, "d"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // `packet` is what gets loaded and `saved` is the expected save: the same entries, renumbered
    // from 0 in position order.
    PacketBytes packet = OneFieldHeader(), saved = OneFieldHeader();
    c.rows(packet);
    c.saved(saved);
    TVoBufDataset ds;
    Load(ds, packet.str());
    EXPECT_EQ(Save(ds), saved.str());
  }
}

TEST(BinaryPacketTest, RecordsEndAtTheFirstByteThatIsNoMarker) {
  struct Case {
    const char* name;
    std::string tail;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases = {
      {"stray byte", PacketBytes().Row(0, 0, "x").U8(0x00).Row(0, 0, "y").str(), {"x"}},
      {"stray byte at once", PacketBytes().U8(0x41).Row(0, 0, "y").str(), {}},
      // Bits past the four that travel are ignored, but a state that is not
      // 0 still has its order.
      {"unknown state bits", PacketBytes().Row(0x10, 7, "x").Row(0x14, 0, "y").str(), {"x", "y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVoBufDataset ds;
    Load(ds, OneFieldHeader().str() + c.tail);
    std::vector<std::string> rows;
    // Collects field "a" from every row in cursor order. A record after the first byte that is not
    // a marker must not appear in the list.
    for (ds.First(); !ds.Eof(); ds.Next()) rows.push_back(ds.FieldByName("a").AsString());
    EXPECT_EQ(rows, c.rows);
  }
}

// A string slot without its terminator reads its Size bytes.
TEST(BinaryPacketTest, AStringSlotWithoutTerminatorReadsItsSize) {
  PacketBytes bytes = OneFieldHeader();
  bytes.U8(0xFE).U8(0).U8(0xFE).Raw("xyz");
  TVoBufDataset ds;
  Load(ds, bytes.str());
  // The one-field header's string has size 2, so only "xy" of the three bytes is read as the
  // value.
  EXPECT_EQ(ds.FieldByName("a").AsString(), "xy");
}

// A reader that knows a format of its own ("XPKT" and the binary packet after
// it) and counts what it is asked to do.
struct RegistryTest : ::testing::Test {
  // Clears the registry after each test, so a reader registered by one test does not change how
  // later tests load or save.
  void TearDown() override { ClearDatapacketReaders(); }

  // `made` is captured by reference and counts each reader or writer created. The test's local int
  // lives as long as the registration, because TearDown clears the registry.
  static TDatapacketReaderClass PrefixedClass(int& made) {
    TDatapacketReaderClass reader_class;
    reader_class.IsPacketStream = [](std::istream& in) {
      char head[4];
      in.read(head, 4);
      return in.gcount() == 4 && std::string(head, 4) == "XPKT";
    };
    // Skips the four prefix bytes and hands the rest to the built-in binary reader. The prefixed
    // format is therefore a binary packet behind "XPKT".
    reader_class.CreateReader = [&made](std::istream& in) {
      ++made;
      in.ignore(4);
      return std::make_unique<TBinaryDatapacketReader>(in);
    };
    // Writes the prefix before handing the stream to the binary writer, so a saved stream starts
    // with "XPKT".
    reader_class.CreateWriter = [&made](std::ostream& out) {
      ++made;
      out << "XPKT";
      return std::make_unique<TBinaryDatapacketReader>(out);
    };
    return reader_class;
  }
};

TEST_F(RegistryTest, SavingInAFormatWithoutReaderIsRefused) {
  TVoBufDataset ds;
  ds.FieldDefs().Add("a", FieldType::ftString, 2);
  ds.CreateDataset();
  ds.Open();
  std::ostringstream out;
  // dfAny is refused for saving as well, alongside the two XML formats.
  for (TDataPacketFormat format : {dfXML, dfXMLUTF8, dfAny}) {
    try {
      ds.SaveToStream(out, format);
      ADD_FAILURE() << "saved in format " << format;
    } catch (const db::DatabaseError& e) {
      EXPECT_EQ(std::string(e.what()),
                "There is no TDatapacketReaderClass registered for this kind of data-stream");
    }
  }
  // None of the refused saves wrote a byte to the stream.
  EXPECT_EQ(out.str(), "");
}

TEST_F(RegistryTest, ARegisteredReaderIsAskedBeforeTheBinaryOne) {
  int made = 0;
  // Registered under dfXML, so only a save asking for that format goes through this class.
  RegisterDatapacketReader(PrefixedClass(made), dfXML);
  TVoBufDataset ds;
  ds.FieldDefs().Add("a", FieldType::ftString, 2);
  ds.CreateDataset();
  ds.Open();
  ds.Append();
  ds.FieldByName("a").SetAsString("xy");
  ds.Post();
  std::ostringstream out;
  ds.SaveToStream(out, dfXML);
  EXPECT_EQ(made, 1);
  ASSERT_EQ(out.str().substr(0, 4), "XPKT");

  // Recognised from the stream whatever format is asked for; a binary packet
  // still loads through the built-in reader.
  TVoBufDataset loaded;
  std::istringstream in(out.str());
  // The load asks for dfAny, yet the stream is still recognised by its prefix: one more reader is
  // made, bringing `made` to 2.
  loaded.LoadFromStream(in, dfAny);
  EXPECT_EQ(made, 2);
  EXPECT_EQ(loaded.FieldByName("a").AsString(), "xy");

  TVoBufDataset binary;
  // With the prefix stripped, the stream is a plain binary packet. `made` stays 2, so the
  // registered class made no reader for it.
  Load(binary, out.str().substr(4));
  EXPECT_EQ(made, 2);
  EXPECT_EQ(binary.FieldByName("a").AsString(), "xy");
}

}  // namespace
