// The declarative menu's four globals as the program sees them: named
// properties to write and read, list models that are reset whole or told of
// one changed row, callbacks the markup raises, and the root's `view`. The
// declarative toolkit's binding implements it; the bridges write through it
// and the tests record what they write.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace velk::markupui {

enum class Global : std::uint8_t { PauseBridge, SettingsBridge, UiMetrics, ColorScheme };

struct Record;
// One property or field value: flags, 32-bit numbers, lengths and fractions,
// texts, lists of texts or floats, and nested records (a row's phrases, a
// hint's key caps).
using Prop = std::variant<bool, std::int32_t, float, std::string, std::vector<std::string>, std::vector<float>,
                          std::vector<Record>>;

// A structure of the markup (a card row, a geometry, a hint): fields by name, in order.
struct Record {
  std::vector<std::pair<std::string, Prop>> fields;

  Record& with(std::string name, Prop value) {
    fields.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  const Prop* find(std::string_view name) const {
    for (const auto& [n, v] : fields)
      if (n == name) return &v;
    return nullptr;
  }
  bool operator==(const Record&) const = default;
};

// The arguments of a raised callback, in the markup's order.
using CallbackArgs = std::span<const Prop>;
using Callback = std::function<void(CallbackArgs)>;

class MenuGlobals {
 public:
  virtual ~MenuGlobals() = default;

  virtual void set_property(Global global, std::string_view name, Prop value) = 0;
  // A structure property (a `PauseGeometry`, a `CardRow`).
  virtual void set_record(Global global, std::string_view name, Record value) = 0;
  // The property's value; a flag false, a number 0 or an empty text when unset.
  virtual Prop property(Global global, std::string_view name) const = 0;

  // A list model replaced whole (the markup rebuilds its views).
  virtual void reset_list(Global global, std::string_view name, std::vector<Record> rows) = 0;
  // One row of a list model changed (the markup redraws that row).
  virtual void set_list_row(Global global, std::string_view name, std::size_t index, Record row) = 0;
  virtual std::size_t list_size(Global global, std::string_view name) const = 0;

  // Registers the handler of one of the global's callbacks (replacing an earlier one).
  virtual void on_callback(Global global, std::string_view name, Callback callback) = 0;

  // The markup window's scale (pixels per point) and its size in points.
  virtual void set_window_scale(float scale) = 0;
  virtual void resize_window(float width, float height) = 0;

  // The root's page: 0 the pause view, 1 the settings view.
  virtual void set_view(std::int32_t view) = 0;
  virtual std::int32_t view() const = 0;
};

}  // namespace velk::markupui
