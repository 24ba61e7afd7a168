/*
 * Checks opening data and music packs, the errors for damaged ones, and reading members through
 * decoded frames. Opening tests start from a tiny valid pack, alter one thing and compare the
 * exact error. Reading tests build packs with the test writer and check name lookup, digests,
 * frame sizes, the small cache of decoded frames and its use from several threads. The last ones
 * compare the frames with the zstd command line and SHA-256 with known digests.
 */
#include "velk/formats/pack.hpp"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "velk/formats/port_choices.hpp"
#include "velk/testing/pack_writer.hpp"

namespace velk::formats {
namespace {

using testing::Bytes;
using testing::bytes_of;

// One stored 16-byte frame ending exactly at the manifest and one member
// covering it: the smallest valid data pack, which each case then breaks.
struct Layout {
  Bytes body = bytes_of("0123456789abcdef");
  PackHeader header;
  std::uint32_t kind = PACK_KIND_DATA;
  std::uint32_t version = 1;
  // Counted as part of the manifest when the file is wrapped, so an extra byte here reaches the
  // trailing-bytes check without tripping the manifest hash first.
  Bytes after_manifest;

  Layout() {
    // The frame starts right after the 32-byte file header and ends at 32 + 16 = 48, where the
    // manifest begins. With no slack on either side, moving the offset by one in either direction
    // breaks the range.
    header.frames.push_back({32, 16, 16, FrameCodec::Stored});
    PackEntry e;
    e.name = "a.txt";
    e.length = 16;
    e.digest = sha256(body);
    header.entries.push_back(e);
  }
  // Encoding happens here and not in the constructor, so changes made to the fields beforehand are
  // covered by the length and hash in the file header. That lets a damaged field reach its own
  // check.
  Bytes file() const {
    Bytes m = testing::encode_manifest(header);
    m.insert(m.end(), after_manifest.begin(), after_manifest.end());
    return testing::wrap_pack(body, m, kind, version);
  }
};

PackError open_error(const Bytes& file) {
  auto p = Pack::open(file);
  EXPECT_FALSE(p.has_value());
  // If the open succeeds, the failure is already recorded above, and a default error is returned
  // because there is none to take from the result.
  return p ? PackError{} : p.error();
}

TEST(Pack, EveryManifestCheckHasItsError) {
  // Both wrapping rows make a plain sum look harmless. A frame at max - 7 with 16 bytes ends at 8
  // after wrapping, and an entry at max with 16 bytes ends at 15, both below the limits they must
  // respect. The range checks therefore have to hold without relying on offset plus length.
  const std::uint64_t max = ~std::uint64_t(0);
  const struct {
    const char* rule;
    std::function<void(Layout&)> change;
    PackError expected;
  } cases[] = {
      {"kind", [](Layout& l) { l.kind = 3; }, PackError::bad_manifest("kind")},
      {"codec", [](Layout& l) { l.header.frames[0].codec = FrameCodec(3); }, PackError::bad_manifest("codec")},
      {"frame inside the header", [](Layout& l) { l.header.frames[0].offset = 31; }, PackError::bad_manifest("frame range")},
      {"frame into the manifest", [](Layout& l) { l.header.frames[0].offset = 33; }, PackError::bad_manifest("frame range")},
      {"frame end wraps", [&](Layout& l) { l.header.frames[0].offset = max - 7; }, PackError::bad_manifest("frame range")},
      {"stored sizes differ", [](Layout& l) { l.header.frames[0].raw_size = 17; }, PackError::bad_manifest("stored frame size")},
      {"layer", [](Layout& l) { l.header.entries[0].layer = 2; }, PackError::bad_manifest("layer")},
      {"frame index", [](Layout& l) { l.header.entries[0].frame_index = 1; }, PackError::bad_manifest("frame index")},
      {"entry past the frame", [](Layout& l) { l.header.entries[0].offset = 1; }, PackError::bad_manifest("entry range")},
      {"entry end wraps", [&](Layout& l) { l.header.entries[0].offset = max; }, PackError::bad_manifest("entry range")},
      {"trailing bytes", [](Layout& l) { l.after_manifest = {0}; }, PackError::bad_manifest("trailing bytes")},
      {"version", [](Layout& l) { l.version = 2; }, PackError::unsupported_version(2)},
      // 4 + 25 frame bytes, 4 count bytes, 2 + 5 name bytes, then layer, frame, offset, length
      {"music pack without its block", [](Layout& l) { l.kind = PACK_KIND_BGM; }, PackError::from(Truncated{4 + 25 + 4 + 7 + 53})},
  };
  for (const auto& c : cases) {
    // A fresh layout for each row keeps one row's damage out of the next.
    Layout l;
    c.change(l);
    // In the music row, the 53 bytes after the name are layer 1, frame 4, offset 8, length 8 and
    // digest 32. The manifest is thus 93 bytes long, and the missing block is reported at 93,
    // exactly where the data ends.
    EXPECT_EQ(open_error(l.file()), c.expected) << c.rule;
  }
}

TEST(Pack, HeaderDamageIsCaughtBeforeTheManifest) {
  const Bytes good = Layout().file();
  ASSERT_TRUE(Pack::open(good).has_value());

  // One byte short of the 32-byte header, so there is too little to read its fields.
  EXPECT_EQ(open_error(Bytes(good.begin(), good.begin() + 31)), PackError::not_pack());
  Bytes magic = good;
  magic[0] = 'W';
  EXPECT_EQ(open_error(magic), PackError::not_pack());
  Bytes hash = good;
  // Flips a bit of the stored hash while the manifest itself stays intact. The two must disagree
  // whichever side was altered.
  hash[24] ^= 1;
  EXPECT_EQ(open_error(hash), PackError::manifest_hash());
  Bytes longer = good;
  longer[12] += 1;  // the manifest would run one byte past the file
  EXPECT_EQ(open_error(longer), PackError::bad_manifest("manifest range"));
  Bytes wraps = good;
  // Sets all eight bytes of the manifest offset. Adding the 93-byte length would wrap to 92, so
  // the sum alone would look as if it lay within the file.
  std::fill(wraps.begin() + 16, wraps.begin() + 24, 0xff);
  EXPECT_EQ(open_error(wraps), PackError::bad_manifest("manifest range"));

  // Called on its own, the parser holds the slice against the header's length.
  auto parsed = parse_pack_header(good, std::span(good).last(10));
  ASSERT_FALSE(parsed.has_value());
  // The header states 93 manifest bytes and the slice has 10.
  EXPECT_EQ(parsed.error(), PackError::bad_manifest("manifest range"));
}

TEST(Pack, CutManifestsReportTheFieldThatRanOut) {
  Layout l;
  const Bytes m = testing::encode_manifest(l.header);
  // (cut, the start of the field that runs out): frame count, codec, raw size,
  // entry count, name length, name bytes, layer, digest
  const std::pair<std::size_t, std::uint64_t> cases[] = {{0, 0},   {2, 0},   {4, 4},   {25, 21},
                                                         {29, 29}, {33, 33}, {36, 35}, {40, 40}, {92, 61}};
  for (auto [cut, at] : cases) {
    // The header is made for the already cut manifest, so its range and hash are right and the
    // parser itself has to notice the end.
    const Bytes file = testing::wrap_pack(l.body, std::span(m).first(cut));
    // The reported position is the start of the field, not the point where bytes ran out: a cut at
    // 92 leaves the digest one byte short and reports 61, which is 93 - 32.
    EXPECT_EQ(open_error(file), PackError::from(Truncated{at})) << cut;
  }
}

TEST(Pack, EmptyPackOpensAndFindsNothing) {
  Layout l;
  l.header.frames.clear();
  l.header.entries.clear();
  // The 16 body bytes are still in the file although no frame refers to them; unclaimed bytes do
  // not stop a pack from opening.
  auto pack = Pack::open(l.file());
  ASSERT_TRUE(pack.has_value());
  EXPECT_EQ(pack->header().kind, PACK_KIND_DATA);
  EXPECT_EQ(pack->read("a.txt").error(), PackError::not_found("a.txt"));
}

TEST(Pack, MusicPackCarriesItsBlock) {
  auto pack = Pack::open(testing::sample_bgm_pack());
  ASSERT_TRUE(pack.has_value());
  ASSERT_TRUE(pack->header().bgm.has_value());
  EXPECT_EQ(pack->header().bgm->value, 0x0102030405060708u);
  EXPECT_EQ(pack->header().bgm->head[15], 15);
  // Vorbis frames are the audio engine's; their members cannot be read here.
  auto ogg = pack->read("th_01.ogg");
  ASSERT_FALSE(ogg.has_value());
  EXPECT_EQ(ogg.error().kind, PackError::Kind::Decode);
  EXPECT_EQ(ogg.error().frame, 0u);
  // The failure belongs to the frame and not to the pack: a member outside the Vorbis frame still
  // reads.
  EXPECT_EQ(pack->read("sorbgm.fmt")->size(), 52u);
}

TEST(Pack, ReadsMembersInAnyCase) {
  auto pack = Pack::open(testing::sample_pack());
  ASSERT_TRUE(pack.has_value());
  EXPECT_EQ(*pack->read("ASCII.anm"), Bytes(600, 'a'));
  EXPECT_EQ(*pack->read("title01.anm"), bytes_of("title script"));
  EXPECT_EQ(*pack->read("VELK_0100D.VER"), bytes_of("0100d"));
  EXPECT_EQ(*pack->read("empty.txt"), Bytes{});
  // The error repeats the name as it was asked for, capitals included, unlike a hash error, which
  // gives the stored name.
  EXPECT_EQ(pack->read("Missing.Anm").error(), PackError::not_found("Missing.Anm"));
  EXPECT_EQ(pack->names()[1], "title01.anm");
}

TEST(Pack, LaterEntryOfTheSameNameWins) {
  testing::PackWriter w;
  // The two names differ only in case, so they are one name to the lookup, and whichever spelling
  // is asked for must give the later entry.
  w.add("Same.Txt", "first").add("sAME.tXT", "second");
  auto pack = Pack::open(w.finish());
  ASSERT_TRUE(pack.has_value());
  EXPECT_EQ(*pack->read("same.txt"), bytes_of("second"));
  EXPECT_EQ(*pack->read("SAME.TXT"), bytes_of("second"));
}

TEST(Pack, AlteredMemberFailsEveryReadAndSparesTheOthers) {
  testing::PackWriter w;
  w.frame(FrameCodec::Stored).add("good.txt", "good").add("bad.txt", "bytes");
  Bytes file = w.finish();
  // Skips the 32-byte header and the four bytes of "good" in the shared stored frame, then turns
  // 'b' into 'B'. The header's hash covers the manifest only, so the pack still opens and the
  // damage shows when the member is read.
  file[32 + 4] ^= 0x20;  // first byte of bad.txt
  auto pack = Pack::open(file);
  ASSERT_TRUE(pack.has_value());
  // The second read may find the frame already in memory, and it must check the digest again
  // rather than hand out the bad bytes.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(pack->read("BAD.txt").error(), PackError::hash("bad.txt"));
  EXPECT_EQ(*pack->read("good.txt"), bytes_of("good"));
}

// Packs whose single zstd frame is described by the manifest as `raw_size` bytes.
Bytes zstd_pack(const Bytes& stored, std::uint64_t raw_size, std::uint64_t member_length) {
  PackHeader h;
  h.frames.push_back({32, stored.size(), raw_size, FrameCodec::Zstd});
  PackEntry e;
  e.name = "m";
  e.length = member_length;
  h.entries.push_back(e);
  return testing::wrap_pack(stored, testing::encode_manifest(h));
}

TEST(Pack, FramesThatDoNotDecodeToTheirSize) {
  const Bytes raw(1000, 'z');
  const Bytes sized = testing::zstd_compress(raw);
  // The same data without a size in the zstd frame header. A mismatch with the manifest then shows
  // only through decoding, while the sized form can be judged from its header.
  const Bytes unsized = testing::zstd_compress(raw, 3, false);
  Bytes corrupt = sized;
  corrupt[corrupt.size() / 2] ^= 0xff;
  // The limit applies to the size the manifest claims. The stored frame is small and decodes to
  // 1000 bytes, yet a claim of cap + 1 must be refused before a buffer of that size is made.
  const std::uint64_t cap = port_choices::PACK_FRAME_RAW_MAX;
  const struct {
    const char* rule;
    Bytes file;
    std::string msg;  // empty: only the kind and frame are checked
  } cases[] = {
      {"frame header disagrees", zstd_pack(sized, 1001, 1), "decoded 1000 bytes, manifest says 1001"},
      {"frame header says more", zstd_pack(testing::zstd_compress(Bytes(1200, 'z')), 1000, 1),
       "decoded 1200 bytes, manifest says 1000"},
      {"over the cap, never allocated", zstd_pack(sized, cap + 1, 1),
       fmt::format("{} bytes exceed the limit of {} bytes for a frame", cap + 1, cap)},
      {"unsized frame too short", zstd_pack(unsized, 1001, 1), "decoded 1000 bytes, manifest says 1001"},
      {"unsized frame too long", zstd_pack(unsized, 999, 1), "frame decodes to more than the manifest's 999 bytes"},
      {"not zstd at all", zstd_pack(bytes_of("plain text"), 10, 1), "not a zstd frame"},
      {"damaged frame", zstd_pack(corrupt, 1000, 1), ""},
  };
  for (const auto& c : cases) {
    auto pack = Pack::open(c.file);
    ASSERT_TRUE(pack.has_value()) << c.rule;
    auto r = pack->read("m");
    ASSERT_FALSE(r.has_value()) << c.rule;
    EXPECT_EQ(r.error().kind, PackError::Kind::Decode) << c.rule;
    EXPECT_EQ(r.error().frame, 0u) << c.rule;
    if (!c.msg.empty()) {
      EXPECT_EQ(r.error().msg, c.msg) << c.rule;
    }
  }
  // A frame without a declared size still decodes when it matches the manifest.
  Bytes whole = zstd_pack(unsized, 1000, 1000);
  auto pack = Pack::open(whole);
  ASSERT_TRUE(pack.has_value());
  EXPECT_EQ(pack->read("m").error(), PackError::hash("m"));  // the digest left zero; the bytes were decoded
}

TEST(Pack, HighlyCompressibleFrameIsLegitimate) {
  const Bytes raw(8u << 20, 0);
  testing::PackWriter w;
  w.add("zeros.bin", raw);
  auto pack = Pack::open(w.finish());
  ASSERT_TRUE(pack.has_value());
  // 8 MiB of zeros in under 4 KiB is a ratio above 2048 to 1. Frames are limited by their raw
  // size, so a limit on the ratio would wrongly reject this one.
  EXPECT_LT(pack->header().frames[0].stored_size, 4096u);
  EXPECT_EQ(*pack->read("zeros.bin"), raw);
}

// Four zstd frames a, b, c, d with two members each.
Pack four_frame_pack() {
  testing::PackWriter w;
  for (char f : std::string("abcd")) {
    w.frame(FrameCodec::Zstd);
    // Member 0 has 100 bytes and member 1 has 101, so mixing up two members of a frame shows in
    // the length although they hold the same letter.
    for (int m = 0; m < 2; ++m) w.add(std::string{f, char('0' + m)}, std::string(100 + m, f));
  }
  // The written file is a temporary that is gone after this statement, so the returned pack must
  // not point into it.
  return std::move(Pack::open(w.finish()).value());
}

TEST(Pack, CacheKeepsTheTwoMostRecentFrames) {
  const struct {
    std::vector<std::string> reads;
    std::uint64_t decodes;
  } cases[] = {
      {{"a0", "b0", "c0", "a0"}, 4},
      {{"a0", "b0", "a0", "b0"}, 2},
      {{"a0", "a1", "a0", "a1"}, 1},
      {{"a0", "b0", "a1", "c0", "a0", "b0"}, 4},  // c evicts b, not the freshly used a
  };
  for (const auto& c : cases) {
    // A new pack for each row starts with an empty cache and a decode count of zero. In the first
    // row, c pushes out a, so the last read decodes a again and makes 4. In the last row, dropping
    // the oldest loaded frame instead of the least recently used one would give 5.
    const Pack pack = four_frame_pack();
    for (const std::string& name : c.reads) ASSERT_TRUE(pack.read(name).has_value()) << name;
    EXPECT_EQ(pack.decode_count(), c.decodes) << ::testing::PrintToString(c.reads);
  }
}

TEST(Pack, SharedReadsOutliveTheirFrameInTheCacheAndShareIt) {
  const Pack pack = four_frame_pack();
  auto a0 = pack.read_shared("a0");
  auto a1 = pack.read_shared("A1");
  ASSERT_TRUE(a0 && a1);
  // Two members of one frame: one decode, one buffer.
  EXPECT_EQ(pack.decode_count(), 1u);
  // Comparing owners shows that the views share one buffer; equal bytes alone would also pass with
  // copies.
  EXPECT_EQ(a0->owner, a1->owner);
  // Three more frames evict a's from the cache; the views still hold it.
  for (const char* name : {"b0", "c0", "d0"}) ASSERT_TRUE(pack.read_shared(name)) << name;
  EXPECT_EQ(Bytes(a0->bytes.begin(), a0->bytes.end()), Bytes(100, 'a'));
  EXPECT_EQ(Bytes(a1->bytes.begin(), a1->bytes.end()), Bytes(101, 'a'));
  EXPECT_EQ(*pack.read("a1"), Bytes(101, 'a'));
  EXPECT_FALSE(pack.read_shared("e0"));
}

TEST(Pack, ConcurrentReadsAgree) {
  const Pack pack = four_frame_pack();
  std::vector<std::thread> threads;
  // Threads only count mismatches here; the assertion runs once on the main thread after they have
  // all joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop variable changes while the threads
    // run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 400; ++i) {
        // Consecutive reads move to another frame, and four frames compete for two cache places,
        // so eviction and decoding go on under load. Thread 0 begins with a0, d1, c0, b1, and the
        // other threads start shifted.
        const char frame = "abcd"[(i * 7 + t) % 4];
        const int member = (i + t) % 2;
        auto r = pack.read(std::string{frame, char('0' + member)});
        if (!r || *r != Bytes(100 + member, std::uint8_t(frame))) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(Pack, ZstdCommandLineDecodesTheWrittenFrames) {
  if (std::system("zstd --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zstd command line";
  testing::PackWriter w;
  Bytes text;
  for (int i = 0; i < 3000; ++i) text.push_back(static_cast<std::uint8_t>("lantern vigil "[i % 14] + i % 3));
  // The second frame holds two members, so the comparison below also covers how members are laid
  // out within a frame.
  w.add("text.bin", text).frame(FrameCodec::Zstd).add("zeros.bin", Bytes(70000, 0)).add("x", "x");
  const Bytes file = w.finish();
  const PackHeader header = w.header();
  auto pack = Pack::open(file);
  ASSERT_TRUE(pack.has_value());

  testing::TempDir dir;
  for (std::size_t f = 0; f < header.frames.size(); ++f) {
    const PackFrame& frame = header.frames[f];
    // Frame offsets count from the start of the file, not from the end of its header.
    const auto stored = std::span(file).subspan(frame.offset, frame.stored_size);
    testing::write_file(dir / "frame.zst", stored);
    // The -f option lets each pass overwrite the output file left by the previous one.
    const std::string cmd = "zstd -q -d -f -o '" + (dir / "frame.raw").string() + "' '" + (dir / "frame.zst").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const Bytes decoded = testing::read_file(dir / "frame.raw");
    Bytes ours;
    // Joining the members equals the whole frame only because the writer lays them end to end in
    // manifest order, without gaps.
    for (const PackEntry& e : header.entries) {
      if (e.frame_index != f) continue;
      auto r = pack->read(e.name);
      ASSERT_TRUE(r.has_value());
      ours.insert(ours.end(), r->begin(), r->end());
    }
    EXPECT_EQ(decoded, ours) << "frame " << f;
  }
}

TEST(Pack, Sha256KnownAnswers) {
  // Each byte prints as two digits with a space between, so 23 characters are the first eight
  // bytes of the digest.
  EXPECT_EQ(testing::hex(sha256({})).substr(0, 23), "e3 b0 c4 42 98 fc 1c 14");
  EXPECT_EQ(testing::hex(sha256(bytes_of("abc"))).substr(0, 23), "ba 78 16 bf 8f 01 cf ea");
}

}  // namespace
}  // namespace velk::formats
