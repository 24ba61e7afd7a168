// One redraw of the open port menu: the window's size into the renderer, the
// layout around the paused picture, then the front end that draws it.
#include "portmenu/menu_layout.hpp"
#include "portmenu/port_menu.hpp"
#include "velk/render/gfx.hpp"

namespace velk {

// The layout editor always runs in the immediate-mode front end.
bool PortMenu::draws_markup() const { return use_markup && touch_editor == nullptr; }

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
  std::optional<UiAction> command;
  if (draws_markup()) markup_frame(command, window, gfx, layout);
  else immediate_frame(command, window, gfx, layout);
  return command;
}

}  // namespace velk
