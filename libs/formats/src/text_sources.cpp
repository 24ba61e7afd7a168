// Collecting the game's texts for the translation tools.
#include "velk/formats/text_sources.hpp"

#include "velk/base/text.hpp"
#include "velk/formats/verify.hpp"

namespace velk::formats {

// Fails only when the pack or archive itself cannot be opened. A file missing from it leaves its
// part of the result at the default.
Expected<TextSources, Error> load_text_sources(std::string_view file_name, std::vector<std::uint8_t> bytes) {
  TextSources out;
  const std::string lower = base::ascii_lower(file_name);
  const bool is_pack = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".pak") == 0;
  std::optional<ContentSource> source;
  if (is_pack) {
    auto pack = Pack::open(std::move(bytes));
    if (!pack) return fail(box(pack.error()));
    // Must run before the pack is moved into `source` on the next line. The digest is empty when
    // the pack matches the manifest.
    out.data_digest = verify_game_data(*pack);
    source.emplace(std::move(*pack));
  } else {
    auto archive = Archive::open(std::move(bytes));
    if (!archive) return fail(box(archive.error()));
    source.emplace(std::move(*archive));
  }

  for (std::size_t i = 0; i < DIALOGUE_STEMS.size(); ++i) {
    auto file = source->read(std::string(DIALOGUE_STEMS[i]) + ".dat");
    // A missing or unreadable file is skipped while `i` still advances, so slot i keeps belonging
    // to DIALOGUE_STEMS[i].
    if (!file) continue;
    if (auto msg = parse_msg_file(std::move(*file))) out.dialogues[i] = std::move(*msg);
  }
  for (std::size_t i = 0; i < ENDING_FILES.size(); ++i) {
    if (auto file = source->read(ENDING_FILES[i])) out.endings[i] = std::move(*file);
  }
  if (auto comments = source->read("musiccmt.txt")) out.music_comments = parse_musiccmt(*comments);
  return out;
}

}  // namespace velk::formats
