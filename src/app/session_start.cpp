/*
 * Takes a session from its settings to a loaded World in steps, so the event loop can run between
 * polls. The first three calls of SessionStart::poll only return; the fourth hands the options,
 * draw log and host objects to the content loader, and from then on each call polls the loader
 * until it yields a World or an error. One free function builds the options for that loader, the
 * other pairs music file stems with titles once the World exists. The sinks and host are moved out
 * of parts_, so one object serves one start.
 */
#include "session_start.hpp"

#include <fmt/format.h>

#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/base/sjis.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/musiccmt.hpp"
#include "velk/output/draw_dump.hpp"

namespace velk {
namespace {

constexpr const char* SESSION_LOG = "velk::app";

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  // A blank string ends here; otherwise npos would reach substr, which throws.
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

}  // namespace

core::CoreOptions core_options_from_settings(const Settings& s) {
  core::CoreOptions o;
  if (s.stage) o.stage = *s.stage;
  o.stage_frame = s.stage_frame;
  o.player = s.player;
  o.rank = s.rank;
  o.power = s.power;
  o.continues = s.continues;
  // A named file wins; without one, shot and letter are joined into the value.
  if (s.ending) o.ending = s.ending->file.empty() ? fmt::format("{}{}", s.ending->shot, s.ending->letter) : s.ending->file;
  o.replay = s.replay;
  // The prefix depends on where the replay setting came from. For a source not listed,
  // replay_option keeps its default.
  if (auto it = s.sources.find("replay"); it != s.sources.end()) {
    switch (it->second.source) {
      case SettingSource::CommandLine: o.replay_option = "--replay "; break;
      case SettingSource::PortCfg: o.replay_option = "port.cfg: replay = "; break;
      case SettingSource::SettingsScreen: o.replay_option = "replay "; break;
      default: break;
    }
  }
  o.replay_speed = s.replay_speed;
  o.replay_save = s.replay_save;
  o.seed = s.seed;
  if (s.bomb) o.bomb = static_cast<std::int64_t>(*s.bomb);
  // Negative values become 0 before the unsigned cast, which would turn -5 into 4294967291.
  o.enemy_dmg = static_cast<std::uint32_t>(s.enemy_dmg < 0 ? 0 : s.enemy_dmg);
  o.invuln = s.invuln;
  o.unlock = s.unlock;
  if (s.screen_fx) {
    core::ScreenFxRequest fx;
    fx.frame = static_cast<std::uint64_t>(s.screen_fx->frame < 0 ? 0 : s.screen_fx->frame);
    fx.kind = static_cast<std::uint8_t>(s.screen_fx->type);
    for (std::size_t i = 0; i < 4; ++i) fx.params[i] = static_cast<std::int32_t>(s.screen_fx->params[i]);
    o.screen_fx_request = fx;
  }
  o.input = s.input;
  o.clrd = s.clrd;
  if (s.slot_test) o.slot_test = static_cast<std::int64_t>(*s.slot_test);
  o.anm = s.anm;
  for (const auto& [frame, id] : s.anm_int) o.anm_int.emplace_back(frame, static_cast<std::int16_t>(id));
  o.anm_pos = s.anm_pos;
  o.anm_mode = s.anm_mode;
  o.font = s.font;
  o.se_log = s.se_log;
  return o;
}

std::vector<MusicTitle> load_music_titles(std::span<const std::uint8_t> musiccmt, const MusicCommentLookup& lookup) {
  std::vector<MusicTitle> titles;
  const auto entries = formats::parse_musiccmt(musiccmt);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    std::optional<std::string> title;
    // The lookup StartSessionTask supplies narrows the index to 8 bits, so 256 would fetch the
    // title of entry 0. The test of lookup itself matters too: calling an empty std::function
    // throws.
    if (i <= 255 && lookup) title = lookup(i);
    if (!title) title = base::sjis_decode(std::span<const std::uint8_t>(e.title));
    const std::string name = base::utf8_lossy(e.key);
    // A view into name, copied only at push_back, so name has to live until then. Only the last
    // dot counts: "a.b.wav" gives "a.b".
    std::string_view stem = formats::last_path_component(name);
    if (auto dot = stem.rfind('.'); dot != std::string_view::npos) stem = stem.substr(0, dot);
    titles.push_back({std::string(stem), trimmed(*title)});
  }
  return titles;
}

SessionStart::SessionStart(Settings settings, SessionParts parts) : settings_(std::move(settings)), parts_(std::move(parts)) {}

std::optional<Expected<StartedSession, std::string>> SessionStart::poll() {
  switch (step_) {
    case Step::Begin: step_ = Step::Yield1; return std::nullopt;
    case Step::Yield1: step_ = Step::Yield2; return std::nullopt;
    case Step::Yield2: step_ = Step::Yield3; return std::nullopt;
    case Step::Yield3: {
      output::DrawLogState draw_log;
      if (settings_.drawlog) draw_log = output::open_draw_log(*settings_.drawlog);
      loader_.emplace(core::load_game_content(core::ContentLoadArgs{
          .options = core_options_from_settings(settings_),
          .draw_log = std::move(draw_log),
          .frame_sink = std::move(parts_.frame_sink),
          .audio_sink = std::move(parts_.audio_sink),
          .host = std::move(parts_.host),
          .overrides = parts_.overrides,
          .storage = parts_.storage,
          .use_saves = true,
      }));
      // Falls through, so the loader gets its first poll within this same call.
      step_ = Step::Loading;
      [[fallthrough]];
    }
    case Step::Loading: {
      auto r = loader_->poll();
      // Two layers: an empty optional means still loading, and a filled one holds either the World
      // or the error.
      if (!r) return std::nullopt;
      step_ = Step::Done;
      // Released before the outcome is passed on. After a failure StartSessionTask makes its
      // report counting on the renderer, which went into the loader, being gone.
      loader_.reset();
      // A failure is logged once, by whoever reports it to the user.
      if (!*r) return Expected<StartedSession, std::string>(unexpected(r->error().chain()));
      StartedSession session;
      session.world = std::move(**r);
      core::World& w = *session.world;
      if (parts_.now_playing_slot) {
        // A file that cannot be read is passed on as empty input and does not fail the start.
        auto bytes = w.content->source.read("musiccmt.txt");
        session.music_titles = load_music_titles(bytes ? std::span<const std::uint8_t>(*bytes) : std::span<const std::uint8_t>{},
                                                 parts_.music_lookup);
      }
      const auto cheats = active_cheats(settings_);
      if (!cheats.empty()) {
        std::string keys;
        // Joins the names for the warning, as in "a, b".
        for (std::size_t i = 0; i < cheats.size(); ++i) keys += (i ? ", " : "") + std::string(cheats[i]);
        base::log::warn(SESSION_LOG, "cheats on ({}): score.dat and replays are not saved", keys);
        w.state.globals.config_dirty = false;
      }
      return Expected<StartedSession, std::string>(std::move(session));
    }
    case Step::Done: break;
  }
  // Reached only through Done, which is set before either outcome is returned. The caller must
  // therefore drop this object after the first result, as StartSessionTask does.
  base::panic("session start polled after it finished");
}

}  // namespace velk
