// Projects and table registration: the connection following the project, the
// chosen project folder, the table name taken from a file name, registering a
// file with its fields, and the refusals that keep a failed registration from
// touching another table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/FieldsSchema.h"
#include "core/TableNames.h"
#include "operations_fixture.h"

namespace app::testing {
namespace {

// Asked once at the start of every registration, including those that fail later.
const std::string kRegister =
    "Do you want to register selected file as a table of the current project?";
// Asked on each AcceptProjectFolder call, so two calls show it twice.
const std::string kApplyFolder = "Do you want to apply selected folder as the project folder";

// Both "/" and "\" end a folder part wherever the name comes from. Only the last dot is cut, so
// "orders.csv.txt" gives "orders.csv". A name with no dot is kept whole, while ".txt" and a
// trailing separator both give an empty table name.
TEST(TableNameOfFileTest, TheBaseNameBeforeItsLastDot) {
  struct Case {
    std::string file, base, table;
  };
  const std::vector<Case> cases = {
      {"/data/orders.txt", "orders.txt", "orders"},
      {"/data/orders.csv.txt", "orders.csv.txt", "orders.csv"},
      {"C:\\data\\shop.txt", "shop.txt", "shop"},
      {"a/b\\c.txt", "c.txt", "c"},
      {"orders.txt", "orders.txt", "orders"},
      {"/data/README", "README", "README"},
      {"/data/.txt", ".txt", ""},
      {"/data/", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(BaseFileName(c.file), c.base);
    EXPECT_EQ(TableNameOfFile(c.file), c.table);
  }
}

TEST(TableNameProblemTest, NamesThatLeaveTheFolderAreRefused) {
  // These names hold a separator or a NUL, or are exactly "." or ".."; each one gets a message
  // starting with "Invalid table name: ".
  const std::vector<std::string> refused = {"../x", "a/b", "a\\b", std::string("a\0b", 3), ".",
                                            ".."};
  for (const std::string& name : refused) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TableNameProblem(name).rfind("Invalid table name: ", 0), 0u);
  }
  // The empty name passes this check, but registration still refuses it, as the
  // failed-registration cases show.
  for (const std::string name : {"orders", "orders.csv", "my orders", "..x", "", "a..b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(TableNameProblem(name), "");
  }
}

class ProjectOperationsTest : public OperationsTest {
 protected:
  // Registers the given path in the current project, answering the question from the scripted
  // replies.
  bool Register(const std::string& file) {
    return RegisterTableFile(*catalogue_, connection_, messages_, file);
  }
  Texts TableNames() { return Shown(catalogue_->Tables(), "TABLENAME"); }
  Texts FieldNames() { return Shown(catalogue_->Fields(), "FIELDNAME"); }
};

TEST_F(ProjectOperationsTest, TheProjectFolderIsWhatTheFileEditsShow) {
  // The shown and connection folders end with "/", while the file dialog gets the project path
  // without it.
  EXPECT_EQ(shown_folder_, ProjectFolder() + "/");
  EXPECT_EQ(connection_.DatabaseFolder(), ProjectFolder() + "/");
  EXPECT_EQ(OpenCurrentProject(connection_, "shop"), Folder() + "/shop/");
  EXPECT_EQ(TableFileDialogFolder(*catalogue_), ProjectFolder());
}

TEST_F(ProjectOperationsTest, AChosenFolderBecomesTheProjectsPath) {
  const std::string other = folder_.File("other");
  std::filesystem::create_directory(other);
  // The first call is answered no and leaves PROJECTPATH alone. The second call has no scripted
  // reply left and is accepted, so the path, the connection and the shown folder all follow it.
  messages_.answers = {false};
  EXPECT_FALSE(AcceptProjectFolder(*catalogue_, messages_, other));
  EXPECT_EQ(catalogue_->Projects().FieldByName("PROJECTPATH").AsString(), ProjectFolder());

  EXPECT_TRUE(AcceptProjectFolder(*catalogue_, messages_, other));
  EXPECT_EQ(messages_.Texts(), (Texts{kApplyFolder, kApplyFolder}));
  EXPECT_EQ(catalogue_->Projects().FieldByName("PROJECTPATH").AsString(), other);
  EXPECT_EQ(connection_.DatabasePath(), other);
  EXPECT_EQ(shown_folder_, other + "/");
}

TEST_F(ProjectOperationsTest, AFolderChosenWithoutAProjectMakesANamelessOne) {
  // With no project row left, accepting a folder adds a project that has this path and an empty
  // name.
  catalogue_->Projects().Delete();
  ASSERT_TRUE(catalogue_->Projects().IsEmpty());
  EXPECT_TRUE(AcceptProjectFolder(*catalogue_, messages_, ProjectFolder()));
  EXPECT_EQ(Shown(catalogue_->Projects(), "PROJECTPATH"), (Texts{ProjectFolder()}));
  EXPECT_EQ(Shown(catalogue_->Projects(), "PROJECTNAME"), (Texts{""}));
}

TEST_F(ProjectOperationsTest, APathTooLongIsRefusedAndTheRowLeftAsItWas) {
  // The too-long path makes the post throw. Afterwards the Projects table is back in browse with
  // its old path, so the failed edit is not left pending.
  EXPECT_THROW(AcceptProjectFolder(*catalogue_, messages_, std::string(300, 'p')),
               db::DatabaseError);
  EXPECT_EQ(catalogue_->Projects().State(), db::DataSetState::kBrowse);
  EXPECT_EQ(catalogue_->Projects().FieldByName("PROJECTPATH").AsString(), ProjectFolder());
}

TEST_F(ProjectOperationsTest, ARegisteredFileGetsItsFieldsFromTheProjectsFile) {
  WriteTable("orders.csv", "id;name;price\n1;a;2\n");
  // The table name comes from the chosen file, but its fields come from the file of that name in
  // the project folder, not from /elsewhere.
  EXPECT_TRUE(Register("/elsewhere/orders.csv.txt"));
  EXPECT_EQ(messages_.Texts(), (Texts{kRegister}));
  EXPECT_EQ(TableNames(), (Texts{"orders.csv"}));
  EXPECT_EQ(catalogue_->Tables().FieldByName("TABLENAME").AsString(), "orders.csv");
  EXPECT_EQ(FieldNames(), (Texts{"id", "name", "price"}));
}

TEST_F(ProjectOperationsTest, AFileWithoutADotRegistersItsWholeName) {
  WriteTable("README", "a\n");
  EXPECT_TRUE(Register("/data/README"));
  EXPECT_EQ(TableNames(), (Texts{"README"}));
  EXPECT_EQ(FieldNames(), (Texts{"a"}));
}

TEST_F(ProjectOperationsTest, ARegisteredFileMissingFromTheProjectIsReported) {
  // The registration itself succeeds; the second message reports the failed schema read, and the
  // new table has no fields.
  EXPECT_TRUE(Register("/elsewhere/ghost.txt"));
  ASSERT_EQ(messages_.Texts().size(), 2u);
  EXPECT_EQ(messages_.Texts()[1],
            "I could not retrieve fields schema information. Could not open file " +
                TablePath("ghost") + ": No such file or directory");
  EXPECT_EQ(TableNames(), (Texts{"ghost"}));
  EXPECT_EQ(FieldNames(), Texts{});
}

TEST_F(ProjectOperationsTest, AnsweringNoRegistersNothing) {
  messages_.answers = {false};
  EXPECT_FALSE(Register("/data/orders.txt"));
  EXPECT_EQ(messages_.Texts(), (Texts{kRegister}));
  EXPECT_EQ(TableNames(), Texts{});
}

TEST_F(ProjectOperationsTest, AFailedRegistrationLeavesTheCurrentTableAlone) {
  struct Case {
    std::string name, file, table;
  };
  const std::vector<Case> cases = {
      {"empty name", "/data/.txt", ""},
      {"name too long", "/data/" + std::string(120, 'n') + ".txt", std::string(120, 'n')},
      {"dot dot", "/data/...txt", ".."},
  };
  // "orders" is registered with an extra field "kept" that its file lacks, so an unwanted schema
  // read would drop it.
  WriteTable("orders", "id\n");
  AddTable("orders");
  AddField("id");
  AddField("kept");
  // Each bad name fails after the question with a message naming the file, the table and the
  // project "shop". Tables goes back to browse, and the earlier table and both of its fields stay.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(Register(c.file));
    const std::string base = BaseFileName(c.file);
    EXPECT_EQ(TakeTexts(), (Texts{kRegister, "The " + base +
                                                 " file could not be registered as table: " +
                                                 c.table + " in the project: shop"}));
    EXPECT_EQ(catalogue_->Tables().State(), db::DataSetState::kBrowse);
    EXPECT_EQ(TableNames(), (Texts{"orders"}));
    EXPECT_EQ(FieldNames(), (Texts{"id", "kept"}));
  }
}

TEST_F(ProjectOperationsTest, WithoutAProjectTheRegistrationFails) {
  // Removing the project row leaves an empty project name at the end of the failure message.
  catalogue_->Projects().Delete();
  EXPECT_FALSE(Register("/data/orders.txt"));
  EXPECT_EQ(messages_.Texts(),
            (Texts{kRegister,
                   "The orders.txt file could not be registered as table: orders in the project: "}));
  EXPECT_EQ(catalogue_->Tables().State(), db::DataSetState::kBrowse);
}

TEST_F(ProjectOperationsTest, TypedTableNamesLeavingTheFolderAreRefusedAtPost) {
  // Installs a check that runs when a Tables row is posted.
  GuardTableNames(*catalogue_);
  dbf::TDbf& tables = catalogue_->Tables();
  for (const std::string name : {"../up", "a/b", "a\\b", ".", ".."}) {
    SCOPED_TRACE(name);
    tables.Append();
    tables.FieldByName("TABLENAME").SetAsString(name);
    // The refused row stays in insert state, so it is cancelled before the next Append.
    EXPECT_THROW(tables.Post(), db::DatabaseError);
    EXPECT_EQ(tables.State(), db::DataSetState::kInsert);
    tables.Cancel();
  }
  // The catalogue's own rule still stamps the project.
  AddTable("fine");
  EXPECT_EQ(tables.FieldByName("PROJECT_ID").AsInteger(),
            catalogue_->Projects().FieldByName("PROJECT_ID").AsInteger());
  EXPECT_EQ(TableNames(), (Texts{"fine"}));
}

}  // namespace
}  // namespace app::testing
