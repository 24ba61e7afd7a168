// Task kind 11: the spell-card records, the banner sprites of each request,
// the bonus count-down, the owner's death, the frozen game and the capture
// sequence with its star burst.
#include <gtest/gtest.h>

#include "overlay_fixture.hpp"
#include "velk/core/bullets/bullet.hpp"
#include "velk/core/bullets/item.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/overlays/spell_banner.hpp"
#include "velk/formats/spellcard.hpp"

namespace velk::core {
namespace {

namespace fmt_ = velk::formats;

// Sets up the overlay world and then the banner on top of it, so each test starts with an empty
// request queue it can fill and drain by hand.
struct BannerFixture : OverlayFixture {
  BannerFixture() : OverlayFixture(true) {
    // ASSERT macros return from the function and can't be used in a constructor, so a failed
    // creation is recorded with ADD_FAILURE and the test body still runs.
    if (auto r = SpellBanner::create(*t); !r) ADD_FAILURE() << r.error().display();
  }
  SpellBanner& banner() { return *t->state.spell_banner; }
  EnemyManager& enemies() { return *t->state.enemies; }
  // Takes a bare request kind and builds the BannerRequest around it in the queue. Nothing is
  // acted on until the banner task's next calc.
  template <class T>
  void push(const T& request) {
    s().banner_requests.emplace_back(request);
  }
  // A card owned by pool entry 3, alive.
  SpellCard& start_card(std::int32_t number, std::int32_t bonus, std::int32_t step) {
    // The card names its owner by slot and by index, and both are set to 3 here to agree with the
    // pool entry.
    Enemy& owner = enemies().at(3);
    owner.flags |= enemy_flag::ALIVE;
    owner.index = 3;
    owner.timeout_time = 1800;
    SpellCard card;
    card.number = number;
    card.bonus = bonus;
    card.bonus_step = step;
    card.owner_slot = 3;
    card.owner_index = 3;
    enemies().spell_card = card;
    // The reference points into the manager's own card, so it is good only until that card ends or
    // is replaced.
    return *enemies().spell_card;
  }
};

// The view of a literal stops before its terminator, so the request carries no trailing zero.
std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(SpellBanner, CreationLoadsTheCutInAndPresetsTheParts) {
  BannerFixture f;
  EXPECT_NE(f.s().anm.loaded(15), nullptr);
  EXPECT_EQ(f.banner().history_card, -1);
  EXPECT_EQ(f.banner().panel_colour, 0x80808080u);
  EXPECT_EQ(f.banner().vms[13].owner_tag, 2);
  EXPECT_EQ(f.banner().vms[6].flags & anm_flag::VISIBLE, 0u);
}

TEST(SpellBanner, AttemptsAndCapturesAreCountedOutsideReplays) {
  BannerFixture f;
  f.s().globals.shot_type = 2;
  f.banner().shot_type = 2;
  f.s().globals.difficulty = 7;
  auto& rec = f.s().globals.score.spell_cards[40];
  // The request clears the stale counters before it counts: 77 becomes 0, while columns 2 and 12
  // stand at exactly 1. Column 2 is the shot type set above, and column 12 moves along with it.
  rec.counters[0][fmt_::SPELL_ATTEMPTS][5] = 77;  // counters that no longer match the check byte
  f.push(BannerRequest::SpellAttempt{bytes("Lantern Sign"), bytes("comment"), 40});
  f.calc(TaskKind::SpellBanner);
  EXPECT_EQ(rec.counters[0][fmt_::SPELL_ATTEMPTS][5], 0);
  EXPECT_EQ(rec.counters[0][fmt_::SPELL_ATTEMPTS][2], 1);
  EXPECT_EQ(rec.counters[0][fmt_::SPELL_ATTEMPTS][12], 1);
  EXPECT_EQ(rec.difficulty, 4);
  EXPECT_EQ(rec.has_data, 1);
  EXPECT_EQ(rec.name_sum, fmt_::spell_record_checksum(rec));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.name.data())), "Lantern Sign");

  // Both values are written by hand and must survive the capture. 400 doesn't beat 500 in column 2
  // but replaces the 0 in column 12, and a capture count of 9999 stays there instead of growing.
  rec.counters[0][fmt_::SPELL_BEST_BONUS][2] = 500;
  rec.counters[0][fmt_::SPELL_CAPTURES][12] = 9999;
  f.push(BannerRequest::SpellCaptured{bytes("got"), bytes("it"), 40, 400});
  f.calc(TaskKind::SpellBanner);
  EXPECT_EQ(rec.counters[0][fmt_::SPELL_BEST_BONUS][2], 500);
  EXPECT_EQ(rec.counters[0][fmt_::SPELL_BEST_BONUS][12], 400);
  EXPECT_EQ(rec.counters[0][fmt_::SPELL_CAPTURES][2], 1);
  EXPECT_EQ(rec.counters[0][fmt_::SPELL_CAPTURES][12], 9999);
  EXPECT_EQ(f.s().globals.spell_flags[40], 1);
  EXPECT_EQ(rec.practice_name[0], 0);  // the capture texts are kept only in spell practice

  // While a replay plays, nothing is counted; numbers outside the table change nothing.
  f.s().globals.flags |= FLAG_REPLAY;
  // The whole table is copied, so a change to any record would show, not just one to card 40.
  const auto before = f.s().globals.score.spell_cards;
  f.push(BannerRequest::SpellAttempt{bytes("x"), {}, 40});
  f.push(BannerRequest::SpellAttempt{bytes("x"), {}, -1});
  f.push(BannerRequest::SpellCaptured{{}, {}, 5000, 1});
  f.calc(TaskKind::SpellBanner);
  EXPECT_EQ(f.s().globals.score.spell_cards, before);
}

TEST(SpellBanner, NamePlatePlacementAndTheLastWordPlates) {
  struct Case {
    std::size_t length;
    std::int32_t number;
    float x;
    bool three_plates;
  };
  // The x values fit 320 - 7.5 * length, cut toward zero: 10 gives 245, 43 gives -2.5 and so -2, 5
  // gives 282.5 and so 282. Cards 205 and 222 share a length, so the number alone decides on three
  // plates.
  for (const Case& c : {Case{10, 40, 245.0f, false}, Case{43, 40, -2.0f, false}, Case{5, 205, 282.0f, true},
                        Case{5, 222, 282.0f, false}}) {
    // A fresh fixture per case keeps texts and plate tags of the previous name out of the counts
    // below.
    BannerFixture f;
    f.push(BannerRequest::SpellName{std::vector<std::uint8_t>(c.length, 'a'), {}, -1, c.number, 0});
    f.calc(TaskKind::SpellBanner);
    ASSERT_EQ(f.banner().texts.size(), 1u);
    EXPECT_EQ(f.banner().texts[0].x, c.x) << c.length;
    EXPECT_EQ(f.banner().texts[0].placement, 2u);
    EXPECT_EQ(f.banner().vms[8].owner_tag == 7, c.three_plates) << c.number;
    EXPECT_EQ(f.banner().vms[7].owner_tag, c.three_plates ? 6 : 5);
    EXPECT_EQ(f.banner().history_card, c.number);
    EXPECT_EQ(f.s().wait_frames, 2u);
  }
}

TEST(SpellBanner, BonusCountsDownInTensWhileTheCardIsPossible) {
  BannerFixture f;
  // The cut to tens applies to the remaining bonus, not to the step: 1000000 - 16 = 999984, which
  // becomes 999980.
  SpellCard& card = f.start_card(40, 1000000, 1000);
  f.calc(TaskKind::SpellBanner);
  EXPECT_EQ(card.bonus, 999980);  // 1000 / 60 = 16 a frame, kept to tens
  EXPECT_EQ(f.banner().bonus_shown, 999980);
  // A nonzero value here stops the count-down but leaves the card running.
  f.enemies().no_graze_bonus = 1;
  f.calc(TaskKind::SpellBanner);
  EXPECT_EQ(card.bonus, 999980);
  // A frozen game neither counts the card nor its timer.
  f.enemies().no_graze_bonus = 0;
  f.enemies().spell_timer = Timer::at(100);
  f.s().shared_flag = 1;
  f.calc(TaskKind::SpellBanner);
  EXPECT_EQ(card.bonus, 999980);
  EXPECT_EQ(f.enemies().spell_timer.current, 100);
  f.s().shared_flag = 0;
  f.calc(TaskKind::SpellBanner);
  EXPECT_EQ(f.enemies().spell_timer.current, 99);
}

TEST(SpellBanner, AnOwnerThatDiesEndsTheCardInTheSameFrame) {
  BannerFixture f;
  f.start_card(40, 5000, 60);
  f.push(BannerRequest::SpellName{bytes("card"), {}, -1, 40, 0});
  f.calc(TaskKind::SpellBanner);
  EXPECT_EQ(f.banner().vms[7].pending_interrupt, 0);
  // Only the flag is cleared; the slot and index still match, so the end comes from the flag
  // alone.
  f.enemies().at(3).flags &= ~enemy_flag::ALIVE;
  f.calc(TaskKind::SpellBanner);
  EXPECT_FALSE(f.enemies().spell_card);
  // Both frames count, the one of the death included: 5000 - 1 = 4999 is cut to 4990, then 4989 to
  // 4980.
  EXPECT_EQ(f.enemies().last_bonus, 4980);
  EXPECT_EQ(f.enemies().last_possible, 1);
  EXPECT_TRUE(f.s().banner_requests.empty());  // the end was applied at once
  // The card was still possible when its owner died, yet such an end adds no capture.
  EXPECT_EQ(f.s().globals.score.spell_cards[40].counters[0][fmt_::SPELL_CAPTURES][12], 0);
}

TEST(SpellBanner, TheCapturedCardFliesToThePlayerScattersStarsAndPays) {
  BannerFixture f;
  EnemyManager& m = f.enemies();
  // The pending payout is set directly, so the sequence runs without a card or a capture request
  // before it.
  m.pending_bonus = 1;
  m.pending_bonus_value = 300000;
  m.pending_bonus_rate = 20;
  Effect& fx = f.s().effects.effects[effect_slot::SPELL];
  fx.alive = 1;
  fx.anchor = {0, 0, 0};
  fx.timer = Timer::at(9);
  f.player().pos = {160.0f, 320.0f, 0.0f};
  f.calc(TaskKind::SpellBanner);
  // One frame closes a sixteenth of the gap to the player: 160 / 16 = 10 and 320 / 16 = 20.
  EXPECT_EQ(fx.anchor[0], 10.0f);
  EXPECT_EQ(fx.anchor[1], 20.0f);
  // 7 on one side and 6 on the other; the rate falls by 7 + 7.
  EXPECT_EQ(f.s().bullets->items.active.size(), 13u);
  EXPECT_EQ(m.pending_bonus_rate, 6);
  f.calc(TaskKind::SpellBanner);
  // The rate's last 6 are used up here and it stops at 0. The frame adds 12 stars to the 13
  // already out.
  EXPECT_EQ(m.pending_bonus_rate, 0);
  EXPECT_EQ(f.s().bullets->items.active.size(), 25u);  // 6 and the second side's 6
  // Frame 130 pays.
  fx.timer = Timer::at(130);
  // Read after the star frames, so the comparison below sees only what the paying frame adds.
  // Clearing pending_bonus in that frame keeps it from paying twice.
  const std::int64_t score = f.player().run.score;
  f.calc(TaskKind::SpellBanner);
  EXPECT_EQ(m.pending_bonus, 0);
  EXPECT_GT(f.player().run.score, score);
}

TEST(LayoutNumberDigits, PlacesTheThreeCounters) {
  AnmVm vm;
  vm.position = {100, 50, 0};
  using G = DigitGlyph;
  // Glyphs are x, y and digit, one pixel below the sprite's y of 50. A hidden or negative first
  // counter shows a single 0, and a long one keeps its last eight digits, so 123456789 loses its
  // 1. The other two stop at 999. The third is 7 beside a second counter of 5, but 07 beside 1000.
  struct Case {
    std::int32_t first;
    std::uint8_t show;
    std::uint32_t second, third;
    std::vector<G> expected;
  };
  // The first counter's columns start at x 60, units at 109; the second
  // counter starts at 148 and the third at 175.
  const Case cases[] = {
      {1234, 1, 5, 7, {{88, 51, 1}, {95, 51, 2}, {102, 51, 3}, {109, 51, 4}, {162, 51, 5}, {189, 51, 7}}},
      {1234, 0, 12, 34, {{109, 51, 0}, {155, 51, 1}, {162, 51, 2}, {182, 51, 3}, {189, 51, 4}}},
      {-5, 1, 1000, 7, {{109, 51, 0}, {148, 51, 9}, {155, 51, 9}, {162, 51, 9}, {182, 51, 0}, {189, 51, 7}}},
      {123456789, 1, 0, 5000,
       {{60, 51, 2}, {67, 51, 3}, {74, 51, 4}, {81, 51, 5}, {88, 51, 6}, {95, 51, 7}, {102, 51, 8}, {109, 51, 9},
        {162, 51, 0}, {175, 51, 9}, {182, 51, 9}, {189, 51, 9}}},
  };
  // Starts with a stray glyph and is reused by each case, so the function has to empty the list
  // before it fills it.
  std::vector<G> out = {{1, 1, 1}};
  for (const Case& c : cases) {
    layout_number_digits(out, vm, c.first, c.show, c.second, c.third);
    EXPECT_EQ(out, c.expected) << c.first << " " << c.second << " " << c.third;
  }
}

}  // namespace
}  // namespace velk::core
