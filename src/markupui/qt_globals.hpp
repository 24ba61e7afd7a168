// The declarative menu's four globals on Qt: each global is a property map
// that one engine offers as its singleton (import Velk.Globals), written and
// read by name through the MenuGlobals seam. One table names every property
// with its global, type and default; a name outside it logs one error and is
// ignored. A write equal to the held value signals nothing. Lists are models
// whose rows offer their fields as roles and the whole row as `record`.
//
// The header names Qt's classes only, so that the bridges' code compiles
// without Qt.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "markupui/menu_globals.hpp"
#include "velk/base/expected.hpp"

class QObject;
class QString;
class QQmlEngine;
class QAbstractItemModel;

namespace velk::markupui {

inline constexpr std::string_view GLOBALS_LOG = "velk::markupui::globals";
// The module under which an engine offers the globals.
inline constexpr std::string_view GLOBALS_URI = "Velk.Globals";

class MarkupWindow;

class QtMenuGlobals final : public MenuGlobals {
 public:
  // The globals of one engine, with their defaults and bindings; the engine
  // offers them as its singletons from now on and must not outlive them.
  explicit QtMenuGlobals(QQmlEngine& engine);
  ~QtMenuGlobals() override;
  QtMenuGlobals(const QtMenuGlobals&) = delete;
  QtMenuGlobals& operator=(const QtMenuGlobals&) = delete;

  void set_property(Global global, std::string_view name, Prop value) override;
  void set_record(Global global, std::string_view name, Record value) override;
  Prop property(Global global, std::string_view name) const override;
  void reset_list(Global global, std::string_view name, std::vector<Record> rows) override;
  void set_list_row(Global global, std::string_view name, std::size_t index, Record row) override;
  std::size_t list_size(Global global, std::string_view name) const override;
  void on_callback(Global global, std::string_view name, Callback callback) override;
  void set_window_scale(float scale) override;
  void resize_window(float width, float height) override;
  void set_view(std::int32_t view) override;
  std::int32_t view() const override;

  // The global's object as the markup sees it.
  QObject& object(Global global);
  // A list's model (null for a name that is not a list).
  QAbstractItemModel* list_model(Global global, std::string_view name);
  // Raises a callback as the markup does (the registered handler, if any).
  void raise(Global global, std::string_view name, CallbackArgs args);

  // The root whose `view` follows set_view (held weakly; null detaches).
  void set_root(QObject* root);
  // The colour scheme the window reports: 0 unknown, 1 dark, 2 light.
  void set_window_scheme(std::int32_t scheme);
  float window_scale() const;
  float window_width() const;
  float window_height() const;

  // The menu's window adapter, made through the host on the first request
  // (the root, when set, goes into its scene). A request while it is being
  // made panics with "reentrant init"; making it registers the menu's fonts
  // (register_menu_fonts); without a platform the request fails
  // and nothing is kept.
  Expected<MarkupWindow*, std::string> window();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The navigation id the markup attached to an element (`Nav.id`, offered
// with the globals), empty when none.
std::string nav_id(const QObject* object);
// Gives the element that navigation id (as `Nav.id: id` in the markup).
void set_nav_id(QObject* object, const QString& id);

}  // namespace velk::markupui
