// One redraw of the open port menu: the window's size into the renderer, the
// layout around the paused picture, then the front end that draws it.
#include "portmenu/menu_layout.hpp"
#include "portmenu/port_menu.hpp"
#include "velk/base/log.hpp"
#include "velk/render/gfx.hpp"

namespace velk {

namespace {

constexpr std::string_view LOG = "velk::platform::portmenu";
// The declarative front end is not part of this build.
constexpr bool MARKUP_FRONT_END = false;

}  // namespace

bool PortMenu::draws_markup() const { return MARKUP_FRONT_END && use_markup && touch_editor == nullptr; }

std::optional<UiAction> PortMenu::frame(WindowSystem& window, render::Gfx& gfx) {
  // The renderer follows a resize in the same frame, before the layout.
  const WindowSize size = window.inner_size();
  const auto& config = gfx.surface_config();
  if (size.width != 0 && size.height != 0 && (size.width != config.width || size.height != config.height))
    gfx.resize_surface(size.width, size.height);
  const double scale = window.scale_factor();
  const portmenu::MenuFrameLayout layout =
      portmenu::compute_menu_frame_layout(gfx.surface_config().width, gfx.surface_config().height, gfx.insets,
                                          static_cast<float>(scale), touch_layout_copy.has_value(), gfx.integer_scale);
  if (use_markup && !touch_editor && !MARKUP_FRONT_END) {
    // Without the declarative front end the immediate-mode one takes over for
    // the rest of this menu.
    base::log::info(LOG, "markupui: the declarative UI is not part of this build; falling back to immui");
    use_markup = false;
  }
  std::optional<UiAction> command;
  immediate_frame(command, window, gfx, layout);
  return command;
}

}  // namespace velk
