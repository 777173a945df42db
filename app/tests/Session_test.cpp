// The session file: read back what was written, skip what is unknown or
// malformed, and never leave a half-written file.
#include "window/Session.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "temp_folder.h"

namespace {

using Values = std::map<std::string, int>;

// Reads the file's bytes unchanged through the stream buffer, so the tests compare exactly what
// was written, including the XML text.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binary mode writes the text without newline conversion, and the temporary stream closes at the
// end of the statement, so the file is complete before the next line reads it.
void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Each test gets a fresh folder, so the session file is absent until a test writes it; folder_ is
// declared before file_ because file_'s initializer calls folder_.Path().
class SessionTest : public testing::Test {
 protected:
  app_testing::TempFolder folder_;
  std::string file_ = (folder_.Path() / "OrlendaSession.xml").string();
};

TEST_F(SessionTest, MissingFileGivesNothing) { EXPECT_TRUE(app::ReadSessionFile(file_).empty()); }

TEST_F(SessionTest, ReadsBackWhatWasWritten) {
  const std::vector<std::pair<std::string, int>> values = {{"PairSplitter1.Position", 160},
                                                           {"PairSplitter16.Position", 0},
                                                           {"PairSplitter9.Position", 194}};
  // The write reports success as an empty string and failure as a non-empty error text.
  ASSERT_EQ(app::WriteSessionFile(file_, values), "");
  EXPECT_EQ(app::ReadSessionFile(file_), (Values{{"PairSplitter1.Position", 160},
                                                 {"PairSplitter16.Position", 0},
                                                 {"PairSplitter9.Position", 194}}));
  // An entry's name before the dot becomes the element and the part after it the attribute:
  // "PairSplitter9.Position", 194 is stored as <PairSplitter9 Position="194"/>.
  EXPECT_NE(Slurp(file_).find("<PairSplitter9 Position=\"194\"/>"), std::string::npos);
}

TEST_F(SessionTest, SkipsUnknownAndMalformedEntries) {
  WriteText(file_,
            "<?xml version=\"1.0\"?>\n<OrlendaSession><FormMain>\n"
            "<PairSplitter1 Position=\"200\"/>\n"
            "<PairSplitter99 Position=\"10\"/>\n"  // not a session splitter
            "<Button1 Position=\"10\"/>\n"         // not a splitter at all
            "<PairSplitter3 Position=\"abc\"/>\n"  // not a number
            "<PairSplitter5 Position=\"-4\"/>\n"   // negative
            "<PairSplitter6/>\n"                   // no position
            "<PairSplitter7 Position=\"12\"/>\n"
            "<PairSplitter8 Position=\"1\"");  // cut off: the file ends here
  // Only 1 and 7 survive; zero is kept (PairSplitter16 read back as 0 above) while -4 is dropped,
  // and the cut-off last element does not cost the complete ones before it.
  EXPECT_EQ(app::ReadSessionFile(file_),
            (Values{{"PairSplitter1.Position", 200}, {"PairSplitter7.Position", 12}}));
}

TEST_F(SessionTest, NotXmlAtAllGivesNothing) {
  // Text that is not XML yields an empty map, even when it names a valid entry.
  WriteText(file_, "PairSplitter1.Position=200\n");
  EXPECT_TRUE(app::ReadSessionFile(file_).empty());
}

TEST_F(SessionTest, FailedWriteLeavesTheOldFileWhole) {
  ASSERT_EQ(app::WriteSessionFile(file_, {{"PairSplitter1.Position", 160}}), "");
  const std::string old_text = Slurp(file_);

  // Files may not grow past 16 bytes for a while: the new text cannot be written.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  small.rlim_cur = 16;
  // The one-entry file is already longer than 16 bytes, so any rewrite must fail; with SIGXFSZ
  // ignored, the oversize write fails with an error instead of ending the test process.
  setrlimit(RLIMIT_FSIZE, &small);
  const std::string error = app::WriteSessionFile(
      file_, {{"PairSplitter1.Position", 999}, {"PairSplitter3.Position", 999}});
  // The limit is restored at once, so nothing after the write runs under the 16-byte cap.
  setrlimit(RLIMIT_FSIZE, &saved);

  EXPECT_NE(error, "");
  EXPECT_EQ(Slurp(file_), old_text);
  // Only the session file may remain; a temporary file left by the failed write would count as a
  // second entry.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1) << "the temporary file was left behind";
}

TEST_F(SessionTest, WriteIntoAMissingFolderFails) {
  // The "gone" folder is never created, so the write has nowhere to go and must report an error.
  EXPECT_NE(app::WriteSessionFile((folder_.Path() / "gone" / "OrlendaSession.xml").string(),
                                  {{"PairSplitter1.Position", 1}}),
            "");
}

}  // namespace
