/*
 * Reports changes of scene, stage start and ending script as events, by comparing the world with
 * values remembered from the last call. The constructor takes the current scene and start count as
 * the baseline, so only later changes are reported. after_frame returns at most one event of each
 * kind, in the order scene, stage, ending, and a change undone between two calls goes unseen.
 */
#include "velk/core/session/scene_watch.hpp"

#include <array>
#include <variant>

#include <fmt/format.h>

#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/content.hpp"

namespace velk::core {

std::string_view scene_name(std::int32_t scene) {
  switch (scene) {
    case SCENE_QUIT: return "quit";
    case SCENE_BOOT: return "boot";
    case SCENE_TITLE: return "title";
    case SCENE_PLAY: return "game";
    case SCENE_NEXT_STAGE: return "next stage";
    case SCENE_SCORE_VIEW: return "score view";
    case SCENE_GAME_RESULT: return "game result";
    case SCENE_TITLE_AFTER_GAME: return "title after game";
    case SCENE_MUSIC_ROOM: return "music room";
    case SCENE_ENDING: return "ending";
    case SCENE_RETRY: return "retry";
    case SCENE_SPELL_RETRY: return "spell retry";
    default: return "?";
  }
}

std::string_view stage_slot_name(std::uint64_t stage) {
  constexpr std::array<std::string_view, 9> NAMES = {"1", "2", "3", "4A", "4B", "5", "6A", "6B", "Extra"};
  return NAMES[stage % 9];
}

std::string SceneEvent::text() const {
  if (kind == Kind::Scene) return fmt::format("frame {}: scene {} -> {} ({})", frame, from, to, scene_name(to));
  if (kind == Kind::Stage) {
    return fmt::format("frame {}: stage {} (shot {}, difficulty {})", frame, stage_slot_name(stage), shot_type,
                       difficulty);
  }
  // The watcher sends -1 for an ending that is not translated; an index beyond the file list gets
  // the same wording.
  if (ending < 0 || static_cast<std::size_t>(ending) >= formats::ENDING_FILES.size()) {
    return fmt::format("frame {}: ending script (not a numbered one)", frame);
  }
  return fmt::format("frame {}: ending script {}", frame, formats::ENDING_FILES[static_cast<std::size_t>(ending)]);
}

SceneWatch::SceneWatch(const World& world)
    : scene_(world.state.globals.current_scene), sessions_(world.state.globals.game_starts) {}

std::vector<SceneEvent> SceneWatch::after_frame(const World& world) {
  const GameGlobals& g = world.state.globals;
  std::vector<SceneEvent> out;
  if (g.current_scene != scene_) {
    out.push_back({SceneEvent::Kind::Scene, world.state.frame, scene_, g.current_scene, 0, 0, 0});
    scene_ = g.current_scene;
  }
  // Watching the start counter, not the stage index, reports a restart of the same stage too.
  if (g.game_starts != sessions_) {
    sessions_ = g.game_starts;
    out.push_back({SceneEvent::Kind::Stage, world.state.frame, 0, 0, g.stage_index % 9, g.shot_type, g.difficulty});
  }
  const auto* ending = std::get_if<Box<Ending>>(&world.state.front_end);
  // The variant can hold an empty box, which counts as no ending.
  if (ending != nullptr && *ending) {
    const Ending& e = **ending;
    const std::int32_t script = e.translated ? e.file_index : -1;
    // Comparing both catches a new ending object with the same script and one object that switches
    // script.
    if (ending_ != &e || ending_script_ != script) {
      ending_ = &e;
      ending_script_ = script;
      SceneEvent ev;
      ev.kind = SceneEvent::Kind::Ending;
      ev.frame = world.state.frame;
      ev.ending = script;
      out.push_back(ev);
    }
  } else {
    // Forgetting the pointer lets a later ending be reported even if it is allocated at the same
    // address.
    ending_ = nullptr;
    ending_script_ = -2;
  }
  return out;
}

}  // namespace velk::core
