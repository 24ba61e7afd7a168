// The ANM viewer: its setting value, the VMs it starts and places, the
// interrupts it fires and the transforms it prepares.
#include "anm_fixture.hpp"
#include "velk/core/anm/anm_viewer.hpp"
#include "velk/formats/archive.hpp"
#include "velk/formats/content.hpp"
#include "velk/testing/archive_writer.hpp"

namespace velk::core::test {
namespace {

// Colons separate the file, the script list and the play area mark. A missing list means script 0,
// but one that is present and empty stays empty. The mark has to be lower case, and a further
// field is ignored.
TEST(AnmViewer, SplitsTheSettingValue) {
  const struct {
    const char* in;
    const char* file;
    const char* scripts;
    bool pf;
  } cases[] = {
      {"a.anm", "a.anm", "0", false},       {"a.anm:1,2", "a.anm", "1,2", false}, {"a.anm:3:pf", "a.anm", "3", true},
      {"a.anm:3:PF", "a.anm", "3", false},  {"a.anm::pf:x", "a.anm", "", true},
  };
  for (const auto& c : cases) {
    const AnmViewerTarget t = split_anm_viewer_value(c.in);
    EXPECT_EQ(t.file, c.file) << c.in;
    EXPECT_EQ(t.scripts, c.scripts) << c.in;
    EXPECT_EQ(t.play_area, c.pf) << c.in;
  }
}

// Entries keep the order in which they are written and ranges include both ends. A range that runs
// backwards adds nothing and is no error, and a plus sign may precede either number of a range.
TEST(AnmViewer, ParsesTheScriptList) {
  const struct {
    const char* in;
    std::vector<std::uint64_t> out;
  } good[] = {{"0", {0}}, {"3-1", {}}, {"2,0-1", {2, 0, 1}}, {"+4", {4}}, {"1-+2", {1, 2}}, {"5-5", {5}}};
  for (const auto& c : good) {
    auto r = parse_anm_script_list(c.in);
    ASSERT_TRUE(r) << c.in;
    EXPECT_EQ(*r, c.out) << c.in;
  }
  // A leading minus counts as a bad digit, not as a range without a start, while a range without
  // an end is an empty number.
  const struct {
    const char* in;
    std::string_view message;
  } bad[] = {
      {"", ANM_VIEWER_EMPTY_NUMBER},         {"1,,2", ANM_VIEWER_EMPTY_NUMBER},
      {"1-", ANM_VIEWER_EMPTY_NUMBER},       {"-1", ANM_VIEWER_INVALID_DIGIT},
      {"-x", ANM_VIEWER_INVALID_DIGIT},       {"+", ANM_VIEWER_INVALID_DIGIT},
      {" 1", ANM_VIEWER_INVALID_DIGIT},      {"1a", ANM_VIEWER_INVALID_DIGIT},
      {"--1", ANM_VIEWER_INVALID_DIGIT},      {"0--1", ANM_VIEWER_INVALID_DIGIT},
      {"18446744073709551616", ANM_VIEWER_NUMBER_TOO_LARGE},
  };
  for (const auto& c : bad) {
    auto r = parse_anm_script_list(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error().display(), c.message) << c.in;
  }
  EXPECT_EQ(*parse_anm_script_number("18446744073709551615"), UINT64_MAX);
  // This range covers every 64-bit number, so the limit has to apply while the list is being
  // built; cutting it afterwards would exhaust memory first.
  EXPECT_EQ(parse_anm_script_list("0-18446744073709551615")->size(), ANM_VIEWER_MAX_VMS);
}

// Adds an archive built in memory, holding view.anm, to the common fixture.
struct ViewerWorld : AnmWorld {
  // Optional because the archive has to be assembled in the constructor's body before the source
  // can be built.
  std::optional<formats::ContentSource> content;

  ViewerWorld() {
    // Script 0 waits for interrupts; label 3 stores 3 in I0. Script 1 shows
    // sprite 0 in draw mode 5; script 2 in mode 0.
    AnmEntrySpec e;
    e.name = "v.png";
    e.sprites = {{0, 0, 0, 32, 32}};
    e.scripts = {
        {0, AnmAssembler().op(3, 0, {0}).op(20, 0).op(21, 0, {3}).op(37, 0, {AnmVar{10000}, 3}).op(20, 0).take()},
        {1, AnmAssembler().op(3, 0, {0}).op(83, 0, {5}).op(20, 0).take()},
        {2, AnmAssembler().op(3, 0, {0}).op(20, 0).take()},
    };
    const testing::ArchiveMember members[] = {{"view.anm", testing::write_anm({e})}};
    content.emplace(std::move(*formats::Archive::open(testing::write_archive(members))));
  }
  // The defaults give no positions, no interrupts and no forced draw mode, so a test names just
  // the setting it studies.
  Expected<AnmViewer, Error> create(std::string_view value, std::vector<float> positions = {},
                                    std::vector<AnmViewerInterrupt> interrupts = {},
                                    std::optional<std::int32_t> mode = std::nullopt) {
    return AnmViewer::create(manager, draw_list, *content, nullptr, rng, value, positions, interrupts, mode);
  }
};

TEST(AnmViewer, StartsOneVmPerListedScript) {
  ViewerWorld w;
  auto alone = w.create("view.anm");
  ASSERT_TRUE(alone) << alone.error().display();
  ASSERT_EQ(alone->vms.size(), 1u);
  EXPECT_EQ(alone->vms[0].script, (AnmScriptRef{24, 0}));
  EXPECT_FALSE(alone->play_area);
  EXPECT_EQ(alone->frame, 0u);
  EXPECT_TRUE(w.manager.slots[ANM_VIEWER_SLOT]);

  auto listed = w.create("view.anm:2,0-1,7:pf");
  ASSERT_TRUE(listed);
  // Script 2, then 0 and 1 from the range, then 7 make four VMs in list order. Index 7 still takes
  // a place, so the positions of VMs in the list match the setting.
  ASSERT_EQ(listed->vms.size(), 4u);
  EXPECT_EQ(listed->vms[0].owner_tag, 2);
  EXPECT_EQ(listed->vms[1].owner_tag, 0);
  EXPECT_EQ(listed->vms[2].owner_tag, 1);
  EXPECT_TRUE(listed->vms[2].flags & anm_flag::VISIBLE) << "run once at the start";
  EXPECT_EQ(listed->vms[3], AnmVm{}) << "an index past the file's scripts draws nothing";
  EXPECT_TRUE(listed->play_area);
}

TEST(AnmViewer, ReportsAMissingFileOrABadList) {
  ViewerWorld w;
  EXPECT_FALSE(w.create("nothing.anm"));
  // The first entry is valid, so this shows that one bad entry fails the whole viewer.
  auto bad = w.create("view.anm:1,-2");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), ANM_VIEWER_INVALID_DIGIT);
}

// The third value is the x distance between neighbours, so VM 2 stands at 100 + 2 * 40 = 180.
// Without it the VMs share one place, and a single value is not enough to move them from the
// origin.
TEST(AnmViewer, PlacesTheVms) {
  const struct {
    std::vector<float> pos;
    std::vector<std::array<float, 3>> at;
  } cases[] = {
      {{100, 50, 40}, {{100, 50, 0}, {140, 50, 0}, {180, 50, 0}}},
      {{100, 50}, {{100, 50, 0}, {100, 50, 0}, {100, 50, 0}}},
      {{100}, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
  };
  for (const auto& c : cases) {
    ViewerWorld w;
    auto v = w.create("view.anm:0-2", c.pos);
    ASSERT_TRUE(v);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(v->vms[i].position, c.at[i]) << c.pos.size() << " values, VM " << i;
  }
}

// calc raises the frame number before it looks for interrupts, so the first call is frame 1 and
// the sixtieth is frame 60.
TEST(AnmViewer, FiresInterruptsAtTheirCalcFrame) {
  ViewerWorld w;
  auto v = w.create("view.anm:0,0", {}, {{0, 3}, {60, 9}, {60, 3}});
  ASSERT_TRUE(v);
  for (int i = 0; i < 59; ++i) v->calc(w.manager, w.rng);
  EXPECT_EQ(v->vms[0].int_vars[0], 0) << "frame 0 is never reached";
  v->calc(w.manager, w.rng);
  EXPECT_EQ(v->frame, 60u);
  // Script 0 has no label 9, so I0 would still be 0 if the earlier pair had been taken.
  for (const AnmVm& vm : v->vms) EXPECT_EQ(vm.int_vars[0], 3) << "the later pair of frame 60 wins";

  auto first = w.create("view.anm:0", {}, {{1, 3}});
  first->calc(w.manager, w.rng);
  EXPECT_EQ(first->vms[0].int_vars[0], 3) << "taken on the first calc";
}

// Without a forced mode the VM in mode 5 gets a matrix and the one in mode 0 keeps the 1 of the
// identity. Forcing mode 5 builds both.
TEST(AnmViewer, ForcedModeBuildsEveryTransform) {
  for (const std::optional<std::int32_t> mode : {std::optional<std::int32_t>{}, std::optional<std::int32_t>{5}}) {
    ViewerWorld w;
    auto v = w.create("view.anm:1-2", {}, {}, mode);
    ASSERT_TRUE(v);
    for (AnmVm& vm : v->vms) vm.scale = {2.0f, 2.0f};
    v->draw(w.manager);
    EXPECT_EQ(v->vms[0].matrix[0], 0.25f) << "own mode 5";
    EXPECT_EQ(v->vms[1].matrix[0], mode ? 0.25f : 1.0f);
  }
}

}  // namespace
}  // namespace velk::core::test
