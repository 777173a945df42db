// Packed record storage: every kind round-trips, texts of any length keep
// their bytes (offset widths of 1, 2 and 4 bytes), removed ids come back with a
// new generation, compaction keeps every live record, and records stored
// straight from texts are the records Add stores.
#include "db/RecordStore.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Nine fields cover every kind the store packs, and there are two strings of size 10 so that one
// can be set while the other stays null.
db::FieldDefList Defs() {
  db::FieldDefList defs;
  defs.Add("S", db::FieldType::ftString, 10);
  defs.Add("I", db::FieldType::ftInteger);
  defs.Add("F", db::FieldType::ftFloat);
  defs.Add("B", db::FieldType::ftBoolean);
  defs.Add("M", db::FieldType::ftMemo);
  defs.Add("D", db::FieldType::ftDate);
  defs.Add("N", db::FieldType::ftBCD);
  defs.Add("S2", db::FieldType::ftString, 10);
  defs.Add("L", db::FieldType::ftLargeint);  // the ninth field: a second null-mask byte
  return defs;
}

// Fills every field except 5 and 7. The boolean and the BCD value go through the integer member,
// and INT64_MIN puts the extreme negative value into the large-integer field.
db::RecordBuffer Row(const db::RecordFormat& format, const std::string& memo) {
  db::RecordBuffer row = format.NewBuffer();
  // Clears the null flag before handing out the value, so each field written through it is stored
  // as present.
  auto set = [&row](int field) -> db::FieldValue& {
    row[static_cast<std::size_t>(field)].is_null = false;
    return row[static_cast<std::size_t>(field)];
  };
  set(0).s = "abc";
  set(1).i = -5;
  set(2).f = 2.5;
  set(3).i = 1;
  set(4).s = memo;
  set(6).i = 123456;
  set(8).i = INT64_MIN;
  return row;  // D and S2 stay null
}

TEST(RecordStoreTest, EveryKindRoundTripsAtEveryOffsetWidth) {
  // The lengths sit on either side of the limits of one- and two-byte offsets. 70000 is past
  // 65535, so only a four-byte offset can reach the end of the memo.
  for (std::size_t memo_length : {0u, 200u, 255u, 256u, 70000u}) {
    SCOPED_TRACE(memo_length);
    db::RecordStore store;
    store.Reset(db::RecordFormat(Defs()));
    std::string memo(memo_length, 'm');
    // The last byte differs, so a memo read from a shifted offset fails even when its length is
    // right.
    if (!memo.empty()) memo.back() = 'z';
    db::RecordId id = store.Add(Row(store.Format(), memo));
    db::PackedRecord record = store.Get(id);
    EXPECT_EQ(record.Get(0).s, "abc");
    EXPECT_EQ(record.Get(1).i, -5);
    EXPECT_EQ(record.Get(2).f, 2.5);
    EXPECT_EQ(record.Get(3).i, 1);
    EXPECT_EQ(record.Get(4).s, memo);
    EXPECT_TRUE(record.IsNull(5));
    EXPECT_EQ(record.Get(5).f, 0.0);  // a null holds the zero of its kind
    EXPECT_EQ(record.Get(6).i, 123456);
    EXPECT_TRUE(record.IsNull(7));
    // A null text reads back as the empty string.
    EXPECT_EQ(record.Get(7).s, "");
    EXPECT_FALSE(record.IsNull(8));
    EXPECT_EQ(record.Get(8).i, INT64_MIN);

    // Unpacking into an empty buffer must give the same values as reading fields one by one
    // through Get.
    db::RecordBuffer back;
    store.Unpack(id, back);
    EXPECT_EQ(back[4].s, memo);
    EXPECT_TRUE(back[7].is_null);
  }
}

TEST(RecordStoreTest, ReplacingGrowsAndShrinksInPlaceOfTheOldValue) {
  db::RecordStore store;
  store.Reset(db::RecordFormat(Defs()));
  db::RecordId first = store.Add(Row(store.Format(), "short"));
  db::RecordId second = store.Add(Row(store.Format(), "other"));
  store.Replace(first, Row(store.Format(), std::string(1000, 'x')));
  store.Replace(second, Row(store.Format(), ""));
  EXPECT_EQ(store.Get(first).Get(4).s, std::string(1000, 'x'));
  EXPECT_EQ(store.Get(second).Get(4).s, "");
  EXPECT_EQ(store.Get(second).Get(0).s, "abc");
}

TEST(RecordStoreTest, RemovedIdsComeBackWithANewGeneration) {
  db::RecordStore store;
  store.Reset(db::RecordFormat(Defs()));
  db::RecordId id = store.Add(Row(store.Format(), "a"));
  // The bookmark pairs the id with its current generation, which is what lets a later check tell
  // this record from a reuse of the same id.
  db::Bookmark old = store.BookmarkOf(id);
  store.Remove(id);
  EXPECT_FALSE(store.IsLive(old));
  EXPECT_EQ(store.Count(), 0u);
  db::RecordId again = store.Add(Row(store.Format(), "b"));
  // The freed id is handed out again to the next record.
  EXPECT_EQ(again, id);
  // The reused id carries a new generation, so the old bookmark stays dead even though its id is
  // live.
  EXPECT_FALSE(store.IsLive(old));
  EXPECT_TRUE(store.IsLive(store.BookmarkOf(again)));
  // A reset store gives out the same ids again, never the same generations.
  store.Reset(db::RecordFormat(Defs()));
  // After Reset the first id is handed out again, and the earlier bookmark is still refused.
  EXPECT_EQ(store.Add(Row(store.Format(), "c")), id);
  EXPECT_FALSE(store.IsLive(old));
}

TEST(RecordStoreTest, CompactionKeepsEveryLiveRecord) {
  db::RecordStore store;
  store.Reset(db::RecordFormat(Defs()));
  std::vector<db::RecordId> ids;
  const int count = 6000;  // 24 MB of memos: enough waste to be given back
  for (int i = 0; i < count; ++i) {
    std::string memo(4000, static_cast<char>('a' + i % 26));
    ids.push_back(store.Add(Row(store.Format(), memo)));
  }
  // Removing every even index frees 3000 memos of 4000 bytes, about 12 MB.
  for (int i = 0; i < count; i += 2) store.Remove(ids[static_cast<std::size_t>(i)]);
  // Indexes 1, 5, 9 and so on get "tiny", which leaves another 1500 memos of 4000 bytes, about 6
  // MB, as garbage.
  for (int i = 1; i < count; i += 4) {
    store.Replace(ids[static_cast<std::size_t>(i)], Row(store.Format(), "tiny"));
  }
  // Without compaction, garbage would be about 18 MB against about 6 MB live. Garbage below live
  // therefore holds only if space was given back.
  EXPECT_LT(store.GarbageBytes(), store.LiveBytes());
  for (int i = 1; i < count; i += 2) {
    // Odd indexes with i % 4 == 1 were replaced. Those with i % 4 == 3 must still hold their
    // original 4000-byte letter run.
    std::string expected = i % 4 == 1 ? "tiny" : std::string(4000, static_cast<char>('a' + i % 26));
    ASSERT_EQ(store.Get(ids[static_cast<std::size_t>(i)]).Get(4).s, expected) << i;
  }
}

}  // namespace

// Nine text fields (two null-mask bytes) with nulls, empty texts and lengths
// that need each offset width: AddTexts must store what Add stores, so that
// a bulk-loaded record compares, sorts and saves as a posted one.
TEST(RecordStoreTest, RecordsFromTextsAreTheRecordsAddStores) {
  db::FieldDefList defs;
  // All nine fields are texts. The ninth field needs a second byte in the null mask.
  for (int i = 0; i < 8; ++i) defs.Add("T" + std::to_string(i), db::FieldType::ftString, 100000);
  defs.Add("B", db::FieldType::ftMemo);
  // 70000 bytes forces four-byte offsets and 300 bytes forces two-byte offsets.
  const std::string long_text(70000, 'x');
  const std::string mid_text(300, 'y');
  using Texts = std::vector<std::optional<std::string_view>>;
  // The rows are mixed values, all null, all empty, a mid-length first text, and a long first
  // text. An empty text must stay distinct from a null one.
  const std::vector<Texts> rows = {
      {"a", std::nullopt, "", "bc", std::nullopt, "d", "", "e", "f"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
       std::nullopt, std::nullopt, std::nullopt},
      {"", "", "", "", "", "", "", "", ""},
      {mid_text, "1", std::nullopt, "2", "3", "4", "5", "6", std::nullopt},
      {long_text, "1", "2", std::nullopt, "3", "4", "5", "6", "7"},
  };
  db::RecordStore by_add;
  db::RecordStore by_texts;
  by_add.Reset(db::RecordFormat(defs));
  by_texts.Reset(db::RecordFormat(defs));
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    db::RecordBuffer buffer = by_add.Format().NewBuffer();
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      // A missing text leaves the field null, as NewBuffer made it.
      if (!rows[r][i]) continue;
      buffer[i].is_null = false;
      buffer[i].s = std::string(*rows[r][i]);
    }
    const db::RecordId a = by_add.Add(buffer);
    const db::RecordId t = by_texts.AddTexts(rows[r]);
    // Both stores start empty and take the same rows in the same order, so ids and generations
    // must line up.
    ASSERT_EQ(a, t);
    EXPECT_EQ(by_add.BookmarkOf(a).generation, by_texts.BookmarkOf(t).generation);
    const std::size_t size = by_add.Get(a).ByteSize();
    // Equal byte sizes show the packed layout matches, not just the values read back.
    ASSERT_EQ(by_texts.Get(t).ByteSize(), size);
    db::RecordBuffer back;
    by_texts.Unpack(t, back);
    for (std::size_t i = 0; i < rows[r].size(); ++i) {
      EXPECT_EQ(back[i].is_null, !rows[r][i]) << i;
      if (rows[r][i]) {
        EXPECT_EQ(back[i].s, *rows[r][i]) << i;
      }
    }
  }
  // The total live bytes must agree after all rows are stored.
  EXPECT_EQ(by_texts.LiveBytes(), by_add.LiveBytes());
}

TEST(RecordStoreTest, RecordsFromTextsNeedOneTextPerFieldOfTexts) {
  db::RecordStore store;
  // AddTexts is refused for a format that has non-text fields.
  store.Reset(db::RecordFormat(Defs()));  // has numbers
  const std::vector<std::optional<std::string_view>> nine(9, std::string_view("1"));
  EXPECT_THROW(store.AddTexts(nine), std::logic_error);
  db::FieldDefList defs;
  defs.Add("A", db::FieldType::ftString, 5);
  store.Reset(db::RecordFormat(defs));
  // Nine texts for a format with one field is refused as well.
  EXPECT_THROW(store.AddTexts(nine), std::logic_error);
  // The refused calls stored nothing.
  EXPECT_EQ(store.Count(), 0u);
}

// A block packed apart and taken over whole stores what AddTexts of its rows
// stores: the same ids (removed ones first, in AddTexts' order), generations
// and bytes; the records left out of it count as left behind.
TEST(RecordStoreTest, AnAdoptedBlockHoldsTheRecordsAddTextsStores) {
  db::FieldDefList defs;
  for (int i = 0; i < 9; ++i) defs.Add("T" + std::to_string(i), db::FieldType::ftString, 100000);
  const db::RecordFormat format(defs);
  const std::string long_text(300, 'y');
  using Texts = std::vector<std::optional<std::string_view>>;
  std::vector<Texts> rows;
  // r % 3 sets the step to 1, 2 or 3, so a row fills every field, every second field or every
  // third field. Row 3 uses the 300-byte text.
  for (int r = 0; r < 6; ++r) {
    Texts row(9, std::nullopt);
    for (int i = 0; i < 9; i += 1 + r % 3)
      row[static_cast<std::size_t>(i)] =
          r == 3 ? std::string_view(long_text) : std::string_view("v");
    rows.push_back(row);
  }
  db::RecordStore by_texts;
  db::RecordStore by_block;
  // Both stores get the same history: four records, then ids 2 and 0 removed. That leaves free ids
  // for the reuse order to be compared.
  for (db::RecordStore* store : {&by_texts, &by_block}) {
    store->Reset(format);
    for (int r = 0; r < 4; ++r) store->AddTexts(rows[0]);
    store->Remove(2);
    store->Remove(0);
  }
  db::TextRecordBlock block;
  std::size_t bytes = 0;
  // The block is reserved at exactly the summed sizes, so one more row cannot fit.
  for (const Texts& row : rows) bytes += db::TextRecordBlock::SizeOf(format, row);
  block.Reset(bytes);
  for (const Texts& row : rows) block.Add(format, row);
  EXPECT_THROW(block.Add(format, rows[0]), std::logic_error);  // past the room taken
  ASSERT_EQ(block.Count(), rows.size());

  std::vector<db::RecordId> ids = {99};  // kept: ids are added after
  // Takes rows 1 to 4 out of the six, and ids grows from one entry to five.
  ASSERT_TRUE(by_block.Adopt(block, 1, 5, ids));
  ASSERT_EQ(ids.size(), 5u);
  for (std::size_t r = 1; r < 5; ++r) {
    SCOPED_TRACE(r);
    // The same rows go through AddTexts in the same order, so each id must match the one Adopt
    // returned.
    const db::RecordId id = by_texts.AddTexts(rows[r]);
    ASSERT_EQ(ids[r], id);
    EXPECT_EQ(by_block.BookmarkOf(id).generation, by_texts.BookmarkOf(id).generation);
    const std::size_t size = by_texts.Get(id).ByteSize();
    ASSERT_EQ(by_block.Get(id).ByteSize(), size);
    db::RecordBuffer a;
    db::RecordBuffer b;
    by_texts.Unpack(id, a);
    by_block.Unpack(id, b);
    for (std::size_t i = 0; i < 9; ++i) {
      EXPECT_EQ(a[i].is_null, b[i].is_null) << i;
      EXPECT_EQ(a[i].s, b[i].s) << i;
    }
  }
  EXPECT_EQ(by_block.Count(), by_texts.Count());
  EXPECT_EQ(by_block.IdLimit(), by_texts.IdLimit());
  EXPECT_EQ(by_block.LiveBytes(), by_texts.LiveBytes());
  // Rows 0 and 5 sit in the adopted block but are not records, so their sizes count as garbage on
  // top of what the shared removals left.
  EXPECT_EQ(by_block.GarbageBytes(), by_texts.GarbageBytes() +
                                         db::TextRecordBlock::SizeOf(format, rows[0]) +
                                         db::TextRecordBlock::SizeOf(format, rows[5]));
}
