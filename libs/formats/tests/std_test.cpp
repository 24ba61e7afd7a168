/*
 * Checks parse_std_file on files that write_std builds from a spec, and on bytes patched or cut by
 * hand. The header gives the object count at 0, the instance list offset at 4 and the script
 * offset at 8, and a table gives the offset of each object. The helpers read these offsets back
 * from the written file, so damage lands on a known field without repeating the writer's layout.
 * Expected errors name the offset of the field that failed or the value that was refused.
 */
#include "velk/formats/std.hpp"

#include <gtest/gtest.h>

#include "velk/base/byte_reader.hpp"
#include "velk/testing/std_writer.hpp"

namespace velk::formats::std_tests {
namespace {

using testing::Bytes;
using testing::StdObjectSpec;
using testing::StdSpec;

// There is no bounds check: the four bytes from at must lie inside the file.
std::uint32_t u32_at(const Bytes& b, std::size_t at) { return base::load_u32(b.data() + at); }
// Takes the file by value, so a table of cases can derive many damaged files from one good file
// without changing it.
Bytes with_u16(Bytes b, std::size_t at, std::uint16_t v) {
  base::store_u16(b.data() + at, v);
  return b;
}
Bytes with_u32(Bytes b, std::size_t at, std::uint32_t v) {
  base::store_u32(b.data() + at, v);
  return b;
}
// Gives the offset of object i from the start of the file, as stored in its 4-byte table slot.
std::size_t object_at(const Bytes& b, std::size_t i) { return u32_at(b, STD_OBJECT_TABLE_AT + 4 * i); }

// Each quad has type 0 and its own index as first argument, so the quads of one object can be told
// apart.
StdObjectSpec object_with(std::size_t quads) {
  StdObjectSpec o;
  for (std::size_t k = 0; k < quads; ++k) {
    o.quads.push_back({0, testing::std_quad0(static_cast<std::uint16_t>(k), 1.0f, 2.0f, 3.0f, 4.0f, 5.0f)});
  }
  return o;
}

TEST(StdFile, WrittenFilesReadBack) {
  const StdSpec spec = testing::sample_std_spec();
  auto parsed = parse_std_file(testing::write_std(spec));
  ASSERT_TRUE(parsed) << parsed.error().display();
  EXPECT_EQ(parsed->object_count, 2);
  EXPECT_EQ(parsed->music_names, spec.music_names);
  ASSERT_EQ(parsed->objects.size(), 2u);
  std::uint64_t number = 0;
  for (std::size_t i = 0; i < spec.objects.size(); ++i) {
    const StdObject& o = parsed->objects[i];
    EXPECT_EQ(o.id, spec.objects[i].id);
    EXPECT_EQ(o.byte, spec.objects[i].byte);
    EXPECT_EQ(o.position, spec.objects[i].position);
    EXPECT_EQ(o.size, spec.objects[i].size);
    std::vector<StdQuad> want;
    for (const auto& q : spec.objects[i].quads) {
      if (q.type >= 2) continue;  // skipped records produce no quad
      want.push_back(q.quad);
      // The parser assigns the numbers, so the expected copy gets its number here. The counter is
      // not reset between objects.
      want.back().number = number++;
    }
    EXPECT_EQ(o.quads, want);
  }
  EXPECT_EQ(parsed->quad_count, 3u);
  EXPECT_EQ(parsed->instances, spec.instances);
  // The parser keeps the ending record as the last script entry, while the spec does not list it.
  // The next check therefore leaves the last entry out.
  ASSERT_EQ(parsed->script.size(), spec.script.size() + 1);
  EXPECT_EQ(std::vector<StdScriptRecord>(parsed->script.begin(), parsed->script.end() - 1), spec.script);
}

TEST(StdFile, QuadsKeepBothReadingsOfTheirRawFields) {
  StdSpec spec;
  StdObjectSpec o;
  StdQuad q = testing::std_quad1(0xFFFF, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 0xFF102030u, 0.25f);
  q.words[1] = 0x7FC00001;  // a NaN with a payload stays bit-exact
  o.quads = {{1, q}};
  spec.objects = {o};
  auto parsed = parse_std_file(testing::write_std(spec));
  ASSERT_TRUE(parsed);
  const StdQuad& got = parsed->objects[0].quads[0];
  EXPECT_EQ(got.kind, 1);
  // Compared as an integer, because a NaN is unequal even to itself.
  EXPECT_EQ(got.words[1], 0x7FC00001u);
  EXPECT_EQ(got.extra_u32(), 0xFF102030u);
  // The same 32 bits read as a float. The exponent bits of 0xFF102030 are 254, not all ones, so
  // the value is finite and can be compared with EXPECT_EQ.
  EXPECT_EQ(got.value(5), std::bit_cast<float>(0xFF102030u));
  EXPECT_EQ(got.extra_f32(), 0.25f);
  EXPECT_EQ(got.sprite_index, 0xFFFF);
  // The index 0xFFFF read as a signed 16-bit number gives -1.
  EXPECT_EQ(got.script_number(), -1);
  EXPECT_EQ(got.width(), 4.0f);
}

TEST(StdFile, CountsAndTheSmallestFile) {
  // Header, a 2-byte ending instance and an ending script record of opcode 9.
  Bytes tiny(20, 0);
  // The instance list sits at 12 and the script at 14. The ending script record is just a 4-byte
  // value and a 2-byte opcode, so the file ends at 14 + 6 = 20 and the record's three arguments
  // come back as zeros.
  base::store_u32(tiny.data() + 4, 12);
  base::store_u16(tiny.data() + 12, 0xFFFF);
  base::store_u32(tiny.data() + 8, 14);
  base::store_u32(tiny.data() + 14, 0xFFFFFFFF);
  base::store_u16(tiny.data() + 18, 9);
  auto parsed = parse_std_file(tiny);
  ASSERT_TRUE(parsed) << parsed.error().display();
  EXPECT_TRUE(parsed->objects.empty());
  // The name fields would start at 0x290, far past the end of this file, so all four are empty and
  // the parse still succeeds.
  EXPECT_EQ(parsed->music_names, (std::array<std::string, 4>{}));
  ASSERT_EQ(parsed->script.size(), 1u);
  EXPECT_EQ(parsed->script[0], (StdScriptRecord{-1, {0, 0, 0}, 9}));

  // A negative object count reads as no objects. The quad count is the larger of the declared
  // number and the number read: 100 over 10 gives 100, while 4 or -1 over 10 gives 10.
  const struct {
    const char* name;
    std::int16_t objects_field;
    std::int16_t declared;
    std::size_t quads;
    std::uint16_t object_count;
    std::uint64_t quad_count;
  } cases[] = {
      {"object count -5", -5, 0, 10, 0, 0},
      {"declared -1", 1, -1, 10, 1, 10},
      {"declared 100 over 10", 1, 100, 10, 1, 100},
      {"declared 4 under 10", 1, 4, 10, 1, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StdSpec spec;
    spec.declared_quads = c.declared;
    spec.objects = {object_with(c.quads)};
    Bytes file = with_u16(testing::write_std(spec), 0, static_cast<std::uint16_t>(c.objects_field));
    auto p = parse_std_file(file);
    ASSERT_TRUE(p) << p.error().display();
    EXPECT_EQ(p->object_count, c.object_count);
    EXPECT_EQ(p->objects.size(), c.object_count);
    EXPECT_EQ(p->quad_count, c.quad_count);
  }
}

TEST(StdFile, QuadNumbersRunAcrossObjects) {
  StdSpec spec;
  spec.objects = {object_with(3), object_with(2)};
  // Placed ahead of the kept quads, so that a number spent on it would show: the first kept quad
  // of this object would then be 4 and not 3.
  spec.objects[1].quads.insert(spec.objects[1].quads.begin(), {7, {}, 40});  // skipped, takes no number
  auto parsed = parse_std_file(testing::write_std(spec));
  ASSERT_TRUE(parsed);
  ASSERT_EQ(parsed->objects[1].quads.size(), 2u);
  EXPECT_EQ(parsed->objects[1].quads[0].number, 3u);
  EXPECT_EQ(parsed->objects[1].quads[1].number, 4u);
}

TEST(StdFile, MusicNamesNeedTheirWholeField) {
  StdSpec spec;
  spec.music_names = {"one", std::string(128, 'b'), "three", "four"};
  const Bytes full = testing::write_std(spec);
  Bytes names(full.begin(), full.begin() + 12);
  names.resize(1000, 0);
  // The four name fields are 128 bytes each from 0x290, which is 656. This copies the first two,
  // up to 912. The third would end at 1040 and so cannot fit into 1000 bytes.
  std::copy(full.begin() + 0x290, full.begin() + 0x390, names.begin() + 0x290);
  names[0x290 + 1] = 0xFF;  // not UTF-8: mended
  auto parsed = parse_std_file(full);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->music_names, spec.music_names);  // 128 bytes without a zero: all of them

  // In a 1000-byte file the first two fields fit, the last two do not.
  Bytes readable = names;
  // The header copied from the full file points past byte 1000, so both lists are placed again in
  // the free space at the end. The instance end takes 990 and 991, and the script end takes 992 to
  // 997.
  base::store_u32(readable.data() + 4, 990);
  base::store_u16(readable.data() + 990, 0xFFFF);
  base::store_u32(readable.data() + 8, 992);
  base::store_u32(readable.data() + 992, 0xFFFFFFFF);
  auto p = parse_std_file(readable);
  ASSERT_TRUE(p) << p.error().display();
  // The invalid byte becomes U+FFFD, three bytes in UTF-8. The literal is split because e is a hex
  // digit and would otherwise be read as part of the last escape.
  EXPECT_EQ(p->music_names[0], "o\xEF\xBF\xBD" "e");
  EXPECT_EQ(p->music_names[1], std::string(128, 'b'));
  EXPECT_EQ(p->music_names[2], "");
  EXPECT_EQ(p->music_names[3], "");
}

TEST(StdFile, DamagedFilesFailAtTheFieldThatDoesNotFit) {
  StdSpec spec;
  spec.objects = {object_with(2), object_with(1)};
  spec.instances = {{1, {1.0f, 2.0f, 3.0f}}};
  spec.script = {testing::std_record(5, 1, {1, 2, 3})};
  const Bytes good = testing::write_std(spec);
  // The undamaged file must parse, so that a failure below comes from the damage of its own row.
  ASSERT_TRUE(parse_std_file(good));
  const std::size_t o0 = object_at(good, 0), o1 = object_at(good, 1);
  const std::size_t q0 = o0 + STD_OBJECT_HEADER_SIZE;      // first quad of object 0
  const std::size_t end1 = o1 + STD_OBJECT_HEADER_SIZE + 28;  // object 1's ending type field
  const std::size_t inst = u32_at(good, 4), script = u32_at(good, 8);
  // A cut also removes whatever lies behind it, so the expected error is the first missing field
  // the parser meets. Instances take 16 bytes, with their last value at 12, so a cut at 15 fails
  // at 12 and a cut at 16 fails at the next entry. Script records take 20 bytes: a cut at 25
  // leaves the next record's first 4 bytes whole and its opcode at 24 one byte short.
  const struct {
    const char* name;
    Bytes file;
    StdFileError error;
  } cases[] = {
      {"1 byte", Bytes(1, 0), StdFileError::from({0})},
      {"3 bytes", Bytes(3, 0), StdFileError::from({2})},
      {"7 bytes", Bytes(7, 0), StdFileError::from({4})},
      {"11 bytes", Bytes(11, 0), StdFileError::from({8})},
      {"object header cut", Bytes(good.begin(), good.begin() + static_cast<long>(o0 + 10)), StdFileError::from({o0 + 8})},
      {"object past the end", with_u32(good, STD_OBJECT_TABLE_AT, 0xFFFFFFF0), StdFileError::from({0xFFFFFFF0})},
      {"quad of size 3", with_u16(good, q0 + 2, 3), StdFileError::quad_size(3, q0)},
      {"quad of size 0x8000", with_u16(good, q0 + 2, 0x8000), StdFileError::quad_size(0x8000, q0)},
      {"no room for the ending type", Bytes(good.begin(), good.begin() + static_cast<long>(end1)),
       StdFileError::from({end1})},
      {"quad payload cut", Bytes(good.begin(), good.begin() + static_cast<long>(end1 - 1)),
       StdFileError::from({end1 - 4})},
      {"instance of object 2 of 2", with_u16(good, inst, 2), StdFileError::instance(2)},
      {"instance list without its end", Bytes(good.begin(), good.begin() + static_cast<long>(inst + 16)),
       StdFileError::from({inst + 16})},
      {"instance values cut", Bytes(good.begin(), good.begin() + static_cast<long>(inst + 15)),
       StdFileError::from({inst + 12})},
      {"script without its end", Bytes(good.begin(), good.begin() + static_cast<long>(script + 20)),
       StdFileError::from({script + 20})},
      {"script opcode cut", Bytes(good.begin(), good.begin() + static_cast<long>(script + 25)),
       StdFileError::from({script + 24})},
      {"script arguments cut", Bytes(good.begin(), good.begin() + static_cast<long>(script + 19)),
       StdFileError::from({script + 16})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = parse_std_file(c.file);
    ASSERT_FALSE(p);
    EXPECT_EQ(p.error(), c.error) << p.error().diagnostic();
  }
}

TEST(StdFile, ARepeatedObjectOffsetCannotCopyQuadsWithoutBound) {
  // 32767 table slots naming one object of 64 quads: two million quads from
  // a file of about a megabyte.
  StdSpec spec;
  spec.objects.assign(32767, object_with(0));
  // One object holds real quads and the rest are written empty, which keeps the file small.
  // Pointing all slots at the first object then asks for 32767 * 64 = 2097088 quads.
  spec.objects[0] = object_with(64);
  Bytes file = testing::write_std(spec);
  for (std::size_t i = 1; i < spec.objects.size(); ++i) {
    base::store_u32(file.data() + STD_OBJECT_TABLE_AT + 4 * i, static_cast<std::uint32_t>(object_at(file, 0)));
  }
  auto p = parse_std_file(file);
  ASSERT_FALSE(p);
  // The error carries the offset of the object being read when the limit was hit, which is the
  // shared one whatever slot led there.
  EXPECT_EQ(p.error(), StdFileError::quad_limit(object_at(file, 0)));

  // The same object named twice is still read twice.
  StdSpec twice;
  twice.objects = {object_with(3), object_with(3)};
  Bytes two = testing::write_std(twice);
  base::store_u32(two.data() + STD_OBJECT_TABLE_AT + 4, object_at(two, 0));
  auto q = parse_std_file(two);
  ASSERT_TRUE(q) << q.error().display();
  // Both passes over the three quads take fresh numbers, 0 to 2 and then 3 to 5.
  EXPECT_EQ(q->objects[1].quads.back().number, 5u);
}

}  // namespace
}  // namespace velk::formats::std_tests
