#include "velk/testing/music_writer.hpp"

#include <stdexcept>

namespace velk::testing {

namespace f = velk::formats;

Bytes write_bgm_index(std::span<const f::BgmIndexEntry> entries, bool terminated) {
  ByteWriter w;
  for (const f::BgmIndexEntry& e : entries) {
    if (e.name.empty() || e.name.size() > f::BGM_INDEX_NAME_SIZE) throw std::invalid_argument("bgm name of 1..16 bytes");
    if (e.data_offset > 0xFFFFFFFFu || e.loop_start > 0x3FFFFFFFu || e.length > 0x3FFFFFFFu) {
      throw std::invalid_argument("bgm index values beyond 32 bits");
    }
    w.str(e.name).zeros(f::BGM_INDEX_NAME_SIZE - e.name.size());
    w.u32(static_cast<std::uint32_t>(e.data_offset)).u32(0);
    w.u32(static_cast<std::uint32_t>(e.loop_start * f::BGM_FRAME_SIZE));
    w.u32(static_cast<std::uint32_t>(e.length * f::BGM_FRAME_SIZE));
    w.zeros(20);
  }
  if (terminated) w.zeros(f::BGM_INDEX_RECORD_SIZE);
  return w.take();
}

std::vector<f::BgmIndexEntry> sample_bgm_index() {
  // 44.1 kHz frames: a few seconds each, the loop starting a little way in.
  // The title's and the ending's are named as the game plays them.
  const struct {
    const char* name;
    std::uint64_t loop_start, length;
  } tracks[] = {
      {"velk_01.wav", 44100, 441000},
      {"stage1.wav", 88200, 529200},
      {"boss1.wav", 22050, 352800},
      {"velk_02.wav", 0, 264600},
  };
  std::vector<f::BgmIndexEntry> out;
  std::uint64_t offset = 16;  // past the music data's own header
  for (const auto& t : tracks) {
    out.push_back({t.name, offset, t.loop_start, t.length});
    offset += t.length * f::BGM_FRAME_SIZE;
  }
  return out;
}

Bytes write_musiccmt(std::span<const f::MusicComment> entries, std::string_view line_end, std::string_view preamble) {
  ByteWriter w;
  if (!preamble.empty()) w.str(preamble).str(line_end);
  for (const f::MusicComment& e : entries) {
    w.str("@").bytes(e.key).str(line_end);
    w.bytes(e.title).str(line_end);
    for (const auto& line : e.lines) w.bytes(line).str(line_end);
  }
  return w.take();
}

std::vector<f::MusicComment> sample_music_comments() {
  auto b = [](std::string_view s) { return bytes_of(s); };
  // The files the synthetic game plays: the title menu's, the first stage's
  // two (its stage file names them) and the ending's.
  return {
      {b("bgm/velk_01.mid"), b("No.1  Lantern Vigil"), {b("The title theme."), b("A slow start for a long night.")}},
      {b("bgm/stage1.mid"), b("No.2  Dusk on the Riverbank"), {b("Stage 1 theme.")}},
      // Shift-JIS "夜" in the title: the reader keeps raw bytes.
      {b("bgm/boss1.mid"), b("No.3  \x96\xe9 Keeper"), {b("Stage 1 boss theme."), b("Bells at the gate."), b("-")}},
      {b("bgm/velk_02.mid"), b("No.4  Morning"), {}},
  };
}

}  // namespace velk::testing
