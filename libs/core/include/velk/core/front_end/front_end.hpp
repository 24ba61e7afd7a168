// The front-end screens (task kind 1): the title with its main menu, the
// result screen, the endings and the music room. One of them is active at a
// time; its state is the World's `front_end`, and the kind's callbacks take
// it out of that slot while they run (front_end.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"

#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/box.hpp"
#include "velk/formats/config.hpp"
#include "velk/formats/musiccmt.hpp"
#include "velk/formats/replay.hpp"
#include "velk/output/text_ref.hpp"

namespace velk::core {

struct World;
struct WorldState;
struct Supervisor;
struct TaskTable;
enum class TaskStatus : std::uint8_t;

// The title menu's modes.
inline constexpr std::int32_t MENU_TITLE = 0;
inline constexpr std::int32_t MENU_OPTIONS = 2;
inline constexpr std::int32_t MENU_KEYS = 3;
inline constexpr std::int32_t MENU_DIFFICULTY = 4;
inline constexpr std::int32_t MENU_SHOT = 5;
inline constexpr std::int32_t MENU_REPLAY = 7;
inline constexpr std::int32_t MENU_PRACTICE_DIFFICULTY = 8;
inline constexpr std::int32_t MENU_PRACTICE_SHOT = 9;
inline constexpr std::int32_t MENU_PRACTICE_STAGE = 11;
inline constexpr std::int32_t MENU_EXTRA_DIFFICULTY = 12;
inline constexpr std::int32_t MENU_EXTRA_SHOT = 13;
inline constexpr std::int32_t MENU_SPELL_SHOT = 15;
inline constexpr std::int32_t MENU_SPELL_STAGE = 16;
inline constexpr std::int32_t MENU_SPELL_CARDS = 17;

inline constexpr std::size_t MENU_ENTRY_COUNT = 142;
inline constexpr std::size_t MENU_HELP_COUNT = 14;
inline constexpr std::uint64_t MENU_ANM_SLOT = 20;
inline constexpr std::uint64_t RESULT_ANM_SLOT = 21;
inline constexpr std::uint64_t RESULT_TEXT_ANM_SLOT = 22;
inline constexpr std::uint64_t MUSIC_ANM_SLOT = 23;
inline constexpr std::uint64_t ENDING_ANM_SLOT = 24;

// The game flags' progress-notice bits (Extra, spell practice, all teams).
inline constexpr std::uint32_t FLAG_NOTICES = 0x38000;

// A switch to another mode after a countdown.
struct PendingSwitch {
  std::int32_t frames = 0;
  std::int32_t mode = 0;
  std::int32_t cursor = 0;
  std::uint32_t mask = 0;  // game flags cleared when it happens
  bool operator==(const PendingSwitch&) const = default;
};

// A picture the screen registered, with the file it came from.
struct LoadedPicture {
  std::uint32_t texture = 0;
  std::string name;
  bool operator==(const LoadedPicture&) const = default;
};

// One file of the replay page.
struct MenuReplay {
  std::string file_name;
  formats::Replay replay;
};

// The title menu and every screen reached from it within the title scene.
struct MainMenu {
  std::optional<std::size_t> help_line;
  std::array<AnmVm, 3> header_vms{};
  std::optional<std::size_t> chosen_replay;
  std::vector<AnmVm> page_vms;
  std::vector<AnmVm> detail_vms;
  std::array<float, 4> capture_rates{};
  std::int64_t replay_stage = 0;
  std::int32_t list_mode = 0;
  std::int32_t practice_row = 0;
  std::int32_t card_cursor = 0;
  std::int32_t card_page = 0;
  std::int32_t card_shown = 0;
  std::int32_t detail_step = 0;
  std::int32_t replay_file = 0;
  std::uint32_t replay_level_frames = 0;
  bool practice_ready = false;
  std::uint8_t replay_level = 0;
  std::vector<AnmVm> entries;
  std::vector<std::int32_t> entry_sprites;
  std::vector<AnmVm> help_vms;
  std::vector<MenuReplay> replays;
  std::uint32_t quitting = 0;
  std::uint32_t quit_frames = 0;
  std::array<bool, 8> stage_open{};
  std::optional<LoadedPicture> background;
  std::array<std::uint8_t, 56> config_copy{};
  std::optional<PendingSwitch> pending;
  std::int32_t mode = 0;
  std::int32_t previous_mode = 0;
  std::uint32_t mode_frames = 0;
  std::int32_t cursor = 0;
  std::int32_t shown_cursor = -1;
  std::uint32_t idle_frames = 0;
  std::array<std::int16_t, 9> key_copy = {0, 1, 2, 4, -1, -1, -1, -1, 3};
  std::int16_t last_button = -1;
  bool rerun = false;
  bool options_changed = false;
  bool start = false;
  std::uint8_t returning = 0;

  // The calc step of the title scene.
  TaskStatus update(World& world);
  // The registration step: music, files, entry and help VMs, notices,
  // the initial cursor.
  Expected<void, Error> on_register(World& world);

  void apply_choice(World& world);
  void load_background(World& world, std::string_view name);
  // Draws a built-in text into help line `line`'s sprite.
  void render_help_text(World& world, std::size_t line, output::TextRef text);
  // Back to the title on the Option entry; a changed colour depth or window
  // mode resets the World.
  void leave_options(World& world);
  void light_key_rows();
  void refresh_title_entries(const World& world);
  void light_entry(std::size_t entry, bool lit);
  static bool entry_locked(const World& world, int kind);
  static bool all_teams_cleared(const World& world, bool cheat);
  void show_portraits(std::int32_t shot_type);
  // Sends an interrupt to every entry VM.
  void interrupt_entries(std::int16_t number);
  // The mode and cursor the frame trace reports.
  std::int32_t reported_cursor() const;
};

// The states of the result screen.
enum class ResultState : std::int32_t {
  Start = 0,
  TopMenu = 1,
  Leave = 2,
  ScoreDifficulty = 3,
  ScoreShot = 4,
  ScoreList = 5,
  SpellDifficulty = 6,
  SpellColumn = 7,
  SpellList = 8,
  NameEntry = 9,
  ReplayQuestion = 10,
  ReplayRefused = 11,
  ReplaySlots = 12,
  ReplayName = 13,
  ReplayOverwrite = 14,
  ScoreSaved = 15,
  ScoreSavedOut = 16,
  StatsIn = 19,
  Stats = 20,
  StatsOut = 21,
};

// The characters of the name entry: six rows of sixteen.
inline constexpr std::string_view NAME_ALPHABET =
    "ABCDEFGHIJKLMNOP"
    "QRSTUVWXYZ.,:;_@"
    "abcdefghijklmnop"
    "qrstuvwxyz+-/*=%"
    "0123456789#!?'\"$"
    "(){}[]<>&\\|~^ --";
static_assert(NAME_ALPHABET.size() == 96);

inline constexpr std::size_t RESULT_VM_COUNT = 72;
inline constexpr std::size_t RESULT_TEXT_SPRITE_COUNT = 28;
inline constexpr std::size_t REPLAY_SLOT_COUNT = 15;

// The result screen: high scores, spell cards, statistics, name entry and
// replay saving.
struct ResultScreen {
  AnmVm frame_vm;
  std::vector<AnmVm> vms;
  std::vector<AnmVm> text_sprites;
  std::vector<std::optional<formats::Replay>> replay_slots;
  std::string replay_date;
  std::optional<std::uint32_t> background;
  std::array<std::uint8_t, 8> name = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  std::array<std::array<std::int32_t, 13>, 6> capture_counts{};
  std::uint64_t code_step = 0;
  std::int32_t state = 0;
  std::int32_t timer = 0;
  std::int32_t menu_ready = 0;
  std::int32_t intro_count = 0;
  std::int32_t cursor = 0;
  std::int32_t spell_column = 12;
  std::int32_t shown_column = 12;
  std::int32_t score_shot = 0;
  std::int32_t shown_page = -1;
  std::int32_t score_difficulty = 1;
  std::int32_t spell_difficulty = 5;
  std::int32_t name_len = 0;
  std::int32_t name_cursor = 0;
  std::int32_t shown_seconds = 0;
  std::int32_t replay_slot = 0;
  std::int32_t replay_score = 0;
  std::uint8_t page_changed = 0;
  std::uint8_t leaving = 0;
  std::uint8_t removed = 0;
  std::uint8_t flush_sounds = 0;
  std::uint8_t from_game = 0;

  // The registration step: the background, the two ANM files, the VMs, the
  // name and the first state.
  Expected<void, Error> on_register(World& world);
  // One frame of the current state.
  void update(World& world);
  // The vertical menu of VMs first .. first + count - 1: 0 cancelled,
  // 1 confirmed, 2 nothing yet.
  std::int32_t handle_input(World& world, std::size_t first, std::int32_t count, std::int32_t initial, std::int32_t intro);
  // One frame of name entry: (done, escape).
  std::pair<bool, bool> enter_name(World& world);
};

// The ending and staff-roll script player.
struct Ending {
  std::vector<std::uint8_t> script;
  std::size_t pos = 0;
  std::vector<AnmVm> vms;
  std::optional<std::uint32_t> picture;
  std::size_t line = 0;
  float picture_x = 0.0f;
  float picture_y = 0.0f;
  float scroll_step = 0.0f;
  std::int32_t steps = 0;
  std::int32_t wait = 0;
  std::int32_t wait_lock = 0;
  std::int32_t page_wait = 0;
  std::int32_t page_lock = 0;
  std::int32_t line_wait = 8;
  std::int32_t line_wait_fast = 0;
  std::uint32_t text_colour = 0;
  std::int32_t fade_elapsed = 0;
  std::int32_t fade_frames = 1;
  std::uint32_t fade_colour = 0;
  bool translated = false;
  std::uint8_t file_index = 0;
  bool skip_allowed = false;
  bool skip_allowed_next = false;
  bool finished = false;
  std::uint8_t fade = 0;

  // The registration step: two blank frames, "staff01.anm", the clear
  // record, the line VMs and the script.
  Expected<void, Error> on_register(World& world);
  // One frame: one step, nine while the skip button fast-forwards.
  TaskStatus update(World& world);
};

inline constexpr std::size_t MUSIC_ROOM_TRACKS = 32;

struct MusicRoom {
  std::array<AnmVm, 8> vms{};
  AnmVm title_vm;
  std::vector<formats::MusicComment> tracks;
  std::vector<AnmVm> track_vms;
  std::optional<std::uint32_t> background;
  std::array<bool, MUSIC_ROOM_TRACKS> heard{};
  std::int32_t frames = 0;
  std::int32_t active = 0;
  std::int32_t cursor = 0;
  std::int32_t playing = 0;
  std::int32_t top = 0;
  std::int32_t leaving = 0;

  // The registration step: the background, "music00.anm", the comment
  // file, the heard flags and the track VMs.
  Expected<void, Error> on_register(World& world);
  TaskStatus update(World& world);
  // Plays the track in `playing`.
  void play_selected(World& world);

  // Stores the room as front-end screen 4 and registers the front-end task
  // (calc 4, draw 3); the front-end task becomes the Supervisor's scene task.
  static Expected<void, Error> open(Supervisor& supervisor, World& world, MusicRoom room);
};

// The active screen; the variant's index is the screen kind (0 none,
// 1 MainMenu, 2 ResultScreen, 3 Ending, 4 MusicRoom).
using FrontEndScreen = std::variant<std::monostate, Box<MainMenu>, Box<ResultScreen>, Box<Ending>, Box<MusicRoom>>;

// One row of the result screen's spell-card page: the card, its row on the
// page and where the row stands.
struct SpellRow {
  std::int64_t card = 0;
  std::int32_t row = 0;
  float x = 0;
  float y = 0;
  bool operator==(const SpellRow&) const = default;
};
// The rows of the result screen's current spell-card page (at most ten).
// While a column change is shown the rows close up over ten frames and open
// again over the next ten.
std::vector<SpellRow> spell_card_page(const ResultScreen& screen);

// The front-end task's draw step for the screen taken out of the World's
// slot: sprite transforms, the screen's texts as ascii text lines, the
// ending's fade colour. Remove once the music room is leaving, else Next.
TaskStatus draw_text_pages(World& world, std::uint8_t sub, FrontEndScreen& screen);

// The configuration every "velk.cfg" writer saves: the World's, with the
// key screen's working table in the button slots while that screen is open.
formats::GameConfig config_for_saving(const WorldState& state);

// Registers kind 1's register, calc, draw and remove code.
void install_front_end_tasks(TaskTable& table);

}  // namespace velk::core
