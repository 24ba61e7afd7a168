// The spell-card banner (task kind 11): the names of the boss's and the
// player's spell cards with their portraits and capture history, the card's
// bonus count-down and the capture's payment. Other tasks reach it only
// through the World's queue of banner requests, drained once a frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/core/world/task.hpp"
#include "velk/output/text_ref.hpp"

namespace velk::core {

struct World;
struct TaskTable;

inline constexpr std::size_t BANNER_VM_COUNT = 14;

// The kinds of banner request (BannerRequest below names them).
namespace banner_request {
// The player's bomb started: the portrait comes from animation slot 16 +
// `portrait` (negative: none); the name is the built-in text key
// `name_key` + `variant` x 65536; `flag` is the sprite the cut-in frames show.
struct PlayerSpell {
  std::int32_t portrait = -1;
  std::uint16_t name_key = 0;
  std::uint8_t variant = 0;
  std::uint8_t flag = 0;
};
struct PlayerSpellEnd {};
// A boss card's name (game bytes) with its text key, the boss portrait's
// sprite (negative: none), the card's number and whether to hide its history.
struct SpellName {
  std::vector<std::uint8_t> name;
  output::SpellOrigin key;
  std::int32_t portrait = -1;
  std::int32_t number = 0;
  std::uint8_t no_history = 0;
};
struct SpellEnd {};
struct SpellAttempt {
  std::vector<std::uint8_t> name;
  std::vector<std::uint8_t> comment;
  std::int32_t number = 0;
};
struct SpellCaptured {
  std::vector<std::uint8_t> capture_text;
  std::vector<std::uint8_t> second_text;
  std::int32_t number = 0;
  std::int32_t bonus = 0;
};
}  // namespace banner_request

// One request to the banner. The variants keep the queue's order of kinds:
// 0 player card, 1 player card over, 2 boss card named, 3 boss card over,
// 4 card attempted, 5 card captured.
struct BannerRequest {
  using PlayerSpell = banner_request::PlayerSpell;
  using PlayerSpellEnd = banner_request::PlayerSpellEnd;
  using SpellName = banner_request::SpellName;
  using SpellEnd = banner_request::SpellEnd;
  using SpellAttempt = banner_request::SpellAttempt;
  using SpellCaptured = banner_request::SpellCaptured;
  using Value = std::variant<PlayerSpell, PlayerSpellEnd, SpellName, SpellEnd, SpellAttempt, SpellCaptured>;

  Value value;

  BannerRequest() = default;
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, BannerRequest>)
  BannerRequest(T v) : value(std::move(v)) {}  // NOLINT: one request of any kind

  std::size_t kind() const { return value.index(); }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

// A text the banner renders this frame into the texture region of one of its
// sprites: game bytes, or a built-in text when `builtin` is set.
struct BannerText {
  std::vector<std::uint8_t> text;
  std::optional<output::SpellOrigin> key;
  std::optional<output::TextRef> builtin;
  std::uint64_t sprite = 0;
  float x = 0;
  std::uint32_t colour = 0;  // 0xRRGGBB
  std::uint32_t placement = 0;
  float reference = 0;
};

// Task kind 11's state.
struct SpellBanner {
  std::array<AnmVm, BANNER_VM_COUNT> vms{};
  std::vector<BannerText> texts;
  std::int32_t tint_on = 0;
  std::uint32_t tint = 0;
  std::int32_t history_captures = 0;
  std::int32_t history_attempts = 0;
  std::int32_t history_card = -1;
  std::int32_t bonus_shown = 0;
  std::uint32_t panel_colour = 0x80808080u;
  std::uint8_t no_history = 0;
  std::uint8_t bonus_possible_shown = 0;
  std::uint8_t shot_type = 0;

  // Drops the queued requests, builds the state into the World and registers
  // the task (calc 12, draw 15).
  static Expected<TaskKey, Error> create(World& world);
};

// Registers kind 11's set-up, calc, draw and removal.
void install_spell_banner_tasks(TaskTable& table);

// One placed digit of a HUD number.
struct DigitGlyph {
  float x = 0;
  float y = 0;
  std::uint8_t digit = 0;
  friend bool operator==(const DigitGlyph&, const DigitGlyph&) = default;
};
// The digits of three HUD counters laid out from the number VM's position;
// `out` is cleared first.
void layout_number_digits(std::vector<DigitGlyph>& out, const AnmVm& number_vm, std::int32_t first,
                          std::uint8_t show_first, std::uint32_t second, std::uint32_t third);

}  // namespace velk::core
