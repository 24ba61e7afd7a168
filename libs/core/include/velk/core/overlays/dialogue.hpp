// The stage conversations: the dialogue box that runs a stage's message
// script inside the HUD's frame, the lines it queues, and the commands it
// leaves for the HUD.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/core/overlays/spell_banner.hpp"
#include "velk/core/world/task.hpp"

namespace velk::formats {
struct MsgFile;
}

namespace velk::core {

struct World;
struct AnmManager;
struct GameRng;

// The key under which a translated text of a dialogue line may be found:
// the script's index in the list of dialogue files, its entry and line.
struct MsgTextKey {
  std::uint8_t file = 0;
  std::uint16_t entry = 0;
  std::uint16_t line = 0;
  friend bool operator==(const MsgTextKey&, const MsgTextKey&) = default;
};

// A line the dialogue queued this frame: its game bytes (or a literal) with
// its key, the sprite it is rendered into (0 and 1 the line sprites, 2 the
// text box) and its colour (0xRRGGBB).
struct DialogueLine {
  std::vector<std::uint8_t> text;
  std::optional<MsgTextKey> key;
  std::uint64_t target = 0;
  std::uint32_t colour = 0;
};

// What the dialogue leaves for the HUD to do in the same frame.
// Kinds: 0 music (i32 slot, negative stops), 1 music fade, 2 white screen
// fade, 3 stage clear, 4 the stage may end, 5 route choice (byte), 6 sound
// effect (byte), 7 sprite copy in the panel (u64), 8 the stage's route (u64).
struct HudCommand {
  std::uint8_t kind = 0;
  std::uint8_t byte_arg = 0;
  std::int32_t int_arg = 0;
  std::uint64_t u64_arg = 0;
  friend bool operator==(const HudCommand&, const HudCommand&) = default;
};

inline constexpr std::size_t MSG_RESTARTS_PER_FRAME = 16;

struct DialogueBox {
  std::array<AnmVm, 4> portraits{};
  std::array<AnmVm, 2> line_vms{};
  AnmVm text_box;
  std::vector<DialogueLine> lines;
  std::vector<HudCommand> commands;
  std::uint64_t stage_index = 0;
  std::int32_t clock_steps = 0;  // the player's, copied in
  std::uint8_t shot_type = 0;
  std::uint8_t continues_used = 0;
  std::uint8_t replay_route_present = 0;
  std::uint8_t replay_route = 0;
  std::uint8_t route_practice_flag = 0;
  std::uint8_t route_clear_flag = 0;
  std::shared_ptr<const formats::MsgFile> script;  // the stage's message script, shared read-only
  std::array<std::uint64_t, 4> face_slots = {16, 17, 18, 19};
  std::uint64_t text_size = 15;
  std::uint32_t offset = 0;  // of the next instruction
  std::int32_t entry = -1;   // -1: no dialogue runs
  AnmTimer time;             // the dialogue clock
  std::int32_t wait_frames = 0;
  std::int32_t min_wait = 0;
  std::array<std::uint32_t, 4> colours = {0xE8F0FF, 0xF0E8FF, 0xFFE8F0, 0xFFE8F0};
  std::int32_t release_count = 0;  // timeline releases outstanding
  std::uint8_t skippable = 0;
  std::uint8_t new_page = 0;
  std::uint8_t dimmed = 0;
  std::uint8_t stage_cleared = 0;
  std::uint8_t clear_field_request = 0;  // 1: clear the field at the end of this frame
  std::uint8_t colour_index = 0;
  std::uint8_t line_index = 0;
  std::uint8_t speaker = 0xFF;
  std::uint8_t choice = 0;

  static DialogueBox make_default() { return {}; }

  // A script is held and an entry runs.
  bool running() const { return script != nullptr && entry >= 0; }

  // Starts entry `sub` (with the stages' special starts); nothing without a
  // script. An entry the script lacks leaves the box idle.
  void reset(std::int32_t sub);
  // Line sprite k (0, 1) or the text box (2) starts script k of slot 0 and
  // the text is queued for it; a k above 2 drops the text.
  void show_line(AnmManager& anm, GameRng& rng, std::uint64_t k, std::vector<std::uint8_t> text,
                 std::optional<MsgTextKey> key, std::uint32_t colour);
  // Blanks line sprite 1 when it shows something.
  void push_blank_line();
};

// "msg1a.dat" ...: the script of a stage (0..8) for a shot type.
std::string msg_file_name(std::uint64_t stage_index, std::uint8_t shot_type);
// The portrait files of a stage ("face_{x}.anm"), for slots 16, 17, 18, 19
// in order; an empty name leaves its slot empty.
std::array<std::string, 4> load_dialogue_faces(std::uint64_t stage_index, std::uint8_t shot_type, bool spell_practice,
                                               std::int32_t card);

// Loads the portraits and the stage's script into the World's box and
// stores the box's stage fields.
Expected<void, Error> setup_dialogue(World& world);
// One frame of the MSG player; the box's commands are moved into `out`.
void run_dialogue(World& world, std::uint16_t input, std::uint16_t input_prev, std::vector<HudCommand>& out);
// Turns the queued lines into text texture operations.
void resolve_dialogue_text(World& world);

}  // namespace velk::core
