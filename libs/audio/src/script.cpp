#include "velk/audio/script.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace velk::audio {

namespace {

template <class T>
bool number(std::string_view s, T& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

}  // namespace

Expected<std::vector<ScriptLine>, Error> parse_audio_script(std::string_view text,
                                                            std::span<const formats::BgmIndexEntry> music) {
  std::vector<ScriptLine> lines;
  std::size_t line_no = 0;
  while (!text.empty()) {
    ++line_no;
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> w = words(line);
    if (w.empty()) continue;
    auto bad = [&](std::string_view why) { return fail(Error(fmt::format("script line {}: {}", line_no, why))); };
    ScriptLine out;
    if (!number(w[0], out.frame)) return bad("the line must start with a frame number");
    if (out.frame > SCRIPT_FRAME_MAX) return bad(fmt::format("frame {} is past the last frame {}", out.frame, SCRIPT_FRAME_MAX));
    if (w.size() < 2) return bad("a command is missing");
    const std::string_view cmd = w[1];
    const std::size_t argc = w.size() - 2;
    auto arg = [&](std::size_t i) { return w[2 + i]; };
    auto want = [&](std::size_t lo, std::size_t hi) { return argc >= lo && argc <= hi; };
    auto num = [&]<class T>(std::size_t i, T& v) { return number(arg(i), v); };
    output::AudioCommand command;
    bool ok = true;
    if (cmd == "play_bgm" && want(1, 1)) {
      const auto found = std::find_if(music.begin(), music.end(), [&](const formats::BgmIndexEntry& e) {
        return e.name == arg(0);
      });
      if (found == music.end()) return bad(fmt::format("{} is not in the music index", arg(0)));
      command = output::BgmCommand{output::PlayBgm{found->name, found->data_offset, found->loop_start, found->length}};
    } else if (cmd == "stop_bgm" && want(0, 0)) {
      command = output::BgmCommand{output::StopBgm{}};
    } else if (cmd == "end_bgm" && want(1, 1)) {
      int b = 0;
      ok = num(0, b) && (b == 0 || b == 1);
      command = output::BgmCommand{output::EndBgm{b == 1}};
    } else if (cmd == "unload_bgm" && want(0, 0)) {
      command = output::BgmCommand{output::UnloadBgm{}};
    } else if (cmd == "set_bgm_volume" && want(1, 1)) {
      output::SetBgmVolume v;
      ok = num(0, v.volume);
      command = output::BgmCommand{v};
    } else if (cmd == "play_se" && want(1, 3)) {
      output::PlaySe se;
      ok = num(0, se.id) && (argc < 2 || num(1, se.pan)) && (argc < 3 || num(2, se.volume));
      command = se;
    } else if (cmd == "load_slot" && want(2, 2)) {
      output::MidiLoadSlot m{std::string(arg(0)), 0};
      ok = num(1, m.slot);
      command = output::MidiCommand{m};
    } else if (cmd == "play_slot" && want(1, 1)) {
      output::MidiPlaySlot m;
      ok = num(0, m.slot);
      command = output::MidiCommand{m};
    } else if (cmd == "play_file" && want(1, 1)) {
      command = output::MidiCommand{output::MidiPlayFile{std::string(arg(0))}};
    } else if (cmd == "stop" && want(0, 0)) {
      command = output::MidiCommand{output::MidiStop{}};
    } else if (cmd == "reset" && want(0, 0)) {
      command = output::MidiCommand{output::MidiReset{}};
    } else if (cmd == "fade_out" && want(1, 1)) {
      output::MidiFadeOut m;
      ok = num(0, m.fade_ms);
      command = output::MidiCommand{m};
    } else if (cmd == "hold" && want(1, 1)) {
      ScriptHold h;
      if (!num(0, h.hold) || h.hold > 2) return bad("hold takes 0, 1 or 2");
      out.action = h;
      lines.push_back(out);
      continue;
    } else if (cmd == "mute" && want(1, 1)) {
      int m = 0;
      ok = num(0, m) && (m == 0 || m == 1);
      if (!ok) return bad("mute takes 0 or 1");
      out.action = ScriptMute{m == 1};
      lines.push_back(out);
      continue;
    } else {
      return bad(fmt::format("unknown command or wrong arguments: {}", line));
    }
    if (!ok) return bad(fmt::format("bad argument: {}", line));
    out.action = std::move(command);
    lines.push_back(std::move(out));
  }
  std::stable_sort(lines.begin(), lines.end(),
                   [](const ScriptLine& a, const ScriptLine& b) { return a.frame < b.frame; });
  return lines;
}

std::vector<float> render_audio_script(AudioBackend& engine, std::span<const ScriptLine> lines, std::uint32_t rate) {
  std::vector<float> out;
  if (lines.empty()) return out;
  const std::uint64_t last = lines.back().frame;
  std::size_t next = 0;
  for (std::uint64_t frame = 0; frame <= last; ++frame) {
    for (; next < lines.size() && lines[next].frame == frame; ++next) {
      const auto& action = lines[next].action;
      if (const auto* c = std::get_if<output::AudioCommand>(&action)) {
        engine.command(*c);
      } else if (const auto* h = std::get_if<ScriptHold>(&action)) {
        engine.set_hold(h->hold);
      } else if (const auto* m = std::get_if<ScriptMute>(&action)) {
        engine.set_muted(m->muted);
      }
    }
    // Frame f ends at floor((f + 1) × rate / 60) output frames.
    const std::uint64_t end = (frame + 1) * rate / 60;
    const std::size_t at = out.size();
    out.resize(static_cast<std::size_t>(2 * end));
    engine.mixer()->render(std::span<float>(out).subspan(at), 2);
  }
  return out;
}

}  // namespace velk::audio
