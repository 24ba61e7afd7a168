/*
 * Runs audio scripts from text to samples: parse_audio_script() turns lines into actions ordered
 * by frame, and render_audio_script() plays them through an offline engine at 60 logic frames per
 * second. The parser tests compare actions and exact error texts and need only the music index.
 * The rendering tests go through Folder, which writes a game folder, opens its content and then
 * builds a new engine for each script. The frame of a script's last line sets the length of the
 * output, so many scripts end in a harmless "hold 0".
 */
#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include "audio_test_support.hpp"
#include "velk/audio/script.hpp"
#include "velk/testing/audio_writer.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/music_writer.hpp"

namespace velk::audio {
namespace {

// An offline engine over the synthetic game folder.
struct Folder {
  testing::TempDir dir;
  std::shared_ptr<testing::MemoryStorage> storage;
  std::optional<formats::ContentSource> content;
  std::vector<formats::BgmIndexEntry> music = testing::sample_bgm_index();
  Folder() {
    testing::write_game_folder(dir.path());
    storage = testing::MemoryStorage::of_folder(dir.path());
    formats::OpenGameData open(storage);
    std::optional<Expected<formats::ContentSource, Error>> r;
    // poll() returns an empty optional until the opening has finished, so this loop drives it to
    // its result.
    while (!(r = open.poll())) {
    }
    content.emplace(std::move(**r));
  }
  // Each call builds its own engine, so no voice, song or volume carries over from one script to
  // the next. The offline rate is set before effects and MIDI are loaded, and the same rate is
  // passed to the renderer.
  std::vector<float> render(std::string_view script, std::uint32_t rate, AudioOptions o = {}) {
    auto lines = parse_audio_script(script, music);
    EXPECT_TRUE(lines.has_value()) << lines.error().display();
    AudioBackend engine(storage, std::move(o), OpenOutputStream{});
    engine.set_offline(rate);
    engine.load_sound_effects(*content, nullptr);
    engine.init_midi();
    return render_audio_script(engine, *lines, rate);
  }
};

// Gives the largest absolute sample, or 0 for an empty span.
float peak(std::span<const float> s) {
  float p = 0.0f;
  for (float v : s) p = std::max(p, std::abs(v));
  return p;
}

TEST(AudioScript, ParsesEveryCommandAndRefusesBadLines) {
  const auto music = testing::sample_bgm_index();
  auto lines = parse_audio_script(
      "# a comment\n5 play_se 3 -200 -600\n0 play_bgm stage1.wav\n0 set_bgm_volume -500\n1 stop_bgm\n"
      "1 end_bgm 0\n2 unload_bgm\n3 load_slot title.mid 4\n3 play_slot 4\n3 play_file a.mid\n4 stop\n4 reset\n"
      "4 fade_out 300\n6 hold 1\n6 mute 1\n\n",
      music);
  // The streamed message is evaluated only when the assertion fails, so error() is not called on a
  // successful parse.
  ASSERT_TRUE(lines.has_value()) << lines.error().display();
  // Fourteen commands remain once the comment and the blank line are skipped.
  ASSERT_EQ(lines->size(), 14u);
  // The script's first command is at frame 5, yet entry 0 is at frame 0: the lines are sorted by
  // frame. Lines sharing a frame keep their written order, so play_bgm stays ahead of
  // set_bgm_volume, and play_se lands at index 11 after the eleven earlier commands.
  EXPECT_EQ((*lines)[0].frame, 0u);
  EXPECT_EQ(std::get<output::AudioCommand>((*lines)[0].action),
            output::AudioCommand(output::BgmCommand(output::PlayBgm{"stage1.wav", music[1].data_offset, 88200, 529200})));
  EXPECT_EQ(std::get<output::AudioCommand>((*lines)[11].action), output::AudioCommand(output::PlaySe{3, -200, -600}));
  EXPECT_EQ(std::get<ScriptHold>((*lines)[12].action).hold, 1);

  // These cover a frame that is no number, an unknown track, values out of range, an unknown
  // command, too few or too many arguments, and a frame without a command. At 60 frames per second
  // 216000 frames make one hour, so 216001 is just past it.
  for (const char* bad : {"x play_se 1", "0 play_bgm nothere.wav", "0 hold 3", "0 fly", "0 play_se", "0 mute 2",
                          "0 play_se 1 2 3 4", "0", "216001 stop"}) {
    EXPECT_FALSE(parse_audio_script(bad, music).has_value()) << bad;
  }
  // The blank second line still counts, so the reported number matches what an editor shows.
  EXPECT_EQ(parse_audio_script("0 stop\n\n0 fly\n", music).error().display(),
            "script line 3: unknown command or wrong arguments: 0 fly");
  // A track that is not there: the error names the ones that are.
  std::string names;
  for (const auto& e : music) names += (names.empty() ? "" : ", ") + e.name;
  EXPECT_EQ(parse_audio_script("0 bgm nothere.wav\n", music).error().display(),
            "script line 1: nothere.wav is not in the music index (its tracks: " + names + ")");
  EXPECT_EQ(parse_audio_script("0 bgm nothere.wav\n", {}).error().display(),
            "script line 1: nothere.wav is not in the music index (it holds no track)");
}

// Every command of the help reads the same in its short form and under its
// older name; "bgm TRACK" plays the track; unknown short forms are refused.
TEST(AudioScript, ShortFormsAndOlderNamesReadAlike) {
  const auto music = testing::sample_bgm_index();
  const std::string help = audio_script_help();
  // The table of commands drives the test, so a new entry is covered as soon as it is added; its
  // example must therefore be a valid argument list.
  for (const ScriptCommandHelp& c : audio_script_commands()) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(help.find(c.name), std::string::npos);
    EXPECT_NE(help.find(c.meaning), std::string::npos);
    if (!c.alias.empty()) {
      EXPECT_NE(help.find(c.alias), std::string::npos);
    }
    const std::string name(c.name);
    const std::string short_line = "0 " + name + " " + std::string(c.example);
    auto a = parse_audio_script(short_line, music);
    ASSERT_TRUE(a.has_value()) << short_line << ": " << a.error().display();
    ASSERT_EQ(a->size(), 1u);
    // Commands without an older name have nothing to compare and are checked in their short form
    // only.
    if (c.alias.empty()) continue;
    const std::string long_line = "0 " + std::string(c.alias) + " " + std::string(c.example);
    auto b = parse_audio_script(long_line, music);
    ASSERT_TRUE(b.has_value()) << long_line << ": " << b.error().display();
    // std::get throws if the action is a ScriptHold, so a command with an alias has to produce an
    // AudioCommand.
    EXPECT_EQ(std::get<output::AudioCommand>((*a)[0].action), std::get<output::AudioCommand>((*b)[0].action));
  }
  auto play = parse_audio_script("12 bgm velk_01.wav\n", music);
  ASSERT_TRUE(play.has_value()) << play.error().display();
  EXPECT_EQ(std::get<output::AudioCommand>((*play)[0].action),
            output::AudioCommand(output::BgmCommand(output::PlayBgm{"velk_01.wav", music[0].data_offset, 44100, 441000})));
  for (const char* bad : {"0 bgm", "0 bgm nothere.wav", "0 bgm end 2", "0 midi", "0 midi fly", "0 se"}) {
    EXPECT_FALSE(parse_audio_script(bad, music).has_value()) << bad;
  }
}

// The last line's frame ends the rendering: a last line at frame 60 gives
// 60 logic frames, one second.
TEST(AudioScript, ALastLineAtFrame60RendersOneSecond) {
  Folder f;
  // One logic frame is 44100 / 60 = 735 output frames, or 800 at 48000 Hz, and each output frame
  // holds two floats.
  EXPECT_EQ(f.render("0 bgm velk_01.wav\n60 bgm stop\n", 44100).size(), 2u * 44100);
  EXPECT_EQ(f.render("0 se 10\n60 hold 0\n", 48000).size(), 2u * 48000);
  // With its only line at frame 0 the script has no length, so even a started effect yields no
  // samples.
  EXPECT_TRUE(f.render("0 se 10\n", 44100).empty());
}

TEST(AudioScript, EffectLevelsAndTheirPan) {
  Folder f;
  // Effect 10 (se_ok00) at -600 panned fully right: the left side is silent.
  const auto s = f.render("0 play_se 10 10000 -600\n21 hold 0\n", 44100);
  // 21 logic frames × 735 give 15435 stereo frames.
  ASSERT_EQ(s.size(), 2u * 21 * 735);
  std::vector<float> left, right;
  for (std::size_t i = 0; i < s.size(); i += 2) {
    left.push_back(s[i]);
    right.push_back(s[i + 1]);
  }
  // Exact zero is required here, not just a low level: a pan of 10000 has to shut the far side off
  // completely.
  EXPECT_EQ(peak(left), 0.0f);
  // A tone at half scale through 10^(-600/2000).
  EXPECT_NEAR(peak(right), 0.5f * std::pow(10.0f, -0.3f), 0.01f);
}

TEST(AudioScript, MusicRepeatsFromItsLoopStart) {
  Folder f;
  // boss1.wav: 352800 frames looping from 22050. Ten seconds at 44100 Hz.
  const auto s = f.render("0 play_bgm boss1.wav\n600 hold 0\n", 44100);
  ASSERT_EQ(s.size(), 2u * 441000);
  // Rebuilds the 32-bit track word from the two floats, left in the low half and right in the high
  // half. This works only when the samples pass unchanged, so the script renders at 44100 Hz,
  // where no interpolation happens, and at full volume.
  auto frame_at = [&](std::size_t out_frame) {
    return static_cast<std::uint32_t>(std::lround(s[2 * out_frame] * 32768.0f)) |
           static_cast<std::uint32_t>(std::lround(s[2 * out_frame + 1] * 32768.0f)) << 16;
  };
  EXPECT_EQ(frame_at(1000), testing::bgm_frame_word(2, 1000));
  // This is the last frame before the loop; the next output frame must already be track frame
  // 22050, with no gap or repeated frame between them.
  EXPECT_EQ(frame_at(352799), testing::bgm_frame_word(2, 352799));
  EXPECT_EQ(frame_at(352800), testing::bgm_frame_word(2, 22050));
  EXPECT_EQ(frame_at(352800 + 60000), testing::bgm_frame_word(2, 22050 + 60000));
}

TEST(AudioScript, AMidiFadeEndsInSilence) {
  const std::filesystem::path font = "/usr/share/sounds/sf2/TimGM6mb.sf2";
  // The font belongs to the system rather than to the synthetic folder, so a machine without it
  // skips the test instead of failing.
  if (!std::filesystem::exists(font)) GTEST_SKIP() << "no General MIDI SoundFont installed";
  Folder f;
  AudioOptions o;
  o.soundfont = font;
  // A song, faded over one second from frame 60; the release tails die out by frame 240.
  const auto s = f.render("0 play_file velk_01.mid\n60 fade_out 1000\n300 hold 0\n", 48000, o);
  ASSERT_EQ(s.size(), 2u * 300 * 800);
  const std::span<const float> all(s);
  // The first second must be audible, otherwise the silence checked next would also pass for a
  // song that never played.
  EXPECT_GT(peak(all.subspan(0, 2 * 60 * 800)), 0.01f);
  // The fade runs from frame 60 to 120; checking from frame 260 leaves 140 logic frames, over two
  // seconds, for notes to die away.
  EXPECT_LT(peak(all.subspan(2 * 260 * 800)), 1e-4f);
}

}  // namespace
}  // namespace velk::audio
