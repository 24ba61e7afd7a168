/*
 * Checks an audio sink that wraps another one, passes commands on to it, and leaves the name of
 * newly started music in a shared slot. The fixture puts a recording sink inside, so a test can
 * compare what the slot reports with what reached the inner sink. Separate tests cover the
 * shortening of file names and the copying of settings into audio options.
 */
#include "app/music_slot_sink.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "settings/settings.hpp"
#include "velk/testing/capture_sink.hpp"

namespace velk {
namespace {

using testing::RecordingAudioSink;

// Both slash kinds separate folders, and only a dot after the last one counts: "x.tar.gz" gives
// "x.tar", while "dir.d/file" gives "file".
TEST(MusicStem, KeepsTheNameBetweenTheLastSeparatorAndTheLastDot) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"bgm/velk_04.wav", "velk_04"}, {"velk_04", "velk_04"},     {"a\\b\\title.mid", "title"},
      {"dir/name.", "name"},          {"x.tar.gz", "x.tar"},      {"dir.d/file", "file"},
      {"", ""},
  };
  for (const auto& [name, stem] : cases) EXPECT_EQ(music_stem(name), stem) << name;
}

class Sink : public ::testing::Test {
 protected:
  // Points into the recorder that the sink owns, so it is valid only while the sink lives.
  RecordingAudioSink* inner = nullptr;
  std::unique_ptr<MusicSlotSink> sink;
  std::shared_ptr<NowPlayingSlot> slot;

  void SetUp() override {
    auto rec = std::make_unique<RecordingAudioSink>();
    inner = rec.get();
    sink = std::make_unique<MusicSlotSink>(std::move(rec));
    slot = sink->now_playing();
  }
  void midi(output::MidiCommand c) { sink->command(output::AudioCommand(std::move(c))); }
};

TEST_F(Sink, ReportsStartedMusicAndPassesEveryCommandOn) {
  sink->command(output::AudioCommand(output::BgmCommand(output::PlayBgm{"bgm/velk_04.wav", 1, 2, 3})));
  EXPECT_EQ(slot->take(), "velk_04");
  EXPECT_EQ(slot->take(), std::nullopt) << "taking empties the slot";

  midi(output::MidiLoadSlot{"title.mid", 31});
  midi(output::MidiLoadSlot{"ignored.mid", 32});
  EXPECT_EQ(slot->take(), std::nullopt) << "loading reports nothing";
  midi(output::MidiPlaySlot{31});
  EXPECT_EQ(slot->take(), "title");
  // Slot 32 was given a file above but lies past the last slot whose name is kept, 31. Slot 5 was
  // never loaded.
  midi(output::MidiPlaySlot{32});
  midi(output::MidiPlaySlot{5});
  midi(output::MidiPlaySlot{~std::uint64_t(0)});
  EXPECT_EQ(slot->take(), std::nullopt) << "out-of-range and never-loaded slots report nothing";

  // Two starts between frames leave only the later one.
  midi(output::MidiPlayFile{"stage1.mid"});
  sink->command(output::AudioCommand(output::BgmCommand(output::PlayBgm{"boss"})));
  // A sound effect is not music and must leave the waiting name "boss" in place.
  sink->command(output::AudioCommand(output::PlaySe{3, 0, 0}));
  EXPECT_EQ(slot->take(), "boss");

  EXPECT_EQ(inner->commands.size(), 10u) << "every command reaches the engine";
  // Index 5 is the sixth command: one PlayBgm, two loads and two slot plays come before it.
  // Commands that report no name are still passed on.
  EXPECT_EQ(inner->commands[5], output::AudioCommand(output::MidiCommand(output::MidiPlaySlot{5})));

  sink->ensure_stream();
  sink->set_muted(true);
  sink->set_hold(2);
  EXPECT_TRUE(sink->is_started());
  EXPECT_TRUE(inner->muted);
  EXPECT_EQ(inner->holds, std::vector<std::uint8_t>{2});
}

TEST(AudioOptionsFromSettings, CopiesFoldersSoundFontBufferAndVolumes) {
  Settings s = Settings::built_in();
  s.paths.soundfont_dirs = {"/usr/share/sounds/sf2", "/home/u/.local/share/soundfonts"};
  s.volume_master = 0.5f;
  s.volume_bgm = 0.25f;
  s.volume_se = 0.75f;
  audio::AudioOptions o = audio_options_from_settings(s);
  EXPECT_EQ(o.soundfont_dirs, s.paths.soundfont_dirs);
  // Options without a setting stay unset instead of receiving a made-up value.
  EXPECT_FALSE(o.soundfont);
  EXPECT_FALSE(o.buffer_frames);
  EXPECT_EQ(o.master, 0.5f);
  EXPECT_EQ(o.music, 0.25f);
  EXPECT_EQ(o.effects, 0.75f);

  s.soundfont = "/sf/gm.sf2";
  s.audio_buffer = 0;
  EXPECT_FALSE(audio_options_from_settings(s).buffer_frames) << "0 leaves the buffer to the device";
  s.audio_buffer = 1024;
  o = audio_options_from_settings(s);
  EXPECT_EQ(o.buffer_frames, 1024u);
  EXPECT_EQ(o.soundfont, std::filesystem::path("/sf/gm.sf2"));
}

}  // namespace
}  // namespace velk
