// The stage conversations: the dialogue box that runs a stage's message
// script (owned by the HUD's side of the World) and the lines it queues.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/spell_banner.hpp"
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

// The key under which a translated text of a dialogue line may be found:
// the script's index in the list of dialogue files, its entry and line.
struct MsgTextKey {
  std::uint8_t file = 0;
  std::uint16_t entry = 0;
  std::uint16_t line = 0;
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

}  // namespace velk::core
