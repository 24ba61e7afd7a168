// The ending and staff-roll script player (front-end screen 3): text lines,
// pictures, sprite animations, music, fades and a scrolling picture, paced
// by waits the player may shorten.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "velk/base/log.hpp"
#include "velk/base/cast.hpp"
#include "velk/core/front_end/front_end.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/core/world/world_state.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/end.hpp"
#include "menu_internal.hpp"

namespace velk::core {
namespace {

// Plays an ending script, one step per frame or nine while a permitted skip is held. Registration
// loads the sprites, records the clear and picks the script; each step then counts down the page
// wait and the line wait, and once neither holds it back, read_script runs commands up to the next
// text line or wait. The Ending owns the script text and the read position, which are moved into
// an EndScript for reading and must be moved back afterwards. A script can load another in its
// place, while the sprite VMs and the picture stay.
constexpr std::string_view ENDING_LOG = "velk_core::ending";
using menu_detail::KEY_CONFIRM;
using menu_detail::KEY_SKIP;
constexpr std::size_t ENDING_LINE_VMS = 15;
constexpr std::int32_t CLEAR_COUNT_CAP = 999999;

// Cuts at the last slash of either kind, so both a/b.end and a\b.end give b.end. A name without
// one comes back whole.
std::string_view base_name(std::string_view name) {
  const std::size_t cut = name.find_last_of("/\\");
  return cut == std::string_view::npos ? name : name.substr(cut + 1);
}

// Held to 0 to 32767, so the tag cannot turn negative, which would stop step from running that VM.
std::int16_t script_number(std::int32_t n) {
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(n, 0, std::numeric_limits<std::int16_t>::max()));
}

// Stops at the line end, so an argument missing from a command is not taken from the next line.
void skip_blanks(formats::EndScript& es) {
  while (es.pos < es.text.size() && (es.text[es.pos] == ' ' || es.text[es.pos] == '\t')) ++es.pos;
}

// The rest of the line, then the run of CR and LF after it.
void skip_line(formats::EndScript& es) {
  while (es.pos < es.text.size() && es.text[es.pos] != '\n') ++es.pos;
  while (es.pos < es.text.size() && (es.text[es.pos] == '\n' || es.text[es.pos] == '\r')) ++es.pos;
}

// A music fade-out of `n` seconds, longer when the game runs slowed down.
void fade_music(World& w, std::int32_t n) {
  Sound& sound = w.state.sound;
  if (sound.music_mode == MUSIC_OFF) return;
  if (sound.midi()) {
    // Widened before the multiplication and held to the unsigned range, so a negative length
    // becomes an immediate fade and a huge one does not wrap.
    const std::int64_t ms = std::clamp<std::int64_t>(static_cast<std::int64_t>(n) * 1000, 0, std::numeric_limits<std::uint32_t>::max());
    sound.commands.emplace_back(std::in_place_type<output::MidiCommand>, output::MidiFadeOut{static_cast<std::uint32_t>(ms)});
    return;
  }
  const float speed = w.state.anm.speed;
  // At speed 0.5, a fade of 3 becomes 6 seconds. A speed of zero or above 1 leaves n as it is,
  // which also avoids dividing by zero.
  const std::int32_t seconds =
      speed > 0.0f && speed <= 1.0f ? base::saturating_cast<std::int32_t>(static_cast<float>(n) / speed) : n;
  sound.fade_request = FadeRequest{1, seconds};
}

// The clear this ending stands for, recorded in the score record; whether
// the player may fast-forward it.
void record_clear(Ending& e, World& w) {
  auto& g = w.state.globals;
  const std::size_t s = g.shot_type % 12;
  auto& status = g.score.play_status;
  if ((g.flags & FLAG_CLEARED) == 0) {
    auto& flag = g.score.clears[s].ending_skippable;
    e.skip_allowed = flag != 0;
    flag = 0;
    status.flags[18] = 1;
    return;
  }
  const std::size_t d = static_cast<std::size_t>(std::clamp(g.difficulty, 0, 4));
  const std::uint16_t bit = g.stage_index % 9 == 7 ? 0x4000 : 0x8000;
  // Counts the clear under its difficulty and again in block 6. The difficulty is held to 0 to 4,
  // so the two blocks are never the same one.
  for (std::size_t block : {d, std::size_t{6}}) {
    status.counters[block][14] = std::min(status.counters[block][14] + 1, CLEAR_COUNT_CAP);
  }
  // Worked out before this clear is written to the tables, so it cannot count itself. The two
  // ending bits look in different tables: 0x4000 in the clears without continues, 0x8000 in all
  // clears. The result takes effect when @F loads the next script.
  bool next = false;
  for (std::size_t t = 0; t < 4; ++t) {
    for (std::size_t k = 0; k < 4; ++k) {
      if (bit == 0x4000 && (g.no_continue_clears[t][k] & 0x4000) != 0) next = true;
      if (bit == 0x8000 && (g.all_clears[t][k] & 0x8000) != 0) next = true;
    }
  }
  e.skip_allowed_next = next;
  const bool continued = g.run_state.continues_used != 0;
  const ClearMasks& words = continued ? g.all_clears : g.no_continue_clears;
  e.skip_allowed = false;
  for (std::size_t k = 0; k < 4; ++k) {
    // One earlier clear of the same ending with this shot type, on whichever difficulty, is
    // enough. This too has to come before the new bits are set.
    if ((words[s][k] & bit) != 0) e.skip_allowed = true;
  }
  g.all_clears[s][d] |= bit;
  // Row 12 gathers the clears of all twelve shot types. A run with continues is entered in
  // all_clears but not in no_continue_clears.
  g.all_clears[12][d] |= bit;
  if (!continued) {
    g.no_continue_clears[s][d] |= bit;
    g.no_continue_clears[12][d] |= bit;
  }
  status.flags[18] = 1;
  status.flags[19] = 1;
}

std::string default_script_name(const World& w) {
  const auto& g = w.state.globals;
  const std::uint32_t shot = g.shot_type % 12;
  // Types 0 to 3 map to themselves, and from 4 on each pair shares a number: 4 and 5 give 0, 10
  // and 11 give 3. Type 7 in a cleared run with stage index 7 gives end01c.end.
  const std::uint32_t t = shot < 4 ? shot : shot / 2 - 2;
  const char letter = (g.flags & FLAG_CLEARED) == 0 ? 'a' : g.stage_index % 9 == 7 ? 'c' : 'b';
  return fmt::format("end{:02}{}.end", t, letter);
}

// True on the frame the key goes down, so holding it does not run through several waits.
bool fresh_confirm(const World& w) {
  return (w.state.input & KEY_CONFIRM) != 0 && (w.state.input_prev & KEY_CONFIRM) == 0;
}

void show_text_line(Ending& e, World& w, formats::EndScript& es) {
  // The number of line breaks before the read position, so the first line is 0. It identifies the
  // line for translation and has to fit in 16 bits; beyond that the text is shown as plain.
  const std::size_t line_number =
      static_cast<std::size_t>(std::count(es.text.begin(), es.text.begin() + static_cast<std::ptrdiff_t>(es.pos), '\n'));
  std::vector<std::uint8_t> bytes = es.read_text();
  // An odd-length line takes its CR as the last pair's second byte; it is
  // not part of the text.
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  std::string sjis(bytes.begin(), bytes.end());
  output::TextNode text = e.translated && line_number < 65536
                           ? output::TextNode::with_origin(std::move(sjis), output::EndingTextOrigin{static_cast<std::uint16_t>(line_number), e.file_index})
                           : output::TextNode::plain(std::move(sjis));
  // Lines past the last VM on a page are not drawn, but they still count and still wait.
  if (e.line < e.vms.size()) {
    AnmVm& vm = e.vms[e.line];
    queue_sprite_text(w.state.anm, w.draw_list, vm, std::move(text), e.text_colour, 0xFFFFFFFF, SpriteTextStyle{2, 0, 0.0f});
    vm.pending_interrupt = 1;
  }
  e.line += 1;
  const bool held = (w.state.input & KEY_CONFIRM) != 0;
  e.wait = held ? e.line_wait_fast : e.line_wait;
  // Confirm cannot cut the wait while this lock runs. With @s 60 10 a line stays for 60 steps, and
  // from the 11th a fresh press ends it.
  e.wait_lock = e.line_wait_fast;
}

// Runs the script's commands up to the next text line or wait. False when
// the script has ended.
void read_script(Ending& e, World& w) {
  formats::EndScript es{std::move(e.script), e.pos};
  auto put_back = [&] {
    e.script = std::move(es.text);
    e.pos = es.pos;
  };
  for (;;) {
    if (es.at_end()) {
      e.finished = true;
      break;
    }
    if (es.text[es.pos] != '@') {
      show_text_line(e, w, es);
      skip_line(es);
      break;
    }
    // A lone @ at the very end has no command letter; moving to the end lets the next round finish
    // the script.
    if (es.pos + 1 >= es.text.size()) {
      es.pos = es.text.size();
      continue;
    }
    const char command = static_cast<char>(es.text[es.pos + 1]);
    es.pos += 2;
    bool step_ends = false;
    switch (command) {
      case 'F': {
        skip_blanks(es);
        const std::string name = es.read_word();
        // The loaded script replaces the one being read: hand it over first.
        put_back();
        auto r = w.read_by_file_name(e, name);
        if (r) {
          e.skip_allowed = e.skip_allowed_next;
        } else {
          base::log::warn(ENDING_LOG, "ending @F {}: {}", name, r.error().display());
        }
        // Taken back whether or not the load worked: after a failure this is the old script, which
        // goes on after the command.
        es = formats::EndScript{std::move(e.script), e.pos};
        for (AnmVm& vm : e.vms) vm.owner_tag = 0;
        break;
      }
      case 'a': {
        const std::int32_t n = es.read_number();
        const std::int32_t s = es.read_number();
        const std::int32_t p = es.read_number();
        // A negative VM number falls to 0, and one past the last VM is ignored, though its three
        // arguments have been read by then.
        const std::size_t index = static_cast<std::size_t>(std::max(n, 0));
        if (index < e.vms.size()) {
          AnmVm& vm = e.vms[index];
          vm.set_script(w.state.anm, w.state.rng, ENDING_ANM_SLOT, static_cast<std::uint64_t>(std::max(s, 0)));
          vm.owner_tag = script_number(s);
          vm.position = {0.0f, 0.0f, 0.0f};
          const AnmSlot* slot = w.state.anm.loaded(ENDING_ANM_SLOT);
          // Set after the script so that it overrides the sprite the script chose; an index
          // outside the loaded sheet leaves that choice alone.
          if (slot != nullptr && p >= 0 && static_cast<std::size_t>(p) < slot->sprites.size()) {
            vm.sprite = static_cast<std::uint16_t>(p);
            vm.has_sprite = 1;
          }
        }
        break;
      }
      case 'b': {
        skip_blanks(es);
        const std::string name(base_name(es.read_word()));
        auto asset = formats::read_asset_with_override(w.content->source, w.content->overrides.get(), name);
        auto id = asset ? w.draw_list.register_image(name, asset->bytes, asset->replacement)
                        : Expected<output::TextureId, Error>(fail(asset.error()));
        if (!id) {
          base::log::warn(ENDING_LOG, "ending @b {}: {}", name, id.error().display());
          break;
        }
        // The old picture is freed once the new one is registered, so a failed load keeps it on
        // screen.
        if (e.picture) w.draw_list.free_texture(*e.picture);
        e.picture = *id;
        break;
      }
      case 'c': e.text_colour = static_cast<std::uint32_t>(es.read_number()) & 0xFFFFFFu; break;
      case 'm': {
        skip_blanks(es);
        const std::string name = es.read_word();
        w.state.sound.play_bgm_file(name);
        w.state.globals.score.play_status.flags[0] = 1;
        break;
      }
      case 'M': fade_music(w, es.read_number()); break;
      case 'r':
        e.page_wait = es.read_number();
        e.page_lock = es.read_number();
        // The page wait replaces the line wait; left in place, the line wait would be served after
        // the page had turned.
        e.wait = 0;
        step_ends = true;
        break;
      case 'R':
        for (AnmVm& vm : e.vms) vm.owner_tag = 0;
        break;
      case 's':
        e.line_wait = es.read_number();
        e.line_wait_fast = es.read_number();
        break;
      case 'v': e.picture_y = static_cast<float>(es.read_number()); break;
      case 'V': {
        const std::int32_t a = es.read_number();
        const std::int32_t b = es.read_number();
        // A distance over a number of steps: @V 100 200 moves 0.5 a step. A zero divisor means no
        // scrolling.
        e.scroll_step = b != 0 ? static_cast<float>(a) / static_cast<float>(b) : 0.0f;
        break;
      }
      case 'w':
        e.wait = es.read_number();
        e.wait_lock = es.read_number();
        step_ends = true;
        break;
      case 'z': e.finished = true; break;
      case '0':
      case '1':
      case '2':
      case '3':
        // The digits 0 to 3 are stored as 1 to 4, which keeps them apart from a zero value.
        e.fade = static_cast<std::uint8_t>(command - '0' + 1);
        e.fade_elapsed = 0;
        e.fade_frames = es.read_number();
        break;
      default: break;
    }
    skip_line(es);
    if (e.finished || step_ends) break;
  }
  // Both ways out of the loop come through here; without it the Ending would be left with the
  // moved-from text.
  put_back();
}

// One step of the script: the page timer, the wait, the script.
void step(Ending& e, World& w) {
  const bool skip = (w.state.input & KEY_SKIP) != 0 && e.skip_allowed;
  bool read = true;
  if (e.page_wait > 0) {
    e.page_wait -= 1;
    if (e.page_lock > 0) {
      e.page_lock -= 1;
    } else if (fresh_confirm(w) || skip) {
      e.page_wait = 0;
    }
    if (e.page_wait == 0) {
      // The end of a page sends interrupt 2 to the VMs and starts again at the first line. Reading
      // stays allowed, so with no line wait left the next page begins in this same step.
      for (AnmVm& vm : e.vms) vm.pending_interrupt = 2;
      e.line = 0;
    } else {
      read = false;
    }
  }
  if (read && e.wait > 0) {
    e.wait -= 1;
    if (e.wait_lock > 0) {
      e.wait_lock -= 1;
    } else if (fresh_confirm(w) || skip) {
      e.wait = 0;
    }
    // Also holds when the wait has just reached zero, so the script goes on in the next step.
    read = false;
  }
  if (read) read_script(e, w);
  e.steps += 1;
  e.picture_y -= e.scroll_step;
  // The scroll stops for good at the top, until another @V sets a new step.
  if (e.picture_y <= 0.0f) {
    e.picture_y = 0.0f;
    e.scroll_step = 0.0f;
  }
  for (AnmVm& vm : e.vms) {
    if (vm.owner_tag >= 0) (void)vm.run(w.state.anm, w.state.rng);
  }
}

}  // namespace

Expected<void, Error> World::read_by_file_name(Ending& ending, std::string_view name) {
  const std::string_view file = base_name(name);
  auto bytes = content->source.read(file);
  // Returns before touching the ending, so a failed load leaves the running script and its
  // position intact.
  if (!bytes) return fail(Error(fmt::format("{}: {}", file, bytes.error().display())));
  ending.script = std::move(*bytes);
  ending.pos = 0;
  ending.line_wait = 8;
  ending.steps = 0;
  ending.wait = 0;
  // Only files listed in ENDING_FILES carry a line origin for translation; their place in that
  // list becomes the file index.
  ending.translated = false;
  for (std::size_t i = 0; i < formats::ENDING_FILES.size(); ++i) {
    if (formats::ENDING_FILES[i] == file) {
      ending.translated = true;
      ending.file_index = static_cast<std::uint8_t>(i);
    }
  }
  return {};
}

Expected<void, Error> Ending::on_register(World& w) {
  // Two blank frames while the ending loads.
  for (int i = 0; i < 2; ++i) {
    w.draw_list.push_viewport(output::FULL_SCREEN);
    w.draw_list.push(output::Clear{output::Rgba8{255, 255, 255, 255}});
    w.draw_list.push(output::Present{});
    w.dump_draw_log();
    w.frame_sink->submit(w.draw_list);
    w.trace_frame();
  }
  const auto* pack = w.content->overrides.get();
  if (auto r = w.state.anm.load(w.draw_list, w.content->source, pack, ENDING_ANM_SLOT, "staff01.anm"); !r) return r;
  // Has to come before the script runs, as it decides whether the player may skip.
  record_clear(*this, w);
  vms.assign(ENDING_LINE_VMS, AnmVm{});
  for (std::size_t k = 0; k < ENDING_LINE_VMS; ++k) {
    vms[k].set_script(w.state.anm, w.state.rng, 0, 18 + k);
    vms[k].owner_tag = static_cast<std::int16_t>(18 + k);
    // Lines stand 16 apart from y = 400, so the fifteenth is at 624.
    vms[k].position = {64.0f, 400.0f + 16.0f * static_cast<float>(k), 0.0f};
  }
  std::string name;
  if (w.options.ending && std::string_view(*w.options.ending).ends_with(".end")) {
    name = *w.options.ending;
  } else {
    name = default_script_name(w);
  }
  base::log::info(ENDING_LOG, "ending script {}", name);
  return w.read_by_file_name(*this, name);
}

TaskStatus Ending::update(World& w) {
  const bool fast = (w.state.input & KEY_SKIP) != 0 && skip_allowed;
  // The finished test is made before each step, so a fast-forward stops as soon as the script
  // ends.
  for (int i = 0; i < (fast ? 9 : 1) && !finished; ++i) step(*this, w);
  return finished ? TaskStatus::Remove : TaskStatus::Next;
}

}  // namespace velk::core
