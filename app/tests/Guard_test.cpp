// The guard at every handler's edge: an exception becomes exactly one error
// message with the exception's text, and nothing reaches Qt. And the bridge
// that shows the dataset package's reports through the same messages.
#include "widgets/Guard.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "db/DatabaseError.h"
#include "widgets/QtMessages.h"

namespace {

using app::RecordingMessages;
using Kind = RecordingMessages::Kind;

// Each case runs its handler under a fresh RecordingMessages, so entries never carry over between
// cases; the test expects Guard to return true exactly when nothing was recorded, so a handler
// that returns normally gives true and an empty log, and a throw gives false and one error entry.
TEST(GuardTest, AnExceptionBecomesOneErrorMessage) {
  struct Case {
    const char* name;
    std::function<void()> handler;
    std::vector<RecordingMessages::Entry> expected;
  };
  const std::vector<Case> cases = {
      {"runs to its end", [] {}, {}},
      {"standard exception",
       [] { throw std::runtime_error("disk full"); },
       {{Kind::kError, "disk full"}}},
      {"dataset error",
       [] { throw db::DatabaseError("Projects : Field not found"); },
       {{Kind::kError, "Projects : Field not found"}}},
      {"anything else", [] { throw 42; }, {{Kind::kError, "Unknown error"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingMessages messages;
    EXPECT_EQ(app::Guard(messages, c.handler), c.expected.empty());
    EXPECT_EQ(messages.entries, c.expected);
  }
}

// The second click shows the connection still works after the first throw: its handler runs again
// and adds a second entry with the same text.
TEST(GuardTest, ConnectedHandlerKeepsTheExceptionFromQt) {
  RecordingMessages messages;
  QPushButton button("Run");
  QObject::connect(&button, &QPushButton::clicked, [&messages] {
    app::Guard(messages, [] { throw std::runtime_error("no such table"); });
  });
  QTest::mouseClick(&button, Qt::LeftButton);
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"no such table", "no such table"}));
}

// The toggled handler receives the signal's bool, so setChecked(true) yields "on"; setCheckable
// must come first, because Qt ignores setChecked on a button that is not checkable and then
// nothing is emitted.
TEST(GuardTest, TheConnectionHelpersGuardTheirHandlers) {
  RecordingMessages messages;
  QPushButton button("Run");
  app::OnClick(messages, &button, [] { throw std::runtime_error("no such table"); });
  QTest::mouseClick(&button, Qt::LeftButton);
  app::OnSignal(messages, &button, &QPushButton::toggled,
                [](bool on) { throw std::runtime_error(on ? "on" : "off"); });
  button.setCheckable(true);
  button.setChecked(true);
  EXPECT_EQ(messages.Texts(), (std::vector<std::string>{"no such table", "on"}));
}

// A null control is refused by throwing std::logic_error at connect time rather than through the
// messages, which is why the log stays empty.
TEST(GuardTest, AControlThatWasNotMadeIsAnErrorAtStart) {
  RecordingMessages messages;
  QPushButton* missing = nullptr;
  EXPECT_THROW(app::OnClick(messages, missing, [] {}), std::logic_error);
  EXPECT_THROW(app::OnSignal(messages, missing, &QPushButton::toggled, [](bool) {}),
               std::logic_error);
  EXPECT_THROW(app::Required(missing), std::logic_error);
  EXPECT_TRUE(messages.entries.empty());
}

// outer is created first; after the inner scope ends, the test expects the next report to reach
// outer again, so the reporter only diverts reports to the messages, as kInfo entries, while it
// exists.
TEST(MessagesReporterTest, ShowsReportsAsMessagesWhileItLives) {
  RecordingMessages messages;
  RecordingReporter outer;
  {
    app::MessagesReporter reporter(messages);
    ShowMessage("Connection to database: /nowhere failed! Error: no folder");
  }
  ShowMessage("after");
  EXPECT_EQ(messages.entries,
            (std::vector<RecordingMessages::Entry>{
                {Kind::kInfo, "Connection to database: /nowhere failed! Error: no folder"}}));
  EXPECT_EQ(outer.Texts, (std::vector<std::string>{"after"}));
}

}  // namespace
