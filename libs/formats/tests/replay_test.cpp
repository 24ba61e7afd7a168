/*
 * Checks reading replay files: the outer header, the decoded body with its info header and stage
 * records, and the user section behind it. Valid files come from an encoder and must parse back to
 * the same values. Faulty ones come from a set of knobs describing a raw file, where one knob is
 * changed and the writer then produces the bytes. The remaining tests cover the helpers that build
 * the user section and its text.
 */
#include "velk/formats/replay.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "velk/base/byte_reader.hpp"
#include "velk/formats/config.hpp"
#include "velk/testing/replay_writer.hpp"
#include "velk/testing/version_list_writer.hpp"

namespace velk::formats {
namespace {

using testing::Bytes;
using testing::ReplayKnobs;

// A decoded body of the info header and one stage at slot 0.
ReplayKnobs one_stage(std::size_t words) {
  ReplayKnobs k;
  const auto info = testing::sample_replay_info().encode();
  k.body.assign(info.begin(), info.end());
  // Offsets in the file count from the start of the file header, so the header size is added to
  // the position in the body. This has to be taken before the body grows.
  k.stage_offsets[0] = static_cast<std::uint32_t>(REPLAY_HEADER_SIZE + k.body.size());
  k.body.resize(k.body.size() + REPLAY_STAGE_HEADER_SIZE, 0x11);
  for (std::size_t i = 0; i < words; ++i) {
    // Each word is stored low byte first, so word i reads back as 0x8000 + i, for example 0x8003
    // for word 3. The low byte repeats after 256 words.
    k.body.push_back(static_cast<std::uint8_t>(i));
    k.body.push_back(0x80);
  }
  k.frame_log_offsets[0] = static_cast<std::uint32_t>(REPLAY_HEADER_SIZE + k.body.size());
  k.body.push_back(60);
  return k;
}

TEST(ParseReplay, RoundTripsTheBuildersFile) {
  const Replay original = testing::sample_replay();
  const Bytes file = testing::sample_replay_file();
  // Without a version list the check of the recorded version is left out.
  const auto parsed = parse_replay(file, std::nullopt);
  ASSERT_TRUE(parsed) << parsed.error().diagnostic();

  // Info byte 0 carries the second draw; everything else comes back as built.
  auto info = original.info;
  info[0] = 0x42;
  EXPECT_EQ(parsed->info, info);
  for (std::size_t k = 0; k < REPLAY_STAGE_SLOTS; ++k) {
    ASSERT_EQ(parsed->stages[k].has_value(), original.stages[k].has_value()) << k;
    if (!original.stages[k]) continue;
    EXPECT_EQ(parsed->stages[k]->header, original.stages[k]->header) << k;
    EXPECT_EQ(parsed->stages[k]->inputs, original.stages[k]->inputs) << k;
    EXPECT_EQ(parsed->stages[k]->frame_log, original.stages[k]->frame_log) << k;
  }
  // Slot 0's tail runs through its log and all of slot 2 to the body's end.
  const auto& tail = parsed->stages[0]->tail;
  // The tail is counted in bytes: slot 0's log, slot 2's stage header, two bytes for each of slot
  // 2's input words, and slot 2's log.
  ASSERT_EQ(tail.size(), original.stages[0]->frame_log.size() + REPLAY_STAGE_HEADER_SIZE +
                             2 * original.stages[2]->inputs.size() + original.stages[2]->frame_log.size());
  EXPECT_EQ(parsed->stages[2]->tail, original.stages[2]->frame_log);
  EXPECT_EQ(parsed->user, replay_user_section("player\tAKI\r\n"));
  EXPECT_EQ(file[20], 0x99);
  EXPECT_NE(parsed->first_frame_log_offset, 0u);

  // Parsed again and rebuilt with the same draws, the file is the same.
  Bytes again = encode_replay_file(*parsed, {.key = 0x1234, .info = 0x0042, .header = 0x0099});
  // The encoder's output stops before the user section, which has to be appended to match the
  // complete file.
  again.insert(again.end(), parsed->user.begin(), parsed->user.end());
  EXPECT_EQ(again, file);
}

TEST(ParseReplay, KnownConfigurationReadsBackFieldForField) {
  GameConfig config;
  config.starting_lives = 4;
  config.bgm_volume = 55;
  config.button_slots[4] = 7;
  const std::string list = testing::sample_version_list();
  ReplayInfo info = ReplayInfo::for_recording(current_version_record(list));
  const auto encoded = config.encode();
  std::copy(encoded.begin(), encoded.end(), info.config.begin());
  info.shot_type = 11;
  info.difficulty = 4;
  info.practice = 1;
  info.spell_card = 17;
  info.card_name = {'C', 'a', 'r', 'd'};
  info.score = 999'999'999;
  info.clear_state = 2;
  info.slow_rate = 0.0f;

  Replay r;
  r.info = info.encode();
  r.playback_mode = 3;
  // The negative score and gauge would come back as large positive numbers if those fields were
  // read as unsigned.
  ReplayStageHeader h{.score = -5, .point_items = 7, .score_counter_8 = 8, .extends_granted = 1, .next_extend = 50,
                      .score_counter_20 = 20, .gauge = -300, .rng_state = 0x7123, .power = 128, .lives = 2, .bombs = 3,
                      .level = 4, .flag_32 = 1, .counter_33 = 33, .counter_34 = 34};
  // Only slot 4 is filled, so the parser must cope with empty slots before the first stage.
  r.stages[4] = ReplayStage{.header = h.encode(), .inputs = {1, 2, 3}, .frame_log = {60}, .tail = {}};

  const auto parsed = parse_replay(encode_replay_file(r, {.key = 1, .info = 0x1FF, .header = 3}), list);
  ASSERT_TRUE(parsed) << parsed.error().diagnostic();
  // The draw was 0x1FF, but the info header has one byte for it and keeps the low eight bits.
  info.random = 0xFF;
  EXPECT_EQ(ReplayInfo::decode(parsed->info), info);
  // The configuration occupies 60 bytes of the info header, from byte 76 up to 136, and must pass
  // its own validation there.
  EXPECT_EQ(GameConfig::validate(std::span(parsed->info).subspan(76, 60)), config);
  EXPECT_EQ(ReplayStageHeader::decode(parsed->stages[4]->header), h);
  EXPECT_EQ(parsed->playback_mode, 3);
  EXPECT_TRUE(ReplayInfo::decode(parsed->info).is_spell_practice());
  EXPECT_EQ(replay_header_score(*parsed), 999'999'999u);
  EXPECT_EQ(replay_card_name(*parsed), (std::vector<std::uint8_t>{'C', 'a', 'r', 'd'}));
  // No date or name was set above: the date reads as empty text, while the name falls back to a
  // placeholder.
  EXPECT_EQ(replay_date_text(*parsed), "");
  EXPECT_EQ(replay_name_text(*parsed), "NO NAME");
  EXPECT_EQ(replay_slow_rate(*parsed), 0.0f);
}

TEST(ParseReplay, ErrorValues) {
  // Edits a valid description before the file is written, so the checksum matches the edited body.
  // A row then fails for its own reason, and only the checksum row asks for a wrong sum.
  auto with = [](auto edit) {
    ReplayKnobs k = one_stage(4);
    edit(k);
    return testing::write_replay_raw(k);
  };
  Bytes short_file = with([](ReplayKnobs&) {});
  // One byte less than the 104-byte file header.
  short_file.resize(103);
  Bytes slow = with([](ReplayKnobs& k) { k.body[REPLAY_INFO_SLOW_MODE_AT] = 1; });
  struct Case {
    const char* rule;
    Bytes file;
    std::optional<std::string_view> list;
    ReplayError error;
  };
  const Case cases[] = {
      {"103 bytes", short_file, std::nullopt, ReplayError::not_replay()},
      {"wrong magic", with([](ReplayKnobs& k) { k.magic = "VKRQ"; }), std::nullopt, ReplayError::not_replay()},
      {"version 5", with([](ReplayKnobs& k) { k.version = 5; }), std::nullopt, ReplayError::not_replay()},
      {"stored size 100", with([](ReplayKnobs& k) { k.stored_size = 100; }), std::nullopt, ReplayError::size()},
      {"decoded size over the cap", with([](ReplayKnobs& k) { k.decoded_size = REPLAY_MAX_DECODED + 1; }), std::nullopt,
       ReplayError::size()},
      {"checksum off by one", with([](ReplayKnobs& k) { k.checksum_delta = 1; }), std::nullopt, ReplayError::checksum()},
      {"a body shorter than the info header", with([](ReplayKnobs& k) { k.body.resize(203); k.stage_offsets = {}; }),
       std::nullopt, ReplayError::too_short()},
      {"slow mode", slow, std::nullopt, ReplayError::slow_mode()},
      {"a version the list does not know", with([](ReplayKnobs&) {}), std::string_view("0100d 1 2\n"),
       ReplayError::exe_check()},
      {"a stage of 35 bytes", with([](ReplayKnobs& k) { k.stage_offsets[0] = static_cast<std::uint32_t>(REPLAY_HEADER_SIZE + k.body.size() - 35); k.frame_log_offsets = {}; }),
       std::nullopt, ReplayError::stage_record(0)},
      {"a stage offset past the end", with([](ReplayKnobs& k) { k.stage_offsets[6] = 0xFFFF'FFF0; }), std::nullopt,
       ReplayError::stage_record(6)},
      {"stage offsets out of order", with([](ReplayKnobs& k) { k.stage_offsets[1] = 4; }), std::nullopt,
       ReplayError::stage_record(0)},
  };
  // Several rows sit just outside a limit: a body of 203 bytes and a stage of 35 are each one
  // short of their header. The stage offset 0xFFFFFFF0 plus a 36-byte header would wrap to 20 in
  // 32 bits and look valid. When slot 1 starts before slot 0, the error names slot 0, whose end
  // would lie ahead of its start.
  for (const auto& c : cases) {
    const auto r = parse_replay(c.file, c.list);
    ASSERT_FALSE(r) << c.rule;
    EXPECT_EQ(r.error(), c.error) << c.rule << ": " << r.error().diagnostic();
  }

  // A 104-byte file whose stored size is 104 with a right checksum passes
  // the size test and is too short.
  ReplayKnobs bare;
  bare.stored_size = REPLAY_HEADER_SIZE;
  bare.body = {1, 2, 3};
  Bytes exact = testing::write_replay_raw(bare);
  // Drops the three body bytes, leaving just the header that the stored size describes.
  exact.resize(REPLAY_HEADER_SIZE);
  const auto r = parse_replay(exact, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "replay too short");
}

TEST(ParseReplay, StageBounds) {
  // The input words run to the frame-rate log's offset when it lies after the
  // stage's start and not past the next stage; otherwise to the next stage
  // (or the end), with an empty log.
  struct Case {
    const char* rule;
    std::uint32_t log_delta;  // from the stage's start; 0 means offset 0
    std::size_t words, log;
  };
  const Case cases[] = {
      {"log at its place", 36 + 8, 4, 1},
      {"log offset 0", 0, 4, 0},  // 9 bytes after the header: the odd byte is dropped
      {"log offset past the end", 1000, 4, 0},
      {"log offset on the header", 36, 0, 9},
  };
  for (const auto& c : cases) {
    ReplayKnobs k = one_stage(4);
    // The log's first byte is at 36 + 8 = 44 from the stage start, after the header and four
    // two-byte words. Pointing it at 36 instead leaves no words and makes all 9 remaining bytes
    // the log.
    k.frame_log_offsets[0] = c.log_delta == 0 ? 0 : k.stage_offsets[0] + c.log_delta;
    const auto r = parse_replay(testing::write_replay_raw(k), std::nullopt);
    ASSERT_TRUE(r) << c.rule << ": " << r.error().diagnostic();
    const auto& s = *r->stages[0];
    EXPECT_EQ(s.inputs.size(), c.words) << c.rule;
    EXPECT_EQ(s.frame_log.size(), c.log) << c.rule;
    // The row whose log begins right behind the header has no words to index.
    if (!s.inputs.empty()) {
      EXPECT_EQ(s.inputs[3], 0x8003) << c.rule;
    }
  }

  // A stored size beyond the file is cut to the file; bytes after the stored
  // size are the user section and are not summed.
  ReplayKnobs k = one_stage(2);
  // Far more than the file holds; the checksum still agrees because both sides sum only the bytes
  // that exist.
  k.stored_size = 1'000'000;
  EXPECT_TRUE(parse_replay(testing::write_replay_raw(k), std::nullopt));
  k = one_stage(2);
  k.user = {'U', 'S', 'E', 'R', 1, 2, 3};
  const auto r = parse_replay(testing::write_replay_raw(k), std::nullopt);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->user, k.user);
}

TEST(ReplayUserSection, AlwaysEvenWithItsTerminators) {
  struct Case {
    std::string_view text;
    std::size_t size;
  };
  // The sizes fit 12 bytes, the text and a NUL, rounded up to an even number: 12 + 2 + 1 = 15
  // becomes 16, and 12 + 0 + 1 = 13 becomes 14. The last text has an explicit length so that it
  // contains a NUL; the size of 14 shows that only the "x" before it is kept.
  for (const Case c : {Case{"ab", 16}, Case{"abc", 16}, Case{"", 14}, Case{std::string_view("x\0yz", 4), 14}}) {
    const auto s = replay_user_section(c.text);
    EXPECT_EQ(s.size(), c.size) << c.text;
    // The length stored at byte 4 counts the whole section, including the bytes ahead of the text.
    EXPECT_EQ(base::load_u32(&s[4]), c.size) << c.text;
    EXPECT_EQ(s.back(), 0) << c.text;
  }
}

TEST(ReplayStageByte, ClampsAndTruncates) {
  // NaN needs its own row: comparisons with it are false, so a simple clamp can let it through,
  // and converting it to an integer is undefined.
  const std::pair<float, int> cases[] = {{-5.0f, 0}, {2.9f, 2}, {255.5f, 255}, {1e9f, 255}, {NAN, 0}};
  for (const auto& [in, out] : cases) EXPECT_EQ(replay_stage_byte(in), out) << in;
}

}  // namespace
}  // namespace velk::formats

namespace velk::formats {
namespace {

TEST(ReplayUserText, ElevenLines) {
  ReplayUserFields f;
  f.player_name = "AKI";
  f.year = 2024;
  f.month = 3;
  f.day = 9;
  f.hour = 7;
  f.minute = 5;
  f.second = 1;
  f.character_name = "Mireth";
  // The text shows ten times this value, 123450.
  f.score = 12345;
  f.difficulty = 9;
  // Stage indexes count from zero, so 3 is printed as stage 4.
  f.stage_index = 3;
  f.misses = 2;
  f.bombs = 4;
  // One third gives 10000 / 3 = 3333 hundredths of a percent, printed as 33.33 with the rest cut
  // off.
  f.human_rate_numerator = 1;
  f.human_rate_denominator = 3;
  // The whole text is compared, which also pins the line order, the zero-padded date and time, and
  // the percent signs: ASCII after the slowdown rate, full-width after the human rate.
  EXPECT_EQ(replay_user_text(f),
            "プレイヤー名\tAKI\r\n"
            "プレイ時刻\t2024/03/09 07:05:01\r\n"
            "キャラ名\tMireth\r\n"
            "スコア\t123450\r\n"
            "難易度\tExtra\r\n"
            "最終ステージ\tStage 4-uncanny\r\n"
            "ミス回数\t2\r\n"
            "ボム回数\t4\r\n"
            "処理落ち率\t0.000000%\r\n"
            "人間率\t33.33％\r\n"
            "ゲームのバージョン\t1.00d\r\n");

  struct Case {
    const char* rule;
    bool spell, cleared;
    std::uint64_t stage;
    std::string_view line;
  };
  const Case cases[] = {
      {"cleared", false, true, 2, "最終ステージ\tClear\r\n"},
      {"a stage index past the list", false, false, 9, "最終ステージ\tClear\r\n"},
      {"spell practice", true, true, 0, "カード名\tNo.  8 Sign\r\n"},
  };
  for (const auto& c : cases) {
    // The fields set above stay as they are between rows, so every field that picks the line is
    // assigned again for each row.
    f.spell_practice = c.spell;
    f.cleared = c.cleared;
    f.stage_index = c.stage;
    // Card numbers also count from zero: 7 is printed as 8, padded with spaces to three places.
    f.card_number = 7;
    f.card_name = "Sign";
    EXPECT_NE(replay_user_text(f).find(c.line), std::string::npos) << c.rule;
  }
  // A zero denominator must give 0 and not divide.
  EXPECT_EQ(replay_human_rate(1, 0), 0);
  // The product is about 2.1e13, far beyond 32 bits, so the multiplication has to be done in 64
  // bits.
  EXPECT_EQ(replay_human_rate(INT32_MAX, 1), std::int64_t{INT32_MAX} * 10000);
}

}  // namespace
}  // namespace velk::formats
