#include "game_session.hpp"

#include <mutex>

#include "platform/host.hpp"
#include "records/stats.hpp"
#include "velk/base/panic.hpp"
#include "velk/render/gfx.hpp"

namespace velk {

GameSession::GameSession(std::unique_ptr<core::World> world_in, Settings settings_in, PaceClock::time_point start)
    : world(std::move(world_in)),
      pacer(start, settings_in.turbo),
      settings(std::move(settings_in)),
      started_at(start) {}

GameSession::~GameSession() { flush_session_stats(*this); }

namespace {

// The baked fonts' atlas into the painter, when their bake is done; the fonts
// are kept for the menu's opening. False while they are still baking.
bool upload_baked_atlas(GameSession& session, render::gpu::Device& device, render::ImGuiPainter& painter) {
  auto fonts = session.menu_fonts.take(render::UiFontsAhead::Clock::now(), session.settings.font);
  if (!fonts) return !session.menu_fonts.baking();
  {
    std::lock_guard lock(render::imgui_context_lock());
    painter.prepare_atlas(device, *fonts->atlas);
  }
  session.menu_fonts.keep(std::move(*fonts));
  return true;
}

}  // namespace

void prepare_menu_painter(GameSession& session) {
  if (session.settings.markup_ui || session.menu_painter) return;
  render::Gfx& gfx = session.gfx();
  gfx.recover_device();
  render::gpu::Device& device = gfx.device();
  auto painter = std::make_unique<render::ImGuiPainter>(device, gfx.frame_target_format());
  // Fonts still baking are not waited for: a later frame uploads them (or the
  // menu, when it opens first).
  session.menu_atlas_pending = !upload_baked_atlas(session, device, *painter);
  painter->warm_up(device);
  session.menu_painter = render::KeptPainter{std::move(painter), gfx.device_generation()};
}

void offer_menu_atlas(GameSession& session) {
  if (!session.menu_atlas_pending) return;
  // The menu took the painter (it uploads the fonts itself), or the device it
  // was made on is gone.
  if (!session.menu_painter || session.menu_painter->device_generation != session.gfx().device_generation()) {
    session.menu_atlas_pending = false;
    return;
  }
  if (upload_baked_atlas(session, session.gfx().device(), *session.menu_painter->painter)) {
    session.menu_atlas_pending = false;
  }
}

void flush_session_stats(GameSession& session) {
  if (session.stats) finish_stats_run(*session.stats);
}

render::Gfx& GameSession::gfx() {
  render::Gfx* gfx = nullptr;
  if (world && world->frame_sink) {
    std::any a = world->frame_sink->as_any();
    if (auto** p = std::any_cast<render::Gfx*>(&a)) gfx = *p;
  }
  if (!gfx) base::panic("app renderer is Gfx");
  return *gfx;
}

NativeHost* GameSession::native_host() {
  if (!world || !world->host) return nullptr;
  std::any a = world->host->as_any();
  if (auto** p = std::any_cast<NativeHost*>(&a)) return *p;
  return nullptr;
}

}  // namespace velk
