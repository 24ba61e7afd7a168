// The game's texts as the translation tools read them: the dialogue scripts,
// the ending scripts and the music comments, collected from a data file given
// as bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/msg.hpp"
#include "velk/formats/musiccmt.hpp"

namespace velk::formats {

// The dialogue scripts, each read as stem + ".dat", in the game's order.
inline constexpr std::array<std::string_view, 33> DIALOGUE_STEMS = {
    "msg1a", "msg1b", "msg1c", "msg1d", "msg2a", "msg2b", "msg2c",  "msg2d",  "msg3a",  "msg3b", "msg3c",
    "msg3d", "msg4dm", "msg4ab", "msg4ac", "msg4ba", "msg4bd", "msg5a", "msg5b", "msg5c", "msg5d", "msg6a",
    "msg6b", "msg6c", "msg6d", "msg7a", "msg7b", "msg7c",  "msg7d",  "msg8a",  "msg8b",  "msg8c", "msg8d",
};

// The game's texts as the translation tools read them.
struct TextSources {
  std::vector<std::uint8_t> data_digest;
  std::array<std::optional<MsgFile>, DIALOGUE_STEMS.size()> dialogues;
  std::array<std::optional<std::vector<std::uint8_t>>, ENDING_FILES.size()> endings;
  std::vector<MusicComment> music_comments;
};

// Opens the bytes as a pack when the name ends in ".pak" (any case; the pack
// is verified too), else as an archive. Only a data file that does not open
// is an error: missing or broken texts are simply absent.
Expected<TextSources, Error> load_text_sources(std::string_view file_name, std::vector<std::uint8_t> bytes);

}  // namespace velk::formats
