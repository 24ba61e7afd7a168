// The port menu as the App drives it while the game is held under it: the
// navigation queue, the layout editor's state, the frame that draws the game
// picture with the menu over it, and the App's side of its back step. The port
// menu implements it; until it does, no menu opens.
#pragma once

#include <chrono>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/game_session.hpp"
#include "markupui/markup_session.hpp"
#include "portmenu/pause_model.hpp"
#include "platform/window_system.hpp"
#include "settings/ui_action.hpp"
#include "velk/render/ui_fonts_ahead.hpp"

namespace velk {

namespace render {
class Gfx;
}

// What the App tells the menu of the paused game when it opens it.
struct MenuGameFacts {
  bool retry_quit_offered = false;
  std::vector<std::string> cheats;
  std::optional<StageInfo> stage;
  std::optional<SpeedRatio> speed;
  bool slow_motion_used = false;
};

// Navigation commands of the menu's queue.
namespace menu_nav {
inline constexpr std::uint8_t UP = 0, DOWN = 1, LEFT = 2, RIGHT = 3, ACTIVATE = 4, BACK = 5, PREV_TAB = 6,
                              NEXT_TAB = 7;
}

class PortMenuSeam {
 public:
  virtual ~PortMenuSeam() = default;
  // Queued for the next frame (at most 64 waiting; more are dropped).
  virtual void push_nav(std::uint8_t command) = 0;
  // Navigation keys queued for the next frame.
  virtual bool has_queued_keys() const { return false; }
  // The touch-layout editor is open: no pad keys, and the pad's select
  // button does not close the menu.
  virtual bool editor_open() const = 0;
  // The editor's saved layout as its setting text, once.
  virtual std::optional<std::string> take_finished_layout() = 0;
  virtual void set_notice(std::string text) = 0;
  virtual void set_pad_name(std::optional<std::string> name) = 0;
  virtual void set_speed_display(bool applies, SpeedRatio ratio, bool saving_off) = 0;
  virtual void set_game_facts(MenuGameFacts facts) = 0;
  virtual std::optional<LoopClock::time_point> repaint_at() const = 0;
  // One step back; true when the menu has nothing left to close but itself.
  virtual bool back() = 0;
  // Pointer, touch, modifiers and the keys with no command: the menu's own
  // UI input. True when it wants a redraw.
  virtual bool ui_event(const WindowEvent& event) = 0;
  // One frame: draws the game picture and the menu into the window.
  virtual std::optional<UiAction> frame(WindowSystem& window, render::Gfx& gfx) = 0;
  // The rows edited since the last take, as (key, value text).
  virtual std::vector<std::pair<std::string, std::string>> take_changed_rows() = 0;
  // Writes the settings changed in the menu to "port.cfg".
  virtual void persist_settings() = 0;
  // The declarative front end's session, for the next opening.
  virtual MarkupSessionBox take_markup_session() = 0;
  // Whether the overlays' texts must be made again: the UI language or
  // now_playing differ from the values the menu opened with.
  virtual bool overlays_need_rebuild(const Settings& settings) const = 0;
  // Whether the menu's frames are drawn by the declarative front end (else
  // by the immediate-mode one), as the transition lines name the UI.
  virtual bool draws_markup() const { return false; }
  // The painter the menu drew with, for the next opening; called once, as
  // the menu closes, before `take_fonts` (fonts given back with their painter
  // keep their uploaded texture).
  virtual std::optional<render::KeptPainter> take_painter() { return std::nullopt; }
  // The fonts the menu drew with, for the next opening; called once, as the menu closes.
  virtual std::optional<render::BakedUiFonts> take_fonts() { return std::nullopt; }
};

}  // namespace velk
