/*
 * Turns a text script of timed audio commands into a list of actions and renders that list offline
 * into interleaved stereo samples. parse_audio_script splits each line into words, has
 * expand_short_form rewrite a short spelling to its long name, and picks the action by that long
 * name. The lines leave the parser sorted by frame, and render_audio_script depends on it: it
 * walks them once and takes the last one's frame as the length. The command table feeds the help
 * text but not the parser, so a new command has to be added both to the table and to the parser's
 * chain of cases.
 */
#include "velk/audio/script.hpp"

#include <algorithm>
#include <charconv>
#include <fmt/format.h>

namespace velk::audio {

namespace {

// The whole word must be the number: "12x", an empty word, a leading "+" and a value outside T's
// range all give false. After "12x" out already holds 12, so callers must look at the result
// before using it.
template <class T>
bool number(std::string_view s, T& out) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// The words are views into line, not copies, so the script text has to outlive them. Counting '\r'
// as a blank lets text with CRLF line ends parse like any other.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    // Blanks at the end of the line leave i equal to start, and this test keeps them from adding
    // an empty word.
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The short form of a command as the landed long name with its arguments:
// "bgm TRACK" plays, "bgm stop" is stop_bgm, "midi fade 300" is fade_out 300;
// long names pass through. A track named like a word of "bgm" is played by
// "bgm TRACK" all the same (the track wins) and always by play_bgm.
void expand_short_form(std::vector<std::string_view>& w, std::span<const formats::BgmIndexEntry> music) {
  // A line holding just a frame has nothing to expand; the parser reports its lacking command
  // itself.
  if (w.size() < 2) return;
  struct Word {
    std::string_view word, name;
  };
  static constexpr Word BGM[] = {{"stop", "stop_bgm"}, {"end", "end_bgm"}, {"unload", "unload_bgm"}, {"volume", "set_bgm_volume"}};
  static constexpr Word MIDI[] = {{"load", "load_slot"}, {"play", "play_slot"}, {"file", "play_file"},
                                  {"stop", "stop"},      {"reset", "reset"},     {"fade", "fade_out"}};
  // Looks up the word after the group name, puts the long name in the command's place and erases
  // the word, so that the arguments start at index 2 as in the long form: "0 bgm volume -500"
  // becomes "0 set_bgm_volume -500". On false w is unchanged.
  auto sub = [&](std::span<const Word> words) {
    if (w.size() < 3) return false;
    for (const Word& x : words) {
      if (w[2] != x.word) continue;
      w[1] = x.name;
      w.erase(w.begin() + 2);
      return true;
    }
    return false;
  };
  if (w[1] == "bgm") {
    // The track wins only when nothing follows its name: with a track called "volume", "bgm
    // volume" plays it, while "bgm volume -500" has four words and still sets the volume.
    const bool track = w.size() == 3 && std::any_of(music.begin(), music.end(), [&](const formats::BgmIndexEntry& e) {
      return e.name == w[2];
    });
    // A word that is neither a track nor a subcommand is also taken as a track name, so a typo
    // such as "bgm stpo" ends in the error that lists the tracks.
    if (track || !sub(BGM)) w[1] = "play_bgm";
  } else if (w[1] == "se") {
    w[1] = "play_se";
  } else if (w[1] == "midi") {
    // The space makes this a name that no typed word can equal, so the line falls through to the
    // parser's unknown-command error.
    if (!sub(MIDI)) w[1] = "midi ?";
  }
}

}  // namespace

std::span<const ScriptCommandHelp> audio_script_commands() {
  // Static, because the returned span points into the table after the function has ended.
  static constexpr ScriptCommandHelp COMMANDS[] = {
      {"bgm", "TRACK", "play_bgm", "plays a track of the music index (sorbgm.fmt) by its name", "stage1.wav"},
      {"bgm stop", "", "stop_bgm", "stops the music", ""},
      {"bgm end", "0|1", "end_bgm", "marks the music as ended (1) or not (0)", "1"},
      {"bgm unload", "", "unload_bgm", "stops the music and drops its opening", ""},
      {"bgm volume", "V", "set_bgm_volume", "sets the music volume, V in hundredths of a decibel", "-500"},
      {"se", "ID [PAN [VOLUME]]", "play_se", "plays sound effect ID (0..45); pan and volume in hundredths of a decibel",
       "3 -200 -600"},
      {"midi load", "NAME SLOT", "load_slot", "loads a MIDI file of the game data into slot SLOT", "title.mid 4"},
      {"midi play", "SLOT", "play_slot", "plays the MIDI song of slot SLOT", "4"},
      {"midi file", "NAME", "play_file", "plays a MIDI file of the game data", "title.mid"},
      {"midi stop", "", "stop", "stops the MIDI song", ""},
      {"midi reset", "", "reset", "resets the MIDI synthesizer", ""},
      {"midi fade", "MS", "fade_out", "fades the MIDI song out over MS milliseconds", "300"},
      {"hold", "0|1|2", "", "the output's hold: 0 plays, 1 holds, 2 closes the stream", "1"},
      {"mute", "0|1", "", "mutes (1) or unmutes (0) the mixer", "1"},
  };
  return COMMANDS;
}

std::string audio_script_help() {
  std::string out =
      "A script has one command a line, \"FRAME COMMAND ARGS...\"; \"#\" starts a comment. Lines run at the\n"
      "start of their logic frame (1/60 s each, in frame order); the last line's frame is where the\n"
      "rendering ends, so a script whose last line is at frame 60 renders frames 0 to 59, one second.\n"
      "Commands (the older name of each in brackets, still read):\n";
  for (const ScriptCommandHelp& c : audio_script_commands()) {
    std::string name(c.name);
    if (!c.args.empty()) name += fmt::format(" {}", c.args);
    if (!c.alias.empty()) name += fmt::format(" [{}]", c.alias);
    // 40 is a least width: "bgm TRACK [play_bgm]" has 20 characters and gets 20 blanks, while a
    // longer name would push its meaning to the right, not be cut.
    out += fmt::format("  {:<40} {}\n", name, c.meaning);
  }
  return out;
}

// The first bad line ends the parse with its number, and no lines are returned. Text that is empty
// or holds only comments is not an error and gives an empty list.
Expected<std::vector<ScriptLine>, Error> parse_audio_script(std::string_view text,
                                                            std::span<const formats::BgmIndexEntry> music) {
  std::vector<ScriptLine> lines;
  std::size_t line_no = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so the number in an error is the one an
    // editor shows.
    ++line_no;
    const std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // The last line may lack its newline; the text is then emptied here, which ends the loop.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // The cut is made at the first "#" wherever it stands, so no argument can contain that
    // character.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> w = words(line);
    if (w.empty()) continue;
    expand_short_form(w, music);
    auto bad = [&](std::string_view why) { return fail(Error(fmt::format("script line {}: {}", line_no, why))); };
    ScriptLine out;
    if (!number(w[0], out.frame)) return bad("the line must start with a frame number");
    if (out.frame > SCRIPT_FRAME_MAX) return bad(fmt::format("frame {} is past the last frame {}", out.frame, SCRIPT_FRAME_MAX));
    if (w.size() < 2) return bad("a command is missing");
    const std::string_view cmd = w[1];
    // Needs the size check above: with one word the unsigned subtraction would wrap to a huge
    // count.
    const std::size_t argc = w.size() - 2;
    auto arg = [&](std::size_t i) { return w[2 + i]; };
    // The argument count is part of each match below. It keeps arg(i) within the words, and a
    // known command with a wrong count ends in the last branch.
    auto want = [&](std::size_t lo, std::size_t hi) { return argc >= lo && argc <= hi; };
    auto num = [&]<class T>(std::size_t i, T& v) { return number(arg(i), v); };
    output::AudioCommand command;
    // The branches build their command even when a number did not parse; ok is tested after the
    // chain, before the command is stored.
    bool ok = true;
    if (cmd == "play_bgm" && want(1, 1)) {
      const auto found = std::find_if(music.begin(), music.end(), [&](const formats::BgmIndexEntry& e) {
        return e.name == arg(0);
      });
      if (found == music.end()) {
        // The names it could have been, so that a typo is seen at once.
        std::string names;
        for (const formats::BgmIndexEntry& e : music) names += (names.empty() ? "" : ", ") + e.name;
        return bad(music.empty() ? fmt::format("{} is not in the music index (it holds no track)", arg(0))
                                 : fmt::format("{} is not in the music index (its tracks: {})", arg(0), names));
      }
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
      // Pan and volume are read only when given: "3 -200" sets the id and the pan and leaves the
      // volume at PlaySe's own initial value.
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
      // Hold and mute are not AudioCommands. They set the action themselves and continue, since
      // the shared end of the loop would overwrite it with the unset command.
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
  // Lines may be written in any frame order. The sort is stable so that two lines of one frame run
  // in the order of the script, such as a stop followed by a new track.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const ScriptLine& a, const ScriptLine& b) { return a.frame < b.frame; });
  return lines;
}

// Expects lines sorted by frame, as the parser returns them. The rate only sets how many samples
// are asked for and is not passed on, so the engine must already be set to the same rate. Lines at
// the last frame set the length but do not run.
std::vector<float> render_audio_script(AudioBackend& engine, std::span<const ScriptLine> lines, std::uint32_t rate) {
  std::vector<float> out;
  if (lines.empty()) return out;
  // The last line's frame ends the rendering: frames 0 to last - 1.
  const std::uint64_t last = lines.back().frame;
  std::size_t next = 0;
  for (std::uint64_t frame = 0; frame < last; ++frame) {
    // Commands run before their frame is rendered, so they take effect from its first sample. In
    // an unsorted list an earlier frame would never match here and would block the lines after it.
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
    // The end counts from the start of the rendering, so this is the new total size, two samples a
    // frame. The span is taken afterwards because growing may move the buffer.
    out.resize(static_cast<std::size_t>(2 * end));
    engine.mixer()->render(std::span<float>(out).subspan(at), 2);
  }
  return out;
}

}  // namespace velk::audio
