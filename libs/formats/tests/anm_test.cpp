/*
 * Checks how ANM files are read: the chain of entries, their names, sprites and scripts, and their
 * VKTX textures. The file tests describe entries as AnmEntrySpec values, have write_anm turn them
 * into bytes, sometimes patch a field, and read the result back; one test lays out its bytes by
 * hand. parse_anm_file follows the chain, parse_anm_entry and parse_vktx_texture read a single
 * entry at a given offset, and load_anm_file brings the parts together. Offsets stored in an entry
 * count from its own start, so for an entry at 0 they are also positions in the file. The operand
 * tests at the end work on bare scripts without a file around them.
 */
#include "velk/formats/anm.hpp"

#include <gtest/gtest.h>

#include "velk/base/byte_reader.hpp"
#include "velk/testing/anm_writer.hpp"

namespace velk::formats::anm_tests {
namespace {

using testing::AnmAssembler;
using testing::AnmEntrySpec;
using testing::AnmTextureSpec;
using testing::AnmVar;
using testing::Bytes;

// There is no bounds check: the caller must leave four bytes from `at` onwards inside the buffer.
void patch_u32(Bytes& b, std::size_t at, std::uint32_t v) { base::store_u32(b.data() + at, v); }
std::uint32_t u32_at(const Bytes& b, std::size_t at) { return base::load_u32(b.data() + at); }

// The script table of an entry written by write_anm starts after its sprite table.
std::size_t script_table(const AnmEntrySpec& e) { return ANM_ENTRY_HEADER_SIZE + 4 * e.sprites.size(); }

// The pixels must already be encoded in `format`. Nothing here compares their number with w and h,
// and no scripts or sprites are added.
AnmEntrySpec textured(std::uint16_t format, std::uint16_t w, std::uint16_t h, Bytes pixels) {
  AnmEntrySpec e;
  e.name = "t.png";
  e.texture = AnmTextureSpec{format, w, h, std::move(pixels)};
  return e;
}

TEST(AnmFile, WrittenFilesReadBackWhole) {
  AnmEntrySpec second;
  second.name = "second.png";
  second.width = 64;
  second.height = 32;
  second.sprites = {{7, 1.5f, 2.5f, 30.0f, 20.0f}};
  // A negative id and a float operand next to a variable one have to survive the writer and the
  // reader.
  second.scripts = {{-3, AnmAssembler().op(2, 5, {1.25f, AnmVar{10004}}).end().take()}};
  const std::vector<AnmEntrySpec> specs = {testing::sample_anm_entry(), second};
  const Bytes file = testing::write_anm(specs);

  auto loaded = load_anm_file(file);
  ASSERT_TRUE(loaded) << loaded.error().display();
  ASSERT_EQ(loaded->entries.size(), 2u);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const AnmEntry& e = loaded->entries[i];
    EXPECT_EQ(e.name, specs[i].name);
    EXPECT_EQ(e.width, specs[i].width);
    EXPECT_EQ(e.height, specs[i].height);
    EXPECT_EQ(e.sprites, specs[i].sprites);
    EXPECT_EQ(e.has_texture, specs[i].texture.has_value());
    ASSERT_EQ(e.scripts.size(), specs[i].scripts.size());
    for (std::size_t k = 0; k < e.scripts.size(); ++k) {
      EXPECT_EQ(e.scripts[k].id, specs[i].scripts[k].id);
      // A script before the texture runs up to the block, through the name.
      const Bytes& want = specs[i].scripts[k].bytes;
      ASSERT_GE(e.scripts[k].bytes->size(), want.size());
      // Only the leading bytes are compared, because the reader cuts a script at the next known
      // offset and not at its end instruction.
      EXPECT_EQ(Bytes(e.scripts[k].bytes->begin(), e.scripts[k].bytes->begin() + static_cast<long>(want.size())), want);
    }
  }
  ASSERT_TRUE(loaded->textures[0]);
  EXPECT_EQ(loaded->textures[0]->width, 8);
  EXPECT_EQ(loaded->textures[0]->pixels.size(), 8u * 8u * 4u);
  // An entry without a texture still has its slot, so textures and entries share one index.
  EXPECT_FALSE(loaded->textures[1]);
  // The second entry's only script runs to the end of the file.
  const std::size_t second_at = u32_at(file, 56);
  // The script's offset sits 4 bytes into its table record and counts from the second entry, so
  // its position in the file is second_at plus that offset; what remains up to the end of the file
  // is the expected length.
  EXPECT_EQ(loaded->entries[1].scripts[0].bytes->size(),
            file.size() - second_at - u32_at(file, second_at + script_table(second) + 4));
}

// Every case is a single pixel. The 16-bit formats are read low byte first: {0x34, 0x12} is
// 0x1234, whose nibbles are A = 1, R = 2, G = 3, B = 4 and give 17, 34, 51, 68. Narrow channels
// repeat their high bits at the bottom, so that full scale becomes 255 and not 248.
TEST(AnmFile, VktxFormatsExpandToRgba) {
  const struct {
    std::uint16_t format;
    Bytes source;
    std::array<std::uint8_t, 4> rgba;
  } cases[] = {
      {1, {0x10, 0x20, 0x30, 0x40}, {0x30, 0x20, 0x10, 0x40}},
      {2, {0x00, 0x80}, {0, 0, 0, 255}},          // 0x8000: opaque black
      {2, {0xFF, 0x7F}, {255, 255, 255, 0}},      // 0x7FFF: transparent white
      {2, {0x00, 0x40}, {132, 0, 0, 0}},          // R = 16: (16 << 3) | (16 >> 2)
      {3, {0xFF, 0xFF}, {255, 255, 255, 255}},
      {3, {0x00, 0x04}, {0, 130, 0, 255}},        // G = 32 of 6 bits: (32 << 2) | (32 >> 4)
      {3, {0x01, 0x80}, {132, 0, 8, 255}},        // R = 16, B = 1
      {4, {0x10, 0x20, 0x30}, {0x30, 0x20, 0x10, 255}},
      {5, {0x00, 0xF0}, {0, 0, 0, 255}},
      {5, {0x34, 0x12}, {34, 51, 68, 17}},        // each nibble times 17
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::hex(c.source));
    const Bytes file = testing::write_anm({textured(c.format, 1, 1, c.source)});
    auto tex = parse_vktx_texture(file, 0);
    ASSERT_TRUE(tex) << tex.error().display();
    // The result has two layers: the outer one tells whether parsing failed, the inner one whether
    // the entry has a texture at all.
    ASSERT_TRUE(*tex);
    EXPECT_EQ((*tex)->format, c.format);
    EXPECT_EQ((*tex)->pixels, Bytes(c.rgba.begin(), c.rgba.end()));
  }
}

TEST(AnmFile, EncodedTexturesSurviveTheRoundTrip) {
  // Values the 16-bit formats hold exactly come back unchanged.
  const Bytes rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  // Format 2 is left out here; the single-pixel cases above cover it.
  for (std::uint16_t format : {1, 3, 4, 5}) {
    const Bytes file = testing::write_anm({textured(format, 2, 2, testing::encode_vktx_pixels(format, rgba))});
    auto tex = parse_vktx_texture(file, 0);
    ASSERT_TRUE(tex && *tex) << format;
    EXPECT_EQ((*tex)->pixels, rgba) << format;
  }
}

TEST(AnmFile, BadTextureBlocksFailTheLoad) {
  const Bytes good = testing::write_anm({textured(1, 2, 2, Bytes(16, 0x11))});
  // Field 48 holds the texture block's offset. In the block the format is at 6, the width at 8,
  // the height at 10, and the pixels follow the 16-byte header, which is why pixel errors name
  // block + 16.
  const std::size_t block = u32_at(good, 48);
  const struct {
    const char* name;
    Bytes file;
    AnmError error;
  } cases[] = {
      {"format 6", [&] { Bytes b = good; b[block + 6] = 6; return b; }(), AnmError::unknown_vktx_format(6)},
      {"format 0", [&] { Bytes b = good; b[block + 6] = 0; return b; }(), AnmError::unknown_vktx_format(0)},
      {"wrong magic", [&] { Bytes b = good; b[block] = 'W'; return b; }(), AnmError::bad_vktx_magic()},
      {"15-byte block at the end", Bytes(good.begin(), good.begin() + static_cast<long>(block + 15)),
       AnmError::bad_vktx_magic()},
      {"block past the file", [&] { Bytes b = good; patch_u32(b, 48, 0xFFFFFFF0); return b; }(),
       AnmError::bad_vktx_magic()},
      {"pixels cut short", Bytes(good.begin(), good.end() - 1), AnmError::from({block + 16})},
      // 65535 x 65535 pixels declared, none present: refused before any allocation.
      {"huge size, no data", [&] { Bytes b(good.begin(), good.begin() + static_cast<long>(block + 16));
         // At four bytes per pixel the declared size comes to 17179344900 bytes, more than 32 bits
         // can hold.
         base::store_u16(b.data() + block + 8, 0xFFFF); base::store_u16(b.data() + block + 10, 0xFFFF); return b; }(),
       AnmError::from({block + 16})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto tex = parse_vktx_texture(c.file, 0);
    ASSERT_FALSE(tex);
    EXPECT_EQ(tex.error(), c.error) << tex.error().diagnostic();
    // Loading the whole file must report the same error as parsing the texture alone, so a bad
    // texture is not dropped in silence.
    auto loaded = load_anm_file(c.file);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), c.error);
  }
}

TEST(AnmFile, EntryWithoutTextureKeepsItsImageSize) {
  AnmEntrySpec e;
  e.width = 320;
  e.height = 240;
  const Bytes file = testing::write_anm({e});
  auto tex = parse_vktx_texture(file, 0);
  ASSERT_TRUE(tex);
  // No texture is a success with an empty value, not an error.
  EXPECT_FALSE(*tex);
  auto entry = parse_anm_entry(file, 0);
  ASSERT_TRUE(entry);
  EXPECT_FALSE(entry->has_texture);
  EXPECT_EQ(entry->width, 320);
  EXPECT_EQ(entry->height, 240);
  EXPECT_TRUE(entry->scripts.empty());
}

TEST(AnmFile, ScriptsAreCutByOffsetOrderAndKeptInTableOrder) {
  AnmEntrySpec e;
  e.name = "s";
  // The lengths 8, 12 and 4 and the fill bytes differ, so a wrong cut or a swapped slot shows up
  // in the comparisons below.
  e.scripts = {{10, Bytes(8, 0xA0)}, {11, Bytes(12, 0xB0)}, {12, Bytes(4, 0xC0)}, {13, {}}};
  e.texture = AnmTextureSpec{1, 0, 0, {}};
  Bytes file = testing::write_anm({e});
  const std::size_t table = script_table(e);
  // A script record is 8 bytes with the offset in its second half, hence table + 4, + 12, + 20 and
  // + 28.
  const std::uint32_t a = u32_at(file, table + 4), b = u32_at(file, table + 12), c = u32_at(file, table + 20);
  // Table order C, A, B, A: each is cut at the next greater offset, the last
  // at the texture, and the two slots naming A share one copy.
  patch_u32(file, table + 4, c);
  patch_u32(file, table + 12, a);
  patch_u32(file, table + 20, b);
  patch_u32(file, table + 28, a);

  auto entry = parse_anm_entry(file, 0);
  ASSERT_TRUE(entry) << entry.error().display();
  ASSERT_EQ(entry->scripts.size(), 4u);
  EXPECT_EQ(entry->scripts[0].id, 10);
  // C has the greatest offset, so it runs on to the texture block and may hold more than its own 4
  // bytes. The expected size is therefore computed from the offsets.
  EXPECT_EQ(entry->scripts[0].bytes->size(), u32_at(file, 48) - c);
  EXPECT_EQ(*entry->scripts[1].bytes, Bytes(8, 0xA0));
  EXPECT_EQ(*entry->scripts[2].bytes, Bytes(12, 0xB0));
  EXPECT_EQ(entry->scripts[3].id, 13);
  EXPECT_EQ(entry->scripts[3].bytes, entry->scripts[1].bytes);
}

TEST(AnmFile, OneScriptRunsToTheEndLimit) {
  // Texture block, else the next entry, else the end of the file.
  AnmEntrySpec e;
  e.scripts = {{0, AnmAssembler().op(1, 0, {0}).end().take()}};
  AnmEntrySpec plain;
  // With no sprites and one 8-byte script record, the script begins straight after the table.
  const std::size_t script_at = ANM_ENTRY_HEADER_SIZE + 8;

  AnmEntrySpec with_texture = e;
  with_texture.texture = AnmTextureSpec{1, 1, 1, Bytes(4, 0)};
  const Bytes a = testing::write_anm({with_texture});
  const Bytes b = testing::write_anm({e, plain});
  const Bytes c = testing::write_anm({e});
  const struct {
    const Bytes& file;
    std::size_t end;
  } cases[] = {{a, u32_at(a, 48)}, {b, u32_at(b, 56)}, {c, c.size()}};
  // Each limit is an offset from entry 0, so subtracting the script's start gives the length the
  // reader must keep.
  for (const auto& k : cases) {
    auto entry = parse_anm_entry(k.file, 0);
    ASSERT_TRUE(entry) << entry.error().display();
    EXPECT_EQ(entry->scripts[0].bytes->size(), k.end - script_at);
  }
}

TEST(AnmFile, DamagedEntriesFailWithoutReadingPastTheEnd) {
  AnmEntrySpec e = testing::sample_anm_entry();
  const Bytes good = testing::write_anm({e});
  const std::size_t table = script_table(e);
  // Each case damages one thing in a good file. The two huge counts are chosen for their products:
  // 0x40000000 sprites of 4 bytes and 0x20000000 scripts of 8 bytes both make 2^32, which is 0 in
  // 32-bit arithmetic and would pass a bounds check done that way.
  const struct {
    const char* name;
    Bytes file;
    // The offset the error must carry: where the failing read starts, not where the file ends. A
    // sprite record placed 19 bytes before the end is one byte short of its 20. For the end limit
    // it is the script in the second table slot, the one that the patched limit would stretch
    // beyond the file.
    std::uint64_t at;
  } cases[] = {
      {"header cut short", Bytes(good.begin(), good.begin() + 63), 0},
      {"sprite table past the end", [&] { Bytes b = good; patch_u32(b, 0, 0x40000000); return b; }(), 64},
      {"script table past the end", [&] { Bytes b = good; patch_u32(b, 4, 0x20000000); return b; }(), table},
      {"sprite record past the end", [&] { Bytes b = good; patch_u32(b, 64, static_cast<std::uint32_t>(b.size() - 19)); return b; }(),
       good.size() - 19},
      {"name past the end", [&] { Bytes b = good; patch_u32(b, 28, static_cast<std::uint32_t>(b.size() + 1)); return b; }(),
       good.size() + 1},
      {"script beyond the texture", [&] { Bytes b = good; patch_u32(b, table + 4, u32_at(b, 48) + 1); return b; }(),
       u32_at(good, 48) + 1},
      {"end limit past the file", [&] { Bytes b = good; patch_u32(b, 48, 0x7FFFFFFF); return b; }(),
       u32_at(good, table + 12)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto entry = parse_anm_entry(c.file, 0);
    ASSERT_FALSE(entry);
    EXPECT_EQ(entry.error(), AnmError::entry_truncated({c.at})) << entry.error().diagnostic();
  }
}

TEST(AnmFile, TheEntryChain) {
  AnmEntrySpec e;
  const Bytes one = testing::write_anm({e});
  const Bytes three = testing::write_anm({e, e, e});
  auto offsets = parse_anm_file(one);
  ASSERT_TRUE(offsets);
  EXPECT_EQ(*offsets, std::vector<std::uint64_t>{0});
  offsets = parse_anm_file(three);
  ASSERT_TRUE(offsets);
  // The three entries are equal, so the distance from the first to the second also separates the
  // second from the third.
  const std::uint64_t step = u32_at(three, 56);
  EXPECT_EQ(*offsets, (std::vector<std::uint64_t>{0, step, 2 * step}));

  AnmEntrySpec old = e;
  old.version = 2;
  // The version is checked along the whole chain: here the first entry is good and the second is
  // not.
  EXPECT_EQ(parse_anm_file(testing::write_anm({e, old})).error(), AnmError::version_mismatch());
  EXPECT_EQ(load_anm_file(testing::write_anm({old})).error(), AnmError::version_mismatch());

  // A next offset near 2^32 is added in 64 bits: it lands past the file, never
  // back at its start.
  Bytes wrap = one;
  patch_u32(wrap, 56, 0xFFFFFFFF);
  // The error lies 40 bytes past the entry's start because the version field there is the first
  // thing read. The file of 40 zero bytes below ends just before that same field.
  EXPECT_EQ(parse_anm_file(wrap).error(), AnmError::entry_truncated({0xFFFFFFFFull + 40}));
  EXPECT_EQ(parse_anm_file(Bytes(40, 0)).error(), AnmError::entry_truncated({40}));
}

TEST(AnmFile, NamesThatAreNotUtf8AreMended) {
  AnmEntrySpec e;
  // The literal is split because a hex escape takes in every hex digit that follows, and `b` is
  // one. The stray byte 0xFF comes back as U+FFFD, three bytes in UTF-8.
  e.name = "a\xff" "b";
  auto entry = parse_anm_entry(testing::write_anm({e}), 0);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->name, "a\xEF\xBF\xBD" "b");
}

TEST(AnmFile, OverlappingEntriesCannotMultiplyMemory) {
  // 64 entries, each 64 bytes after the last, each with one script that starts
  // inside its own header and runs to one shared texture block far behind:
  // every entry would keep almost the whole file again.
  constexpr std::size_t entries = 64, bulk = 4096;
  // 64 * 65 + 4096 = 8256, so the file is 8272 bytes long. The script of entry k starts at 64 * k
  // + 1 and keeps 8255 - 64 * k bytes; over all 64 entries that is 399296 bytes, about 48 times
  // the file.
  const std::size_t texture = 64 * (entries + 1) + bulk;
  Bytes file(texture + VKTX_HEADER_SIZE, 0);
  // The loop goes one step beyond the last entry, since that entry's script record lies in the 64
  // bytes after its header.
  for (std::size_t k = 0; k <= entries; ++k) {
    const std::size_t at = 64 * k;
    patch_u32(file, at + 4, 1);  // one script; read as the previous entry's (id 0, offset 1)
    if (k == entries) break;
    patch_u32(file, at + 40, ANM_VERSION);
    patch_u32(file, at + 48, static_cast<std::uint32_t>(texture - at));
    // A next offset of 0 ends the chain.
    patch_u32(file, at + 56, k + 1 < entries ? 64 : 0);
  }
  std::copy_n("VKTX", 4, file.begin() + static_cast<long>(texture));
  // Format 1 with width and height left at 0 is a valid texture without pixels, so the block
  // itself cannot cause the failure.
  file[texture + 6] = 1;
  // A single entry is acceptable by itself; it is the sum over the chain that load_anm_file must
  // refuse.
  ASSERT_TRUE(parse_anm_entry(file, 0));
  EXPECT_EQ(load_anm_file(file).error(), AnmError::too_large());
}

TEST(AnmScriptOperands, OperandsStopAtTheInstructionSize) {
  // An instruction has an 8-byte header and 4 bytes per operand: 8 + 3 * 4 = 20, so the second one
  // starts at 20 and, having no operands, the third at 28.
  const Bytes script = AnmAssembler().op(3, 0, {11, 22, AnmVar{33}}).op(4, 0, {}).end().take();
  // The first instruction is 20 bytes: operands 0..2, then 0.
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(anm_instr_arg(script, 0, 20, i), 11u * (i + 1));
  EXPECT_EQ(anm_instr_arg(script, 0, 20, 3), 0u);
  // The second is 8 bytes: no operands at all.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(anm_instr_arg(script, 20, 8, i), 0u);
  // A size that claims more than the script holds reads 0 past its end.
  EXPECT_EQ(anm_instr_arg(script, 28, 40, 5), 0u);
  // An instruction offset beyond the script also reads 0 rather than failing.
  EXPECT_EQ(anm_instr_arg(script, 1000, 40, 0), 0u);

  // Reads three operands in a row from the given index, each with its flag telling a variable from
  // a plain value.
  const auto three = anm_instr_args3(script, 0, 20, 0);
  EXPECT_EQ(three[0], (AnmArg{11, false}));
  EXPECT_EQ(three[2], (AnmArg{33, true}));
}

TEST(AnmScriptOperands, VariableFlagsEndAtBit15) {
  // Seventeen operands are one more than the 16 flag bits can describe.
  std::vector<testing::AnmValue> args(17, testing::AnmValue{AnmVar{1}});
  const Bytes script = AnmAssembler().op(9, 0, args).take();
  const auto size = static_cast<std::uint16_t>(script.size());
  // Starting at 14 yields operands 14, 15 and 16. The last has no flag bit left, so it counts as a
  // plain value although it was written as a variable; its value is still read.
  const auto flags = anm_instr_args3(script, 0, size, 14);
  EXPECT_TRUE(flags[0].var);
  EXPECT_TRUE(flags[1].var);
  EXPECT_FALSE(flags[2].var);
  EXPECT_EQ(flags[2].value, 1u);
}

}  // namespace
}  // namespace velk::formats::anm_tests
