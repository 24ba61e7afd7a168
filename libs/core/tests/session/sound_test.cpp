/*
 * Checks how requests for effects and music turn into audio commands. Effect requests gather in a
 * bounded SeQueue until flush_sound_effects sends them out as PlaySe, while music calls append to
 * the Sound's own command list, in a form that depends on music_mode and midi_ready. A fade
 * request likewise waits for the flush, and step_fade then advances the fade once per call. Tests
 * that flush need a test world, whose audio sink records the result; the others drive a bare Sound
 * or SeQueue, or call the volume and table functions directly.
 */
#include <gtest/gtest.h>

#include <variant>

#include "velk/core/session/sound.hpp"
#include "velk/core/world/world.hpp"
#include "velk/testing/test_world.hpp"

namespace velk::core {
namespace {

using output::AudioCommand;

// The in_place_type names the outer variant's alternative, and the inner command then converts
// into BgmCommand.
AudioCommand bgm_volume(std::int32_t v) { return AudioCommand(std::in_place_type<output::BgmCommand>, output::SetBgmVolume{v}); }
AudioCommand end_bgm(bool ended) { return AudioCommand(std::in_place_type<output::BgmCommand>, output::EndBgm{ended}); }
AudioCommand play_bgm(std::string name) {
  return AudioCommand(std::in_place_type<output::BgmCommand>, output::PlayBgm{std::move(name), 0, 0, 0});
}

// The zeros in each index entry are the same three that play_bgm expects in the command.
Sound sound_with_tracks(std::vector<std::string> names) {
  Sound s;
  for (auto& n : names) s.bgm_index.push_back(formats::BgmIndexEntry{n, 0, 0, 0});
  return s;
}

TEST(SeQueue, MergesRepeatsAndDropsWhatDoesNotFit) {
  SeQueue q;
  play_se(q, 21, 10);
  play_se(q, 21, 20);
  play_se(q, 21, -1);
  play_se(q, 46, 0);  // no such effect
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].pan(), 9);  // (10 + 20 - 1) / 3, toward zero

  for (std::uint32_t id = 0; id < 13; ++id) play_se(q, id, -7);
  ASSERT_EQ(q.size(), 12u);  // 21 and ids 0..10; id 11 and 12 refused
  EXPECT_EQ(q[1].id, 0u);
  EXPECT_EQ(q[1].pan(), -7);

  SeQueue full;
  // The first 128 requests sum to 256, and 256 / 128 gives pan 2. The 72 after them must change
  // neither count nor sum: a full entry that still added their -1000 would be pulled far to the
  // left.
  for (int i = 0; i < 200; ++i) play_se(full, 3, i < 128 ? 2 : -1000);
  EXPECT_EQ(full[0].count, 128u);
  EXPECT_EQ(full[0].pan(), 2);
}

TEST(SoundVolumes, FollowTheCurves) {
  struct Case {
    std::uint8_t volume;
    std::int32_t effect0;  // id 0, base -1900
    std::int32_t music;    // offset 0
  };
  // Full volume leaves the base as it is and 200 acts like 100. Zero gives -10000 outright, not
  // added to the base. Half volume costs 388 on the effect curve but 1250 on the music curve, so
  // the two are not interchangeable.
  for (const Case c : {Case{100, -1900, 0}, Case{50, -2288, -1250}, Case{0, -10000, -10000}, Case{200, -1900, 0}}) {
    SCOPED_TRACE(int(c.volume));
    EXPECT_EQ(effect_volume_at(c.volume, -1900), c.effect0);
    EXPECT_EQ(music_volume_at(c.volume, 0), c.music);
  }
}

TEST(SoundFades, SwellRisesAndEndsWithoutAFinalVolume) {
  Sound s = sound_with_tracks({"a.wav"});
  s.swell_bgm();
  EXPECT_EQ(s.commands, (std::vector<AudioCommand>{bgm_volume(-1000)}));
  s.commands.clear();
  s.step_fade();
  // After one of 60 steps, 59/60 of the 1000 units remain: -983.3, cut toward zero.
  EXPECT_EQ(s.commands, (std::vector<AudioCommand>{bgm_volume(-983)}));
  for (int i = 0; i < 59; ++i) s.step_fade();
  EXPECT_EQ(s.fade_active, 0u);
  EXPECT_EQ(s.commands.size(), 59u);  // frames 1..59 carry a volume; the 60th ends the fade
  s.step_fade();
  EXPECT_EQ(s.commands.size(), 59u);
}

TEST(SoundFades, FadeRequestBecomesACurveOneFadeThatEndsTheMusic) {
  auto t = testing::make_test_world();
  Sound& s = t->state.sound;
  s.fade_request = {1, 2};
  flush_sound_effects(*t);
  // Two seconds at 60 steps each make 120; before the flush the request is only stored.
  EXPECT_EQ(s.fade_total, 120);
  EXPECT_EQ(s.fade_curve, 1);
  t.audio->commands.clear();
  for (int i = 0; i < 119; ++i) s.step_fade();
  // One step of 120 is left, so 5000 / 120 gives 41 and the offset is 41 - 5000 = -4959.
  EXPECT_EQ(s.commands.back(), bgm_volume(music_volume_at(100, 1 * 5000 / 120 - 5000)));
  s.step_fade();
  EXPECT_EQ(s.commands.back(), end_bgm(true));
  EXPECT_EQ(s.fade_active, 0u);
}

TEST(SoundFades, DemoFadeLengthFollowsTheTimeStep) {
  // Half a time step doubles the length, 3 / 0.5 = 6 seconds. A step of zero or above one keeps
  // the plain 3 seconds.
  for (const auto& [step, seconds] : std::vector<std::pair<float, std::int32_t>>{{1.0f, 3}, {0.5f, 6}, {0.0f, 3}, {2.0f, 3}}) {
    Sound s;
    s.demo_fade(step);
    EXPECT_EQ(s.fade_request, (FadeRequest{1, seconds})) << step;
  }
  Sound midi;
  midi.music_mode = MUSIC_MIDI;
  midi.midi_ready = true;
  midi.demo_fade(1.0f);
  // With MIDI ready the fade goes out as a command at once, leaving no request for the flush to
  // pick up.
  EXPECT_EQ(midi.fade_request.flag, 0u);
  ASSERT_EQ(midi.commands.size(), 1u);
}

TEST(SoundMusic, TrackLookupByKey) {
  struct Case {
    const char* name;
    const char* played;
  };
  // Neither the folder, with either slash, nor the extension, even a double one, affects the
  // match. An unknown name falls back to the first track, so only an empty index gives no music.
  for (const Case c : {Case{"bgm/velk_01.mid", "velk_01.wav"}, Case{"bgm\\velk_02.x.y", "velk_02.wav"},
                       Case{"velk_01.wav", "velk_01.wav"}, Case{"plain", "plain"}, Case{"missing.mid", "first.wav"}}) {
    SCOPED_TRACE(c.name);
    Sound s = sound_with_tracks({"first.wav", "velk_01.wav", "velk_02.wav", "plain"});
    s.bgm_volume = 50;
    s.fade_active = 1;
    s.start_bgm(c.name);
    // The volume comes before the play command, so the track starts at the right level; the fade
    // that was running is dropped and does not lower it.
    EXPECT_EQ(s.commands, (std::vector<AudioCommand>{bgm_volume(-1250), play_bgm(c.played)}));
    EXPECT_EQ(s.fade_active, 0u);
  }
  Sound empty;
  empty.start_bgm("bgm/velk_01.mid");
  EXPECT_TRUE(empty.commands.empty());
}

TEST(SoundMusic, SlotsByMode) {
  Sound wav = sound_with_tracks({"a.wav", "b.wav"});
  wav.load_bgm_slot(20, "b.mid");  // no such slot: ignored
  wav.load_bgm_slot(3, "b.mid");
  wav.play_bgm_slot(20);
  wav.play_bgm_slot(2);  // empty: only a warning
  // Loading a slot in streamed mode only notes the name; the track is looked up and started when
  // the slot is played.
  EXPECT_TRUE(wav.commands.empty());
  wav.play_bgm_slot(3);
  EXPECT_EQ(wav.commands.back(), play_bgm("b.wav"));

  Sound midi;
  midi.music_mode = MUSIC_MIDI;
  midi.midi_ready = true;
  // Slot 20, ignored in streamed mode, is passed on unchecked here.
  midi.load_bgm_slot(20, "b.mid");
  midi.end_bgm();  // nothing in MIDI mode
  ASSERT_EQ(midi.commands.size(), 1u);
  EXPECT_EQ(midi.commands[0], AudioCommand(std::in_place_type<output::MidiCommand>, output::MidiLoadSlot{"b.mid", 20}));

  Sound off = sound_with_tracks({"a.wav"});
  off.music_mode = MUSIC_OFF;
  off.start_bgm("a.wav");
  off.stop_bgm();
  off.end_bgm();
  off.play_bgm_slot(0);
  EXPECT_TRUE(off.commands.empty());
}

TEST(SoundFlush, EffectsBecomePlaySeOnlyWhileTheSwitchIsOn) {
  auto t = testing::make_test_world();
  t->state.globals.config.se_volume = 100;
  t->state.globals.config.sound_effects = 0;
  play_se(t->state.se_queue, 21, 4);
  flush_sound_effects(*t);
  EXPECT_TRUE(t.audio->commands.empty());
  EXPECT_EQ(t->state.se_queue.size(), 1u);  // kept while effects are off

  t->state.globals.config.sound_effects = 1;
  play_se(t->state.se_queue, 0, 0);
  flush_sound_effects(*t);
  // Both the request kept from the earlier flush and the new one go out, in queue order. At volume
  // 100 each carries its effect's base volume.
  EXPECT_EQ(t.audio->commands, (std::vector<AudioCommand>{output::PlaySe{21, 4, -1500}, output::PlaySe{0, 0, -1900}}));
  EXPECT_TRUE(t->state.se_queue.empty());
}

TEST(SpellMusic, RowsCoverCardsUpTo222) {
  struct Case {
    std::int32_t card;
    bool stop;
    const char* file;
  };
  // Cards below 2, negative ones included, share the first row. Cards 146 and 147 sit on either
  // side of a row boundary, and 146 and 190 show that one file can serve distant cards.
  for (const Case c : {Case{-5, false, "bgm/velk_00.mid"}, Case{1, false, "bgm/velk_00.mid"}, Case{2, false, "bgm/velk_03.mid"},
                       Case{146, true, "bgm/velk_13b.mid"}, Case{147, false, "bgm/velk_13.mid"},
                       Case{190, true, "bgm/velk_13b.mid"}, Case{222, false, "bgm/velk_20.mid"}}) {
    SCOPED_TRACE(c.card);
    EXPECT_EQ(spell_card_music_flag(c.card), c.stop);
    ASSERT_NE(spell_music_row(c.card), nullptr);
    EXPECT_EQ(spell_music_row(c.card)->file, c.file);
  }
  // Past the last card the row is null, so a caller has to test it before reading the file, while
  // the flag lookup simply answers false.
  EXPECT_EQ(spell_music_row(223), nullptr);
  EXPECT_FALSE(spell_card_music_flag(0x7FFF));
}

}  // namespace
}  // namespace velk::core

namespace velk::core {
namespace {

TEST(SoundMusic, OptionsStopAndReset) {
  Sound s;
  s.fade_offset = -1000;
  s.set_music_options(MUSIC_STREAMED, 50);
  // The new volume is combined with the current fade offset, so changing the option does not undo
  // a fade.
  EXPECT_EQ(s.commands.back(), bgm_volume(music_volume_at(50, -1000)));
  s.fade_active = 1;
  s.fade_request = {1, 2};
  s.stop_bgm();
  EXPECT_EQ(s.fade_active, 0u);
  // Stopping also withdraws the waiting request, which the next flush would otherwise turn into a
  // fade.
  EXPECT_EQ(s.fade_request.flag, 0u);
  EXPECT_EQ(s.commands.back(), AudioCommand(std::in_place_type<output::BgmCommand>, output::StopBgm{}));
  s.commands.clear();
  s.midi_reset();  // nothing outside MIDI mode
  EXPECT_TRUE(s.commands.empty());
  s.music_mode = MUSIC_MIDI;
  s.stop_bgm();  // MIDI mode without a synthesizer takes the streamed path
  EXPECT_EQ(s.commands.back(), AudioCommand(std::in_place_type<output::BgmCommand>, output::StopBgm{}));
  s.midi_ready = true;
  s.stop_bgm();
  s.midi_reset();
  // Entry 0 is still the StopBgm from before the synthesizer was ready, so the MIDI commands begin
  // at 1.
  EXPECT_EQ(s.commands[1], AudioCommand(std::in_place_type<output::MidiCommand>, output::MidiStop{}));
  EXPECT_EQ(s.commands[2], AudioCommand(std::in_place_type<output::MidiCommand>, output::MidiReset{}));
}

}  // namespace
}  // namespace velk::core
