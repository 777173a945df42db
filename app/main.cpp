// The program's entry: the locale's number separators, the message boxes, the
// main window shown maximised, the event loop.
#include <QApplication>
#include <QScreen>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "core/ProgramLocale.h"
#include "datasets/VoConnection.h"
#include "widgets/QtMessages.h"
#include "window/MainWindow.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  // Qt has set the C locale from the environment: take the separators from
  // it once and put numbers back to the C rules.
  app::TakeUserLocale();

  app::QtMessages messages;
  app::MessagesReporter reporter(messages);
  std::unique_ptr<app::MainWindow> window;
  try {
    window = std::make_unique<app::MainWindow>(messages, ExecutableFolder());
  } catch (const std::logic_error& e) {
    // A window assembled without a control that a handler needs: a fault of
    // this build, not of the user's data.
    std::fprintf(stderr, "Orlenda cannot start: %s\n", e.what());
    return 1;
  }
  messages.SetParent(window.get());
  // Without a window manager "maximised" changes nothing: fill the screen first.
  if (QScreen* screen = application.primaryScreen()) {
    window->setGeometry(screen->availableGeometry());
  }
  window->showMaximized();

  return application.exec();
}
