// The ExternalSources page: SQL connectors to external servers, their tables
// with the column list, and the data preview of one table.
#pragma once

#include <memory>
#include <vector>

#include "window/Controls.h"

class QSplitter;
class QTabWidget;

namespace app {

class ExternalSources;
struct WindowContext;

class ExternalSourcesArea {
 public:
  // Adds the page to `page_control`.
  ExternalSourcesArea(WindowContext& context, QTabWidget& page_control);
  ~ExternalSourcesArea();

  // The handlers' operations, for tests that choose a driver directly.
  ExternalSources& Operations() { return *operations_; }
  // The data preview's buttons of the window's dialogs.
  const DialogButtons& PreviewDialogButtons() const { return preview_dialogs_; }
  // The splitters whose positions the session keeps.
  const std::vector<QSplitter*>& Splitters() const { return splitters_; }

 private:
  std::unique_ptr<ExternalSources> operations_;
  DialogButtons preview_dialogs_;
  std::vector<QSplitter*> splitters_;
};

}  // namespace app
