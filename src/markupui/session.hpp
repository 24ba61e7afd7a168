// The declarative port menu's instance, built on the first declarative frame
// and kept from frame to frame and, through the game session, from one
// opening of the menu to the next: the compositor, the pointer the input
// forwarding follows, the two bridges, the menu window and the markup window
// it renders through, with the device generation it was built on and the
// view it shows.
#pragma once

#include <cstdint>
#include <memory>

#include "markupui/card.hpp"
#include "markupui/compositor.hpp"
#include "markupui/input.hpp"
#include "markupui/markup_session.hpp"
#include "markupui/menu_window.hpp"
#include "markupui/settings_page.hpp"

namespace velk {

// Members go in reverse order: the root first, then the pause page's state,
// the settings page's, and the compositor's GPU resources last.
struct MarkupSession {
  std::unique_ptr<markupui::MarkupCompositor> compositor;
  markupui::PointerTracking pointer;
  std::unique_ptr<markupui::SettingsPage> settings_page;
  std::unique_ptr<markupui::CardBridge> cards;
  std::unique_ptr<markupui::PortMenuWindow> window;
  std::shared_ptr<markupui::MarkupWindow> markup_window;
  std::uint32_t device_generation = 0;
  // 2 just built, 1 the settings view is bound, 0 the pause view is shown.
  std::uint8_t view = 2;
  // What the markup window last saw of the game window.
  markupui::HostWindowRecord host;
};

}  // namespace velk
