#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velk/core/overlays/dialogue.hpp"
#include "velk/formats/msg.hpp"
#include "velk/formats/verify.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/game_folder_cast.hpp"

namespace velk::testing {
namespace {

const GameFile* find_file(std::string_view name) {
  for (const GameFile& f : game_data_files()) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// The opcodes of one entry, walked as the dialogue player walks them, up to
// where it stops: its end, a halt, the stage's end or a branch.
std::vector<std::uint8_t> entry_opcodes(const formats::MsgFile& msg, std::size_t entry) {
  std::vector<std::uint8_t> ops;
  for (auto i = formats::read_msg_instr(msg.data, msg.offsets.at(entry)); i && ops.size() < 1000; i = formats::read_msg_instr(msg.data, i->next())) {
    ops.push_back(i->opcode);
    if (i->opcode == 0 || i->opcode == 10 || i->opcode == 11 || i->opcode == 22) break;
  }
  return ops;
}

bool has(const std::vector<std::uint8_t>& ops, std::uint8_t op) { return std::find(ops.begin(), ops.end(), op) != ops.end(); }

// Every name of the built-in manifest is a member, once, and a file of its
// own: no two of them share their bytes.
TEST(SyntheticGameCast, TheFolderHoldsEveryManifestNameOnce) {
  std::map<std::string, int> count;
  for (const GameFile& f : game_data_files()) ++count[f.name];
  for (const auto& [name, n] : count) EXPECT_EQ(n, 1) << name;
  std::map<Bytes, std::string> first_with;
  for (const formats::ManifestRow& row : formats::game_data_manifest()) {
    const GameFile* f = find_file(row.name);
    ASSERT_NE(f, nullptr) << row.name;
    EXPECT_FALSE(f->bytes.empty()) << row.name;
    const auto [at, fresh] = first_with.emplace(f->bytes, std::string(row.name));
    EXPECT_TRUE(fresh) << row.name << " holds the bytes of " << at->second;
  }
}

// For every stage and shot type the player's files, its loading picture,
// the stage's faces and its conversation exist; the conversation opens with
// entry 0 and closes with entry 1, which clears the stage (and at the three
// final stages also ends the game); the fifth stage's route decision has
// its two closings and the question that leads to them.
TEST(SyntheticGameCast, EveryStageAndShotTypeHasItsFilesAndConversation) {
  for (std::uint8_t shot = 0; shot < 12; ++shot) {
    SCOPED_TRACE(int{shot});
    const int pair = shot < 4 ? shot : (shot - 4) / 2;
    for (const std::string& name : std::vector<std::string>{"player0" + std::to_string(pair) + ".anm", "ply0" + std::to_string(pair) + "a.sht",
                                   "ply0" + std::to_string(pair) + "as.sht"}) {
      EXPECT_NE(find_file(name), nullptr) << name;
    }
    const std::string loading = shot < 4 ? "loading0" + std::to_string(shot) + ".anm"
                                         : "loading0" + std::to_string(shot / 2 - 2) + (shot % 2 == 1 ? "a" : "h") + ".anm";
    EXPECT_NE(find_file(loading), nullptr) << loading;
    for (std::uint64_t stage = 0; stage < 9; ++stage) {
      SCOPED_TRACE(stage);
      for (const std::string& face : core::load_dialogue_faces(stage, shot, false, 0)) {
        if (!face.empty()) {
          EXPECT_NE(find_file(face), nullptr) << face;
        }
      }
      const GameFile* f = find_file(core::msg_file_name(stage, shot));
      ASSERT_NE(f, nullptr) << core::msg_file_name(stage, shot);
      auto msg = formats::parse_msg_file(f->bytes);
      ASSERT_TRUE(msg) << msg.error().display();
      ASSERT_GE(msg->offsets.size(), stage == 5 ? 4u : 2u);
      EXPECT_TRUE(has(entry_opcodes(*msg, 0), 16));  // the opening's lines
      for (std::size_t closing = 1; closing <= (stage == 5 ? 2u : 1u); ++closing) {
        const auto ops = entry_opcodes(*msg, closing);
        EXPECT_TRUE(has(ops, 9)) << "closing " << closing;
        EXPECT_EQ(has(ops, 11), stage >= 6) << "closing " << closing;
      }
      if (stage == 5) {
        const auto ask = entry_opcodes(*msg, 3);
        EXPECT_TRUE(has(ask, 21) && has(ask, 22));
      }
    }
  }
}

// Every line the conversations and endings show has its English and Russian
// text under the key the game looks it up by, and no key is left over.
TEST(SyntheticGameCast, EveryShownLineHasItsTranslations) {
  std::set<std::string> keys;
  for (const GameFile& f : game_data_files()) {
    if (!f.name.starts_with("msg") || !f.name.ends_with(".dat")) continue;
    auto msg = formats::parse_msg_file(f.bytes);
    ASSERT_TRUE(msg) << f.name;
    std::set<std::uint32_t> seen;
    for (std::size_t e = 0; e < msg->offsets.size(); ++e) {
      if (!seen.insert(msg->offsets[e]).second) continue;
      std::size_t line = 0;
      // An entry's lines end where the dialogue stops: at its end, a halt, the
      // stage's end or a branch.
      for (auto i = formats::read_msg_instr(msg->data, msg->offsets[e]); i; i = formats::read_msg_instr(msg->data, i->next())) {
        if (i->opcode == 0 || i->opcode == 10 || i->opcode == 11 || i->opcode == 22) break;
        if (i->opcode == 3 || i->opcode == 16 || i->opcode == 19 || i->opcode == 20) {
          keys.insert("msg/" + f.name + "/" + std::to_string(e) + "/" + std::to_string(line++));
        }
      }
    }
  }
  for (const std::string_view name : {"end00a.end", "end02b.end", "end03c.end", "staff00b.end"}) {
    const std::string text = text_of(find_file(name)->bytes);
    std::size_t line = 0, at = 0;
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      if (text[at] != '@') keys.insert("end/" + std::string(name) + "/" + std::to_string(line));
      at = end == std::string::npos ? text.size() : end + 1;
      ++line;
    }
  }
  std::set<std::string> translated;
  std::vector<DialogueText> texts = cast_dialogue_texts();
  for (DialogueText& t : cast_ending_texts()) texts.push_back(std::move(t));
  for (const DialogueText& t : texts) {
    EXPECT_FALSE(t.english.empty() || t.russian.empty()) << t.key;
    EXPECT_TRUE(translated.insert(t.key).second) << t.key;
  }
  for (const std::string& k : keys) EXPECT_TRUE(translated.contains(k)) << k;
  for (const std::string& k : translated) {
    if (k.starts_with("msg/")) {
      EXPECT_TRUE(keys.contains(k)) << k;
    }
  }
}

// Each ending names its team and which ending it is, shows its lines in
// whole byte pairs, and hands over to a staff roll the folder holds.
TEST(SyntheticGameCast, EachEndingNamesItsTeamAndKind) {
  const std::map<char, std::string> kinds = {{'a', "Bad ending"}, {'b', "the gate of night"}, {'c', "the hill of dawn"}};
  for (std::size_t team = 0; team < 4; ++team) {
    for (const auto& [letter, kind] : kinds) {
      const std::string name = "end0" + std::to_string(team) + letter + ".end";
      SCOPED_TRACE(name);
      const GameFile* f = find_file(name);
      ASSERT_NE(f, nullptr);
      const std::string text = text_of(f->bytes);
      EXPECT_NE(text.find(team_name(team, "en")), std::string::npos);
      EXPECT_NE(text.find(kind), std::string::npos);
      const std::string staff = letter == 'c' ? "staff00b.end" : "staff00.end";
      EXPECT_NE(text.find("@F  " + staff), std::string::npos);
      for (std::size_t at = 0, end = 0; at < text.size(); at = end + 2) {
        end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        if (text[at] != '@') {
          EXPECT_EQ((end - at) % 2, 0u) << text.substr(at, end - at);
        }
      }
      const std::size_t picture = text.find("@b  ");
      ASSERT_NE(picture, std::string::npos);
      EXPECT_NE(find_file(text.substr(picture + 4, text.find('\r', picture) - picture - 4)), nullptr);
    }
  }
}

}  // namespace
}  // namespace velk::testing
