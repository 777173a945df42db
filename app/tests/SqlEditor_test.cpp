// The SQL editor driven with real key events: the completion pop-up (Ctrl+Space,
// one candidate at once, refilled on every key, Enter and Shift+Enter,
// Escape), the user's edits told apart from the program's, table names drawn
// in their colour, and bookmarks.
#include "widgets/SqlEditor.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <utility>

#include "core/QueryText.h"

namespace {

using app::SqlEditor;
using Words = std::vector<std::string>;

// Each test drives a shown editor whose completion words come from two tables with their columns,
// together with the SQL words that the tests expect to see offered.
class SqlEditorTest : public testing::Test {
 protected:
  void SetUp() override {
    editor_.resize(600, 300);
    // The pop-up visibility checks and the gutter pixel test need a widget that is actually shown
    // and painted.
    editor_.show();
    editor_.SetCompletionWords(app::BuildCompletionWords(
        {{"orders", {"id", "customer", "cust_no"}}, {"customers", {"id", "name"}}}));
  }
  // keyClicks sends one press and release per character, so each character goes through the
  // editor's key handling, including the pop-up refill.
  void Type(const char* text) { QTest::keyClicks(&editor_, QString::fromUtf8(text)); }
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(&editor_, key, modifiers);
  }
  void CtrlSpace() { Key(Qt::Key_Space, Qt::ControlModifier); }
  // The pop-up's current items, in the order they are shown.
  Words Offered() const { return editor_.Popup().Items(); }

  SqlEditor editor_;
};

// Down moves the selection from item 0 to item 1, and the caret ends at 13, the length of "SELECT
// * FROM".
TEST_F(SqlEditorTest, CtrlSpaceOffersMatchesWithTheFirstSelected) {
  Type("sel");
  CtrlSpace();
  ASSERT_TRUE(editor_.Popup().isVisible());
  EXPECT_EQ(Offered(), (Words{"SELECT", "SELECT * FROM"}));
  EXPECT_EQ(editor_.Popup().Selected(), 0);
  Key(Qt::Key_Down);
  Key(Qt::Key_Return);
  EXPECT_FALSE(editor_.Popup().isVisible());
  EXPECT_EQ(editor_.Text(), "SELECT * FROM");
  EXPECT_EQ(editor_.CaretInLine(), 13);
}

TEST_F(SqlEditorTest, OneCandidateIsInsertedAtOnceNoneShowsNothing) {
  // The typed text is the run after the last blank, "upp"; its single match replaces it without a
  // pop-up.
  Type("x upp");
  CtrlSpace();
  EXPECT_FALSE(editor_.Popup().isVisible());
  EXPECT_EQ(editor_.Text(), "x UPPER(expression)");

  Type(" ");
  CtrlSpace();  // right after a blank: the typed text is empty
  EXPECT_FALSE(editor_.Popup().isVisible());
  Type("zzz");
  CtrlSpace();
  EXPECT_FALSE(editor_.Popup().isVisible());
  // "zzz" matches nothing, so the text stays as typed and no pop-up opens.
  EXPECT_EQ(editor_.Text(), "x UPPER(expression) zzz");
}

TEST_F(SqlEditorTest, EveryKeyRefillsTheList) {
  Type("c");
  CtrlSpace();
  // "c" offers nine words; "cus" narrows them to five, "cusq" to none.
  EXPECT_EQ(Offered(),
            (Words{"CREATE TABLE", "COMMIT", "COS(expression)", "CEIL(expression)", "customer",
                   "cust_no", "customers", "customers.id", "customers.name"}));
  Type("us");
  EXPECT_EQ(Offered(),
            (Words{"customer", "cust_no", "customers", "customers.id", "customers.name"}));
  Type("q");
  EXPECT_TRUE(Offered().empty());
  // An empty list has no selection (-1), and a non-empty one selects its first item again.
  EXPECT_EQ(editor_.Popup().Selected(), -1);
  Key(Qt::Key_Backspace);
  Type("t_");
  EXPECT_EQ(Offered(), (Words{"cust_no"}));
  EXPECT_EQ(editor_.Popup().Selected(), 0);
  Key(Qt::Key_Escape);
  EXPECT_FALSE(editor_.Popup().isVisible());
  // Escape closes the pop-up without inserting anything, so the text stays exactly as typed.
  EXPECT_EQ(editor_.Text(), "cust_");
}

TEST_F(SqlEditorTest, TheDotEndsTheTypedTextAndStaysInFront) {
  Type("SELECT orders.cu");
  CtrlSpace();
  // Only "cu", the part after the dot, is matched and then replaced; "orders." stays in front.
  EXPECT_EQ(Offered(),
            (Words{"customer", "cust_no", "customers", "customers.id", "customers.name"}));
  Key(Qt::Key_Return);
  EXPECT_EQ(editor_.Text(), "SELECT orders.customer");
}

TEST_F(SqlEditorTest, ShiftEnterReplacesOnlyTheLeftPart) {
  for (const bool shift : {false, true}) {
    SCOPED_TRACE(shift ? "Shift+Enter" : "Enter");
    editor_.SetProgramText("selxx FROM");
    // The caret sits inside "selxx": Enter replaces the whole word with item 0, "SELECT", while
    // Shift+Enter replaces only "sel", the part left of the caret, and keeps "xx".
    editor_.setCursorPosition(0, 3);
    CtrlSpace();
    ASSERT_TRUE(editor_.Popup().isVisible());
    Key(Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
    EXPECT_EQ(editor_.Text(), shift ? "SELECTxx FROM" : "SELECT FROM");
  }
}

TEST_F(SqlEditorTest, DoubleClickInsertsTheItem) {
  Type("sel");
  CtrlSpace();
  QListWidget& list = editor_.Popup().List();
  QTest::qWait(1);  // the pop-up lays out its list
  const QRect second = list.visualItemRect(list.item(1));
  // A press and release come before the double-click, as in a real double-click; item 1 is "SELECT
  // * FROM".
  QTest::mousePress(list.viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
  QTest::mouseRelease(list.viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, Qt::NoModifier, second.center());
  EXPECT_EQ(editor_.Text(), "SELECT * FROM");
  EXPECT_FALSE(editor_.Popup().isVisible());
}

TEST_F(SqlEditorTest, OnlyTheUsersEditsAreSignalled) {
  QSignalSpy edits(&editor_, &SqlEditor::userEdited);
  editor_.SetProgramText("first query");
  editor_.InsertItemAtCaret("*");
  // Neither program-made change emits userEdited.
  EXPECT_EQ(edits.count(), 0);
  EXPECT_EQ(editor_.Text(), " *first query ");

  Type("a");
  // The count is checked with at least one, so it does not depend on how many signals a single key
  // sends.
  EXPECT_GE(edits.count(), 1);
  const int after_typing = edits.count();
  Key(Qt::Key_Z, Qt::ControlModifier);  // undo is the user's edit too
  EXPECT_GT(edits.count(), after_typing);

  // A text put in by the program leaves no undo step back to the old one.
  editor_.SetProgramText("second query");
  Key(Qt::Key_Z, Qt::ControlModifier);
  Key(Qt::Key_Z, Qt::ControlModifier);
  // Two undos cannot get back "first query" or the typed text, because the program text cut the
  // undo history.
  EXPECT_EQ(editor_.Text(), "second query");
}

TEST_F(SqlEditorTest, ChangedLinesAreMarkedUntilSaved) {
  editor_.SetProgramText("a\nb\nc");
  editor_.setCursorPosition(1, 1);
  Type("x");
  // markersAtLine returns a bit set; after typing on the second line, the kModifiedMarker bit is
  // set there and the first line carries no marker.
  EXPECT_EQ(editor_.markersAtLine(1) & (1 << SqlEditor::kModifiedMarker),
            1 << SqlEditor::kModifiedMarker);
  EXPECT_EQ(editor_.markersAtLine(0), 0u);
  editor_.MarkSaved();
  // MarkSaved turns the changed line's mark into the saved marker alone, and new program text
  // clears every marker.
  EXPECT_EQ(editor_.markersAtLine(1), 1u << SqlEditor::kSavedMarker);
  editor_.SetProgramText("other");
  EXPECT_EQ(editor_.markersAtLine(0), 0u);
}

// The gutter as drawn: a changed line's number stays readable in its own
// margin, and the change mark's colour stands only in the change margin.
TEST_F(SqlEditorTest, AChangedLineKeepsItsNumberBesideItsMark) {
  editor_.SetProgramText("a\nb\nc");
  editor_.setCursorPosition(1, 1);
  Type("x");
  const QImage shown = editor_.viewport()->grab().toImage();
  // The top of the second line in viewport pixels, taken from the position of its first character.
  const int line_top = static_cast<int>(editor_.SendScintilla(
      QsciScintillaBase::SCI_POINTYFROMPOSITION, 0ul, editor_.positionFromLineIndex(1, 0)));
  const int line_height =
      static_cast<int>(editor_.SendScintilla(QsciScintillaBase::SCI_TEXTHEIGHT, 1ul));
  // The exact colour that the change mark is expected to fill; pixels are counted when they match
  // it exactly.
  const QColor changed(252, 233, 0);
  // The pixels of line 2's row in the margin `margin`: how many have the
  // change mark's colour, how many are dark (a digit's ink).
  const auto look = [&](int margin) {
    int left = 0;
    // Margins sit side by side from the left edge, so margin n starts at the sum of the widths of
    // margins 0 to n-1.
    for (int m = 0; m < margin; ++m) left += editor_.marginWidth(m);
    int marked = 0;
    int ink = 0;
    // The grabbed image is in device pixels, so logical coordinates are scaled: at a ratio of 2,
    // logical x 10 reads pixel 20.
    const double scale = shown.devicePixelRatio();
    for (int y = line_top; y < line_top + line_height; ++y) {
      for (int x = left; x < left + editor_.marginWidth(margin); ++x) {
        const QColor pixel =
            shown.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
        if (pixel == changed) ++marked;
        // A gray level below 100 counts as a digit's ink.
        if (qGray(pixel.rgb()) < 100) ++ink;
      }
    }
    return std::pair(marked, ink);
  };
  // Margin 1 holds the line numbers and margin 2 the change marks.
  const auto [number_marked, number_ink] = look(1);
  const int change_marked = look(2).first;
  EXPECT_EQ(number_marked, 0) << "the number margin is not painted over";
  EXPECT_GT(number_ink, 0) << "the line number is drawn";
  EXPECT_GT(change_marked, 0) << "the change mark is drawn";
}

TEST_F(SqlEditorTest, TableNamesAreDrawnInTheirColourInAnyCase) {
  editor_.SetProgramText("SELECT * FROM Orders, clients");
  editor_.SetTableNames({"orders"});
  // Styles are read straight after changing the table names, so the whole text (0 to -1) is
  // restyled first to keep the checks from seeing stale styles.
  editor_.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0ul, -1l);
  const auto style_at = [&](long pos) {
    return static_cast<int>(editor_.SendScintilla(QsciScintillaBase::SCI_GETSTYLEAT, pos));
  };
  // Position 14 is the "O" of "Orders"; it matches "orders" despite the case. Position 22 is the
  // start of "clients".
  EXPECT_EQ(style_at(14), app::SqlLexer::KeywordSet5);  // Orders
  EXPECT_EQ(style_at(22), app::SqlLexer::Identifier);   // clients
  EXPECT_EQ(style_at(0), app::SqlLexer::Keyword);       // SELECT
  EXPECT_EQ(editor_.Lexer().color(app::SqlLexer::KeywordSet5), QColor(Qt::red));

  // The new set replaces the old one, so "Orders" goes back to a plain identifier.
  editor_.SetTableNames({"clients"});
  editor_.SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0ul, -1l);
  EXPECT_EQ(style_at(14), app::SqlLexer::Identifier);
  EXPECT_EQ(style_at(22), app::SqlLexer::KeywordSet5);
}

TEST_F(SqlEditorTest, TenBookmarksToSetAndGoTo) {
  editor_.SetProgramText("l0\nl1\nl2\nl3");
  editor_.setCursorPosition(2, 1);
  Key(Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
  editor_.setCursorPosition(0, 0);
  Key(Qt::Key_3, Qt::ControlModifier);
  int line = -1;
  int index = -1;
  editor_.getCursorPosition(&line, &index);
  EXPECT_EQ(line, 2);
  // The text is unchanged, so neither key combination was typed as a character.
  EXPECT_EQ(editor_.Text(), "l0\nl1\nl2\nl3");
}

}  // namespace
