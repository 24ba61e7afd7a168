#include "launcher/view.hpp"

#include "settings.hpp"
#include "velk/render/gfx.hpp"

namespace velk {

LauncherView::LauncherView(std::unique_ptr<render::Gfx> gfx, StartState state, std::string failure)
    : gfx_(std::move(gfx)), state_(state), failure_(std::move(failure)) {}

LauncherView::~LauncherView() = default;

bool LauncherView::handle_event(const WindowEvent&, bool& redraw) {
  redraw = false;
  return false;
}

std::optional<UiAction> LauncherView::frame(WindowSystem&) {
  if (gfx_) gfx_->present_window_frame();
  return std::nullopt;
}

std::unique_ptr<LauncherView> enter_launcher(std::unique_ptr<render::Gfx> gfx, StartState state,
                                             std::string failure, const Settings& settings) {
  auto view = std::make_unique<LauncherView>(std::move(gfx), state, std::move(failure));
  view->set_fullscreen_row(settings.fullscreen);
  return view;
}

}  // namespace velk
