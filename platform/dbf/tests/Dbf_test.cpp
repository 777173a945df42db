// TDbf as one table: auto-create, values kept across reopening, the
// auto-increment numbering, texts too long for their field, the tags, deleting
// and packing, and the exclusive lock.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DbfTestUtil.h"

namespace {

using dbf::FieldKind;

// Fixture whose Projects builder gives each test the same table layout, optionally with an active
// tag.
class DbfTableTest : public DbfTest {
 protected:
  // Shaped like the catalogue's Projects table, with a memo and a flag.
  dbf::TDbf& Projects(std::string index = "") {
    // PROJECTNAME holds 10 bytes and NOTE 5, and only NOTE carries the flag that lets a text be
    // cut. The three tags are a unique primary one on PROJECT_ID, a unique one on PROJECTNAME and
    // a plain one on RANK. Each call builds another table object over Projects.dbf, which the lock
    // tests use to get a second opener of one file.
    dbf::TDbf& table =
        Table("Projects.dbf",
              {{"PROJECT_ID", FieldKind::kAutoInc},
               {"PROJECTNAME", FieldKind::kCharacter, 10},
               {"NOTE", FieldKind::kCharacter, 5, true},
               {"RANK", FieldKind::kInteger},
               {"DONE", FieldKind::kLogical},
               {"TEXT", FieldKind::kMemo}},
              {{"IDX_PROJECTS_PROJECT_ID", "PROJECT_ID", dbf::ixPrimary | dbf::ixUnique},
               {"IDX_PROJECTS_PROJECTNAME", "PROJECTNAME", dbf::ixUnique},
               {"IDX_PROJECTS_RANK", "RANK", 0}});
    // The default empty name leaves no tag active, so rows come in record order; a name the file
    // lacks makes Open throw.
    table.SetIndexName(std::move(index));
    return table;
  }
};

TEST_F(DbfTableTest, MissingTableIsCreatedAndRowsSurviveReopening) {
  dbf::TDbf& table = Projects();
  table.Open();
  EXPECT_TRUE(table.IsEmpty());
  // RANK is given as the text "-7" and read back as an integer, and the memo keeps its newline.
  AddRow(
      table,
      {{"PROJECTNAME", "shop  "}, {"RANK", "-7"}, {"DONE", "True"}, {"TEXT", "select *\nfrom t"}});
  // "näme" is five bytes, since "ä" takes two, so it fits the 10 bytes of PROJECTNAME.
  AddRow(table, {{"PROJECTNAME", "näme"}});
  table.Close();
  table.Open();
  ASSERT_EQ(table.RecordCount(), 2);
  table.First();
  // Trailing blanks are padding: they are not read back.
  EXPECT_EQ(table.FieldByName("PROJECTNAME").AsString(), "shop");
  EXPECT_EQ(table.FieldByName("RANK").AsInteger(), -7);
  EXPECT_TRUE(table.FieldByName("DONE").AsBoolean());
  EXPECT_EQ(table.FieldByName("TEXT").AsString(), "select *\nfrom t");
  // Numbering starts at 1 in a newly created table.
  EXPECT_EQ(table.FieldByName("PROJECT_ID").AsInteger(), 1);
  table.Next();
  EXPECT_EQ(table.FieldByName("PROJECTNAME").AsString(), "näme");
  EXPECT_EQ(table.FieldByName("PROJECT_ID").AsInteger(), 2);
  // Fields the second row never set read back as null, the cut-able NOTE included.
  for (const char* name : {"RANK", "DONE", "TEXT", "NOTE"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(table.FieldByName(name).IsNull());
  }
  // The memo field makes the table create its memo file beside it.
  EXPECT_TRUE(std::filesystem::exists(Path("Projects.dbt")));
}

TEST_F(DbfTableTest, FieldTypesMapToTheFramework) {
  dbf::TDbf& table = Projects();
  table.Open();
  EXPECT_EQ(table.FieldByName("PROJECT_ID").DataType(), db::FieldType::ftAutoInc);
  EXPECT_TRUE(table.FieldByName("PROJECT_ID").ReadOnly());
  EXPECT_EQ(table.FieldByName("PROJECTNAME").DataType(), db::FieldType::ftString);
  EXPECT_EQ(table.FieldByName("RANK").DataType(), db::FieldType::ftInteger);
  EXPECT_EQ(table.FieldByName("DONE").DataType(), db::FieldType::ftBoolean);
  EXPECT_EQ(table.FieldByName("TEXT").DataType(), db::FieldType::ftMemo);
}

TEST_F(DbfTableTest, AutoIncrementNumbersAreNeverReusedAcrossDeletePackAndReopen) {
  dbf::TDbf& table = Projects();
  table.Open();
  for (const char* name : {"a", "b", "c"}) AddRow(table, {{"PROJECTNAME", name}});
  table.Last();
  table.Delete();
  table.PackTable();
  table.Close();
  table.Open();
  AddRow(table, {{"PROJECTNAME", "d"}});
  // Number 3 went with "c"; neither the pack nor the reopen hands it out again, so "d" gets 4.
  EXPECT_EQ(Column(table, "PROJECT_ID"), (std::vector<std::string>{"1", "2", "4"}));
}

TEST_F(DbfTableTest, CancelledAndRefusedInsertsUseNoNumber) {
  dbf::TDbf& table = Projects();
  table.Open();
  table.Append();
  table.FieldByName("PROJECTNAME").SetAsString("x");
  table.Cancel();
  AddRow(table, {{"PROJECTNAME", "a"}});
  table.Append();
  table.FieldByName("PROJECTNAME").SetAsString("much too long");
  // "much too long" is 13 bytes against PROJECTNAME's 10, so the post throws.
  EXPECT_THROW(table.Post(), db::DatabaseError);
  table.Cancel();
  AddRow(table, {{"PROJECTNAME", "b"}});
  // Neither the cancelled nor the refused insert took a number, so "a" gets 1 and "b" gets 2.
  EXPECT_EQ(Column(table, "PROJECT_ID"), (std::vector<std::string>{"1", "2"}));
}

struct TextCase {
  const char* name;
  const char* field;
  std::string input;
  // Because empty means refused, no case can expect an empty stored text.
  std::string stored;  // empty: refused
};

// PROJECTNAME holds 10 bytes and may not be cut; NOTE holds 5 and may.
TEST_F(DbfTableTest, LongTextIsRefusedOrCutAtACharacterBoundary) {
  // Byte counts: "012345678é" is 9 + 2 = 11 bytes and is refused. "señor" is 6 bytes, and cutting
  // to 5 keeps "seño" whole. In "abcdé" the 5th byte would split "é", so only "abcd" stays. Each
  // character of "日本語" is 3 bytes, so "日" (3) fits but "日本" (6) does not.
  const TextCase cases[] = {
      {"fits exactly", "PROJECTNAME", "0123456789", "0123456789"},
      {"one byte too long", "PROJECTNAME", "0123456789a", ""},
      {"multi-byte character across the end", "PROJECTNAME", "012345678é", ""},
      {"cut after a whole character", "NOTE", "señor", "seño"},
      {"cut before a split character", "NOTE", "abcdé", "abcd"},
      {"three-byte characters", "NOTE", "日本語", "日"},
      {"fits the cut field", "NOTE", "abcde", "abcde"},
  };
  dbf::TDbf& table = Projects();
  table.Open();
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    table.Append();
    table.FieldByName(c.field).SetAsString(c.input);
    // Every refused case uses PROJECTNAME, which is why the message is checked for that name and
    // its 10 bytes.
    if (c.stored.empty()) {
      try {
        table.Post();
        ADD_FAILURE() << "posted";
      } catch (const db::DatabaseError& e) {
        std::string text = e.what();
        EXPECT_NE(text.find("PROJECTNAME"), std::string::npos) << text;
        EXPECT_NE(text.find("size of 10 bytes"), std::string::npos) << text;
      }
      // The refused post keeps the row being edited, and nothing was stored.
      EXPECT_EQ(table.State(), db::DataSetState::kInsert);
      table.Cancel();
      continue;
    }
    // A cut text is cut when it is posted, so the row shows the stored form straight after Post.
    table.Post();
    EXPECT_EQ(table.FieldByName(c.field).AsString(), c.stored);
  }
  table.Close();
  table.Open();
  // Only the five stored cases used numbers; the two refused inserts left no gap.
  EXPECT_EQ(Column(table, "PROJECT_ID"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
}

TEST_F(DbfTableTest, TooLongTextIsRefusedWhenEditingToo) {
  dbf::TDbf& table = Projects();
  table.Open();
  AddRow(table, {{"PROJECTNAME", "keep"}});
  table.Edit();
  table.FieldByName("PROJECTNAME").SetAsString("0123456789ab");
  // The refused post leaves the row in edit, so the field can be set again and posted without
  // calling Edit anew.
  EXPECT_THROW(table.Post(), db::DatabaseError);
  table.FieldByName("PROJECTNAME").SetAsString("short");
  table.Post();
  table.Close();
  table.Open();
  EXPECT_EQ(table.FieldByName("PROJECTNAME").AsString(), "short");
}

TEST_F(DbfTableTest, IntegerOutsideTheFileFormIsRefused) {
  dbf::TDbf& table = Projects();
  table.Open();
  table.Append();
  // -2147483648 is refused as it is set, while -2147483647 is stored and read back unchanged after
  // reopening.
  EXPECT_THROW(table.FieldByName("RANK").SetAsInteger(-2147483648LL), db::ConversionError);
  table.FieldByName("RANK").SetAsInteger(-2147483647LL);
  table.Post();
  table.Close();
  table.Open();
  EXPECT_EQ(table.FieldByName("RANK").AsInteger(), -2147483647LL);
}

TEST_F(DbfTableTest, PrimaryTagRefusesADuplicateKey) {
  dbf::TDbf& table =
      Table("T.dbf", {{"CODE", FieldKind::kInteger}, {"NAME", FieldKind::kCharacter, 8}},
            {{"IDX_CODE", "CODE", dbf::ixPrimary | dbf::ixUnique}});
  table.Open();
  AddRow(table, {{"CODE", "1"}, {"NAME", "one"}});
  AddRow(table, {{"CODE", "2"}, {"NAME", "two"}});
  table.Append();
  table.FieldByName("CODE").SetAsInteger(1);
  try {
    table.Post();
    ADD_FAILURE() << "posted";
  } catch (const db::DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("key violation"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("IDX_CODE"), std::string::npos) << e.what();
  }
  table.Cancel();
  // Editing a row may keep its own key, not take another's.
  table.First();
  table.Edit();
  table.FieldByName("NAME").SetAsString("uno");
  // Posting the row under its own unchanged key 1 is no violation.
  table.Post();
  table.Edit();
  // Key 2 still belongs to the second row, so this post must be refused.
  table.FieldByName("CODE").SetAsInteger(2);
  EXPECT_THROW(table.Post(), db::DatabaseError);
  table.Cancel();
  // A deleted row's key is free again.
  table.Last();
  // Deleting the second row frees key 2 for the row added next.
  table.Delete();
  AddRow(table, {{"CODE", "2"}, {"NAME", "deux"}});
  EXPECT_EQ(Column(table, "NAME"), (std::vector<std::string>{"uno", "deux"}));
}

TEST_F(DbfTableTest, ActiveTagOrdersByKeyThenRecordNumber) {
  dbf::TDbf& table = Projects("IDX_PROJECTS_RANK");
  table.Open();
  AddRow(table, {{"PROJECTNAME", "a"}, {"RANK", "3"}});
  AddRow(table, {{"PROJECTNAME", "b"}, {"RANK", "-1"}});
  AddRow(table, {{"PROJECTNAME", "c"}, {"RANK", "3"}});
  AddRow(table, {{"PROJECTNAME", "d"}, {"RANK", "10"}});
  AddRow(table, {{"PROJECTNAME", "e"}});
  // "e" has no RANK and sorts first; "a" and "c" share RANK 3 and keep their record order.
  EXPECT_EQ(Column(table, "PROJECTNAME"), (std::vector<std::string>{"e", "b", "a", "c", "d"}));
  // Dropping the tag puts the rows back in record order.
  table.SetIndexName("");
  EXPECT_EQ(Column(table, "PROJECTNAME"), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
}

TEST_F(DbfTableTest, UniqueTagStoresADuplicateButLeavesItOutOfTheTag) {
  dbf::TDbf& table = Projects();
  table.Open();
  AddRow(table, {{"PROJECTNAME", "same"}, {"RANK", "1"}});
  AddRow(table, {{"PROJECTNAME", "other"}});
  AddRow(table, {{"PROJECTNAME", "same"}, {"RANK", "2"}});
  // All three rows are stored even though two share a PROJECTNAME under a unique tag.
  EXPECT_EQ(table.RecordCount(), 3);
  table.SetIndexName("IDX_PROJECTS_PROJECTNAME");
  // Under the unique tag only the first "same" row (RANK 1) appears, and the count follows the
  // tag.
  EXPECT_EQ(Column(table, "PROJECTNAME"), (std::vector<std::string>{"other", "same"}));
  EXPECT_EQ(table.FieldByName("RANK").AsInteger(), 1);
  AddRow(table, {{"PROJECTNAME", "same"}});
  // Another "same" row is stored but stays out of the tag, so the count under it is still 2.
  EXPECT_EQ(table.RecordCount(), 2);
}

TEST_F(DbfTableTest, UnknownActiveTagFailsTheOpen) {
  dbf::TDbf& table = Projects("IDX_NONE");
  EXPECT_THROW(table.Open(), db::DatabaseError);
  EXPECT_FALSE(table.Active());
}

TEST_F(DbfTableTest, DeletedRowsAreHiddenAndGoneAfterPack) {
  dbf::TDbf& table = Projects();
  table.Open();
  for (const char* name : {"a", "b", "c"}) AddRow(table, {{"PROJECTNAME", name}});
  table.First();
  table.Next();
  table.Delete();
  // Delete moves to the next row, here "c".
  EXPECT_EQ(table.FieldByName("PROJECTNAME").AsString(), "c");
  EXPECT_EQ(Column(table, "PROJECTNAME"), (std::vector<std::string>{"a", "c"}));
  table.Close();
  // The size is read while the table is closed, so it covers every row written so far.
  const auto before = ReadFile("Projects.dbf").size();
  table.Open();
  EXPECT_EQ(Column(table, "PROJECTNAME"), (std::vector<std::string>{"a", "c"}));
  table.Last();
  table.PackTable();
  // Packing the open table keeps it on the row it was on.
  EXPECT_EQ(table.FieldByName("PROJECTNAME").AsString(), "c");
  // One record fewer: 1 + 4 + 10 + 5 + 4 + 1 + 10 bytes.
  EXPECT_EQ(ReadFile("Projects.dbf").size(), before - 35);
}

// The packed files are as private as the old ones, and a link planted where
// the pack writes its new files is replaced, never written through.
TEST_F(DbfTableTest, PackKeepsPermissionBitsAndFollowsNoPlantedLink) {
  dbf::TDbf& table = Projects();
  table.Open();
  AddRow(table, {{"PROJECTNAME", "a"}, {"TEXT", "memo a"}});
  AddRow(table, {{"PROJECTNAME", "b"}, {"TEXT", "memo b"}});
  table.First();
  table.Delete();
  table.Close();
  // Both files are made owner-only before the pack, so the check below can see whether the bits
  // carry over.
  ASSERT_EQ(::chmod(Path("Projects.dbf").c_str(), 0600), 0);
  ASSERT_EQ(::chmod(Path("Projects.dbt").c_str(), 0600), 0);
  WriteFile("victim", "keep");
  // "Projects.dbf.part" is the name the pack writes its new table under, and the link there aims
  // at a file of its own.
  ASSERT_EQ(::symlink(Path("victim").c_str(), Path("Projects.dbf.part").c_str()), 0);
  table.PackTable();
  // The victim still reads "keep", so the pack replaced the link instead of writing through it.
  EXPECT_EQ(ReadFile("victim"), "keep");
  for (const char* name : {"Projects.dbf", "Projects.dbt"}) {
    struct stat st;
    ASSERT_EQ(::stat(Path(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
  }
  table.Open();
  EXPECT_EQ(Column(table, "TEXT"), (std::vector<std::string>{"memo b"}));
}

TEST_F(DbfTableTest, PackOfAClosedTable) {
  dbf::TDbf& table = Projects();
  table.Open();
  AddRow(table, {{"PROJECTNAME", "a"}, {"TEXT", "memo a"}});
  AddRow(table, {{"PROJECTNAME", "b"}, {"TEXT", "memo b"}});
  table.First();
  table.Delete();
  table.Close();
  // PackTable works on a table that is not open as well.
  table.PackTable();
  table.Open();
  EXPECT_EQ(Column(table, "TEXT"), (std::vector<std::string>{"memo b"}));
  // With one memo left, the memo file is down to two 512-byte blocks.
  EXPECT_EQ(ReadFile("Projects.dbt").size(), 2u * 512);
}

TEST_F(DbfTableTest, BookmarksOutliveMovesButNotAPack) {
  dbf::TDbf& table = Projects();
  table.Open();
  for (const char* name : {"a", "b", "c"}) AddRow(table, {{"PROJECTNAME", name}});
  table.First();
  table.Next();
  db::Bookmark b = table.GetBookmark();
  table.Last();
  table.GotoBookmark(b);
  EXPECT_EQ(table.FieldByName("PROJECTNAME").AsString(), "b");
  table.PackTable();
  // Packing renumbers records, so a bookmark taken before it is no longer valid.
  EXPECT_FALSE(table.BookmarkValid(b));
}

TEST_F(DbfTableTest, LocateFindsByValue) {
  dbf::TDbf& table = Projects();
  table.Open();
  for (const char* name : {"Alpha", "Beta"}) AddRow(table, {{"PROJECTNAME", name}});
  EXPECT_TRUE(table.Locate("PROJECT_ID", rtl::Variant::Int(2)));
  EXPECT_EQ(table.FieldByName("PROJECTNAME").AsString(), "Beta");
  // The field name is matched in lower case, and loCaseInsensitive lets "alpha" match "Alpha".
  EXPECT_TRUE(table.Locate("projectname", rtl::Variant::Text("alpha"), db::loCaseInsensitive));
  EXPECT_EQ(table.FieldByName("PROJECT_ID").AsInteger(), 1);
  // Without that option the value must match exactly in case.
  EXPECT_FALSE(table.Locate("PROJECTNAME", rtl::Variant::Text("alpha")));
}

TEST_F(DbfTableTest, MemoWrittenThroughABlobStream) {
  dbf::TDbf& table = Projects();
  table.Open();
  table.Append();
  auto stream = table.CreateBlobStream(table.FieldByName("TEXT"), db::BlobStreamMode::bmWrite);
  ASSERT_NE(stream, nullptr);
  stream->Write("line 1\nline 2", 13);
  table.Post();
  table.Close();
  table.Open();
  EXPECT_EQ(table.FieldByName("TEXT").AsString(), "line 1\nline 2");
}

TEST_F(DbfTableTest, SecondOpenerOfTheSameTableIsRefused) {
  dbf::TDbf& first = Projects();
  first.Open();
  dbf::TDbf& second = Projects();
  try {
    second.Open();
    ADD_FAILURE() << "opened twice";
  } catch (const db::DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("already open"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("Projects.dbf"), std::string::npos) << e.what();
  }
  // Another process is refused as well.
  pid_t child = ::fork();
  if (child == 0) {
    dbf::TDbf other;
    other.SetFilePath(folder_);
    other.SetTableName("Projects.dbf");
    int code = 0;
    try {
      other.Open();
    } catch (const db::DatabaseError&) {
      // Exit code 3 tells the parent that the open threw.
      code = 3;
    }
    ::_exit(code);
  }
  // _exit ends the child without running the test framework's exit handlers.
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 3);
  first.Close();
  // Once the first opener closes, the lock is free and the second open succeeds.
  second.Open();
  EXPECT_TRUE(second.Active());
}

TEST_F(DbfTableTest, PackedTableStaysLockedForItsOpener) {
  dbf::TDbf& first = Projects();
  first.Open();
  AddRow(first, {{"PROJECTNAME", "a"}});
  first.PackTable();
  dbf::TDbf& second = Projects();
  // After the pack the file is still locked for "first".
  EXPECT_THROW(second.Open(), db::DatabaseError);
  AddRow(first, {{"PROJECTNAME", "b"}});
  first.Close();
  second.Open();
  // The row added after the pack went into the packed file.
  EXPECT_EQ(Column(second, "PROJECTNAME"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(DbfTableTest, MissingTableWithoutStoredDefinitionsIsAnError) {
  // An empty field list gives the table nothing to create the file from.
  dbf::TDbf& table = Table("None.dbf", {});
  try {
    table.Open();
    ADD_FAILURE() << "opened";
  } catch (const db::DatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("None.dbf: the file does not exist"), std::string::npos)
        << e.what();
  }
  // The failed open created no file.
  EXPECT_FALSE(std::filesystem::exists(Path("None.dbf")));
}

// A table name that is a link to a file no longer there is neither created
// through the link nor reported as a file that keeps changing.
TEST_F(DbfTableTest, LinkThatPointsNowhereIsReportedAsSuch) {
  // The relative target "gone/Projects.dbf" does not exist, so the link points nowhere.
  ASSERT_EQ(::symlink("gone/Projects.dbf", Path("Projects.dbf").c_str()), 0);
  for (bool with_definitions : {true, false}) {
    SCOPED_TRACE(with_definitions ? "with stored definitions" : "without");
    // A table with stored definitions could create the file and one without could not; both must
    // report the same dangling link.
    dbf::TDbf& table = with_definitions ? Projects() : Table("Projects.dbf", {});
    try {
      table.Open();
      ADD_FAILURE() << "opened";
    } catch (const db::DatabaseError& e) {
      EXPECT_EQ(std::string(e.what()),
                Path("Projects.dbf") +
                    ": the file is a symbolic link that points nowhere: its target "
                    "\"gone/Projects.dbf\" does not exist");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(Path("Projects.dbf")));
    // The open created nothing along the link's target, not even the folder "gone".
    EXPECT_FALSE(std::filesystem::exists(Path("gone")));
  }
}

}  // namespace
