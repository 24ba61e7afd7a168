/*
 * Checks that verify_game_data returns nothing when a pack holds the manifest's files on layer 0,
 * and otherwise a SHA-256 digest over the sorted differences. Packs are built in memory from
 * Member lists, which with and without derive from EXACT. The expected digests come from
 * differences spelled out by hand and hashed by digest_of.
 */
#include "velk/formats/verify.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "velk/base/text.hpp"

#include "velk/testing/pack_writer.hpp"

namespace velk::formats {
namespace {

using testing::Bytes;
using testing::bytes_of;

// Manifest files are looked for on layer 0, the default here. A member on another layer neither
// satisfies a manifest row nor counts as an extra file.
struct Member {
  std::string name;
  std::string bytes;
  std::uint8_t layer = 0;
};

std::string hex_digest(std::string_view bytes) {
  std::string out;
  for (std::uint8_t b : sha256(base::as_bytes(bytes))) out += fmt::format("{:02x}", b);
  return out;
}

// The expected files and their digests, as a test's own manifest.
const std::string A = hex_digest("alpha"), AB = hex_digest("alphabet"), C = hex_digest("gamma");
// Stands after the digest strings on purpose: objects at namespace scope in one file are
// initialized in the order they are defined.
const ManifestRow MANIFEST[] = {{"a.dat", A}, {"ab.dat", AB}, {"c.txt", C}};
const std::vector<Member> EXACT = {{"a.dat", "alpha"}, {"ab.dat", "alphabet"}, {"c.txt", "gamma"}};

// With split_frames each member gets a frame of its own. The members stay the same and only their
// grouping inside the pack changes.
Pack pack_of(const std::vector<Member>& members, bool split_frames = false) {
  testing::PackWriter w;
  for (const Member& m : members) {
    if (split_frames) w.frame(FrameCodec::Stored);
    w.add(m.name, m.bytes, m.layer);
  }
  return std::move(Pack::open(w.finish()).value());
}

std::vector<Member> with(std::vector<Member> ms, const Member& extra) {
  ms.push_back(extra);
  return ms;
}
std::vector<Member> without(std::vector<Member> ms, std::string_view name) {
  std::erase_if(ms, [&](const Member& m) { return m.name == name; });
  return ms;
}

Bytes digest_of(std::string_view joined) {
  const Sha256 d = sha256(base::as_bytes(joined));
  return {d.begin(), d.end()};
}

TEST(VerifyGameData, ExactDataGivesNoDigest) {
  EXPECT_TRUE(verify_game_data(pack_of(EXACT), MANIFEST).empty());
  // Layer-1 additions and upper-case names in the pack change nothing.
  EXPECT_TRUE(verify_game_data(pack_of(with(EXACT, {"extra.anm", "new", 1})), MANIFEST).empty());
  EXPECT_TRUE(verify_game_data(pack_of({{"A.DAT", "alpha"}, {"Ab.Dat", "alphabet"}, {"c.txt", "gamma"}}), MANIFEST).empty());
}

TEST(VerifyGameData, DifferencesAreFingerprinted) {
  const Sha256 alpha = sha256(bytes_of("alpha")), other = sha256(bytes_of("other"));
  // These hold the 32 raw digest bytes, not hex text. Building them from a range keeps any zero
  // byte among them.
  const std::string alpha_s(alpha.begin(), alpha.end()), other_s(other.begin(), other.end());
  using namespace std::string_literals;
  // A difference is written as the name, a zero byte and the digest of the content found, with no
  // digest when the file is absent. A game file present only on layer 1 counts as a difference
  // even with the right content. The s suffix is needed because a plain literal would end at its
  // first zero byte.
  const struct {
    const char* rule;
    std::vector<Member> members;
    std::string joined;  // the sorted differences whose digest is expected
  } cases[] = {
      {"missing member", without(EXACT, "c.txt"), "c.txt\0"s},
      {"altered member", with(without(EXACT, "c.txt"), {"c.txt", "other"}), "c.txt\0"s + other_s},
      {"extra layer-0 member", with(EXACT, {"b.dat", "other"}), "b.dat\0"s + other_s},
      {"game file only on layer 1", with(without(EXACT, "a.dat"), {"a.dat", "alpha", 1}), "a.dat\0"s + alpha_s},
      // a name that is a prefix of another sorts first
      {"sorted by name bytes", without(without(EXACT, "a.dat"), "ab.dat"), "a.dat\0"s + "ab.dat\0"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verify_game_data(pack_of(c.members), MANIFEST), digest_of(c.joined)) << c.rule;
  }
}

// One file is missing and one is extra, so two differences have to be put in order. Reversing the
// members, splitting the frames or reversing the manifest must not change the digest, as it
// depends on names and contents alone.
TEST(VerifyGameData, SameAlterationsGiveTheSameDigestInAnyOrder) {
  const std::vector<Member> altered = with(without(EXACT, "ab.dat"), {"zz.dat", "x"});
  std::vector<Member> reversed(altered.rbegin(), altered.rend());
  const Bytes digest = verify_game_data(pack_of(altered), MANIFEST);
  ASSERT_EQ(digest.size(), 32u);
  EXPECT_EQ(verify_game_data(pack_of(reversed, true), MANIFEST), digest);

  std::vector<ManifestRow> shuffled(std::rbegin(MANIFEST), std::rend(MANIFEST));
  EXPECT_EQ(verify_game_data(pack_of(altered), shuffled), digest);

  // A missing member and an extra one are told apart.
  EXPECT_NE(verify_game_data(pack_of(without(EXACT, "c.txt")), MANIFEST),
            verify_game_data(pack_of(with(EXACT, {"d.txt", "gamma"})), MANIFEST));
}

TEST(VerifyGameData, BuiltInManifestListsTheGameFiles) {
  const auto rows = game_data_manifest();
  ASSERT_EQ(rows.size(), 217u);
  EXPECT_EQ(rows.front().name, "ascii.anm");
  // A digest of 32 bytes is the sign of a difference, since matching data would give an empty
  // result.
  EXPECT_EQ(rows.back().name, "title01.anm");
  // A pack of just a few files differs from the game's data.
  EXPECT_EQ(verify_game_data(Pack::open(testing::sample_pack()).value()).size(), 32u);
}

}  // namespace
}  // namespace velk::formats
