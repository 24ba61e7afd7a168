// The ending script player and the music room.
#include <gtest/gtest.h>

#include <algorithm>

#include "menu_fixture.hpp"
#include "velk/base/sjis.hpp"
#include "velk/testing/end_writer.hpp"

namespace velk::core {
namespace {
using namespace menu_test;

constexpr std::uint16_t SKIP = 0x100;

struct EndingFixture {
  MenuFixture f;

  // `chained` is a further script the lines may hand over to.
  explicit EndingFixture(std::vector<std::string> lines, std::uint32_t flags = 0, CoreOptions options = {},
                         std::vector<std::pair<std::string, testing::Bytes>> chained = {})
      : f(std::move(options), {}, with_script(std::move(lines), std::move(chained))) {
    auto& g = f.w().state.globals;
    g.flags = flags;
    g.shot_type = 0;
    f.w().state.front_end = Box<Ending>(std::make_unique<Ending>());
    auto r = f.w().register_task(Chain::Calc, 5, 0, TaskKind::FrontEnd);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
  }
  static std::vector<std::pair<std::string, testing::Bytes>> with_script(std::vector<std::string> lines,
                                                                         std::vector<std::pair<std::string, testing::Bytes>> files) {
    files.emplace_back("end00a.end", testing::write_end(lines));
    return files;
  }
  Ending& e() { return *std::get<Box<Ending>>(f.w().state.front_end); }
  // The texts of the text operations queued since the last call.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (const auto& op : f.w().draw_list.take_texture_ops()) {
      if (const auto* t = std::get_if<output::DrawText>(&op.op)) out.push_back(t->text.as_text()->text);
    }
    return out;
  }
};

TEST(Ending, AWaitIsLockedForItsFirstFramesAndThenEndsOnConfirm) {
  for (const int press_at : {10, 30}) {
    EndingFixture t({"@w 60 20", "AB", "@z"});
    (void)t.texts();
    int shown_at = -1;
    for (int frame = 0; frame < 70 && shown_at < 0; ++frame) {
      t.f.frame(frame == press_at ? SHOT : 0);
      if (t.e().line == 1) shown_at = frame;
    }
    // A press in the lock is lost; after it, the wait ends at once and the
    // next step shows the line.
    EXPECT_EQ(shown_at, press_at == 10 ? 61 : 31) << press_at;
  }
}

TEST(Ending, TheSkipButtonRunsNineStepsOnlyWhenSkippingIsAllowed) {
  struct Case {
    bool cleared;
    bool earlier_clear;  // the shot type's clear word already has the bit
    bool allowed;
  };
  for (const Case c : {Case{true, false, false}, Case{true, true, true}, Case{false, false, false}}) {
    std::vector<std::string> lines;
    for (int i = 0; i < 40; ++i) lines.push_back("@w 1 0");
    lines.push_back("@z");
    EndingFixture t(lines, c.cleared ? FLAG_CLEARED : 0);
    if (c.earlier_clear) {
      // Registration already ran; replay it with the bit in place.
      auto& g = t.f.w().state.globals;
      g.no_continue_clears[0][1] |= 0x8000;
      t.f.w().dispatch_remove();
      t.f.w().unregister_task(TaskKind::FrontEnd);
      t.f.w().dispatch_remove();
      t.f.w().state.front_end = Box<Ending>(std::make_unique<Ending>());
      ASSERT_TRUE(t.f.w().register_task(Chain::Calc, 5, 0, TaskKind::FrontEnd));
    }
    EXPECT_EQ(t.e().skip_allowed, c.allowed);
    t.f.frame(SKIP);
    EXPECT_EQ(t.e().steps, c.allowed ? 9 : 1);
  }
}

TEST(Ending, ClearsAreRecordedAndNameTheScript) {
  struct Case {
    std::uint32_t flags;
    std::uint8_t shot;
    std::uint64_t stage;
    std::string script;
  };
  for (const Case& c : {Case{FLAG_CLEARED, 2, 6, "end02b.end"}, Case{FLAG_CLEARED, 5, 7, "end00c.end"},
                       Case{0, 9, 6, "end02a.end"}}) {
    MenuFixture f;
    auto& g = f.w().state.globals;
    g.flags = c.flags;
    g.shot_type = c.shot;
    g.stage_index = c.stage;
    g.difficulty = 2;
    g.score.clears[c.shot].ending_skippable = 1;
    f.w().state.front_end = Box<Ending>(std::make_unique<Ending>());
    ASSERT_TRUE(f.w().register_task(Chain::Calc, 5, 0, TaskKind::FrontEnd));
    Ending& e = *std::get<Box<Ending>>(f.w().state.front_end);
    EXPECT_EQ(e.file_index, std::find(formats::ENDING_FILES.begin(), formats::ENDING_FILES.end(), c.script) - formats::ENDING_FILES.begin());
    EXPECT_TRUE(e.translated);
    const auto& status = g.score.play_status;
    EXPECT_EQ(status.flags[18], 1);
    if (c.flags == 0) {
      EXPECT_TRUE(e.skip_allowed);  // the bad ending's own flag, used up
      EXPECT_EQ(g.score.clears[c.shot].ending_skippable, 0);
      EXPECT_EQ(status.counters[6][14], 0);
      continue;
    }
    const std::uint16_t bit = c.stage == 7 ? 0x4000 : 0x8000;
    EXPECT_EQ(status.counters[2][14], 1);
    EXPECT_EQ(status.counters[6][14], 1);
    EXPECT_EQ(status.flags[19], 1);
    EXPECT_NE(g.no_continue_clears[c.shot][2] & bit, 0);
    EXPECT_NE(g.no_continue_clears[12][2] & bit, 0);
    EXPECT_NE(g.all_clears[c.shot][2] & bit, 0);
  }
}

TEST(Ending, CommandsChangeThePlayersState) {
  EndingFixture t({"@c 1193046", "@s 5 2", "@m  bgm/velk_05.mid", "@M 3", "@0 40", "@v 240", "@V 1 4",
                   "@b missing.png", "@a 2 4 1", "@F  data/end01b.end", "never read"},
                  0, {}, {{"end01b.end", testing::write_end(std::vector<std::string>{"@s 8 4", "end01b.end", "@w 60 60", "@z"})}});
  Ending& e = t.e();
  t.f.frame();
  EXPECT_EQ(e.text_colour, 0x123456u);
  EXPECT_EQ(e.line_wait, 8);  // the chained script's load resets it
  EXPECT_EQ(e.fade, 1);
  EXPECT_EQ(e.fade_frames, 40);
  EXPECT_FLOAT_EQ(e.scroll_step, 0.25f);
  EXPECT_FLOAT_EQ(e.picture_y, 239.75f);
  EXPECT_FALSE(e.picture);
  EXPECT_EQ(e.vms[2].owner_tag, 0);  // "@F" zeroes every script number
  EXPECT_EQ(e.file_index, 4);
  EXPECT_EQ(t.f.w().state.sound.fade_request, (FadeRequest{1, 3}));
  EXPECT_EQ(t.f.w().state.globals.score.play_status.flags[0], 1);
  // The chained script's first line is passed over; its second is shown.
  EXPECT_EQ(e.line, 1u);
  const auto shown = t.texts();
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), "end01b.end");
}

// The synthetic folder's ending of the second team uses every command and
// hands over to the staff roll; it is played here from its registration to
// the end of the staff roll.
TEST(Ending, TheFoldersEndingRunsEveryCommandIntoTheStaffRoll) {
  MenuFixture f;
  auto& g = f.w().state.globals;
  g.shot_type = 1;
  g.flags = 0;
  f.w().state.front_end = Box<Ending>(std::make_unique<Ending>());
  ASSERT_TRUE(f.w().register_task(Chain::Calc, 5, 0, TaskKind::FrontEnd));
  Ending& e = *std::get<Box<Ending>>(f.w().state.front_end);
  EXPECT_EQ(e.file_index, 3);  // end01a.end
  f.frame();
  // Up to the first wait: text speed and colour, music, picture, a sprite,
  // the scroll and a fade in.
  EXPECT_EQ(e.line_wait, 4);
  EXPECT_EQ(e.line_wait_fast, 2);
  EXPECT_EQ(e.text_colour, 0xFFC000u);
  EXPECT_EQ(g.score.play_status.flags[0], 1);
  EXPECT_TRUE(e.picture);
  EXPECT_TRUE(e.vms[0].script);
  EXPECT_EQ(e.vms[0].owner_tag, 1);
  EXPECT_EQ(e.vms[0].sprite, 3);
  EXPECT_FLOAT_EQ(e.scroll_step, 2.0f);
  EXPECT_EQ(e.fade, 1);
  EXPECT_EQ(e.fade_frames, 30);
  EXPECT_EQ(e.wait_lock, 10);

  std::vector<std::string> shown;
  std::vector<std::uint8_t> fades;
  std::optional<FadeRequest> music_fade;
  bool handed_over = false;
  int frames = 1;
  for (; frames < 400 && f.registered(); ++frames) {
    f.frame();
    for (const auto& op : f.w().draw_list.take_texture_ops()) {
      if (const auto* t = std::get_if<output::DrawText>(&op.op)) shown.push_back(t->text.as_text()->text);
    }
    if (fades.empty() || fades.back() != e.fade) fades.push_back(e.fade);
    if (f.w().state.sound.fade_request.flag != 0) music_fade = f.w().state.sound.fade_request;
    if (e.file_index == 12) {
      handed_over = true;
      EXPECT_EQ(e.vms[0].owner_tag, 0);  // "@F" and "@R" clear every script number
    }
  }
  EXPECT_TRUE(handed_over);
  EXPECT_TRUE(e.finished);
  EXPECT_FALSE(f.registered());
  EXPECT_EQ(shown, (std::vector<std::string>{"Corra & Linnet", "Bad ending", "The lanterns fade, one by one.",
                                             "The night is not over yet.", "Lantern Vigil.", "Game: velk", "Pictures: plain shapes",
                                             "Letters: DejaVu Sans", "Music: synthetic tones", "Thank you for playing!"}));
  EXPECT_EQ(music_fade, (FadeRequest{1, 4}));
  EXPECT_EQ(fades, (std::vector<std::uint8_t>{1, 2, 3, 4}));  // the last, the staff roll's fade out to white
  EXPECT_EQ(e.picture_y, 0.0f);  // the scroll ran out
  EXPECT_LT(frames, 400);
}

TEST(Ending, TextLinesDropATrailingCarriageReturnAndStopShowingAfterFifteen) {
  std::vector<std::string> lines = {"@s 0 0", "ABC"};
  for (int i = 0; i < 16; ++i) lines.push_back("xy");
  lines.push_back("@z");
  EndingFixture t(lines);
  (void)t.texts();
  for (int i = 0; i < 40 && !t.e().finished; ++i) t.f.frame();
  EXPECT_EQ(t.e().line, 17u);
  const auto shown = t.texts();
  ASSERT_EQ(shown.size(), 15u);
  EXPECT_EQ(shown[0], "ABC");
  EXPECT_FALSE(t.f.registered());
}

TEST(Ending, TheScrollStopsAtZeroAfterItsSteps) {
  EndingFixture t({"@v 240", "@V 1 4", "@w 2000 2000", "@z"});
  t.f.frame();
  int steps = 1;
  while (t.e().picture_y > 0.0f && steps < 2000) {
    t.f.frame();
    ++steps;
  }
  EXPECT_EQ(steps, 960);
  EXPECT_EQ(t.e().scroll_step, 0.0f);
}

TEST(Ending, ReadByFileNameCutsThePathAndKnowsTheTable) {
  MenuFixture f;
  struct Case {
    std::string name;
    bool ok;
    bool translated;
    std::uint8_t index;
  };
  for (const Case& c : {Case{"data\\end01b.end", true, true, 4}, Case{"a/b/staff00b.end", true, true, 13},
                       Case{"nothing.end", false, false, 0}}) {
    Ending e;
    e.line_wait = 3;
    auto r = f.w().read_by_file_name(e, c.name);
    EXPECT_EQ(bool(r), c.ok) << c.name;
    EXPECT_EQ(e.translated, c.translated);
    EXPECT_EQ(e.file_index, c.index);
    EXPECT_EQ(e.line_wait, c.ok ? 8 : 3);
  }
}

struct RoomFixture {
  MenuFixture f;
  // `tracks`: the room's list made that long (the folder's tracks repeated or cut).
  explicit RoomFixture(std::size_t tracks = 0) {
    f.w().state.globals.score.play_status.flags[0] = 1;  // track 0 heard
    f.w().state.front_end = Box<MusicRoom>(std::make_unique<MusicRoom>());
    auto r = f.w().register_task(Chain::Calc, 4, 0, TaskKind::FrontEnd);
    EXPECT_TRUE(r) << (r ? "" : r.error().display());
    // The folder's own track count made `tracks` (when given) either way.
    if (tracks != 0 && room().tracks.size() > tracks) {
      room().tracks.resize(tracks);
      room().track_vms.resize(std::min(room().track_vms.size(), tracks));
    }
    while (room().tracks.size() < tracks) room().tracks.push_back(room().tracks.back());
    while (room().track_vms.size() < room().tracks.size()) room().track_vms.push_back(room().track_vms.back());
    if (tracks != 0 && room().tracks.size() > tracks) {
      room().tracks.erase(room().tracks.begin() + static_cast<std::ptrdiff_t>(tracks), room().tracks.end());
      room().track_vms.erase(room().track_vms.begin() + static_cast<std::ptrdiff_t>(tracks), room().track_vms.end());
    }
  }
  MusicRoom& room() { return *std::get<Box<MusicRoom>>(f.w().state.front_end); }
};

TEST(MusicRoom, TheCursorWrapsAndTheRowsFollowIt) {
  RoomFixture t(12);
  t.f.idle(9);
  ASSERT_EQ(t.room().active, 1);
  t.f.frame(UP);
  EXPECT_EQ(t.room().cursor, 11);
  EXPECT_EQ(t.room().top, 2);
  t.f.frame();
  t.f.frame(DOWN);
  EXPECT_EQ(t.room().cursor, 0);
  EXPECT_EQ(t.room().top, 0);
}

TEST(MusicRoom, CommentsAppearOneLinePerFrameAndUnheardTracksWarn) {
  RoomFixture t;
  t.f.idle(9);
  (void)t.f.w().draw_list.take_texture_ops();
  t.f.frame(DOWN);  // track 1, not heard
  std::vector<int> at;
  std::vector<std::string> texts;
  for (int i = 1; i <= 12; ++i) {
    t.f.frame();
    for (const auto& op : t.f.w().draw_list.take_texture_ops()) {
      if (const auto* d = std::get_if<output::DrawText>(&op.op)) {
        at.push_back(i);
        texts.push_back(d->text.as_text()->text);
      }
    }
  }
  EXPECT_EQ(at, (std::vector<int>{5, 6, 7, 8, 9, 10, 11}));
  ASSERT_FALSE(texts.empty());
  EXPECT_EQ(texts[0], base::sjis_encode(output::builtin_text(output::TextRef::make(9, 0)).text));
  // Once played, the same track shows its own comment; its second line is
  // missing in the file, so that VM stays hidden.
  t.f.frame(SHOT);
  for (int i = 0; i < 12; ++i) t.f.frame();
  EXPECT_EQ(t.room().playing, 1);
  EXPECT_NE(t.room().vms[1].flags & anm_flag::ENABLED, 0u);
  EXPECT_EQ(t.room().vms[2].flags & anm_flag::ENABLED, 0u);
}

TEST(MusicRoom, CancelIsIgnoredUntilTheRoomIsActive) {
  RoomFixture t;
  t.f.frame(BOMB);
  t.f.frame();
  EXPECT_TRUE(t.f.registered());
  t.f.idle(8);
  t.f.frame(BOMB);
  EXPECT_FALSE(t.f.registered());
  EXPECT_EQ(t.f.w().state.globals.next_scene, SCENE_TITLE);
  EXPECT_EQ(t.room().leaving, 1);
}

}  // namespace
}  // namespace velk::core
