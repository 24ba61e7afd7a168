// The program's side of the declarative settings page: the markup's taps,
// drags and steps are queued as events and turned into menu events once a
// frame together with the pending keys; the model's state, the page texts,
// the section tabs, one row item per visible row and the panel geometry are
// written back into the SettingsBridge global. Rows, tabs, texts and the
// geometry are written only when they changed.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "markupui/menu_globals.hpp"
#include "portmenu/menu_layout.hpp"
#include "portmenu/menu_model.hpp"
#include "portmenu/pause_model.hpp"

namespace velk::markupui {

struct SettingsPageEvent {
  enum class Kind : std::uint8_t { Step = 0, Choose = 1, SetFraction = 2, ActivateRow = 3, Back = 4, SelectSection = 5 };
  Kind kind = Kind::Back;
  std::int32_t step = 0;
  float fraction = 0.0f;
  std::size_t index = 0;   // the row, or the section
  std::size_t choice = 0;
};

struct SettingsPageTexts {
  std::string heading, caption, back_label, back_key, prev_tab_key, next_tab_key, device_line, reset_question,
      reset_label, reset_help;
  std::vector<portmenu::HintPair> hints;
  bool operator==(const SettingsPageTexts&) const = default;
};

// What the markup window last saw of the window: its size and scale.
struct HostWindowRecord {
  std::uint32_t width = 0, height = 0;
  float pixels_per_point = 0.0f;
  bool changed = false;
};

// The window's size and safe-area insets as the renderer holds them, with the frame's layout.
struct FrameGeometry {
  std::array<std::uint32_t, 4> insets{};  // left top right bottom
  std::uint32_t width = 0, height = 0;
  portmenu::MenuFrameLayout layout;
};

// The hint pairs as the markup's hint rows: key texts split at blanks, the
// circled pad glyphs as circled caps.
std::vector<Record> hint_rows_to_model(const std::vector<portmenu::HintPair>& hints);

class SettingsPage {
 public:
  // Installs the row list and the six callbacks, each of which queues one event.
  static std::unique_ptr<SettingsPage> set_models(MenuGlobals& globals);

  // The settings page becomes the view: no queued events, the list at its top, no row under the pointer.
  void bind(bool touch);
  // Writes the texts when they changed; true when they did.
  bool set_page(const SettingsPageTexts& texts);
  void apply_menu_layout(const FrameGeometry& geometry, HostWindowRecord& host);
  void set_section(std::size_t section, const SettingsStore& store, UiLanguage lang);
  void refresh_rows(const SettingsStore& store, UiLanguage lang);
  // One frame of the page: the markup's scroll and hover, the tick, the keys,
  // the queued events; answers the frame's actions.
  std::vector<MenuAction> sync(MenuModel& model, const std::vector<std::uint8_t>& keys, UiLanguage lang);

  std::size_t section() const { return section_; }
  const std::vector<std::string_view>& row_keys() const { return row_keys_; }

 private:
  explicit SettingsPage(MenuGlobals& globals) : globals_(globals) {}

  MenuGlobals& globals_;
  std::vector<std::string_view> row_keys_;
  std::vector<std::string> tab_labels_;
  std::vector<std::string> phrases_;
  std::optional<SettingsPageTexts> texts_;
  std::shared_ptr<std::vector<SettingsPageEvent>> queue_ = std::make_shared<std::vector<SettingsPageEvent>>();
  std::vector<Record> rows_;
  std::optional<std::array<float, 8>> geometry_;
  std::size_t section_ = 0;
};

}  // namespace velk::markupui
