// The dialogue box and its MSG player: entry starts and the route table,
// waits, skip, paging, speakers, choice, the text keys and the bounded
// restarts of an entry that branches onto itself.
#include <gtest/gtest.h>

#include <memory>

#include "overlay_fixture.hpp"
#include "velk/core/enemy/enemy_task.hpp"
#include "velk/formats/msg.hpp"
#include "velk/testing/msg_writer.hpp"

namespace velk::core::dialogue_tests {
namespace {

constexpr std::uint16_t SHOT = 0x0001, UP = 0x0010, DOWN = 0x0020, SKIP = 0x0100;

struct DialogueFixture : OverlayFixture {
  std::vector<HudCommand> commands;
  std::uint16_t last_input = 0;
  DialogueFixture() : OverlayFixture(false) { s().dialogue_box.emplace(); }
  void load(const testing::MsgAssembler& a, std::int32_t start = 0) {
    auto parsed = formats::parse_msg_file(a.bytes());
    ASSERT_TRUE(parsed);
    box().script = std::make_shared<const formats::MsgFile>(std::move(*parsed));
    box().reset(start);
  }
  void frame(std::uint16_t input = 0) {
    commands.clear();
    run_dialogue(*t, input, last_input, commands);
    last_input = input;
  }
  // Frames with nothing held until the entry ends; the frames it took.
  int idle(int frames) {
    for (int i = 0; i < frames; ++i) {
      if (!box().running()) return i;
      frame();
    }
    return frames;
  }
};

TEST(Dialogue, ResetStartsAnEntryAndTheRouteTable) {
  struct Case {
    std::uint64_t stage;
    std::int32_t sub;
    std::uint8_t continues, route_present, route, shot, clear_flag, practice_flag;
    std::int32_t clock_steps;
    std::int32_t entry;
    std::uint8_t choice;
  };
  const Case cases[] = {
      {5, 10, 1, 0, 0, 0, 0, 0, 0, 1, 0},  {5, 10, 0, 1, 1, 0, 0, 0, 0, 2, 1}, {5, 10, 0, 1, 2, 0, 0, 0, 0, 3, 1},
      {5, 10, 0, 1, 7, 0, 0, 0, 0, 1, 0},  {5, 10, 0, 0, 0, 4, 0, 0, 0, 3, 0}, {5, 10, 0, 0, 0, 0, 1, 0, 0, 3, 0},
      {5, 10, 0, 0, 0, 0, 0, 1, 0, 2, 1},  {5, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {7, 6, 0, 0, 0, 0, 0, 0, 12, 5, 0},
      {7, 6, 0, 0, 0, 0, 0, 0, 11, 6, 0},  {0, 12, 0, 0, 0, 0, 0, 0, 0, -1, 0},
  };
  testing::MsgAssembler a;
  for (int e = 0; e < 11; ++e) a.entry().ins(0, "halt");
  for (const Case& c : cases) {
    DialogueFixture f;
    f.load(a, -1);
    DialogueBox& b = f.box();
    b.stage_index = c.stage;
    b.continues_used = c.continues;
    b.replay_route_present = c.route_present;
    b.replay_route = c.route;
    b.shot_type = c.shot;
    b.route_clear_flag = c.clear_flag;
    b.route_practice_flag = c.practice_flag;
    b.clock_steps = c.clock_steps;
    b.commands.clear();
    b.reset(c.sub);
    EXPECT_EQ(b.entry, c.entry) << c.stage << " " << c.sub;
    if (c.sub == 10) {
      EXPECT_EQ(b.choice, c.choice);
      ASSERT_EQ(b.commands.size(), 1u);
      EXPECT_EQ(b.commands[0], (HudCommand{5, c.choice, 0, 0}));
    }
    EXPECT_EQ(b.clock_steps, c.clock_steps);  // kept
    if (c.entry >= 0) {
      EXPECT_EQ(b.min_wait, 6);
      EXPECT_EQ(b.clear_field_request, 1);
    }
  }
  // Entry 0 of the seventh stage: faces 2 and 3 exchanged, the route and two panel copies queued.
  DialogueFixture f;
  f.load(a, -1);
  f.box().stage_index = 7;
  f.box().commands.clear();
  f.box().reset(0);
  EXPECT_EQ(f.box().face_slots, (std::array<std::uint64_t, 4>{16, 17, 19, 18}));
  EXPECT_EQ(f.box().commands, (std::vector<HudCommand>{{8, 0, 0, 2}, {7, 0, 0, 24}}));
}

TEST(Dialogue, WaitsNeedTheirMinimumBeforeAShotPress) {
  testing::MsgAssembler a;
  a.entry().ins(0, "top_line", {}, "a").ins(0, "wait", {100}).ins(0, "top_line", {}, "b").ins(0, "wait", {100})
      .ins(0, "wait", {0}).ins(0, "end");
  DialogueFixture f;
  f.load(a);
  f.frame();  // the line, then the wait
  EXPECT_EQ(f.box().wait_frames, 1);
  f.frame(SHOT);  // pressed within the first 6 frames: ignored
  f.frame();
  f.frame();
  f.frame();
  f.frame();
  EXPECT_EQ(f.box().wait_frames, 6);
  f.frame(SHOT);
  EXPECT_EQ(f.box().min_wait, 8);  // the next text, then a wait that needs 8 frames
  EXPECT_EQ(f.box().new_page, 1);
  for (int i = 0; i < 6; ++i) f.frame(i % 2 == 0 ? SHOT : 0);  // presses before 8 frames
  EXPECT_TRUE(f.box().running());
  EXPECT_EQ(f.box().wait_frames, 7);
  f.frame(SHOT);
  EXPECT_EQ(f.box().wait_frames, 8);
  f.frame(SHOT);  // held, not pressed
  f.frame(0);
  f.frame(SHOT);  // passes; so does the timeout-0 wait, on the same press, and the entry ends
  EXPECT_FALSE(f.box().running());
  EXPECT_EQ(f.box().min_wait, 8);

  // A timeout of 0 with nothing pressed passes at once and asks 30 frames of the next wait.
  testing::MsgAssembler b;
  b.entry().ins(0, "wait", {0}).ins(0, "halt");
  DialogueFixture g;
  g.load(b);
  g.frame();
  EXPECT_EQ(g.box().min_wait, 30);
  EXPECT_EQ(g.box().new_page, 1);
}

TEST(Dialogue, SkipPullsTheClockUpAndPassesWaits) {
  testing::MsgAssembler a;
  a.entry().ins(10, "top_line", {}, "a").ins(200, "wait", {1000}).ins(300, "choice", {100}).ins(300, "end");
  DialogueFixture f;
  f.load(a);
  f.frame(SKIP);
  EXPECT_EQ(f.box().time.current, 60);  // the first 60 frames go at once
  f.frame(SKIP);
  EXPECT_EQ(f.box().time.current, 201);  // pulled up to the wait, which passes
  int frames = 0;
  while (f.box().running() && frames < 200) {
    f.frame(SKIP);
    ++frames;
  }
  EXPECT_EQ(frames, 101);  // the choice ignores skip: it waits for its timeout
  // An unskippable dialogue keeps its clock.
  testing::MsgAssembler b;
  b.entry().ins(0, "skippable", {0}).ins(100, "end");
  DialogueFixture g;
  g.load(b);
  g.frame(SKIP);
  EXPECT_EQ(g.box().time.current, 1);
}

TEST(Dialogue, SpeakerPagesFillTwoLinesThenTheBox) {
  testing::MsgAssembler a;
  a.entry().ins(0, "speaker", {1, -1}).ins(0, "speaker_line", {}, "one").ins(0, "speaker_line", {}, "two")
      .ins(0, "speaker_line", {}, "three").ins(0, "speaker_line", {}, "four").ins(0, "speaker", {0, -1})
      .ins(0, "speaker", {2, -1}).ins(0, "speaker", {2, -1}).ins(0, "halt");
  DialogueFixture f;
  f.load(a);
  DialogueBox& b = f.box();
  f.frame();
  EXPECT_EQ(b.line_index, 4);
  EXPECT_EQ(b.colour_index, 2);
  EXPECT_EQ(b.speaker, 2);
  // 1 -> 0 is the same pair: every portrait 4, then 0 gets 3; 0 -> 2 another
  // pair: 0 gets 6; 2 -> 2 only 3 again.
  EXPECT_EQ(b.portraits[0].pending_interrupt, 6);
  EXPECT_EQ(b.portraits[1].pending_interrupt, 4);
  EXPECT_EQ(b.portraits[2].pending_interrupt, 3);
  EXPECT_EQ(b.line_vms[0].owner_tag, 0);
  EXPECT_EQ(b.line_vms[1].owner_tag, 1);
  EXPECT_EQ(b.text_box.owner_tag, 2);
}

TEST(Dialogue, LinesBecomeTextOperationsWithTheirKeys) {
  testing::MsgAssembler a;
  a.entry().ins(0, "top_line", {}, "x").entry().ins(0, "top_line", {}, "y").ins(0, "bottom_line", {}, "z").ins(0, "halt");
  a.entry_alias(1);
  DialogueFixture f;
  ASSERT_TRUE(f.s().anm.load(f.t->draw_list, f.t->content->source, nullptr, 0, "text.anm"));
  f.load(a, 2);
  f.t->draw_list.texture_ops.clear();
  f.frame();
  std::vector<output::MsgOrigin> keys;
  for (const output::TextureOp& op : f.t->draw_list.texture_ops) {
    const auto* text = std::get_if<output::DrawText>(&op.op);
    if (text == nullptr) continue;
    const auto& node = std::get<output::TextNode::Text>(text->text.value);
    keys.push_back(std::get<output::MsgOrigin>(node.origin));
    EXPECT_EQ(text->band_height, 15u);
    EXPECT_EQ(text->r, 0xE8);  // colour 0 is 0xE8F0FF
  }
  // Entry 2 shares entry 1's start: its lines take the lower number.
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].entry, 1);
  EXPECT_EQ(keys[0].line, 0);
  EXPECT_EQ(keys[1].line, 1);
  EXPECT_EQ(keys[1].file, 0);
  EXPECT_TRUE(f.box().lines.empty());
}

TEST(Dialogue, AnEntryThatBranchesOntoItselfEndsAfterSixteenRestarts) {
  testing::MsgAssembler a;
  a.entry().ins(0, "branch").entry().ins(0, "branch");
  DialogueFixture f;
  f.load(a);
  f.frame();
  EXPECT_EQ(f.box().entry, -1);
  ASSERT_GE(f.commands.size(), 17u);
  for (const HudCommand& c : f.commands) EXPECT_EQ(c.kind, 5);
}

TEST(Dialogue, ChoiceMovesWithUpAndDownAndNeedsSixtyFrames) {
  testing::MsgAssembler a;
  a.entry().ins(0, "choice", {600}).ins(0, "branch").entry().ins(0, "halt").entry().ins(0, "halt");
  DialogueFixture f;
  f.load(a);
  f.frame(DOWN);
  EXPECT_EQ(f.box().choice, 1);
  EXPECT_EQ(f.commands, (std::vector<HudCommand>{{6, 12, 0, 0}}));
  EXPECT_EQ(f.box().line_vms[1].color, 0xFFFFFFFFu);
  EXPECT_EQ(f.box().line_vms[0].color, 0xE0606060u);
  f.frame(0);
  f.frame(UP | DOWN);  // both fresh: up wins
  EXPECT_EQ(f.box().choice, 0);
  f.frame(0);
  f.frame(DOWN);
  for (int i = 0; f.box().wait_frames < 60; ++i) f.frame(i % 2 == 0 ? SHOT : 0);
  EXPECT_EQ(f.box().entry, 0);
  f.frame();
  f.frame(SHOT);
  // Confirmed on choice 1: the branch restarts on entry 2.
  EXPECT_EQ(f.box().entry, 2);
  EXPECT_EQ(f.commands, (std::vector<HudCommand>{{6, 10, 0, 0}, {5, 1, 0, 0}}));
}

TEST(Dialogue, TheEnemySeamStartsTheDialogue) {
  testing::MsgAssembler a;
  a.entry().ins(0, "halt").entry().ins(0, "enemy_run").ins(0, "halt");
  DialogueFixture f;
  f.load(a, -1);
  EXPECT_FALSE(f.box().running());
  WorldEnemyServices services(*f.t);
  services.dialogue_reset(1);
  EXPECT_EQ(f.box().entry, 1);
  f.frame();
  EXPECT_EQ(f.box().release_count, 1);
  EXPECT_TRUE(f.s().globals.dialogue_skippable);
}

TEST(Dialogue, FileNamesAndFaces) {
  EXPECT_EQ(msg_file_name(0, 0), "msg1a.dat");
  EXPECT_EQ(msg_file_name(3, 3), "msg4dm.dat");
  EXPECT_EQ(msg_file_name(4, 11), "msg4bd.dat");
  EXPECT_EQ(msg_file_name(8, 5), "msg8a.dat");
  EXPECT_EQ(load_dialogue_faces(0, 5, false, 0),
            (std::array<std::string, 4>{"face_ar00.anm", "face_ve00.anm", "face_st01.anm", ""}));
  EXPECT_EQ(load_dialogue_faces(7, 2, false, 0)[3], "face_st07.anm");
  EXPECT_EQ(load_dialogue_faces(3, 0, true, 218), (std::array<std::string, 4>{"", "", "face_lnsp.anm", ""}));
  EXPECT_EQ(load_dialogue_faces(8, 0, true, 150)[2], "");
}

}  // namespace
}  // namespace velk::core::dialogue_tests
