// The front-end draw step (its text lines, placements and fade) and the
// kind-1 emitter, on screens built by hand over the synthetic folder's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "velk/core/emit/emit.hpp"
#include "velk/core/front_end/front_end.hpp"
#include "velk/core/session/score.hpp"
#include "velk/core/world/text_list.hpp"
#include "velk/formats/replay.hpp"
#include "menu_fixture.hpp"

namespace velk::core {
namespace {
using namespace menu_test;

// One queued text line in a form a test can compare. The colour has red and blue swapped back to
// ARGB order, and lit is true when the zero field of the queued line is not 0.
struct Line {
  std::string text;  // the glyph codes, one char each
  float x, y;
  std::uint32_t argb;
  float sx;
  bool lit;
};

// The lines queued, with their texts decoded back into glyph codes.
std::vector<Line> lines_of(const World& w, std::size_t from = 0) {
  // With from above 0 the lines before it are skipped, so a test that fills the list beforehand
  // can look at what the draw step appended.
  std::vector<Line> out;
  for (std::size_t i = from; i < w.state.text_list.size(); ++i) {
    const TextLine& l = w.state.text_list[i];
    std::string t;
    for (std::size_t k = 0; k < l.text.size(); ++k) {
      const std::uint8_t b = l.text[k];
      // Codes from 0x80 up are stored as two-byte UTF-8, so a lead byte takes the next byte with
      // it: C2 80 gives (2 << 6) | 0 = 0x80. The k + 1 check keeps a lead byte at the very end
      // from reading past the text; it is then kept as it is.
      if (b >= 0xC0 && k + 1 < l.text.size()) t.push_back(static_cast<char>(((b & 0x1F) << 6) | (l.text[++k] & 0x3F)));
      else t.push_back(static_cast<char>(b));
    }
    out.push_back({t, l.x, l.y, swap_red_blue(l.colour), l.scale_x, l.zero != 0});
  }
  return out;
}
// Returns the first line in queue order that starts with the text, or null. The pointer goes into
// the vector passed in, so it ends with that vector and after any reassignment of it.
const Line* find(const std::vector<Line>& lines, std::string_view starts) {
  for (const Line& l : lines) {
    if (std::string_view(l.text).starts_with(starts)) return &l;
  }
  return nullptr;
}

TaskStatus draw(World& w, std::uint8_t sub = 0) { return draw_text_pages(w, sub, w.state.front_end); }

// ---- the result screen ----

struct ResultFixture {
  // The fixture's world owns the screen. r is a plain pointer taken before the move, and it stays
  // valid because moving the unique_ptr does not move the object.
  MenuFixture f;
  ResultScreen* r = nullptr;
  ResultFixture() {
    auto screen = std::make_unique<ResultScreen>();
    // The tests address these VMs by fixed index (40 for the list, 56 and up for the replay slots,
    // 71 for the result panel), so the vector has its full size before anything is drawn.
    screen->vms.assign(RESULT_VM_COUNT, AnmVm{});
    r = screen.get();
    f.w().state.front_end = Box<ResultScreen>(std::move(screen));
  }
  void state(ResultState s) { r->state = static_cast<std::int32_t>(s); }
};

// Builds a record for shot 0 and difficulty 1, the pair the high-score test selects on the screen.
// The name is cut at eight bytes and a shorter one is padded with zeros.
HighScoreRecord record(std::uint32_t score, std::uint8_t stage, const char* name) {
  HighScoreRecord rec = new_hscr_chunk();
  std::array<std::uint8_t, 8> n{};
  std::memcpy(n.data(), name, std::min<std::size_t>(8, std::strlen(name)));
  set_high_score_entry(rec, score, 0, 1, stage, n, "05/06");
  return rec;
}

TEST(ResultText, HighScoreRowsShowTheStageAndTheNameCursorUnderTheNewEntry) {
  ResultFixture t;
  auto& scores = t.f.w().state.globals.score.high_scores;
  // The stage byte and the text expected for it: 99 and 120 both show as C, 8 shows as 1, and the
  // other two show their own number.
  const std::vector<std::pair<std::uint8_t, std::string>> stages = {{8, "(1)"}, {99, "(C)"}, {120, "(C)"}, {25, "(25)"}, {4, "(4)"}};
  std::uint32_t score = 900000;
  // The score goes down before each record is made, so the rows run 890000, 880000 and so on to
  // 850000, already in descending order. Row i of the list is therefore stages[i].
  for (const auto& [stage, shown] : stages) scores.push_back(record(score -= 10000, stage, "AB"));
  scores[1][9] = 1;  // the entry being named
  regroup_high_scores(scores);
  t.state(ResultState::NameEntry);
  t.r->vms[40].position = {100.0f, 50.0f, 0.0f};
  t.r->score_shot = 0;
  t.r->score_difficulty = 1;
  t.r->name_len = 2;
  EXPECT_EQ(draw(t.f.w()), TaskStatus::Next);
  const auto lines = lines_of(t.f.w());
  ASSERT_NE(find(lines, "No  Name"), nullptr);
  EXPECT_EQ(find(lines, "No  Name")->x, 124.0f);
  for (std::size_t i = 0; i < stages.size(); ++i) {
    // The score is shown with one more 0 behind it: 890000 in the record reads 8900000 on the
    // first row. The name is set to the right in eight columns, hence six blanks before AB.
    const std::string row = fmt::format("      AB {:9}0{}", 890000 - 10000 * i, stages[i].second);
    const Line* l = find(lines, row);
    ASSERT_NE(l, nullptr) << row;
    // The first row lies 36 below the panel's y and each further row 18 lower, so the entry being
    // named (i = 1) is at 104.
    EXPECT_EQ(l->y, 50.0f + 36.0f + 18.0f * static_cast<float>(i));
    EXPECT_EQ(l->argb, i == 1 ? 0xFFF0F0FFu : 0xC0FFC0C0u);
  }
  // The cursor line has the eight columns of the name with the underscore at index name_len, here
  // 2. It is a line of its own, laid over the row of the flagged entry.
  const Line* cursor = find(lines, "  _     ");
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(cursor->y, 50.0f + 36.0f + 18.0f);
  // Outside the name entry every row has the list colour and no cursor shows.
  t.f.w().state.text_list.clear();
  // The draw step appends to the list, so the lines of the first pass were cleared before this
  // second one. In this state the rows keep their red, green and blue, but the alpha goes from
  // 0xC0 to 0xFF.
  t.state(ResultState::ScoreList);
  draw(t.f.w());
  const auto listed = lines_of(t.f.w());
  EXPECT_EQ(find(listed, "  _     "), nullptr);
  EXPECT_EQ(find(listed, "      AB")->argb, 0xFFFFC0C0u);
}

TEST(ResultText, ThePassAddsNoLineOnceTheListHoldsTwoHundredFiftySix) {
  ResultFixture t;
  t.state(ResultState::ScoreList);
  t.r->vms[40].position = {100.0f, 50.0f, 0.0f};
  auto& list = t.f.w().state.text_list;
  // 250 filler lines leave room for six more, fewer than the score page wants to add. The pass has
  // to stop at the limit and keep its earliest lines, the heading and the first row number.
  for (int i = 0; i < 250; ++i) TextList::push(list, "x", 0xFFFFFFFF, 0, 0);
  draw(t.f.w());
  ASSERT_EQ(list.size(), TEXT_LINES_MAX);
  const auto ours = lines_of(t.f.w(), 250);
  EXPECT_EQ(ours[0].text, "No  Name       Score(Stage)   Date   Slow");
  EXPECT_EQ(ours[1].text, " 1");
}

TEST(ResultText, TheNameEntryAlphabetPulsesTheCharacterUnderTheCursor) {
  // The samples fit a triangle wave over 64 frames: from 1.2 the scale grows by 0.025 a frame to
  // 2.0 at frame 32, then shrinks at the same rate. Frame 31 gives 1.2 + 0.775 = 1.975 and frame
  // 63 gives 2.0 - 0.775 = 1.225.
  const std::vector<std::pair<std::int32_t, float>> scales = {{0, 1.2f}, {31, 1.975f}, {32, 2.0f}, {63, 1.225f}};
  for (const auto& [timer, scale] : scales) {
    ResultFixture t;
    t.state(ResultState::NameEntry);
    // With -1 no score list is queued, so the lines are just the 96 alphabet cells and the index
    // of a line is the index of its cell.
    t.r->score_shot = -1;
    t.r->timer = timer;
    t.r->name_cursor = 17;  // 'R', second row
    draw(t.f.w());
    const auto lines = lines_of(t.f.w());
    ASSERT_EQ(lines.size(), 96u);
    const Line& lit = lines[17];
    EXPECT_EQ(lit.text, "R");
    EXPECT_FLOAT_EQ(lit.sx, scale) << timer;
    // The glyph is moved up and left by 8 for each whole unit of extra scale, which keeps a
    // 16-pixel cell centred as it grows. At scale 2.0 it starts at 172, 366 in place of 180, 374.
    EXPECT_FLOAT_EQ(lit.x, 180.0f - (scale - 1.0f) * 8.0f);
    EXPECT_FLOAT_EQ(lit.y, 374.0f - (scale - 1.0f) * 8.0f);
    EXPECT_EQ(lit.argb, 0xFFFFFFC0u);
    EXPECT_EQ(lines[16].argb, 0xC0C0C0C0u);
    // The last two cells are the layer's space and end glyphs.
    EXPECT_EQ(lines[94].text, "\x80");
    EXPECT_EQ(lines[95].text, "\x81");
  }
}

TEST(ResultText, WhileNamingAReplayEverySlotShowsTheEntryBeingTyped) {
  ResultFixture t;
  t.state(ResultState::ReplayName);
  t.r->score_shot = -1;
  t.r->name = {'A', 'B', 'C', ' ', ' ', ' ', ' ', ' '};
  t.r->name_len = 3;
  t.r->name_cursor = 95;
  t.r->replay_date = "05/06";
  t.r->replay_score = 1234567;
  t.r->replay_slot = 3;
  // The slots are left empty here. During naming their own contents do not matter, since every row
  // shows the typed entry; the second half of the test then sees them as free slots.
  t.r->replay_slots.resize(REPLAY_SLOT_COUNT);
  for (std::size_t i = 0; i < REPLAY_SLOT_COUNT; ++i) t.r->vms[56 + i].position = {40.0f, 60.0f + 16.0f * static_cast<float>(i), 0.0f};
  draw(t.f.w());
  const auto lines = lines_of(t.f.w());
  EXPECT_EQ(find(lines, "No.   Name")->argb, 0xFFFFFFC0u);
  for (std::size_t i = 0; i < REPLAY_SLOT_COUNT; ++i) {
    const std::string row = fmt::format("No.{:02} ABC      05/06  Ar & Ve   12345670", i + 1);
    const Line* l = find(lines, row);
    ASSERT_NE(l, nullptr) << row;
    // The slot being written to, index 3 and so row No.04, stands out in red while the others are
    // grey.
    EXPECT_EQ(l->argb, i == 3 ? 0xFFFF8080u : 0xFF808080u);
  }
  // The name starts at column 6, after the slot number and a blank, so with three letters typed
  // the underscore falls on column 6 + 3 = 9. Each slot gets such a line.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const Line& l) { return l.text == "         _    "; }), 15);
  // Out of the name entry a free slot shows dashes.
  t.f.w().state.text_list.clear();
  t.state(ResultState::ReplaySlots);
  draw(t.f.w());
  EXPECT_NE(find(lines_of(t.f.w()), "No.01 -------- --/--  -------          0"), nullptr);
}

TEST(ResultText, TheSpellCardPageHoldsTheCardsLeftAndClosesUpAfterAColumnChange) {
  ResultScreen r;
  r.vms.assign(RESULT_VM_COUNT, AnmVm{});
  r.vms[40].position = {100.0f, 50.0f, 0.0f};
  r.spell_difficulty = 0;
  const std::size_t n = spell_cards_for_difficulty(0).size();
  // The test needs a last page that is partly filled. If the card count were a multiple of ten,
  // page n / 10 would be empty and last.back() would have no element to read.
  ASSERT_NE(n % 10, 0u);
  r.shown_page = static_cast<std::int32_t>(n / 10);
  const auto last = spell_card_page(r);
  ASSERT_EQ(last.size(), n % 10);
  EXPECT_EQ(last.back().row, static_cast<std::int32_t>(n % 10) - 1);
  // Without a page change the rows stand at their full distance of 33, so the second one is at 50
  // + 16 + 33 = 99.
  EXPECT_EQ(last[1].y, 50.0f + 16.0f + 33.0f);
  r.shown_page = 0;
  r.page_changed = 1;
  // While page_changed is set the row distance shrinks from 33 to 0 over ten frames and opens
  // again over the next ten. Halfway it is 33 * 5 / 10 = 16 in whole numbers, both closing at
  // frame 5 and opening at frame 15.
  for (const auto& [timer, step] : {std::pair{0, 33}, std::pair{5, 16}, std::pair{10, 0}, std::pair{15, 16}}) {
    r.timer = timer;
    EXPECT_EQ(spell_card_page(r)[1].y, 50.0f + 16.0f + static_cast<float>(step)) << timer;
  }
  // A negative page gives an empty list, so a screen with no page chosen has no rows to draw.
  r.shown_page = -1;
  EXPECT_TRUE(spell_card_page(r).empty());
}

TEST(ResultText, SpellRowsCountTheColumnAndShowTheBestBonusOfCapturedCards) {
  ResultFixture t;
  t.state(ResultState::SpellList);
  t.r->vms[40].position = {10.0f, 40.0f, 0.0f};
  t.r->spell_difficulty = 0;
  t.r->shown_page = 0;
  t.r->shown_column = 3;
  // By timer 30 the closing and opening of the rows is over. The draw step then clears
  // page_changed itself, which the check after the draw relies on.
  t.r->timer = 30;
  t.r->page_changed = 1;
  const auto cards = spell_cards_for_difficulty(0);
  auto& rec = t.f.w().state.globals.score.spell_cards;
  // In counters the last index is the column, which has to equal shown_column for the row to see
  // it. The middle index selects the best bonus (0), the attempts (1) or the captures (2).
  rec[cards[0]].counters[0][1][3] = 5;  // attempted, not captured
  rec[cards[1]].counters[0][1][3] = 7;
  rec[cards[1]].counters[0][2][3] = 2;
  rec[cards[1]].counters[0][0][3] = 123450;
  draw(t.f.w());
  EXPECT_EQ(t.r->page_changed, 0);
  const auto lines = lines_of(t.f.w());
  // Three row colours are told apart: attempted without a capture, captured, and never attempted,
  // the last with a lower alpha. The captured row here is the second on the page and is darker by
  // 8 in red and green, 0xFFE8E8FF.
  EXPECT_EQ(find(lines, fmt::format("No.{:02}", cards[0] + 1))->argb, 0xFFC0A0A0u);
  EXPECT_EQ(find(lines, fmt::format("No.{:02}", cards[1] + 1))->argb, 0xFFF0F0FFu - 0x00080800u);
  EXPECT_EQ(find(lines, fmt::format("No.{:02}", cards[2] + 1))->argb, 0xC0C0C0FFu);
  const Line* counts = find(lines, "  0/  5(E)");
  ASSERT_NE(counts, nullptr);
  EXPECT_EQ(counts->x, 456.0f);
  EXPECT_NE(find(lines, "  2/  7(E)"), nullptr);
  EXPECT_NE(find(lines, "---/---(-)"), nullptr);
  const Line* bonus = find(lines, "MaxBonus   123450");
  ASSERT_NE(bonus, nullptr);
  EXPECT_FLOAT_EQ(bonus->sx, 0.8f);
  // The card with five attempts and no capture gets no bonus line, so there is exactly one.
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const Line& l) { return l.text.starts_with("MaxBonus"); }), 1);
}

TEST(ResultText, TheResultPanelShowsTheRunInTheMessagesColour) {
  ResultFixture t;
  auto& g = t.f.w().state.globals;
  g.difficulty = 3;
  g.run_state.score = 4567;
  // Twelve continues show in two ways: as one digit right behind the score, held at 9, and in full
  // on their own row. The score therefore reads 45679.
  g.run_state.continues_used = 12;
  g.run_state.run_counters[RUN_COUNTER_MISSES] = 0xFFFFFFFFu;  // wrapped: shown as 0
  g.run_state.run_counters[RUN_COUNTER_BOMBS] = 6;
  g.run_state.run_counters[RUN_COUNTER_LAST_SPELLS] = 2;
  g.run_state.run_counters[RUN_COUNTER_PROGRESS] = 97779;
  t.state(ResultState::ScoreSaved);
  t.r->score_shot = -1;
  t.r->vms[71].position = {10.0f, 20.0f, 0.0f};
  // Half-transparent white, so the test can tell that every line of the panel takes its colour,
  // alpha included, from this VM.
  t.r->vms[71].color = 0x80FFFFFF;
  draw(t.f.w());
  const auto lines = lines_of(t.f.w());
  std::vector<std::string> texts;
  for (const Line& l : lines) {
    EXPECT_EQ(l.argb, 0x80FFFFFFu);
    texts.push_back(l.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"     4567", "9", "   Lunatic", "    50.00%", "       12", "        0",
                                             "        6", "        2", "    0.00%"}));
  EXPECT_EQ(lines[0].x, 220.0f);
  EXPECT_EQ(lines[0].y, 52.0f);
  t.f.w().state.text_list.clear();
  // The progress counter is left as it was. The cleared flag alone turns the 50.00% into 100%.
  g.flags |= FLAG_CLEARED;
  draw(t.f.w());
  EXPECT_EQ(lines_of(t.f.w())[3].text, "      100%");
}

// The texts queued into sprites, as shown without a pack.
std::vector<std::string> sprite_texts(const World& w) {
  std::vector<std::string> out;
  for (const output::TextureOp& op : w.draw_list.texture_ops) {
    if (const auto* t = std::get_if<output::DrawText>(&op.op)) out.push_back(output::expand({}, t->text));
  }
  return out;
}

TEST(ResultPages, TheSpellPageNamesItsCardsAndCountsTheCapturesOfTheWholeList) {
  MenuFixture f;
  const auto cards = spell_cards_for_difficulty(0);
  auto& rec = f.w().state.globals.score.spell_cards;
  rec[cards[1]].counters[0][1][12] = 3;
  rec[cards[1]].counters[0][2][12] = 1;
  rec[cards[1]].has_data = 1;
  // Shift-JIS bytes, as card names are stored: 82 60 and 82 61 are the full-width A and B. Four
  // bytes are copied, without the terminator.
  const char name[] = "\x82\x60\x82\x61";  // two full-width letters
  std::memcpy(rec[cards[1]].name.data(), name, 4);
  f.w().state.front_end = Box<ResultScreen>(std::make_unique<ResultScreen>());
  ASSERT_TRUE(f.w().register_task(Chain::Calc, 16, 0, TaskKind::FrontEnd));
  ResultScreen& r = *std::get<Box<ResultScreen>>(f.w().state.front_end);
  // Whatever was queued up to here is dropped, so that the texts counted below come from this one
  // update.
  f.w().draw_list.texture_ops.clear();
  r.state = static_cast<std::int32_t>(ResultState::SpellList);
  r.timer = 10;
  r.spell_difficulty = 0;
  r.spell_column = 12;
  r.cursor = 0;
  r.update(f.w());
  const auto texts = sprite_texts(f.w());
  // Ten card names and the capture count. A card without has_data, such as the first, shows text 8
  // in place of its name.
  ASSERT_EQ(texts.size(), 11u);
  EXPECT_EQ(texts[0], output::expand({}, output::to_nodes(output::TextRef::make(8))));
  EXPECT_EQ(texts[1], "ＡＢ");
  // One captured card out of the whole list for the difficulty, not out of the ten on the page.
  EXPECT_TRUE(texts[10].starts_with(fmt::format("  1/{:3}", cards.size()))) << texts[10];
  EXPECT_EQ(r.text_sprites[10].color >> 24, 0xFFu);
}

TEST(ResultPages, TheStatisticsPageDrawsItsNineteenRowsOnceAndRefreshesTheRunningTime) {
  MenuFixture f;
  f.w().state.globals.score.play_status.total_time = {1, 2, 3, 0};
  f.w().state.front_end = Box<ResultScreen>(std::make_unique<ResultScreen>());
  ASSERT_TRUE(f.w().register_task(Chain::Calc, 16, 0, TaskKind::FrontEnd));
  ResultScreen& r = *std::get<Box<ResultScreen>>(f.w().state.front_end);
  f.w().draw_list.texture_ops.clear();
  r.state = static_cast<std::int32_t>(ResultState::StatsIn);
  r.timer = 1;
  r.update(f.w());
  auto texts = sprite_texts(f.w());
  ASSERT_EQ(texts.size(), 19u);
  EXPECT_NE(texts[0].find("01:02:03"), std::string::npos) << texts[0];
  EXPECT_EQ(r.text_sprites[0].color >> 24, 6u);  // fading in: 1 * 255 / 40
  EXPECT_EQ(r.text_sprites[0].position, (std::array<float, 3>{56.0f, 64.0f, 0.0f}));
  EXPECT_EQ(r.text_sprites[16].position[1], 353.0f);
  // A second later the first row is drawn again.
  f.w().draw_list.texture_ops.clear();
  r.state = static_cast<std::int32_t>(ResultState::Stats);
  r.timer = 60;
  // The host clock runs in milliseconds, so this is one second: 01:02:03 becomes 01:02:04. The
  // other eighteen rows are not drawn again, which the size of 1 confirms.
  f.t.host->game_clock += 1000;
  r.update(f.w());
  texts = sprite_texts(f.w());
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("01:02:04"), std::string::npos) << texts[0];
}

// ---- the title menu's pages ----

formats::Replay replay_with(std::string_view name, std::uint8_t shot, std::uint8_t difficulty, std::optional<std::uint16_t> card) {
  formats::Replay r;
  // Puts the fields at their byte offsets in the info block: shot at 2, difficulty at 3, date at
  // 4, name at 10 and card at 20. The name is copied without a length check and has to fit in the
  // ten bytes before the card.
  std::memcpy(r.info.data() + 4, "05/06", 5);
  std::memcpy(r.info.data() + 10, name.data(), name.size());
  r.info[2] = shot;
  r.info[3] = difficulty;
  // The card number is stored low byte first, so 41 becomes 29 00. FF FF means there is no card,
  // which makes it a replay of a normal run.
  r.info[20] = card ? static_cast<std::uint8_t>(*card) : 0xFF;
  r.info[21] = card ? static_cast<std::uint8_t>(*card >> 8) : 0xFF;
  return r;
}
formats::ReplayStage stage_scoring(std::int32_t score) {
  formats::ReplayStageHeader h;
  h.score = score;
  formats::ReplayStage s;
  // The stage keeps its header in encoded form, so the score has to go through encode() for the
  // list to read it back.
  s.header = h.encode();
  return s;
}

TEST(MenuPages, TheReplayListLabelsItsFilesAndListsTheChosenReplaysStages) {
  MenuFixture f;
  f.open();
  MainMenu& m = f.menu();
  m.mode = MENU_REPLAY;
  formats::Replay story = replay_with("ANNA", 13, 2, std::nullopt);
  // Index 4 is left out on purpose: it is stage 4B, which then shows dashes. The scores are 1000
  // times the stage's position and gain a 0 on screen, so index 1 reads 20000.
  for (std::size_t s : {0u, 1u, 2u, 3u, 5u}) story.stages[s] = stage_scoring(static_cast<std::int32_t>(1000 * (s + 1)));
  // The row label comes from the file name: this one is listed as User, while vlk_03.rpy is listed
  // as No.03.
  m.replays.push_back(MenuReplay{"replay/vlk_udmine.rpy", std::move(story)});
  m.replays.push_back(MenuReplay{"replay/vlk_03.rpy", replay_with("BEA", 4, 0, std::uint16_t{41})});
  m.replay_file = 0;
  m.chosen_replay = 0;
  m.replay_level = 2;
  m.replay_stage = 1;
  draw(f.w());
  auto lines = lines_of(f.w());
  const Line* user = find(lines, "User      ANNA   05/06 Co & Ln      Hard");
  ASSERT_NE(user, nullptr);
  EXPECT_TRUE(user->lit);
  EXPECT_EQ(user->x, m.entries[80].position[0]);
  const Line* slot = find(lines, "No.03      BEA   05/06 Arlen    Spell No. 42");
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(slot->argb, 0xFF808080u);
  EXPECT_NE(find(lines, "Stage    LastScore"), nullptr);
  EXPECT_NE(find(lines, "Stage4B ----------"), nullptr);
  const Line* stage2 = find(lines, "Stage2       20000");
  ASSERT_NE(stage2, nullptr);
  EXPECT_TRUE(stage2->lit);
  EXPECT_EQ(find(lines, "Stage1       10000")->argb, 0xFF808080u);
  // Choosing the options dims the stage list.
  f.w().state.text_list.clear();
  m.replay_level = 3;
  draw(f.w());
  EXPECT_EQ(find(lines_of(f.w()), "Stage2 ")->argb, 0x60FFFFFFu);

  // A spell-practice replay has one card row instead of the stages.
  f.w().state.text_list.clear();
  m.chosen_replay = 1;
  m.replay_level = 2;
  draw(f.w());
  // This replaces the vector that user, slot and stage2 point into, so they must not be used from
  // here on.
  lines = lines_of(f.w());
  EXPECT_NE(find(lines, "No.042         00"), nullptr);
  EXPECT_EQ(find(lines, "Stage1 "), nullptr);
  EXPECT_EQ(m.header_vms[0].position[1], m.entries[97].position[1] + 16.0f);
}

TEST(MenuPages, PracticeScoresLightTheStagesTheirWordOpens) {
  struct Case {
    std::uint16_t word;
    std::vector<std::size_t> open;
  };
  // A word of 0 leaves stage index 0 open. 0x06 has bits 1 and 2 set and opens the stages of those
  // indexes. 0x80, bit 7, opens index 7 and both stage 4 routes at 3 and 4.
  for (const Case& c : {Case{0, {0}}, Case{0x80, {3, 4, 7}}, Case{0x06, {1, 2}}}) {
    MenuFixture f;
    f.open();
    MainMenu& m = f.menu();
    auto& g = f.w().state.globals;
    g.shot_type = 14;  // shot type 2
    g.config.last_difficulty = 2;
    g.all_clears[2][2] = c.word;
    g.score.practice[2].best_scores[5][2] = 4321;
    g.score.practice[2].games[5][2] = 7;
    m.mode = MENU_PRACTICE_STAGE;
    m.cursor = 6;
    draw(f.w());
    const auto lines = lines_of(f.w());
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0].text, "Stage    HI-Score");
    EXPECT_EQ(lines[6].text, "Stage5       43210 (  7)");
    for (std::size_t st = 0; st < 8; ++st) {
      const bool open = std::find(c.open.begin(), c.open.end(), st) != c.open.end();
      // The row under the cursor is white whether its stage is open or not. The other rows are
      // light grey when open and dark grey when closed.
      const std::uint32_t want = st == 6 ? 0xFFFFFFFFu : open ? 0xFFA0A0A0u : 0xFF404040u;
      EXPECT_EQ(lines[1 + st].argb, want) << c.word << " stage " << st;
    }
    EXPECT_TRUE(lines[7].lit);
  }
}

TEST(MenuPages, SpellGroupsCountCapturesAndEaseTheReadoutsToTheirTargets) {
  MenuFixture f;
  f.open();
  MainMenu& m = f.menu();
  auto& cards = f.w().state.globals.score.spell_cards;
  for (auto& c : cards) c.counters[1][2][5] = 1;  // every card captured in practice by column 5
  cards[3].counters[0][2][5] = 1;                 // one card captured in a game
  m.mode = MENU_SPELL_STAGE;
  m.list_mode = 16;
  m.cursor = 5;
  m.practice_row = 1;
  m.page_vms.assign(3, AnmVm{});
  m.mode_frames = 25;
  draw(f.w());
  const auto lines = lines_of(f.w());
  const Line* group = find(lines, "@Stage2");
  ASSERT_NE(group, nullptr);
  EXPECT_TRUE(group->lit);
  EXPECT_NE(find(lines, " 19(  0)/  0/ 19"), nullptr);
  EXPECT_NE(find(lines, "@Last Word"), nullptr);
  EXPECT_NE(find(lines, "@Total"), nullptr);
  const Line* total = find(lines, "222(  0)/  0/222");
  ASSERT_NE(total, nullptr);
  EXPECT_EQ(total->argb, 0xFFD06060u);
  EXPECT_FLOAT_EQ(total->sx, 0.75f);
  // The readouts ease in over 50 frames. All 222 cards are captured in practice, a full rate of
  // 1.0, so frame 25 shows 0.5 and frame 50 shows 1.0.
  EXPECT_FLOAT_EQ(m.capture_rates[0], 0.5f);  // halfway at frame 25
  // The second readout is for captures in a game: one of 205 cards, again halved at frame 25.
  EXPECT_FLOAT_EQ(m.capture_rates[1], 0.5f / 205.0f);
  EXPECT_EQ(m.page_vms[2].position, (std::array<float, 3>{552.0f, 426.0f, 0.0f}));
  m.mode_frames = 50;
  draw(f.w());
  EXPECT_FLOAT_EQ(m.capture_rates[0], 1.0f);
}

TEST(MenuPages, TheCardListShowsOnlyTheCardsLeftOnTheLastPage) {
  MenuFixture f;
  f.open();
  MainMenu& m = f.menu();
  m.mode = MENU_SPELL_CARDS;
  m.list_mode = 17;
  m.page_vms.assign(15, AnmVm{});
  for (AnmVm& vm : m.page_vms) vm.color = 0xFF606060;
  m.detail_vms.assign(7, AnmVm{});
  m.practice_row = 1;  // cards 13 to 31
  // Pages hold 15 cards, so page 1 of this group of 19 starts at card 13 + 15 = 28 and has four
  // cards left. The numbers shown are one higher than these indexes.
  m.card_page = 1;
  m.cursor = 2;
  // The star in front of No.030 comes from this capture in column 12. The counts on its second
  // line come from column 2, where the card has four attempts and no capture.
  f.w().state.globals.score.spell_cards[29].counters[1][2][12] = 1;
  f.w().state.globals.score.spell_cards[29].counters[1][1][2] = 4;
  draw(f.w());
  const auto lines = lines_of(f.w());
  ASSERT_EQ(lines.size(), 8u);  // cards 28 to 31, two lines each
  EXPECT_EQ(lines[0].text, " No.029");
  EXPECT_EQ(lines[2].text, "*No.030");
  EXPECT_EQ(lines[3].text, "  0/  4(  0/  0)");
  EXPECT_EQ(lines[3].argb, 0xFF606060u);
  EXPECT_EQ(m.page_vms[3].position[1], 94.0f + 48.0f);
  EXPECT_EQ(m.header_vms[1].position[0], 334.0f);
  EXPECT_EQ(m.detail_vms[4].position[1], 416.0f);
  EXPECT_EQ(m.detail_vms[6].position, (std::array<float, 3>{96.0f, 448.0f, 0.0f}));
}

TEST(MenuPages, TheShotScreenMarksWhatTheHighlightedTeamHasCleared) {
  struct Case {
    std::uint16_t clear_at;   // the clear word at the chosen difficulty
    std::uint16_t other;      // the clear word of difficulty 0
    std::uint16_t practice;   // the practice word of difficulty 0 (and the chosen one)
    std::int32_t cursor;
    std::optional<std::uint16_t> sprite;
  };
  // Clearing at the chosen difficulty goes before the rest, with 146 or 148 depending on the
  // practice bit 0x40. A clear at another difficulty gives 147, and the practice bit alone gives
  // 145. Cursor 5 gets 147 with no clear at all.
  for (const Case& c : {Case{0x80, 0, 0x40, 0, 146}, Case{0x80, 0, 0, 0, 148}, Case{0, 0, 0, 5, 147},
                        Case{0, 0x80, 0, 1, 147}, Case{0, 0, 0x40, 2, 145}, Case{0, 0, 0, 3, std::nullopt}}) {
    MenuFixture f;
    f.open();
    MainMenu& m = f.menu();
    auto& g = f.w().state.globals;
    g.config.last_difficulty = 2;
    const std::size_t shot = static_cast<std::size_t>(c.cursor);
    g.no_continue_clears[shot][2] = c.clear_at;
    g.no_continue_clears[shot][0] = c.other;
    g.all_clears[shot][0] = c.practice;
    g.all_clears[shot][2] = c.practice;
    m.mode = MENU_SHOT;
    m.mode_frames = 9;
    m.cursor = c.cursor;
    // A marker value: with nothing to show, the draw step has to leave the sprite alone, and a 7
    // afterwards proves that it did.
    m.header_vms[0].sprite = 7;
    draw(f.w());
    if (!c.sprite) {
      EXPECT_EQ(m.header_vms[0].sprite, 7);
      continue;
    }
    EXPECT_EQ(m.header_vms[0].sprite, *c.sprite) << c.cursor;
    EXPECT_EQ(m.header_vms[0].slot, MENU_ANM_SLOT);
    EXPECT_EQ(m.header_vms[0].position, (std::array<float, 3>{400.0f, 170.0f, 0.0f}));
  }
}

TEST(MenuPages, NothingIsLaidOutWhileTheSceneWaitsOrForTheBackgroundPass) {
  MenuFixture f;
  f.open();
  f.menu().mode = MENU_PRACTICE_STAGE;
  draw(f.w(), 1);
  EXPECT_TRUE(f.w().state.text_list.empty());
  f.w().state.globals.trace_scene_clear = 3;
  draw(f.w());
  EXPECT_TRUE(f.w().state.text_list.empty());
}

// ---- the ending and the music room ----

TEST(EndingDraw, FadesStepTheirColourAndAFadeInEnds) {
  struct Case {
    std::uint8_t fade;
    std::int32_t elapsed, frames;
    std::uint32_t colour;
    std::uint8_t fade_after;
    std::int32_t elapsed_after;
  };
  // The alpha is worked out from the elapsed count before that count is stepped. At 5 of 10
  // frames, 255 * 5 / 10 is 127, so a fade out has 0x7F and a fade in has 255 - 127 = 0x80. At its
  // end a fade in resets to 0, while a fade out stays on its full colour. Fades 1 and 2 are black,
  // 3 and 4 white.
  for (const Case& c : {Case{1, 0, 10, 0xFF000000, 1, 1}, Case{1, 5, 10, 0x80000000, 1, 6}, Case{1, 10, 10, 0, 0, 10},
                        Case{2, 5, 10, 0x7F000000, 2, 6}, Case{2, 10, 10, 0xFF000000, 2, 10},
                        Case{3, 0, 0, 0xFFFFFFFF, 3, 1}, Case{4, 3, 4, 0xBFFFFFFF, 4, 4}, Case{0, 3, 4, 0, 0, 3}}) {
    MenuFixture f;
    auto e = std::make_unique<Ending>();
    e->fade = c.fade;
    e->fade_elapsed = c.elapsed;
    e->fade_frames = c.frames;
    Ending& ending = *e;
    f.w().state.front_end = Box<Ending>(std::move(e));
    draw(f.w());
    EXPECT_EQ(ending.fade_colour, c.colour) << int(c.fade) << " " << c.elapsed;
    EXPECT_EQ(ending.fade, c.fade_after);
    EXPECT_EQ(ending.fade_elapsed, c.elapsed_after);
  }
}

TEST(MusicRoomDraw, TheVisibleRowsGetNumbersAndTheCursorAndALeavingRoomIsRemoved) {
  MenuFixture f;
  auto room = std::make_unique<MusicRoom>();
  room->track_vms.assign(14, AnmVm{});
  for (AnmVm& vm : room->track_vms) vm.color = 0xFF80C0FF;
  room->top = 3;
  room->cursor = 5;
  room->title_vm.position = {1.0f, 2.0f, 0.0f};
  MusicRoom& r = *room;
  f.w().state.front_end = Box<MusicRoom>(std::move(room));
  EXPECT_EQ(draw(f.w()), TaskStatus::Next);
  const auto lines = lines_of(f.w());
  // Top row 3 shows tracks 3 to 12. The cursor's line is queued just before the number of its own
  // row, so " 6." moves to index 3 and "13." to index 10.
  ASSERT_EQ(lines.size(), 12u);  // ten numbers, the cursor, "Now Playing"
  EXPECT_EQ(lines[0].text, " 4.");
  EXPECT_EQ(lines[0].y, 102.0f);
  EXPECT_EQ(lines[2].text, "\x7F");
  EXPECT_EQ(lines[2].x, 33.0f);
  EXPECT_EQ(lines[2].y, 138.0f);
  // Red and blue differ in this colour, so a missing or doubled channel swap would show here.
  EXPECT_EQ(lines[2].argb, 0xFF80C0FFu);
  EXPECT_EQ(lines[3].text, " 6.");
  EXPECT_EQ(lines[10].text, "13.");
  EXPECT_EQ(lines.back().text, "Now Playing");
  // The pass also places the track VMs themselves: track 12 is the tenth visible row, nine steps
  // of 18 below 102.
  EXPECT_EQ(r.track_vms[12].position[1], 102.0f + 18.0f * 9.0f);
  EXPECT_EQ(r.title_vm.position[0], 1.0f);  // only its transform is taken from the copy
  r.leaving = 1;
  EXPECT_EQ(draw(f.w()), TaskStatus::Remove);
}

// ---- the emitter ----

std::size_t sprite_count(const output::DrawList& list) {
  return static_cast<std::size_t>(std::count_if(list.commands.begin(), list.commands.end(), [](const output::DrawCmd& c) {
    return std::holds_alternative<output::SpriteVerts>(c);
  }));
}

// A VM drawing sprite 2 of the text sheet in slot 0.
AnmVm text_vm(const World& w, float y) {
  AnmVm vm;
  vm.slot = 0;
  vm.sprite = 2;
  vm.has_sprite = 1;
  vm.flags = anm_flag::VISIBLE | anm_flag::ENABLED;
  vm.color = 0xFFFFFFFF;
  vm.scale = {1.0f, 1.0f};
  const AnmSprite& s = w.state.anm.loaded(0)->sprites[2];
  // No script has run on this VM, so its size is taken from the sprite by hand. Slot 0 must
  // already be loaded, since loaded(0) is used without a check.
  vm.sprite_size = {s.width, s.height};
  vm.position = {100.0f, y, 0.0f};
  return vm;
}

TEST(FrontEndEmit, AMenuWithoutEntriesDrawsNothingAtAll) {
  MenuFixture f;
  f.w().state.front_end = Box<MainMenu>(std::make_unique<MainMenu>());
  output::DrawList list;
  emit_frame(f.w(), TaskKey{TaskKind::FrontEnd, 0}, 0, list);
  emit_frame(f.w(), TaskKey{TaskKind::FrontEnd, 0}, 1, list);
  EXPECT_TRUE(list.commands.empty());
}

TEST(FrontEndEmit, TheCardListDrawsOneRowSpriteForEachCardOnThePage) {
  MenuFixture f;
  f.open();
  MainMenu& m = f.menu();
  // The menu's own sprites and the help line are hidden, so the count holds nothing but the rows
  // of the card page.
  for (AnmVm& vm : m.entries) vm.flags &= ~anm_flag::VISIBLE;
  m.help_line.reset();
  m.mode = MENU_SPELL_CARDS;
  m.list_mode = 17;
  m.page_vms.assign(15, text_vm(f.w(), 100.0f));
  m.practice_row = 1;  // 19 cards
  auto rows_drawn = [&](std::int32_t page) {
    m.card_page = page;
    output::DrawList list;
    emit_frame(f.w(), TaskKey{TaskKind::FrontEnd, 0}, 0, list);
    return sprite_count(list);
  };
  // 19 cards fill one page of 15 and leave four for the second. The same 15 VMs serve both pages,
  // so the emitter has to limit the rows by the cards left.
  EXPECT_EQ(rows_drawn(0), 15u);
  EXPECT_EQ(rows_drawn(1), 4u);
  EXPECT_EQ(rows_drawn(2), 0u);
}

TEST(FrontEndEmit, TheEndingPictureStartsAtItsClampedOffsetAndAClearFadeAddsNoFill) {
  MenuFixture f;
  auto e = std::make_unique<Ending>();
  e->picture = 0;
  // Both offsets lie outside the range of an unsigned 32-bit number, where a plain cast from float
  // is undefined in C++. They have to be clamped first, to 0 and to 0xFFFFFFFF.
  e->picture_x = -20.0f;
  e->picture_y = 1.0e20f;
  Ending& ending = *e;
  f.w().state.front_end = Box<Ending>(std::move(e));
  auto emit = [&] {
    output::DrawList list;
    emit_frame(f.w(), TaskKey{TaskKind::FrontEnd, 0}, 0, list);
    return list.commands;
  };
  auto commands = emit();
  ASSERT_EQ(commands.size(), 2u);
  const auto* blit = std::get_if<output::BlitRegion>(&commands[1]);
  ASSERT_NE(blit, nullptr);
  EXPECT_EQ(blit->src_x, 0u);
  EXPECT_EQ(blit->src_y, 0xFFFFFFFFu);
  // Alpha decides whether a fill is added: white at alpha 0 leaves the two commands as they were,
  // while black at 0x40 adds a third one after the picture.
  ending.fade_colour = 0x00FFFFFF;
  EXPECT_EQ(emit().size(), 2u);
  ending.fade_colour = 0x40000000;
  commands = emit();
  ASSERT_EQ(commands.size(), 3u);
  const auto* fill = std::get_if<output::FillRect>(&commands[2]);
  ASSERT_NE(fill, nullptr);
  EXPECT_EQ(fill->colour, (output::Rgba8{0, 0, 0, 0x40}));
  ending.finished = true;
  EXPECT_TRUE(emit().empty());
}

TEST(FrontEndEmit, TheMusicRoomDrawsOnlyTheTracksFromItsTopRow) {
  MenuFixture f;
  auto room = std::make_unique<MusicRoom>();
  room->track_vms.assign(12, text_vm(f.w(), 60.0f));
  MusicRoom& r = *room;
  f.w().state.front_end = Box<MusicRoom>(std::move(room));
  auto drawn = [&](std::int32_t top) {
    r.top = top;
    output::DrawList list;
    emit_frame(f.w(), TaskKey{TaskKind::FrontEnd, 0}, 0, list);
    return sprite_count(list);
  };
  // At most ten rows are drawn. From top row 8 the twelve tracks leave four, and a top row equal
  // to the track count draws none.
  EXPECT_EQ(drawn(0), 10u);
  EXPECT_EQ(drawn(8), 4u);
  EXPECT_EQ(drawn(12), 0u);
  r.leaving = 1;
  EXPECT_EQ(drawn(0), 0u);
}


TEST(FrontEndEmit, TheResultScreenAddsTheSpritesOfItsPage) {
  MenuFixture f;
  f.w().state.front_end = Box<ResultScreen>(std::make_unique<ResultScreen>());
  ASSERT_TRUE(f.w().register_task(Chain::Calc, 16, 0, TaskKind::FrontEnd));
  ResultScreen& r = *std::get<Box<ResultScreen>>(f.w().state.front_end);
  for (AnmVm& vm : r.text_sprites) vm.flags |= anm_flag::VISIBLE;
  r.spell_difficulty = 0;
  r.shown_page = 0;
  auto drawn = [&](ResultState state) {
    r.state = static_cast<std::int32_t>(state);
    output::DrawList list;
    emit_frame(f.w(), TaskKey{TaskKind::FrontEnd, 0}, 0, list);
    return sprite_count(list);
  };
  r.vms[40].position = {10.0f, 40.0f, 0.0f};
  // The top menu serves as the baseline, so the checks below count just what each page adds to the
  // sprites it shares with it.
  const std::size_t base = drawn(ResultState::TopMenu);
  EXPECT_EQ(drawn(ResultState::SpellList), base + 1 + 2 * 10);  // the count, then a bar and a name per row
  EXPECT_EQ(drawn(ResultState::Stats), base + 20);
  r.vms[40].position = {640.0f, 40.0f, 0.0f};  // the panel is off screen
  EXPECT_EQ(drawn(ResultState::SpellList), drawn(ResultState::TopMenu));
  r.removed = 1;
  EXPECT_EQ(drawn(ResultState::TopMenu), 0u);
}

TEST(FrontEndEmit, TheSpellGroupPageDrawsItsFourCaptureRateSectors) {
  MenuFixture f;
  f.open();
  MainMenu& m = f.menu();
  m.mode = MENU_SPELL_STAGE;
  m.page_vms.assign(3, AnmVm{});
  // Each rate gives one sector, the rate of 0 included, so the page always has four polygons once
  // it is in list mode 16.
  m.capture_rates = {0.5f, 0.25f, 1.0f, 0.0f};
  auto polygons = [&](std::int32_t list_mode) {
    m.list_mode = list_mode;
    output::DrawList list;
    emit_frame(f.w(), TaskKey{TaskKind::FrontEnd, 0}, 0, list);
    return std::count_if(list.commands.begin(), list.commands.end(),
                         [](const output::DrawCmd& c) { return std::holds_alternative<output::Polygon>(c); });
  };
  EXPECT_EQ(polygons(16), 4);
  EXPECT_EQ(polygons(0), 0);  // the page is not built yet
}

}  // namespace
}  // namespace velk::core
