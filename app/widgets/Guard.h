// The edge of every connected handler: Qt must never see an exception leave a
// slot (it would end the program), so each handler runs inside Guard, which
// turns whatever it throws into one error box. And the one way a control is
// connected to its handler: by the object the window holds.
#pragma once

#include <QAbstractButton>
#include <QObject>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/Messages.h"

namespace app {

// Runs `handler`; an exception that leaves it is shown through
// `messages.Error` with its own text. True when the handler ran to its end.
template <class Handler>
bool Guard(Messages& messages, Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
    return true;
  } catch (const std::exception& e) {
    messages.Error(e.what());
  } catch (...) {
    messages.Error("Unknown error");
  }
  return false;
}

// `control`, which a handler is about to be connected to. A null one is a
// control that its page never made (a pointer the page forgot to keep): an
// error at start, thrown as std::logic_error, never a click that does nothing.
template <class Control>
Control* Required(Control* control) {
  if (control == nullptr) throw std::logic_error("The window lacks a control that a handler needs.");
  return control;
}

// Runs `handler` inside Guard on every click of `button` (Required).
template <class Handler>
void OnClick(Messages& messages, QAbstractButton* button, Handler handler) {
  QObject::connect(Required(button), &QAbstractButton::clicked, button,
                   [&messages, handler] { Guard(messages, handler); });
}

// Runs `handler` inside Guard with the arguments of each emission of
// `signal` by `sender` (Required): for DBGrid::titleClicked a handler takes
// (int, const QString&).
template <class Sender, class Signal, class Handler>
void OnSignal(Messages& messages, Sender* sender, Signal signal, Handler handler) {
  QObject::connect(Required(sender), signal, sender, [&messages, handler](auto&&... args) {
    Guard(messages, [&] { handler(std::forward<decltype(args)>(args)...); });
  });
}

}  // namespace app
