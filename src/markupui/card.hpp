// The program's side of the declarative pause page: the markup's card taps,
// steps, choices, slider drags and answers are queued, turned into menu
// events once a frame with the pending keys, and the page's model is written
// into the PauseBridge global — nothing when it did not change, single rows
// when only some did.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "markupui/menu_globals.hpp"
#include "markupui/settings_page.hpp"
#include "portmenu/pause_model.hpp"

namespace velk::markupui {

struct CardEvent {
  enum class Kind : std::uint8_t { Activate = 0, Step = 1, Choose = 2, SetValue = 3, Answer = 4 };
  Kind kind = Kind::Activate;
  bool answer = false;
  std::int32_t step = 0;
  float value = 0.0f;
  std::size_t item = 0;  // a position in the page's item list
  std::size_t choice = 0;
};

// The 25 fields of the pause page's geometry, in menu points (mode as a number).
std::array<float, 25> pause_geometry(const FrameGeometry& geometry);

bool pause_models_equal(const portmenu::PauseModel& a, const portmenu::PauseModel& b);

class CardBridge {
 public:
  // Installs the three row lists and the five callbacks.
  static std::unique_ptr<CardBridge> create(MenuGlobals& globals);

  // The pause view is shown again: no queued events, nothing focused by the markup.
  void reset();
  // One pause-page frame; answers the frame's actions.
  std::vector<MenuAction> sync(const portmenu::MenuContext& ctx, MenuModel& model, const FrameGeometry& geometry,
                               std::vector<std::uint8_t> keys, HostWindowRecord& host);

 private:
  explicit CardBridge(MenuGlobals& globals) : globals_(globals) {}
  void sync_list(std::string_view name, const std::vector<portmenu::QuickRow>& rows,
                 const std::vector<portmenu::QuickRow>* old);

  MenuGlobals& globals_;
  std::optional<portmenu::PauseModel> last_model_;
  std::optional<std::array<float, 25>> geometry_;
  std::shared_ptr<std::vector<CardEvent>> events_ = std::make_shared<std::vector<CardEvent>>();
};

}  // namespace velk::markupui
