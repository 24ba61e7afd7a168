#include "velk/sorpatcher/coverage.hpp"

#include <gtest/gtest.h>

#include "velk/output/text_ref.hpp"
#include "velk/testing/msg_writer.hpp"

namespace velk::sorpatcher::coverage_tests {
namespace {

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

formats::TextSources small_sources() {
  testing::MsgAssembler a;
  a.entry().ins(0, "speaker_line", {}, "a").ins(0, "wait", {1}).ins(0, "top_line", {}, "b").ins(1, "end");
  a.entry_alias(0);  // shares entry 0's script: no slots of its own
  a.entry().ins(0, "text_line", {0, 0}, "c").ins(0, "end");
  formats::TextSources s;
  s.dialogues[1] = *formats::parse_msg_file(a.bytes());
  s.endings[2] = bytes("@cmd\nAA\r\n\nBB");
  s.music_comments.resize(1);
  s.music_comments[0].lines = {bytes("x"), {}, bytes("z")};
  return s;
}

TEST(SlotCoverage, EnumeratesTheGamesSlotsAndCountsThem) {
  const auto keys = slot_keys(small_sources());
  const std::vector<std::string> first = {"builtin/" + output::text_key(output::text_ref_triples()[0])};
  const std::vector<std::string> game = {"end/end00c.end/1",  "end/end00c.end/3",  "msg/msg1b.dat/0/0",
                                         "msg/msg1b.dat/0/1", "msg/msg1b.dat/2/0", "music/0/title",
                                         "musiccmt/0/0",      "musiccmt/0/1",      "musiccmt/0/2"};
  for (const std::string& k : game) EXPECT_NE(std::find(keys.begin(), keys.end(), k), keys.end()) << k;
  ASSERT_EQ(keys.size(), game.size() + output::text_ref_triples().size() + 888);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end() - 888));
  EXPECT_EQ(keys[keys.size() - 888], "spell/0/name");
  EXPECT_EQ(keys.back(), "spell/221/comment1");

  PackTables tables;
  tables["msg.json"] = {{"msg/msg1b.dat/0/0", ""}, {"msg/msg1b.dat/0/1", "x"}, {"msg/msg1b.dat/2/0", "y"},
                        {"msg/msg1b.dat/9/9", "not a slot"}};
  tables["end.json"] = {{"msg/msg1b.dat/0/0", "twice"}};
  const SlotCoverage c = slot_coverage(keys, tables);
  EXPECT_EQ(c.text,
            "  builtin       0 / 131     0.0%\n"
            "  end           0 / 2       0.0%\n"
            "  msg           3 / 3     100.0%\n"
            "  music         0 / 1       0.0%\n"
            "  musiccmt      0 / 3       0.0%\n"
            "  spell         0 / 888     0.0%\n"
            "  all           3 / 1028    0.3%\n");
  EXPECT_DOUBLE_EQ(c.overall, 300.0 / 1028.0);
}

TEST(SlotCoverage, EmptySourcesStillHaveBuiltinAndSpellSlots) {
  const SlotCoverage c = slot_coverage(slot_keys(formats::TextSources{}), PackTables{});
  ASSERT_EQ(c.groups.size(), 2u);
  EXPECT_EQ(c.groups.at("spell"), (GroupCount{0, 888}));
  EXPECT_EQ(c.overall, 0.0);
}

}  // namespace
}  // namespace velk::sorpatcher::coverage_tests
