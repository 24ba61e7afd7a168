// A MenuGlobals that keeps what the bridges write and counts every write, for
// the program's tests (header only: it needs the program's include folder).
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "markupui/menu_globals.hpp"

namespace velk::testing {

// Stores the latest value written for each global and name, and appends a record to `writes` for
// every setter call, so a test can check both the final state and the order of writes. Each kind
// of value has its own map, keyed by global and name. Callbacks are stored too, but registering
// one is not logged as a write. `raise` plays the markup's part by running a stored callback.
class RecordingMenuGlobals final : public markupui::MenuGlobals {
 public:
  using Global = markupui::Global;
  using Prop = markupui::Prop;
  using Record = markupui::Record;

  struct Write {
    enum class Kind : std::uint8_t { Property, Record, ListReset, ListRow, View, Scale, Resize } kind;
    Global global;
    std::string name;
    // Stays 0 for every other kind of write, so it means something only for ListRow.
    std::size_t index = 0;  // ListRow
  };

  void set_property(Global g, std::string_view name, Prop value) override {
    writes.push_back({Write::Kind::Property, g, std::string(name)});
    properties[{g, std::string(name)}] = std::move(value);
  }
  void set_record(Global g, std::string_view name, Record value) override {
    writes.push_back({Write::Kind::Record, g, std::string(name)});
    records[{g, std::string(name)}] = std::move(value);
  }
  Prop property(Global g, std::string_view name) const override {
    auto it = properties.find({g, std::string(name)});
    // An unknown name gives a default Prop and adds no entry to the map.
    return it == properties.end() ? Prop{} : it->second;
  }
  void reset_list(Global g, std::string_view name, std::vector<Record> rows) override {
    writes.push_back({Write::Kind::ListReset, g, std::string(name)});
    lists[{g, std::string(name)}] = std::move(rows);
  }
  void set_list_row(Global g, std::string_view name, std::size_t index, Record row) override {
    writes.push_back({Write::Kind::ListRow, g, std::string(name), index});
    auto& list = lists[{g, std::string(name)}];
    // A row past the end is dropped, though the write is already logged: index 2 in a list of two
    // rows changes nothing. A name not seen before has just gained an empty list through the
    // lookup above.
    if (index < list.size()) list[index] = std::move(row);
  }
  std::size_t list_size(Global g, std::string_view name) const override {
    auto it = lists.find({g, std::string(name)});
    return it == lists.end() ? 0 : it->second.size();
  }
  void on_callback(Global g, std::string_view name, markupui::Callback callback) override {
    callbacks[{g, std::string(name)}] = std::move(callback);
  }
  void set_window_scale(float scale) override {
    // Window writes have no property name of their own, so a fixed global and name are filed with
    // them; count(Kind::Scale, "scale") finds them.
    writes.push_back({Write::Kind::Scale, Global::UiMetrics, "scale"});
    window_scale = scale;
  }
  void resize_window(float width, float height) override {
    writes.push_back({Write::Kind::Resize, Global::UiMetrics, "size"});
    window_size = {width, height};
  }
  void set_view(std::int32_t v) override {
    writes.push_back({Write::Kind::View, Global::PauseBridge, "view"});
    view_ = v;
  }
  std::int32_t view() const override { return view_; }

  // Raises a registered callback as the markup would; false when none is registered.
  bool raise(Global g, std::string_view name, std::vector<Prop> args) {
    auto it = callbacks.find({g, std::string(name)});
    // A callback registered empty counts as none, so it is never called.
    if (it == callbacks.end() || !it->second) return false;
    it->second(args);
    return true;
  }

  using Key = std::pair<Global, std::string>;
  std::vector<Write> writes;
  std::map<Key, Prop> properties;
  std::map<Key, Record> records;
  std::map<Key, std::vector<Record>> lists;
  std::map<Key, markupui::Callback> callbacks;
  float window_scale = 0;
  std::pair<float, float> window_size{};

  // How many writes of one kind went to a name.
  std::size_t count(Write::Kind kind, std::string_view name) const {
    std::size_t n = 0;
    // The global is not compared: the same name written once on PauseBridge and once on
    // SettingsBridge counts as 2.
    for (const Write& w : writes) n += w.kind == kind && w.name == name;
    return n;
  }

 private:
  std::int32_t view_ = 0;
};

}  // namespace velk::testing
