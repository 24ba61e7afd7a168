// The dialogue box and its MSG player: setting the box up for a stage,
// starting an entry, and the per-frame instruction loop that shows portraits
// and lines, waits for the player and leaves commands for the HUD.
#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include <fmt/format.h>

#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/overlays/dialogue.hpp"
#include "velk/core/enemy/enemy.hpp"
#include "velk/core/enemy/enemy_task.hpp"
#include "velk/core/overlays/hud.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/player/player.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/msg.hpp"
#include "velk/formats/text_sources.hpp"
#include "overlay_util.hpp"

namespace velk::core {
namespace {

namespace fmt_ = velk::formats;
using overlay::set_vm_sprite;
using overlay::start_vm;
using overlay::CAPTURE_SLOT;

// Runs the script behind the dialogue box. setup_dialogue puts the portrait files and the parsed
// script in place, DialogueBox::reset chooses an entry and points offset at its first instruction,
// and run_dialogue executes what is due once per call. Instructions change the box in place: text
// collects in lines, messages for the HUD in commands. Before the call ends, the commands are
// copied out and resolve_dialogue_text turns the lines into texture operations. The script has to
// be set before reset, which does nothing without one.
constexpr const char* MSG_LOG = "velk_core::msg";
constexpr std::uint16_t KEY_SHOT = 0x0001;
constexpr std::uint16_t KEY_UP = 0x0010;
constexpr std::uint16_t KEY_DOWN = 0x0020;
constexpr std::uint16_t KEY_SKIP = 0x0100;
constexpr std::uint64_t LINE_SLOT = 0;

// Rows are stage indices 0 to 8 and columns come from column_of. Rows 3 and 4 both hold msg4
// names, so stage index 4 with column 3 gives msg4bd.
constexpr std::array<std::array<const char*, 4>, 9> MSG_NAMES = {{
    {"msg1a", "msg1b", "msg1c", "msg1d"},
    {"msg2a", "msg2b", "msg2c", "msg2d"},
    {"msg3a", "msg3b", "msg3c", "msg3d"},
    {"msg4dm", "msg4ab", "msg4ac", "msg4dm"},
    {"msg4ba", "msg4dm", "msg4dm", "msg4bd"},
    {"msg5a", "msg5b", "msg5c", "msg5d"},
    {"msg6a", "msg6b", "msg6c", "msg6d"},
    {"msg7a", "msg7b", "msg7c", "msg7d"},
    {"msg8a", "msg8b", "msg8c", "msg8d"},
}};
constexpr std::array<std::array<const char*, 2>, 4> PLAYER_FACES = {{{"ar", "ve"}, {"co", "ln"}, {"ta", "ol"}, {"hz", "we"}}};
constexpr std::array<std::array<const char*, 2>, 9> STAGE_FACES = {{{"st01", ""},
                                                                   {"st02", ""},
                                                                   {"st03", ""},
                                                                   {"st04a", ""},
                                                                   {"st04b", ""},
                                                                   {"st05", "st05b"},
                                                                   {"st06", ""},
                                                                   {"st06", "st07"},
                                                                   {"st08m", "st08"}}};

// Shots 0 to 3 map to themselves and later ones in pairs: 4 and 5 give 0, 10 and 11 give 3. Shot
// 12 gives 4, which is past the tables, so callers check the column before indexing.
std::size_t column_of(std::uint8_t shot) { return shot < 4 ? shot : static_cast<std::size_t>((shot - 4) / 2); }

std::string face(std::string_view code) { return code.empty() ? std::string() : fmt::format("face_{}.anm", code); }

// The card number matters just for stages 3, 5, 7 and the default branch. An empty result passes
// through face as an empty file name, which setup_dialogue takes as nothing to load.
std::string_view practice_face(std::uint64_t stage, std::int32_t card) {
  switch (stage) {
    case 0: return "st01sp";
    case 1: return "st02sp";
    case 2: return "st03sp";
    case 3: {
      constexpr std::array<std::string_view, 6> BY_CARD = {"tasp", "hzsp", "lnsp", "olsp", "wesp", "vesp"};
      // The range check keeps the index within 0 to 5; card 219 gives index 3, olsp.
      if (card >= 216 && card <= 221) return BY_CARD[static_cast<std::size_t>(card - 216)];
      return "st04asp";
    }
    case 4: return "st04bsp";
    case 5: return card == 212 ? "st05msp" : "st05sp";
    case 6: return "st06sp";
    case 7: return card >= 147 && card <= 150 ? "st06sp" : "st07sp";
    default:
      if ((card >= 191 && card <= 193) || card == 213) return "st08msp";
      if ((card >= 194 && card <= 204) || card == 211) return "st08sp";
      return "";
  }
}

// The instruction's argument bytes from `at`, missing bytes read as 0.
std::uint32_t arg_u(std::span<const std::uint8_t> a, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) {
    // Little-endian: the bytes 34 12 read with width 2 give 0x1234. The bounds test lets exec
    // decode short operands without checking their length first.
    const std::uint32_t b = at + i < a.size() ? a[at + i] : 0;
    v |= b << (8 * i);
  }
  return v;
}
std::uint16_t arg16(std::span<const std::uint8_t> a, std::size_t at) { return static_cast<std::uint16_t>(arg_u(a, at, 2)); }
// Four FF bytes become -1, which opcodes 15 and 17 take as "leave this portrait's sprite alone".
std::int32_t arg32(std::span<const std::uint8_t> a, std::size_t at) { return static_cast<std::int32_t>(arg_u(a, at, 4)); }
std::uint8_t arg8(std::span<const std::uint8_t> a, std::size_t at) { return static_cast<std::uint8_t>(arg_u(a, at, 1)); }

// This list has to match the opcodes in exec that call text_key. If a new text opcode were missing
// here, the line numbers after it would no longer be distinct.
bool is_text_op(std::uint8_t op) { return op == 3 || op == 16 || op == 19 || op == 20; }

// Sprite s is checked against the portrait's face slot before anything is written, so an unloaded
// slot or a sprite it lacks leaves the portrait as it was. The VM's slot is set first because
// set_vm_sprite looks the sprite up through it.
void set_portrait_sprite(DialogueBox& box, const AnmManager& anm, std::size_t p, std::uint64_t s) {
  AnmVm& vm = box.portraits[p];
  const std::uint64_t slot = box.face_slots[p];
  const AnmSlot* loaded = anm.loaded(slot);
  if (loaded == nullptr || s >= loaded->sprites.size()) return;
  vm.slot = static_cast<std::uint16_t>(slot);
  set_vm_sprite(vm, anm, s);
}

// Expects c in 0 to 3; both callers check that. Portraits 0 and 1 form one pair, 2 and 3 the
// other. Going from speaker 0 to 2 sends interrupt 6 to portrait 0, 4 to portraits 1 and 3, and 3
// to portrait 2. Going from 0 to 1 stays inside the pair, so 6 is not sent.
void set_speaker(DialogueBox& box, std::uint8_t c) {
  if (c != box.speaker) {
    const bool same_pair = box.speaker <= 3 && (c / 2) == (box.speaker / 2);
    for (std::size_t i = 0; i < 4; ++i) {
      box.portraits[i].pending_interrupt = !same_pair && i == box.speaker ? 6 : 4;
    }
  }
  // Comes after the loop to replace the 4 the loop gave the new speaker. It is also sent when the
  // speaker has not changed.
  box.portraits[c].pending_interrupt = 3;
  box.speaker = c;
}

// The key of a text instruction at `at` in the running entry.
std::optional<MsgTextKey> text_key(const DialogueBox& box, std::uint32_t at) {
  const fmt_::MsgFile& f = *box.script;
  if (box.entry < 0 || static_cast<std::size_t>(box.entry) >= f.offsets.size()) return std::nullopt;
  const std::string name = msg_file_name(box.stage_index, box.shot_type);
  // Drops the four characters of ".dat" that msg_file_name appends. The view points into name,
  // which therefore has to outlive it.
  const std::string_view stem = std::string_view(name).substr(0, name.size() - 4);
  const auto it = std::find(fmt_::DIALOGUE_STEMS.begin(), fmt_::DIALOGUE_STEMS.end(), stem);
  if (it == fmt_::DIALOGUE_STEMS.end()) return std::nullopt;
  const std::uint32_t start = f.offsets[static_cast<std::size_t>(box.entry)];
  std::uint16_t entry = 0;
  // Entries may share a start offset, and the first of them names the key. With offsets 40, 90,
  // 90, running entry 2 gives entry 1, so the same text has one key whichever entry reached it.
  for (std::size_t i = 0; i < f.offsets.size(); ++i) {
    if (f.offsets[i] == start) {
      entry = static_cast<std::uint16_t>(std::min<std::size_t>(i, 0xFFFF));
      break;
    }
  }
  std::uint32_t line = 0;
  std::uint64_t off = start;
  // The line number is the count of text instructions between the entry's start and this one. It
  // comes from the position in the file, so skipped or repeated instructions do not alter it. The
  // limit keeps the count within 16 bits.
  while (off < at && line < 0xFFFF) {
    const auto ins = fmt_::read_msg_instr(f.data, off);
    if (!ins) break;
    if (is_text_op(ins->opcode)) line += 1;
    off = ins->next();
  }
  return MsgTextKey{static_cast<std::uint8_t>(it - fmt_::DIALOGUE_STEMS.begin()), entry, static_cast<std::uint16_t>(line)};
}

// True just on the frame a key goes down: with input 0x11 and prev 0x10, KEY_SHOT is fresh and
// KEY_UP is not. Holding a key therefore cannot confirm one page after another.
bool fresh(std::uint16_t input, std::uint16_t prev, std::uint16_t bit) { return (input & bit) != 0 && (prev & bit) == 0; }

// Tells frame what to do after an instruction: Next moves to the following one, Stay ends the loop
// and runs the same one again next frame, End leaves the frame at once, and Restart resets the box
// to restart_sub.
enum class Outcome { Next, Stay, End, Restart };

// Built anew for each frame by run_dialogue and holding references to the world and box, so
// whatever must last until the next frame has to be kept in the box.
struct Player_ {
  World& w;
  DialogueBox& box;
  std::uint16_t input;
  std::uint16_t prev;
  std::int32_t restart_sub = 0;

  void queue(HudCommand c) { box.commands.push_back(c); }

  // Executes one instruction without moving box.offset; frame does that on Next. Unknown opcodes
  // count as Next and are passed over.
  Outcome exec(const fmt_::MsgInstr& ins) {
    WorldState& s = w.state;
    AnmManager& anm = s.anm;
    GameRng& rng = s.rng;
    const auto a = ins.operands;
    auto text_from = [&](std::size_t at) { return fmt_::decode_msg_text(a, at); };
    switch (ins.opcode) {
      case 0: box.entry = -1; return Outcome::End;
      case 1: {
        const std::uint16_t p = arg16(a, 0), sc = arg16(a, 2);
        // The limit on sc keeps owner_tag from turning negative when start_vm narrows it to 16
        // bits signed. A negative tag marks a sprite as not in use.
        if (p < 4 && sc < 0x8000) start_vm(box.portraits[p], anm, rng, box.face_slots[p], sc);
        return Outcome::Next;
      }
      case 2: {
        const std::uint16_t p = arg16(a, 0), sp = arg16(a, 2);
        if (p < 4 && sp < 0x8000) set_portrait_sprite(box, anm, p, sp);
        return Outcome::Next;
      }
      case 3: {
        const auto key = text_key(box, ins.offset);
        const std::uint16_t c = arg16(a, 0), n = arg16(a, 2);
        // A new first line also blanks the second, so that the previous page's second line does
        // not stay below it.
        if (n == 0) box.push_blank_line();
        box.show_line(anm, rng, n != 0 ? 1 : 0, text_from(4), key, box.colours[std::min<std::uint16_t>(c, 3)]);
        box.wait_frames = 0;
        return Outcome::Next;
      }
      // Waits up to t frames for the shot key. With t at 2 it stays for two frames and moves on in
      // the third. The text opcodes set wait_frames to 0, so the count runs from the last line
      // shown.
      case 4: {
        const std::int32_t t = arg32(a, 0);
        if ((input & KEY_SKIP) != 0 && box.skippable != 0) return Outcome::Next;
        // A press counts once min_wait frames have passed. That is 6 after a reset, 8 after a page
        // ended by a press and 30 after one that timed out, so a press just too late for the old
        // page does not dismiss the new one.
        if (box.wait_frames >= box.min_wait && fresh(input, prev, KEY_SHOT)) {
          box.new_page = 1;
          box.min_wait = 8;
          return Outcome::Next;
        }
        if (box.wait_frames < t) {
          box.wait_frames += 1;
          return Outcome::Stay;
        }
        box.new_page = 1;
        box.min_wait = 30;
        return Outcome::Next;
      }
      case 5: {
        const std::uint16_t p = arg16(a, 0);
        if (p < 4) box.portraits[p].pending_interrupt = arg8(a, 2);
        return Outcome::Next;
      }
      // frame takes one away at its start while the count is positive.
      case 6: box.release_count = base::wrapping_add(box.release_count, 1); return Outcome::Next;
      case 7: queue({0, 0, arg32(a, 0), 0}); return Outcome::Next;
      case 8:
        start_vm(box.text_box, anm, rng, box.face_slots[2], 1);
        box.wait_frames = 0;
        return Outcome::Next;
      case 9:
        box.stage_cleared = 1;
        queue({3, 0, 0, 0});
        return Outcome::Next;
      // The offset does not move on from here, so the box holds this instruction until it is reset
      // or ended from outside exec.
      case 10: return Outcome::Stay;
      case 11:
        // The instruction runs again in each frame it holds, so the search keeps a second command
        // of kind 4 out of the pending list.
        if (box.stage_index >= 6 && box.stage_index <= 8 &&
            std::none_of(box.commands.begin(), box.commands.end(), [](const HudCommand& c) { return c.kind == 4; })) {
          queue({4, 0, 0, 0});
        }
        return Outcome::Stay;
      case 12: queue({1, 0, 0, 0}); return Outcome::Next;
      case 13: box.skippable = arg8(a, 0) != 0 ? 1 : 0; return Outcome::Next;
      case 14: queue({2, 0, 0, 0}); return Outcome::Next;
      case 15: {
        // The value is cut to 8 bits, so -1 becomes 255: the speaker stays as it is and colour
        // index 3 is used.
        const auto c = static_cast<std::uint8_t>(arg32(a, 0));
        if (c <= 3) set_speaker(box, c);
        for (std::size_t i = 0; i < 4; ++i) {
          // The sprites for portraits 0 to 3 sit at operand bytes 4, 8, 12 and 16. A negative
          // value keeps the current sprite, while a missing one reads as 0 and selects sprite 0.
          const std::int32_t sp = arg32(a, 4 + 4 * i);
          if (sp >= 0) set_portrait_sprite(box, anm, i, static_cast<std::uint64_t>(sp));
        }
        box.colour_index = std::min<std::uint8_t>(c, 3);
        box.new_page = 1;
        return Outcome::Next;
      }
      case 16: {
        const auto key = text_key(box, ins.offset);
        if (box.new_page != 0) {
          box.push_blank_line();
          box.line_index = 0;
        }
        box.show_line(anm, rng, box.line_index, text_from(0), key, box.colours[box.colour_index & 3]);
        box.new_page = 0;
        box.line_index = static_cast<std::uint8_t>(box.line_index + 1);
        box.wait_frames = 0;
        return Outcome::Next;
      }
      case 17: {
        const auto c = static_cast<std::uint8_t>(arg32(a, 0));
        const std::int32_t sp = arg32(a, 4);
        // Unlike opcode 15, this changes just the speaker's own sprite, so a speaker outside 0 to
        // 3 changes no portrait.
        if (c <= 3) {
          set_speaker(box, c);
          if (sp >= 0) set_portrait_sprite(box, anm, c, static_cast<std::uint64_t>(sp));
        }
        box.colour_index = std::min<std::uint8_t>(c, 3);
        box.new_page = 1;
        return Outcome::Next;
      }
      case 18: box.dimmed = arg8(a, 0) != 0 ? 1 : 0; return Outcome::Next;
      case 19:
      case 20: {
        const auto key = text_key(box, ins.offset);
        box.show_line(anm, rng, ins.opcode == 19 ? 0 : 1, text_from(0), key, box.colours[0]);
        box.wait_frames = 0;
        return Outcome::Next;
      }
      case 21: {
        const std::int32_t t = arg32(a, 0);
        std::uint8_t pick = box.choice;
        // Up wins when both keys go down in the same frame. The command below is queued just when
        // the choice really changes, so pressing towards the line already chosen queues nothing.
        if (fresh(input, prev, KEY_UP)) pick = 0;
        else if (fresh(input, prev, KEY_DOWN)) pick = 1;
        if (pick != box.choice) {
          box.choice = pick;
          queue({6, 12, 0, 0});
        }
        // The chosen line is opaque white and the other one grey and slightly transparent. Both
        // colours are written in each frame spent here, so they follow the choice.
        box.line_vms[box.choice & 1].color = 0xFFFFFFFFu;
        box.line_vms[(box.choice & 1) ^ 1].color = 0xE0606060u;
        // A confirm needs 60 counted frames whatever t is. With t at 30 the wait runs out first
        // and the current choice stands. The skip key has no effect on this wait.
        if (box.wait_frames >= 60 && fresh(input, prev, KEY_SHOT)) {
          queue({6, 10, 0, 0});
          return Outcome::Next;
        }
        if (box.wait_frames < t) {
          box.wait_frames += 1;
          return Outcome::Stay;
        }
        box.new_page = 1;
        box.min_wait = 30;
        return Outcome::Next;
      }
      case 22:
        queue({5, box.choice, 0, 0});
        // Choice 0 restarts at entry 1 and choice 1 at entry 2. The number is copied out because
        // reset replaces the box and its choice with it; the queued command survives since reset
        // carries commands over.
        restart_sub = box.choice + 1;
        return Outcome::Restart;
      default: return Outcome::Next;
    }
  }

  // Called after the instruction loop, so scripts started and interrupts set in this frame are
  // acted on in the same frame. The sprites share one random generator, so their order can affect
  // what each one draws from it.
  void run_sprites() {
    AnmManager& anm = w.state.anm;
    GameRng& rng = w.state.rng;
    for (AnmVm& vm : box.portraits) overlay::run_if_scripted(vm, anm, rng);
    for (AnmVm& vm : box.line_vms) overlay::run_if_scripted(vm, anm, rng);
    overlay::run_if_scripted(box.text_box, anm, rng);
  }

  void skip_to(std::uint16_t time) {
    box.time.current = time;
    // Times are unsigned 16-bit values, so -999 cannot equal the new current time.
    box.time.previous = -999;
    box.time.frame_fraction = 0;
  }

  // Steps 2 to 6 of a frame of a running box.
  void frame() {
    const fmt_::MsgFile& f = *box.script;
    if (box.release_count > 0) box.release_count -= 1;
    const bool skip = (input & KEY_SKIP) != 0 && box.skippable != 0;
    if (skip) {
      // Makes the instruction at the offset due at once. Others with the same time also run, but a
      // later time stops the loop, so holding the key passes one time step per frame unless an
      // instruction holds.
      if (auto ins = fmt_::read_msg_instr(f.data, box.offset)) skip_to(ins->time);
    }
    std::size_t restarts = 0;
    for (;;) {
      const fmt_::MsgFile& file = *box.script;
      const auto ins = fmt_::read_msg_instr(file.data, box.offset);
      // An instruction that cannot be read, such as one past the end of the data, closes the
      // dialogue.
      if (!ins) {
        box.entry = -1;
        return;
      }
      if (box.time.current < ins->time) {
        // The clock advances just when the next instruction lies ahead. While an instruction
        // returns Stay the clock stands still, so script times do not include time spent waiting
        // for the player.
        box.time.step(w.state.anm.speed);
        break;
      }
      const Outcome o = exec(*ins);
      if (o == Outcome::Next) {
        box.offset = static_cast<std::uint32_t>(ins->next());
        continue;
      }
      if (o == Outcome::Stay) break;
      if (o == Outcome::End) return;
      // Restart: a script whose entry branches back onto itself would run
      // for ever in this frame; after a few restarts the dialogue ends.
      if (++restarts > MSG_RESTARTS_PER_FRAME) {
        base::log::warn(MSG_LOG, "dialogue entry {} restarted {} times in one frame; ending it", box.entry,
                        MSG_RESTARTS_PER_FRAME);
        box.entry = -1;
        return;
      }
      box.reset(restart_sub);
      if (!box.running()) return;
    }
    run_sprites();
    // Runs after the sprites and so affects the next frame: if the key is released by then,
    // instructions timed up to 60 are due without delay.
    if ((input & KEY_SKIP) != 0 && box.skippable != 0 && box.time.current <= 59) skip_to(60);
  }
};

}  // namespace

std::string msg_file_name(std::uint64_t stage_index, std::uint8_t shot_type) {
  const std::size_t col = column_of(shot_type);
  if (stage_index >= MSG_NAMES.size() || col >= 4) base::panic("dialogue file out of bounds");
  return fmt::format("{}.dat", MSG_NAMES[stage_index][col]);
}

// Builds file names without loading anything; an empty name means no file for that portrait. Spell
// practice fills just portrait 2. Stage 5 with shot 2 gives face_ta00.anm, face_ol00.anm,
// face_st05.anm and face_st05b.anm.
std::array<std::string, 4> load_dialogue_faces(std::uint64_t stage_index, std::uint8_t shot_type, bool spell_practice,
                                               std::int32_t card) {
  std::array<std::string, 4> names;
  if (spell_practice) {
    names[2] = face(practice_face(stage_index, card));
    return names;
  }
  const std::size_t col = column_of(shot_type);
  if (col > 3 || stage_index >= STAGE_FACES.size()) base::panic("dialogue faces out of bounds");
  names[0] = face(fmt::format("{}00", PLAYER_FACES[col][0]));
  names[1] = face(fmt::format("{}00", PLAYER_FACES[col][1]));
  names[2] = face(STAGE_FACES[stage_index][0]);
  names[3] = face(STAGE_FACES[stage_index][1]);
  return names;
}

Expected<void, Error> setup_dialogue(World& w) {
  WorldState& s = w.state;
  GameGlobals& g = s.globals;
  const bool practice = (g.flags & FLAG_SPELL_PRACTICE) != 0;
  const std::uint64_t stage = g.stage_index % 9;
  const auto faces = load_dialogue_faces(stage, g.shot_type, practice, g.practice_card);
  for (std::size_t i = 0; i < faces.size(); ++i) {
    const std::uint64_t slot = 16 + i;
    // Unloading comes before the test for an empty name, otherwise a portrait from an earlier
    // stage would stay in a slot this stage leaves empty.
    s.anm.unload(w.draw_list, slot);
    if (faces[i].empty()) continue;
    if (auto r = overlay::load_slot(w, slot, faces[i]); !r) return fail(r.error());
  }
  if (!s.dialogue_box) return fail(Error("HUD loaded without its dialogue"));
  DialogueBox& box = *s.dialogue_box;
  // In spell practice, or without content, the box keeps the script it had, possibly none.
  if (!practice && w.content) {
    const std::string name = msg_file_name(stage, g.shot_type);
    auto bytes = w.content->source.read(name);
    if (!bytes) return fail(Error(bytes.error().display()));
    auto parsed = fmt_::parse_msg_file(std::move(*bytes));
    if (!parsed) return fail(Error(parsed.error().display()));
    box.script = std::make_shared<const fmt_::MsgFile>(std::move(*parsed));
  }
  box.stage_index = stage;
  box.clock_steps = 0;
  box.shot_type = g.shot_type;
  box.continues_used = s.player ? s.player->run.continues_used : g.run_state.continues_used;
  const bool watching = (g.flags & FLAG_REPLAY) != 0 && g.replay;
  box.replay_route_present = watching ? 1 : 0;
  box.replay_route = watching ? g.replay->info[180] : 0;
  const std::size_t shot = g.shot_type % 12;
  box.route_practice_flag = 0;
  box.route_clear_flag = 0;
  for (std::size_t d = 0; d < 4; ++d) {
    // One set bit in any of the four entries is enough to raise the flag. reset reads both flags
    // when it picks an entry in stage 5.
    if ((g.all_clears[shot][d] & 0x40) != 0) box.route_practice_flag = 1;
    if ((g.no_continue_clears[shot][d] & 0x80) != 0) box.route_clear_flag = 1;
  }
  box.line_vms[1].owner_tag = -1;
  box.text_box.owner_tag = -1;
  return {};
}

// Swaps the box for a fresh one and carries over just the fields copied below; speaker, choice,
// line counters and sprites return to their defaults. A new field that should outlast a restart
// has to be added to this list.
void DialogueBox::reset(std::int32_t sub) {
  if (!script) return;
  DialogueBox fresh_box;
  fresh_box.script = std::move(script);
  fresh_box.clock_steps = clock_steps;
  fresh_box.shot_type = shot_type;
  fresh_box.continues_used = continues_used;
  fresh_box.replay_route_present = replay_route_present;
  fresh_box.replay_route = replay_route;
  fresh_box.route_practice_flag = route_practice_flag;
  fresh_box.route_clear_flag = route_clear_flag;
  fresh_box.face_slots = face_slots;
  // Commands queued earlier in this frame, such as the one from opcode 22, must still reach the
  // HUD.
  fresh_box.commands = std::move(commands);
  fresh_box.stage_index = stage_index;
  lines.clear();
  fresh_box.lines = std::move(lines);  // keeps the storage
  *this = std::move(fresh_box);
  const std::uint64_t s = stage_index;
  std::int32_t e = sub;
  if (sub == 0) {
    // The swap lasts through later resets because face_slots is carried over, and the spell banner
    // reads face_slots[2] too.
    if (s == 7 || s == 8) std::swap(face_slots[2], face_slots[3]);
    if (s >= 6 && s <= 8) commands.push_back({8, 0, 0, 2});
    if (s == 5) commands.push_back({7, 0, 0, 22});
    if (s == 7) commands.push_back({7, 0, 0, 24});
    if (s == 8) commands.push_back({7, 0, 0, 25});
  } else if (sub == 10 && s == 5) {
    // Picks the stage 5 branch, first match winning: continues used, then the route stored in a
    // replay, then a later shot or the clear flag, then the practice flag. With just the practice
    // flag set, e becomes 2 and c becomes 1.
    std::uint8_t c = 0;
    if (continues_used != 0) {
      e = 1;
    } else if (replay_route_present == 1) {
      if (replay_route == 1) {
        e = 2;
        c = 1;
      } else if (replay_route == 2) {
        e = 3;
        c = 1;
      } else {
        e = 1;
      }
    } else if (shot_type >= 4 || route_clear_flag != 0) {
      e = 3;
    } else {
      e = route_practice_flag + 1;
      c = route_practice_flag & 1;
    }
    choice = c;
    commands.push_back({5, c, 0, 0});
  }
  if (s == 7 && clock_steps >= 12 && e >= 6) e = 5;
  // An entry the script lacks starts nothing, but the fresh box and the commands pushed above
  // remain.
  if (e >= 0 && static_cast<std::size_t>(e) < script->offsets.size()) {
    entry = e;
    offset = script->offsets[static_cast<std::size_t>(e)];
    line_vms[0].owner_tag = -1;
    line_vms[1].owner_tag = -1;
    dimmed = 1;
    skippable = 1;
    new_page = 1;
    min_wait = 6;
    clear_field_request = 1;
  }
}

// Starts the sprite and stores the text; drawing is left to resolve_dialogue_text, which finds the
// sprite again through the target k. Targets 0 and 1 are the two lines, 2 is the text box, and
// higher numbers are ignored.
void DialogueBox::show_line(AnmManager& anm, GameRng& rng, std::uint64_t k, std::vector<std::uint8_t> text,
                            std::optional<MsgTextKey> key, std::uint32_t colour) {
  if (k > 2) return;
  AnmVm& vm = k == 2 ? text_box : line_vms[k];
  start_vm(vm, anm, rng, LINE_SLOT, k);
  lines.push_back(DialogueLine{std::move(text), key, k, colour});
}

void DialogueBox::push_blank_line() {
  // A negative tag means the second line has not been started since the last reset, so there is
  // nothing to blank.
  if (line_vms[1].owner_tag < 0) return;
  lines.push_back(DialogueLine{{' '}, std::nullopt, 1, 0xFFFFFF});
}

void run_dialogue(World& w, std::uint16_t input, std::uint16_t input_prev, std::vector<HudCommand>& out) {
  WorldState& s = w.state;
  if (!s.dialogue_box) return;
  if (!s.player) base::panic("no player in this Sys");
  DialogueBox& box = *s.dialogue_box;
  // Copied before the frame runs, since a restart inside it reads clock_steps to choose an entry.
  box.clock_steps = s.player->clock_steps;
  // Kept from before the frame so that the items below are still handled in the frame where the
  // dialogue ends.
  const bool was_running = box.running();
  if (was_running) Player_{w, box, input, input_prev}.frame();
  s.globals.dialogue_skippable = box.running() && box.skippable != 0;
  // Outside the running test, so commands pushed by a reset that started no entry are delivered as
  // well.
  out.insert(out.end(), box.commands.begin(), box.commands.end());
  box.commands.clear();
  if (box.clear_field_request == 1) {
    box.clear_field_request = 0;
    if (s.enemies) {
      WorldEnemyServices services(w);
      s.enemies->clear_field(s, services);
    }
  }
  if (was_running && s.player && s.player->state != 2 && s.bullets) {
    ItemManager& items = s.bullets->items;
    for (std::uint16_t i : items.active) {
      if (i == ITEM_REMOVED || i >= ITEM_COUNT) continue;
      Item& it = items.items[i];
      // Items already in state 1 are passed over, so their velocity is set once and not again in
      // each frame of the dialogue.
      if (it.alive != 1 || it.state == 1) continue;
      it.state = 1;
      it.velocity = {0.0f, -0.5f, 0.0f};
    }
  }
  resolve_dialogue_text(w);
}

void resolve_dialogue_text(World& w) {
  WorldState& s = w.state;
  if (!s.dialogue_box) return;
  DialogueBox& box = *s.dialogue_box;
  const AnmSlot* slot = s.anm.loaded(LINE_SLOT);
  for (DialogueLine& line : box.lines) {
    const AnmVm& vm = line.target == 2 ? box.text_box : box.line_vms[line.target & 1];
    if (slot == nullptr || vm.sprite >= slot->sprites.size()) continue;
    const AnmSprite& sp = slot->sprites[vm.sprite];
    const auto [tw, th] = w.draw_list.texture_size(sp.texture);
    output::DrawText op;
    std::string text(line.text.begin(), line.text.end());
    if (line.key) {
      // MsgOrigin takes entry, line, file, while MsgTextKey is built as file, entry, line.
      op.text = output::TextNode{output::TextNode::Text{std::move(text), output::MsgOrigin{line.key->entry, line.key->line, line.key->file}}};
    } else {
      op.text = output::TextNode::plain(std::move(text));
    }
    op.slot = sp.texture;
    op.top = base::saturating_cast<std::uint32_t>(std::round(static_cast<float>(th) * sp.v_top));
    op.band_width = tw;
    op.band_height = static_cast<std::uint32_t>(std::min<std::uint64_t>(box.text_size, UINT32_MAX));
    op.left_x = static_cast<float>(tw) * sp.u_left;
    // The text may use the sprite's own width: in a texture 512 wide, u_left 0.5 and width 200
    // give the span 256 to 456.
    op.limit_x = static_cast<float>(tw) * sp.u_left + sp.width;
    op.target = 0;
    op.r = static_cast<std::uint8_t>(line.colour >> 16);
    op.g = static_cast<std::uint8_t>(line.colour >> 8);
    op.b = static_cast<std::uint8_t>(line.colour);
    w.draw_list.queue_texture_op(std::move(op));
  }
  // Each line is handed on at most once. Lines whose sprite was not available are dropped here too
  // and not tried again.
  box.lines.clear();
}

void Hud::start_text(DialogueBox& box, AnmManager& anm, GameRng& rng) {
  box.text_box.owner_tag = 1;
  box.text_box.set_script(anm, rng, CAPTURE_SLOT, 1);
  box.text_box.owner_tag = 1;
  // A capture request that is still pending is kept, not replaced.
  if (anm.capture_request) return;
  const AnmSlot* slot = anm.loaded(CAPTURE_SLOT);
  if (slot != nullptr && box.text_box.sprite < slot->sprites.size()) anm.capture_request = slot->sprites[box.text_box.sprite];
}

}  // namespace velk::core
