// The Supervisor: the frame's input, the music fade, the logo and loading
// screens, and the scene switches.
#include "velk/core/session/supervisor.hpp"

#include <charconv>
#include <limits>
#include <tuple>

#include <fmt/format.h>

#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/base/text.hpp"
#include "velk/core/anm/anm_viewer_task.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/overlays/ascii.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/overlays/hud.hpp"
#include "velk/core/session/gamemgr.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/replay.hpp"
#include "task_entries.hpp"

namespace velk::core {
namespace {

// Runs the session as a state machine over the scene numbers in the world's globals. start puts a
// Supervisor into the world state and registers its tasks, and on_register loads the shared
// sprites and picks the opening from the options. From then on a change is requested by writing
// next_scene: calc compares it with current_scene once per call, and switch_scene replaces the
// scene's task and state. The steps below it pass errors upward, and calc turns a failure into a
// reset to the title. The texture and loading_vms fields carry the logo, captured screen and
// loading sprites from one frame to the next.
constexpr const char* SUPERVISOR_LOG = "velk_core::supervisor";
// Keeps the low 24 bits of the shared text colour, so draw can replace the alpha byte alone.
constexpr std::uint32_t PROMPT_COLOUR_MASK = 0x00FFFFFF;

using session_detail::register_entries;

// Empty text counts as no number, which is what makes a script token such as ":5" fail instead of
// repeating zero times.
bool digits_only(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Accepts one leading plus sign, which std::from_chars would refuse. A count too large for 64 bits
// comes back as nullopt through the error code.
std::optional<std::uint64_t> parse_count(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (!digits_only(s)) return std::nullopt;
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// The longest script a setting can ask for: counts beyond this would only
// spell out input for more frames than any run lasts.
constexpr std::uint64_t INPUT_SCRIPT_MAX_WORDS = 1u << 24;

// The session's failure when a switch fails again before any frame of play:
// what failed, in which data file, and what the player can do about it.
Error session_failure_text(const World& world, const Error& failed) {
  // The message can be built even when no content is loaded, so the file name needs a fallback.
  const std::string_view data = world.content ? world.content->source.file_name() : std::string_view("the game data");
  return Error(fmt::format("the game cannot go on: {} (in {}); the game data is damaged or incomplete: "
                           "reinstall the game or choose a folder that holds a complete copy",
                           failed.chain(), data));
}

}  // namespace

// Reads the digits after "demo" as a number from 0 to 255. The limit is tested after each digit,
// so long input cannot overflow: "256" goes 2, 25, 256 and is refused, while "007" gives 7.
std::optional<std::uint8_t> demo_replay_number(std::string_view rest) {
  if (rest.empty()) return std::nullopt;
  unsigned n = 0;
  for (const char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > 255) return std::nullopt;
  }
  return static_cast<std::uint8_t>(n);
}

// Reads one 16-bit input word, decimal or hexadecimal with a 0x prefix. A plus sign is taken only
// after the prefix: "0x+1F" gives 31, but "+0x1F" is read as decimal and fails at the x.
std::optional<std::uint16_t> parse_script_number(std::string_view t) {
  int base = 10;
  if (t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    base = 16;
    t.remove_prefix(2);
  }
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  std::uint32_t v = 0;
  for (char c : t) {
    int d = -1;
    if (c >= '0' && c <= '9') d = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    if (d < 0) return std::nullopt;
    v = v * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(d);
    // Testing inside the loop keeps the value at 0xFFFF or less before the next multiplication, so
    // the 32-bit arithmetic cannot wrap however long the token is.
    if (v > 0xFFFF) return std::nullopt;
  }
  return static_cast<std::uint16_t>(v);
}

// Expands the text into one word per frame. Tokens are split by spaces, tabs, commas or line ends,
// a # hides the rest of its line, and "count:word" repeats a word: "3:0x10, 5 # end" gives 16, 16,
// 16, 5. One bad token rejects the whole script, while empty text is a valid script with no words.
std::optional<std::vector<std::uint16_t>> parse_input_script(std::string_view text) {
  std::vector<std::uint16_t> words;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    while (!line.empty()) {
      const std::size_t end = line.find_first_of(" \t,");
      std::string_view token = line.substr(0, end);
      line = end == std::string_view::npos ? std::string_view{} : line.substr(end + 1);
      // Neighbouring separators, as in ", ", leave an empty token between them, which is skipped
      // and not treated as an error.
      if (token.empty()) continue;
      std::uint64_t count = 1;
      if (auto colon = token.find(':'); colon != std::string_view::npos) {
        auto c = parse_count(token.substr(0, colon));
        if (!c) return std::nullopt;
        count = *c;
        token = token.substr(colon + 1);
      }
      auto word = parse_script_number(token);
      if (!word) return std::nullopt;
      // Compares against the room that is left instead of adding, since a huge count could wrap a
      // sum. The list never grows past the limit, so the subtraction cannot go below zero.
      if (count > INPUT_SCRIPT_MAX_WORDS - words.size()) return std::nullopt;
      words.insert(words.end(), count, *word);
    }
  }
  return words;
}

// ---- start ----

Expected<void, Error> Supervisor::start(World& world) {
  Supervisor s;
  s.slot_test = world.options.slot_test;
  if (const auto& input = world.options.input) {
    std::optional<std::vector<std::uint16_t>> script;
    // The option is tried as a file first. If that cannot be read or is not UTF-8, the option's
    // own text is parsed as the script; a readable UTF-8 file that does not parse gets no such
    // second try.
    auto bytes = world.host->read_file(*input);
    if (bytes && base::is_utf8(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()))) {
      script = parse_input_script(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    } else {
      script = parse_input_script(*input);
    }
    // A script that fails to parse does not stop the start. input_script stays empty, and calc
    // then polls the host as in a normal session.
    if (!script) base::log::warn(SUPERVISOR_LOG, "input script ignored: it does not parse");
    s.input_script = std::move(script);
  }
  // The Supervisor must be in the world state before its entries are registered, because
  // on_register panics when it finds none.
  world.state.supervisor.emplace(std::move(s));
  return register_entries(world, TaskKind::Supervisor,
                          {{Chain::Calc, 0, 0}, {Chain::Draw, 0, 0}, {Chain::Draw, 2, 2}, {Chain::Draw, 16, 16}});
}

// Sets up what the session shares, then takes the first option that applies: sprite viewer,
// replay, ending, stage, and otherwise the title. The stage and title branches only fill in the
// globals; the scene itself is built by the switch in calc.
Expected<void, TaskError> Supervisor::on_register(World& world) {
  auto fail_with = [](const Error& e) { return Expected<void, TaskError>(unexpected(TaskError{e.chain()})); };
  WorldState& st = world.state;
  auto& g = st.globals;
  const formats::ContentSource& src = world.content->source;
  const formats::MountedPack* pack = world.content->overrides.get();
  if (auto r = st.anm.load(world.draw_list, src, pack, 0, "text.anm"); !r) return fail_with(r.error());
  // Slot 2 has to be filled before show_logo_loading below, since show_loading takes its three
  // scripts from that slot.
  if (auto r = st.anm.load(world.draw_list, src, pack, 2, "nowloading.anm"); !r) return fail_with(r.error());
  if (!st.supervisor) base::panic("no supervisor");
  if (auto r = st.supervisor->show_logo_loading(world); !r) return fail_with(r.error());

  const CoreOptions& o = world.options;
  // The viewer returns early, so neither the AsciiManager nor a scene request is set up for it
  // here.
  if (o.anm) {
    if (auto r = start_anm_viewer(world, *o.anm); !r) return fail_with(r.error());
    return {};
  }
  if (auto r = AsciiManager::create(world); !r) return fail_with(r.error());
  if (o.replay) {
    const std::string& name = *o.replay;
    std::vector<std::uint8_t> bytes;
    // A name such as "demo3" selects demorpy3.rpy from the game data. Other names are read as
    // files through the host.
    const bool demo = name.size() >= 4 && name.starts_with("demo");
    if (demo) {
      auto r = src.read(fmt::format("demorpy{}.rpy", name.substr(4)));
      if (!r) return fail_with(Error::from(r.error()));
      bytes = std::move(*r);
    } else {
      auto r = world.host->read_file(name);
      if (!r) return fail_with(replay_read_context(o.replay_option, name, Error("the file could not be read")));
      bytes = std::move(*r);
    }
    std::optional<std::string_view> versions;
    // The view borrows the bytes held in the globals and copies nothing, so the marker must stay
    // in place until parsing is done.
    if (g.version_marker) versions = std::string_view(reinterpret_cast<const char*>(g.version_marker->data()), g.version_marker->size());
    auto replay = formats::parse_replay(bytes, versions);
    if (!replay) {
      // The reader's text stays; the file and what it means come with it.
      const Error what(replay.error().display() + "; the file is damaged, cut short or no replay");
      if (demo) return fail_with(what.context(fmt::format("demorpy{}.rpy", name.substr(4))));
      return fail_with(replay_read_context(o.replay_option, name, what));
    }
    g.playback_speed = o.replay_speed;
    // The suffix may name a file without being a number up to 255. The replay then still plays,
    // but begin_replay_playback receives false and 0 in place of a demo number.
    const std::optional<std::uint8_t> demo_number = demo ? demo_replay_number(std::string_view(name).substr(4)) : std::nullopt;
    if (!begin_replay_playback(world, std::move(*replay), std::nullopt, demo_number.has_value(), demo_number.value_or(0))) {
      return fail_with(Error("replay has no stage"));
    }
  } else if (o.ending) {
    apply_direct_start(world);
  } else if (o.stage) {
    const std::uint32_t stage = *o.stage;
    // Without a rank option the difficulty follows from the stage: stages 8 and 17 leave remainder
    // 8 and get 4, while stage 3 gets 1.
    g.difficulty = o.rank ? static_cast<std::int32_t>(*o.rank) : (stage % 9 == 8 ? 4 : 1);
    g.shot_type = o.player.value_or(0);
    g.stage_index = stage;
    g.flags = 0;
    g.new_run = true;
    g.next_scene = SCENE_PLAY;
  } else {
    g.next_scene = SCENE_TITLE;
  }
  return {};
}

// ---- scene steps ----

void Supervisor::free_texture(World& world) {
  // Emptying the handle after the release makes a second call harmless and tells show_logo_loading
  // that it has to load the logo again.
  if (texture) world.draw_list.free_texture(*texture);
  texture.reset();
}

// The render target takes the same field as the logo, so the earlier texture is released first and
// only one is owned at a time.
void Supervisor::capture_screen(World& world) {
  free_texture(world);
  texture = world.draw_list.create_render_target();
}

// Replaces any earlier loading sprites with three new ones, running scripts 0 to 2 of slot 2. They
// are only set up here; calc advances them.
void Supervisor::show_loading(World& world, std::array<float, 2> position) {
  loading_position = position;
  loading_vms.assign(3, AnmVm{});
  for (std::uint64_t i = 0; i < 3; ++i) loading_vms[i].set_script(world.state.anm, world.state.rng, 2, i);
}

// Loads the logo only when no texture is held. A screen captured just before, as on the way out of
// the music room, therefore stays as the picture.
Expected<void, Error> Supervisor::show_logo_loading(World& world) {
  if (!texture) {
    auto asset = formats::read_asset_with_override(world.content->source, world.content->overrides.get(), "velklogo.jpg");
    if (!asset) return fail(asset.error());
    auto id = world.draw_list.register_image("velklogo.jpg", asset->bytes, asset->replacement);
    if (!id) return fail(id.error());
    texture = *id;
  }
  show_loading(world, LOADING_AT_TITLE);
  return {};
}

// Drops the scene's task and the state that belongs to a scene. The texture, loading sprites,
// globals and recorded replay are left to the caller. With scene_task emptied, a repeated call
// unregisters nothing.
void Supervisor::end_scene(World& world) {
  if (scene_task) world.unregister_task(scene_task->kind, scene_task->index);
  scene_task.reset();
  WorldState& s = world.state;
  s.player.reset();
  s.bullets.reset();
  s.enemies.reset();
  s.stage.reset();
  s.hud.reset();
  s.spell_banner.reset();
  s.dialogue_box.reset();
  s.game_manager.reset();
  s.front_end = std::monostate{};
}

// Builds the menu and picks the backdrop by the scene being left. Writing next_scene here matters
// when the request was another number, such as SCENE_TITLE_AFTER_GAME: calc copies next_scene into
// current_scene once the switch succeeds.
Expected<void, Error> Supervisor::enter_title(World& world, std::int32_t leaving) {
  auto& g = world.state.globals;
  g.next_scene = SCENE_TITLE;
  world.state.front_end = Box<MainMenu>(std::make_unique<MainMenu>());
  if (auto r = register_entries(world, TaskKind::FrontEnd, {{Chain::Calc, 4, 0}, {Chain::Draw, 3, 0}}); !r) return r;
  // Recorded between the two registrations, so that if the second one fails end_scene still knows
  // which task to remove.
  scene_task = TaskKey{TaskKind::FrontEnd, 0};
  if (auto r = register_entries(world, TaskKind::FrontEnd, {{Chain::Draw, 1, 1}}); !r) return r;
  switch (leaving) {
    // Frames until the scene clear when no trace queue decides it. The tail of the same calc
    // already takes one off, so 34 stands at 33 after the switching frame and reaches zero on the
    // 34th, counting that frame.
    case SCENE_BOOT: g.trace_scene_clear = 34; break;
    case SCENE_PLAY:
      free_texture(world);
      show_loading(world, LOADING_AT_TITLE);
      // The switch runs after the capture step of calc, so the render target is created on the
      // next call.
      capture_pending = true;
      EffectManager::scene_fade(world);
      g.trace_scene_clear = 33;
      break;
    case SCENE_SCORE_VIEW:
    case SCENE_GAME_RESULT: {
      free_texture(world);
      auto asset = formats::read_asset_with_override(world.content->source, world.content->overrides.get(), "result.jpg");
      if (!asset) return fail(asset.error());
      auto id = world.draw_list.register_image("velklogo.jpg", asset->bytes, asset->replacement);
      if (!id) return fail(id.error());
      texture = *id;
      g.trace_scene_clear = 33;
      break;
    }
    case SCENE_MUSIC_ROOM:
      if (auto r = show_logo_loading(world); !r) return r;
      // The sprite step of this calc has already passed when the switch runs, so the new sprites
      // get their first step here and not a frame later.
      for (AnmVm& vm : loading_vms) (void)vm.run(world.state.anm, world.state.rng);
      g.trace_scene_clear = 32;
      break;
    default:
      if (auto r = show_logo_loading(world); !r) return r;
      g.trace_scene_clear = 33;
      break;
  }
  return {};
}

// Expects the old scene to be ended already. The session starts first, so a failure returns before
// the texture and loading sprites are touched.
Expected<void, Error> Supervisor::enter_game(World& world) {
  auto& g = world.state.globals;
  auto task = start_game_session(world);
  if (!task) return fail(task.error());
  scene_task = *task;
  free_texture(world);
  // calc stores the scene being left in prev_scene before it switches, so this asks where the
  // player came from. A demo is treated like a start from the title.
  const bool at_title = g.prev_scene == SCENE_TITLE || (g.flags & FLAG_DEMO) != 0;
  show_loading(world, at_title ? LOADING_AT_TITLE : LOADING_IN_GAME);
  // Hands the loading screen over to calc, which removes the sprites and the texture once
  // stage_hold is off.
  loading_shown = true;
  capture_pending = true;
  if (at_title) EffectManager::scene_fade(world);
  return {};
}

// Begins the run again from default run state, unlike the next-stage and spell-retry paths, which
// leave new_run false and do not reset it here.
Expected<void, Error> Supervisor::restart_game(World& world) {
  auto& g = world.state.globals;
  end_scene(world);
  hand_over_replay(world);
  // Difficulties up to 3 go back to stage 0 unless this is stage practice. With difficulty 4 the
  // current stage is kept.
  if ((g.flags & FLAG_STAGE_PRACTICE) == 0 && g.difficulty <= 3) g.stage_index = 0;
  g.new_run = true;
  g.game_restarted = true;
  g.run_state.reset_to_defaults();
  auto task = start_game_session(world);
  if (!task) return fail(task.error());
  scene_task = *task;
  free_texture(world);
  const bool at_title = g.prev_scene == SCENE_TITLE || (g.flags & FLAG_DEMO) != 0;
  show_loading(world, at_title ? LOADING_AT_TITLE : LOADING_IN_GAME);
  if (at_title) EffectManager::scene_fade(world);
  loading_shown = true;
  capture_pending = true;
  g.next_scene = SCENE_PLAY;
  return {};
}

// ---- per frame ----

namespace {

// The scene-clear rule: with a trace queue the recorded frame ends the
// picture; otherwise the timer counts down to it.
void scene_clear_step(Supervisor& s, World& world, bool count_down) {
  // calc calls this twice per frame: before the switch without counting, and in the tail with
  // counting. Zero means that no clear is pending, so once the first call has cleared, the second
  // does nothing unless a switch has set a new count.
  auto& g = world.state.globals;
  if (g.trace_scene_clear == 0) return;
  if (g.trace && !g.trace->due_frames.empty()) {
    // A recorded frame that has already gone by still counts as due, so a count that steps past it
    // cannot leave the clear waiting. One entry is used up per clear.
    if (g.trace->calc_count >= g.trace->due_frames.front()) {
      g.trace->due_frames.pop_front();
      g.trace_scene_clear = 0;
      EffectManager::scene_clear(&s, world);
    }
    // While the queue has entries the timer stands still, even in the counting call.
    return;
  }
  if (!count_down) return;
  g.trace_scene_clear -= 1;
  if (g.trace_scene_clear == 0) EffectManager::scene_clear(&s, world);
}

// Keeps "no rule for this pair of scenes" apart from "the rule failed". An unhandled pair has a
// successful result, so calc logs a warning and still makes the requested scene current; a failed
// result leads to the reset.
struct Switched {
  bool handled = true;
  Expected<void, Error> result = {};
};

// Chooses the steps for one pair of scenes. Some requests are honoured only from a certain scene,
// for example SCENE_RETRY only from play. Paths that stand for another scene rewrite next_scene,
// so that a retry ends with SCENE_PLAY as the current scene.
Switched switch_scene(Supervisor& s, World& world, std::int32_t current, std::int32_t next) {
  auto& g = world.state.globals;
  auto enter_result = [&](bool after_game) -> Expected<void, Error> {
    s.end_scene(world);
    auto screen = std::make_unique<ResultScreen>();
    screen->from_game = after_game ? 1 : 0;
    world.state.front_end = Box<ResultScreen>(std::move(screen));
    if (auto r = register_entries(world, TaskKind::FrontEnd, {{Chain::Calc, 16, 0}, {Chain::Draw, 18, 0}}); !r) return r;
    s.scene_task = TaskKey{TaskKind::FrontEnd, 0};
    return {};
  };
  auto enter_ending = [&]() -> Expected<void, Error> {
    s.end_scene(world);
    world.state.front_end = Box<Ending>(std::make_unique<Ending>());
    if (auto r = register_entries(world, TaskKind::FrontEnd, {{Chain::Calc, 5, 0}, {Chain::Draw, 4, 0}}); !r) return r;
    s.scene_task = TaskKey{TaskKind::FrontEnd, 0};
    return {};
  };
  // Shared by the next stage and the spell retry, which differ only in the keep_music flag.
  // next_scene moves to SCENE_PLAY only after a successful start.
  auto game_start = [&](bool keep_music) -> Expected<void, Error> {
    if (keep_music) g.keep_music = true;
    s.end_scene(world);
    g.new_run = false;
    auto r = s.enter_game(world);
    if (r) g.next_scene = SCENE_PLAY;
    return r;
  };

  // Boot tells only play and the ending apart. Other requests lead to the title, and enter_title
  // corrects next_scene to match.
  if (current == SCENE_BOOT) {
    if (next == SCENE_PLAY) {
      // A direct start: the game begins with no scene before it.
      auto task = start_game_session(world);
      if (!task) return {true, fail(task.error())};
      s.scene_task = *task;
      s.free_texture(world);
      const bool demo = (g.flags & FLAG_DEMO) != 0;
      s.show_loading(world, demo ? LOADING_AT_TITLE : LOADING_IN_GAME);
      s.loading_shown = true;
      s.capture_pending = true;
      if (demo) EffectManager::scene_fade(world);
      return {};
    }
    if (next == SCENE_ENDING) return {true, enter_ending()};
    s.end_scene(world);
    world.drop_recorded_replay();
    return {true, s.enter_title(world, current)};
  }
  switch (next) {
    case SCENE_TITLE:
      // Must come before enter_title: with a texture already held, show_logo_loading keeps the
      // captured screen and does not load the logo.
      if (current == SCENE_MUSIC_ROOM) s.capture_screen(world);
      s.end_scene(world);
      // Only play and the game's result screen have a replay to hand over, and this has to happen
      // before drop_recorded_replay.
      if (current == SCENE_PLAY || current == SCENE_GAME_RESULT) hand_over_replay(world);
      world.drop_recorded_replay();
      return {true, s.enter_title(world, current)};
    case SCENE_PLAY:
      if (current != SCENE_TITLE) return {false};
      s.end_scene(world);
      return {true, s.enter_game(world)};
    case SCENE_NEXT_STAGE:
      if (current != SCENE_PLAY) return {false};
      return {true, game_start(false)};
    case SCENE_SCORE_VIEW: return {true, enter_result(false)};
    case SCENE_GAME_RESULT: return {true, enter_result(true)};
    case SCENE_TITLE_AFTER_GAME:
      s.end_scene(world);
      hand_over_replay(world);
      world.drop_recorded_replay();
      return {true, s.enter_title(world, current)};
    case SCENE_MUSIC_ROOM: {
      s.end_scene(world);
      auto r = MusicRoom::open(s, world, MusicRoom{});
      if (r) s.scene_task = TaskKey{TaskKind::FrontEnd, 0};
      return {true, r};
    }
    case SCENE_ENDING: return {true, enter_ending()};
    case SCENE_RETRY:
      if (current != SCENE_PLAY) return {false};
      return {true, s.restart_game(world)};
    case SCENE_SPELL_RETRY:
      if (current != SCENE_PLAY) return {false};
      return {true, game_start(true)};
    default: return {false};
  }
}

}  // namespace

// Takes the Supervisor out of the world state for the whole call, so that it and the world can be
// passed along side by side. Meanwhile the state holds none, so code called from here must use the
// taken one, and each return has to put it back first; draw panics if it is missing.
TaskStatus Supervisor::calc(World& world) {
  WorldState& st = world.state;
  auto& g = st.globals;
  auto taken = st.supervisor.take();
  if (!taken) base::panic("no supervisor");
  Supervisor& s = *taken;

  // 1. The frame's draw values start afresh.
  st.anm.tint = ANM_NEUTRAL_TINT;
  st.anm.tint_on = 0;
  st.anm.frame_value = 0;
  st.anm.draw_offset = {0.0f, 0.0f};
  // 2. The music fade.
  st.sound.step_fade();
  // 3. Input.
  if (!s.input_script) {
    const PolledInput in = world.host->poll_input();
    st.pad_axes = {in.x, in.y};
    st.pad_buttons = in.buttons;
    st.host_input = in.input;
    st.pad_input = World::map_input(g.config, PadState{in.x, in.y, in.buttons}, st.pad_hold_counter);
  } else {
    // The script supplies one word per call and then reads as no input. The host is not polled
    // while a script is set, even after its last word.
    st.host_input = s.frame_count < s.input_script->size() ? (*s.input_script)[s.frame_count] : 0;
  }
  s.frame_count += 1;
  // On a skipped frame new bits are added to the input and the previous input and hold count stay
  // put, so a short press is still there for the next full frame.
  if (g.skip_frame) {
    st.input = static_cast<std::uint16_t>(st.input | st.host_input);
  } else {
    st.input_prev = st.input;
    st.input = static_cast<std::uint16_t>(st.pad_input | st.host_input);
    st.input_repeat = false;
    // Repeat for a held input: the count passes 30 and fires at 32. At 38 it falls back and is
    // stored as 31, so it meets 32 again 8 frames after the last time. An unchanged input of zero
    // counts as held too.
    if (st.input == st.input_prev) {
      std::uint32_t h = st.input_hold_frames;
      if (h >= 30) {
        st.input_repeat = h % 8 == 0;
        if (h >= 38) h = 30;
      }
      st.input_hold_frames = h + 1;
    } else {
      st.input_hold_frames = 0;
    }
  }
  // 4. The replay's frame-rate text.
  if (g.stage_hold || g.current_scene != SCENE_PLAY) {
    s.fps_frames = 0;
  } else if ((g.flags & FLAG_RUNNING) != 0 && (g.flags & FLAG_REPLAY) != 0) {
    const std::uint32_t old = s.fps_frames++;
    // The text is renewed at counts 2, 32, 62 and so on, which keeps the number steady for 30
    // frames at a time.
    if (old % 30 == 2) s.fps_text = fmt::format("{:>2}", g.replay_fps);
  }
  // 5. The loading screen asked for by a result screen.
  if (g.show_loading_request) {
    g.show_loading_request = false;
    s.free_texture(world);
    s.show_loading(world, LOADING_AT_TITLE);
    for (AnmVm& vm : s.loading_vms) (void)vm.run(st.anm, st.rng);
  }
  // 6. The screen capture.
  if (s.capture_pending) {
    s.capture_pending = false;
    s.capture_screen(world);
  }
  // 7. The loading screen comes down once the stage has loaded.
  if (s.loading_shown) {
    if (!g.stage_hold) {
      s.loading_shown = false;
      s.loading_vms.clear();
      s.free_texture(world);
    } else if (g.stage_hold_steps == 1) {
      for (AnmVm& vm : s.loading_vms) vm.pending_interrupt = 2;
    }
  }
  // 8. A traced run's scene clear.
  scene_clear_step(s, world, false);
  // 9. The loading sprites.
  if (!(s.frame_count < 3 && g.next_scene == SCENE_TITLE)) {
    for (AnmVm& vm : s.loading_vms) (void)vm.run(st.anm, st.rng);
  }

  TaskStatus status = TaskStatus::Next;
  std::optional<Error> failed;
  // Read before the steps below change the scene numbers, and used again at the end so that a
  // switching frame is not counted as play.
  bool switch_now = g.next_scene != g.current_scene;
  // 10. The logo holds the boot scene for a while before the title.
  if (g.current_scene == SCENE_BOOT && s.texture) {
    s.logo_frames += 1;
    if (g.next_scene == SCENE_TITLE) {
      const std::uint32_t limit = g.trace ? g.trace->wait_length : LOGO_FRAMES;
      // This early return skips the tail as well, so sys_countdown and the scene-clear timer stand
      // still while the logo waits. A traced run uses its recorded wait in place of LOGO_FRAMES.
      if (s.logo_frames < limit) {
        st.supervisor.put(std::move(taken));
        return TaskStatus::Next;
      }
      g.prev_scene = SCENE_BOOT;
    } else {
      // A start that does not go to the title skips the wait and takes the logo and its sprites
      // down at once.
      EffectManager::scene_clear(&s, world);
      s.loading_vms.clear();
    }
  }
  // 11. The scene switch.
  if (switch_now) {
    const std::int32_t current = g.current_scene;
    const std::int32_t next = g.next_scene;
    g.prev_scene = current;
    if (next == SCENE_QUIT) {
      status = TaskStatus::Quit;
    } else {
      base::log::info(SUPERVISOR_LOG, "scene {} -> {} (calc {})", current, next, st.frame);
      Switched sw = switch_scene(s, world, current, next);
      if (!sw.handled) base::log::warn(SUPERVISOR_LOG, "unhandled scene switch {} -> {}", current, next);
      if (!sw.result) {
        failed = std::move(sw.result.error());
      } else {
        // Clears the input that led to the switch, so the new scene does not see it on arrival. A
        // button still down on the next call then reads as newly pressed.
        st.input = 0;
        st.input_prev = 0;
        // The scene requested as the switch stands: the steps of 3, 10 and 11
        // request 2 as they enter it, so 2 is current at once.
        g.current_scene = g.next_scene;
      }
    }
  }
  // 12. The tail.
  if (st.sys_countdown > 0) st.sys_countdown -= 1;
  scene_clear_step(s, world, true);
  // 13. A failed switch resets the game to its title, unless it recurs: a
  // second failure with no frame of play since the first would fail again
  // after every reset, so it ends the session.
  if (failed) {
    base::log::error(SUPERVISOR_LOG, "scene switch failed: {}", failed->chain());
    if (world.reset_after_failure && world.play_frames == 0) world.session_failure = session_failure_text(world, *failed);
    world.switch_failed = true;
    status = TaskStatus::ResetToTitle;
  } else if (!switch_now && g.current_scene != SCENE_BOOT) {
    world.play_frames += 1;
  }
  st.supervisor.put(std::move(taken));
  return status;
}

// Phase 16 adds the replay's frame rate and phase 0 the blinking prompt shown while a stage is
// held. The remaining registered phase, 2, draws nothing here.
TaskStatus Supervisor::draw(World& world, std::uint8_t phase) {
  WorldState& st = world.state;
  auto& g = st.globals;
  if (!st.supervisor) base::panic("no supervisor");
  Supervisor& s = *st.supervisor;
  if (phase == 16) {
    if (!g.stage_hold && g.current_scene == SCENE_PLAY && (g.flags & FLAG_RUNNING) != 0 && (g.flags & FLAG_REPLAY) != 0) {
      TextLine line;
      line.text.assign(s.fps_text.begin(), s.fps_text.end());
      line.x = 384.0f;
      line.y = 448.0f;
      line.colour = g.replay_fps_flag ? 0xff4040ffu : 0xffd0ffffu;
      (void)TextList::push(st.text_list, std::move(line));
      st.text_colour = 0xFFFFFFFF;
    }
    return TaskStatus::Next;
  }
  if (phase != 0) return TaskStatus::Next;
  // Doubles as the prompt's animation counter. Below 2 it is left alone, at 2 and 3 it advances
  // without a prompt, and from 4 on the prompt is drawn.
  const std::int32_t h = g.stage_hold_level;
  if (h < 2) {
    // Drops the layers of an earlier prompt, which would otherwise stay in layer_text after the
    // hold ends.
    s.layer_text.clear();
    return TaskStatus::Next;
  }
  g.stage_hold_level = h + 1;
  if (h < 4) {
    s.layer_text.clear();
    return TaskStatus::Next;
  }
  // A triangle wave taken off full opacity: level 4 gives 0 and alpha 255, level 33 gives 123 and
  // alpha 132, level 34 gives 128 and alpha 127, and level 64 is back at 255. The counter then
  // returns to 5, so one blink lasts 60 draws.
  const std::int32_t a = h <= 33 ? (128 * h - 512) / 30 : (8192 - 128 * h) / 30;
  if (h + 1 > 64) g.stage_hold_level = 5;
  const auto alpha = static_cast<std::uint32_t>(static_cast<std::uint8_t>(255 - a));
  st.text_colour = (st.text_colour & PROMPT_COLOUR_MASK) | (alpha << 24);
  TextLine line;
  constexpr std::string_view PROMPT = "Press Shot Button";
  line.text.assign(PROMPT.begin(), PROMPT.end());
  line.x = 288.0f;
  line.y = 454.0f;
  line.colour = st.text_colour;
  line.scale_x = 0.5f;
  line.scale_y = 0.5f;
  (void)TextList::push(st.text_list, std::move(line));
  // Split only after the prompt has been pushed, so that the stored layers include it.
  s.layer_text = TextList::split_layers(st.text_list, 2);
  return TaskStatus::Next;
}

void install_supervisor_tasks(TaskTable& table) {
  table[TaskKind::Supervisor].on_register = [](World& w, TaskKey, Chain chain) -> Expected<void, TaskError> {
    // The hook receives the chain of the entry being registered, and the Supervisor has one calc
    // and three draw entries. Reacting to the calc entry alone keeps the loading and start-up
    // choice from running four times.
    if (chain != Chain::Calc) return {};
    return Supervisor::on_register(w);
  };
  table[TaskKind::Supervisor].calc = [](World& w, TaskKey, std::uint8_t) { return Supervisor::calc(w); };
  table[TaskKind::Supervisor].draw = [](World& w, TaskKey, std::uint8_t phase) { return Supervisor::draw(w, phase); };
}

}  // namespace velk::core
