// The stage conversations and the spell-card cut-in: the dialogue box that
// runs a stage's message script (owned by the HUD's side of the World), the
// cut-in state of task kind 11 and the requests other tasks queue for it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/task.hpp"

namespace velk::formats {
struct MsgFile;
}

namespace velk::core {

struct DialogueBox {
  std::shared_ptr<const formats::MsgFile> script;  // the stage's message script, shared read-only
  std::int32_t position = -1;  // negative: finished
  std::int32_t entry = -1;
  std::int32_t clock_steps = 0;      // the player's, copied in
  std::int32_t release_count = 0;    // timeline releases outstanding
  std::uint8_t clear_field_request = 0;  // 1: clear the field at the end of this frame
  std::array<std::uint8_t, 4> portrait_slots = {16, 17, 18, 19};
};

// Task kind 11, the spell-card cut-in.
struct World;

struct Dialogue {
  std::int32_t card_id = 0;

  // Drops the queued requests, builds the state into the World and registers
  // the task (calc 12, draw 15).
  static Expected<TaskKey, Error> create(World& world);
};
// The spell-card banner is task kind 11's state.
using SpellBanner = Dialogue;

// A request for the cut-in: 0 player card declared, 1 player card over, 2
// boss card declared, 3 boss card over, 4 card declared, 5 card captured.
struct DialogueRequest {
  std::uint8_t tag = 0;
  // A player's card (tags 0 and 1): the portrait side (-1 for the dissolve
  // bomb), the key of its name text, its variant and its banner flag.
  std::int8_t side = 0;
  std::uint16_t name_key = 0;
  std::uint8_t variant = 0;
  std::uint8_t flag = 0;
  std::int32_t card_id = 0;
  std::int32_t bonus = 0;
  std::vector<std::uint8_t> name;
  std::vector<std::uint8_t> second_text;
};

}  // namespace velk::core
