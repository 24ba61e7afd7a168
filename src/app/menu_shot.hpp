// The port menu drawn over a game that ran headless for a number of logic
// frames, into the renderer's offscreen window target: the heart of the
// velk-menushot tool. The menu opens as the App opens it, with the facts of
// the paused game (the stage line, retry and quit, the cheats, the speed).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli.hpp"
#include "platform/window_system.hpp"
#include "portmenu/menu_keys.hpp"
#include "session_start.hpp"
#include "settings/settings.hpp"
#include "settings/ui_action.hpp"
#include "velk/base/expected.hpp"
#include "velk/render/paint_list.hpp"
#include "velk/render/image.hpp"

namespace velk {

namespace render {
class Gfx;
}

struct MenuShotRequest {
  std::uint64_t frames = 120;  // logic frames the game runs before the menu opens
  WindowSize size{1280, 720};
  double scale = 1.0;  // the window's scale factor
  bool touch = false;  // the default touch layout is in use
  std::vector<portmenu::MenuKey> keys;  // applied in a frame each
};

struct MenuShot {
  render::RgbaImage image;
  std::vector<render::Shape> shapes;  // what the last frame's page painted
  std::vector<UiAction> commands;     // the commands the menu's frames gave, in order
};

// A menu shot's settings: these command-line words over `base`, with no
// settings folder, so that nothing of the user's is read or written.
Expected<Settings, CliOutcome> menu_shot_settings(Settings base, const std::vector<std::string>& args);

// A menu shot's session parts: the game in `storage` drawn by `gfx` (a
// headless renderer), its sound into `audio`, on a tool host whose clock
// stands at the start of 2024.
SessionParts menu_shot_parts(std::unique_ptr<render::Gfx> gfx, std::unique_ptr<output::AudioSink> audio,
                             std::shared_ptr<formats::GameStorage> storage);

// `parts.frame_sink` must be a render::Gfx (a headless one); the game's
// frames and the menu are drawn by it. Fails with a text.
Expected<MenuShot, std::string> take_menu_shot(const Settings& settings, SessionParts parts,
                                               const MenuShotRequest& request);

}  // namespace velk
