// The declarative port menu's window: the root component with its own engine
// and the four globals that engine offers, and the window adapter it is
// rendered through, made on its first request, whose scene the root fills.
//
// Qt's classes are only named here, so that the port menu's frame compiles
// without Qt.
#pragma once

#include <memory>
#include <string>

#include "markupui/host.hpp"
#include "markupui/qt_globals.hpp"
#include "velk/base/expected.hpp"

class QObject;
class QQmlEngine;

namespace velk::markupui {

class PortMenuWindow {
 public:
  // Fails with Qt's errors when the root does not load, or with NO_PLATFORM
  // when the declarative UI's platform is not installed.
  static Expected<std::unique_ptr<PortMenuWindow>, std::string> create();
  // The root leaves the window's scene and goes first, then the globals its
  // bindings read, then the engine.
  ~PortMenuWindow();
  PortMenuWindow(const PortMenuWindow&) = delete;
  PortMenuWindow& operator=(const PortMenuWindow&) = delete;

  QtMenuGlobals& globals() { return *globals_; }
  QObject* root() { return root_.get(); }
  // The window the root is rendered through (made through the host once).
  Expected<MarkupWindow*, std::string> window_adapter();

 private:
  PortMenuWindow() = default;
  std::unique_ptr<QQmlEngine> engine_;
  std::unique_ptr<QtMenuGlobals> globals_;
  std::unique_ptr<QObject> root_;
  bool sized_ = false;
};

// What a new menu needs of the declarative UI, built in this order: the
// platform on the handles, the menu window, its window adapter, the menu
// fonts, and the markup window taken from the host. Fails with the
// platform's, Qt's or the host's error text.
struct MenuWindowParts {
  std::unique_ptr<PortMenuWindow> window;
  std::shared_ptr<MarkupWindow> markup_window;
};
Expected<MenuWindowParts, std::string> build_menu_window(GpuHandles gpu);

// Lets Qt run what it queued once, without waiting: posted events, deferred
// deletes, queued touch points.
void run_ui_events();

}  // namespace velk::markupui
