// The declarative port menu's window: its engine, globals and root, and the
// parts of a new menu built on the renderer's device.
#include "markupui/menu_window.hpp"

#include <QtCore/QCoreApplication>
#include <QtGui/QGuiApplication>
#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>


namespace velk::markupui {

Expected<std::unique_ptr<PortMenuWindow>, std::string> PortMenuWindow::create() {
  // The application object has to exist before the engine and items are built, so this is tested
  // before anything is allocated.
  if (QGuiApplication::instance() == nullptr) return fail(std::string(NO_PLATFORM));
  std::unique_ptr<PortMenuWindow> w(new PortMenuWindow());
  w->engine_ = std::make_unique<QQmlEngine>();
  // "import Velk" is resolved when setData compiles the text below, so the path must be on the
  // engine by then.
  MarkupHost::add_ui_import_path(*w->engine_);
  // The constructor enters this engine among those with menu globals. The root's bindings look the
  // singletons up by engine, so this has to precede component.create().
  w->globals_ = std::make_unique<QtMenuGlobals>(*w->engine_);
  QQmlComponent component(w->engine_.get());
  component.setData("import Velk\nPortMenuWindow {}\n", QUrl());
  QObject* root = component.create();
  if (root == nullptr) {
    std::string why = component.errorString().trimmed().toStdString();
    return fail(why.empty() ? std::string("the menu window does not load") : why);
  }
  // With C++ ownership the engine's garbage collector leaves the root alone; root_ is its one
  // owner and deletes it.
  QQmlEngine::setObjectOwnership(root, QQmlEngine::CppOwnership);
  w->root_.reset(root);
  w->globals_->set_root(root);
  return w;
}

PortMenuWindow::~PortMenuWindow() {
  if (globals_) globals_->set_root(nullptr);
  if (auto* item = qobject_cast<QQuickItem*>(root_.get())) item->setParentItem(nullptr);
  root_.reset();
  globals_.reset();
  engine_.reset();
}

Expected<MarkupWindow*, std::string> PortMenuWindow::window_adapter() {
  auto made = globals_->window();
  if (!made) return made;
  // Later calls return the same window, and the flag keeps them from connecting the size handlers
  // a second time.
  if (!sized_) {
    // The root fills the window's scene, whose size the renderer sets.
    auto* item = qobject_cast<QQuickItem*>(root_.get());
    QQuickItem* content = (*made)->window().contentItem();
    if (item && content) {
      item->setSize(content->size());
      // The root is the connection's context object, so Qt drops the handler when the root is
      // destroyed and the captured pointer is not used after that.
      QObject::connect(content, &QQuickItem::widthChanged, item, [item, content] { item->setWidth(content->width()); });
      QObject::connect(content, &QQuickItem::heightChanged, item,
                       [item, content] { item->setHeight(content->height()); });
    }
    sized_ = true;
  }
  return made;
}

Expected<MenuWindowParts, std::string> build_menu_window(GpuHandles gpu) {
  if (auto installed = MarkupHost::init_platform(std::move(gpu)); !installed) return fail(installed.error());
  auto window = PortMenuWindow::create();
  if (!window) return fail(window.error());
  // The adapter's making gives Qt the menu fonts (once per process).
  if (auto adapter = (*window)->window_adapter(); !adapter) return fail(adapter.error());
  // This has to follow window_adapter(), whose first call has the host create the window that is
  // taken here.
  std::shared_ptr<MarkupWindow> markup_window = MarkupHost::take_window();
  if (!markup_window) return fail(std::string("the host holds no window for the menu"));
  return MenuWindowParts{std::move(*window), std::move(markup_window)};
}

void run_ui_events() {
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // processEvents leaves deferred deletes queued when it is called outside a running event loop,
  // so they are sent explicitly. Without this, objects given deleteLater() would pile up.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace velk::markupui
