// Readers of ANM files: the entry chain, one entry's sprites and scripts, its
// VKTX texture, and the operand readers of the script interpreter.
#include "velk/formats/anm.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "velk/base/byte_reader.hpp"
#include "velk/base/text.hpp"

namespace velk::formats {
namespace {

using base::ByteReader;
using base::load_u16;
using base::load_u32;

// Entry header fields, as offsets into the 64-byte header.
constexpr std::size_t SPRITE_COUNT_AT = 0;
constexpr std::size_t SCRIPT_COUNT_AT = 4;
constexpr std::size_t WIDTH_AT = 12;
constexpr std::size_t HEIGHT_AT = 16;
constexpr std::size_t NAME_OFFSET_AT = 28;
constexpr std::size_t VERSION_AT = 40;
constexpr std::size_t TEXTURE_OFFSET_AT = 48;
constexpr std::size_t NEXT_OFFSET_AT = 56;

// A u32 at an absolute offset, or EntryTruncated at that offset.
Expected<std::uint32_t, AnmError> entry_u32(std::span<const std::uint8_t> file, std::uint64_t at) {
  // The first test must come first: the subtraction is unsigned and would wrap for an offset past
  // the end. In a 100-byte file, offset 96 leaves 4 bytes and passes, while offset 97 leaves 3 and
  // fails.
  if (at > file.size() || file.size() - at < 4) return fail(AnmError::entry_truncated({at}));
  return load_u32(file.data() + at);
}

// Sum of an entry offset and a field of its header; both fit in 32 bits, so
// the 64-bit sum cannot wrap.
std::uint64_t abs_at(std::uint64_t entry, std::uint64_t rel) { return entry + rel; }

// Widening copies the top bits into the freed low bits, so zero stays 0 and the largest value
// becomes 255 instead of 248. For example widen5(31) is 248 | 7 = 255 and widen5(16) is 128 | 4 =
// 132.
std::uint8_t widen5(unsigned v) { return static_cast<std::uint8_t>((v << 3) | (v >> 2)); }
std::uint8_t widen6(unsigned v) { return static_cast<std::uint8_t>((v << 2) | (v >> 4)); }
std::uint8_t widen4(unsigned v) { return static_cast<std::uint8_t>(v * 17); }

}  // namespace

// Walks the chain by adding each entry's next offset to its own start until that field is 0. A
// success holds at least the offset 0, and the offsets strictly increase. Only the version and
// next fields are proved to lie inside the file; parse_anm_entry checks the rest of the header.
Expected<std::vector<std::uint64_t>, AnmError> parse_anm_file(std::span<const std::uint8_t> file) {
  std::vector<std::uint64_t> offsets;
  std::uint64_t at = 0;
  for (;;) {
    auto version = entry_u32(file, abs_at(at, VERSION_AT));
    if (!version) return fail(version.error());
    if (*version != ANM_VERSION) return fail(AnmError::version_mismatch());
    offsets.push_back(at);
    auto next = entry_u32(file, abs_at(at, NEXT_OFFSET_AT));
    if (!next) return fail(next.error());
    if (*next == 0) break;
    // A non-zero u32 step always moves forward in 64 bits, so no offset can
    // come round again; the chain also ends at the file's end, since the next
    // entry's version must be read from inside it.
    at += *next;
  }
  return offsets;
}

// Every offset in the header and the tables counts from the entry's start, so each is added to
// entry in 64 bits and then compared with the file size. The version is not tested here;
// parse_anm_file does that.
Expected<AnmEntry, AnmError> parse_anm_entry(std::span<const std::uint8_t> file, std::uint64_t entry) {
  if (entry > file.size() || file.size() - entry < ANM_ENTRY_HEADER_SIZE) {
    return fail(AnmError::entry_truncated({entry}));
  }
  const std::uint8_t* head = file.data() + entry;
  const std::uint32_t sprite_count = load_u32(head + SPRITE_COUNT_AT);
  const std::uint32_t script_count = load_u32(head + SCRIPT_COUNT_AT);
  const std::uint32_t name_offset = load_u32(head + NAME_OFFSET_AT);
  const std::uint32_t texture_offset = load_u32(head + TEXTURE_OFFSET_AT);
  const std::uint32_t next_offset = load_u32(head + NEXT_OFFSET_AT);

  AnmEntry out;
  out.width = static_cast<std::int32_t>(load_u32(head + WIDTH_AT));
  out.height = static_cast<std::int32_t>(load_u32(head + HEIGHT_AT));
  out.has_texture = texture_offset != 0;

  // The name runs to its first zero byte or to the end of the file.
  const std::uint64_t name_at = abs_at(entry, name_offset);
  if (name_at > file.size()) return fail(AnmError::entry_truncated({name_at}));
  {
    auto rest = file.subspan(static_cast<std::size_t>(name_at));
    auto end = std::find(rest.begin(), rest.end(), std::uint8_t{0});
    out.name = base::utf8_lossy(rest.first(static_cast<std::size_t>(end - rest.begin())));
  }

  // Both tables are checked whole before anything is reserved for them.
  const std::uint64_t sprite_table = entry + ANM_ENTRY_HEADER_SIZE;
  // The 64-bit factors keep the products from wrapping for counts near 2^32. With entry 0, 3
  // sprites and 2 scripts, the sprite table starts at 64, the script table at 76, and the tables
  // end at 92.
  const std::uint64_t script_table = sprite_table + 4ull * sprite_count;
  const std::uint64_t tables_end = script_table + 8ull * script_count;
  if (tables_end > file.size()) {
    // The reported offset is the start of the table that runs out: the sprite table if the script
    // table would begin past the end of the file, otherwise the script table.
    return fail(AnmError::entry_truncated({script_table > file.size() ? sprite_table : script_table}));
  }

  out.sprites.reserve(sprite_count);
  for (std::uint32_t i = 0; i < sprite_count; ++i) {
    const std::uint64_t at = abs_at(entry, load_u32(file.data() + sprite_table + 4ull * i));
    if (at > file.size() || file.size() - at < ANM_SPRITE_SIZE) return fail(AnmError::entry_truncated({at}));
    ByteReader r(file, static_cast<std::size_t>(at));
    AnmSprite s;
    s.id = *r.u32();
    s.x = *r.f32();
    s.y = *r.f32();
    s.w = *r.f32();
    s.h = *r.f32();
    out.sprites.push_back(s);
  }

  struct Slot {
    std::int32_t id;
    std::uint32_t offset;
  };
  std::vector<Slot> slots;
  slots.reserve(script_count);
  for (std::uint32_t i = 0; i < script_count; ++i) {
    const std::uint8_t* p = file.data() + script_table + 8ull * i;
    slots.push_back({static_cast<std::int32_t>(load_u32(p)), load_u32(p + 4)});
  }
  std::vector<std::uint32_t> sorted;
  sorted.reserve(slots.size());
  for (const Slot& s : slots) sorted.push_back(s.offset);
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());

  // No script has a stored length, so a script ends at the next larger offset or at this limit,
  // whichever is nearer. With offsets 200, 300 and 300 and a texture at 500, the ranges are 200 to
  // 300 and 300 to 500, and the last two slots share one copy.
  const std::uint64_t limit = texture_offset != 0 ? texture_offset
                              : next_offset != 0  ? next_offset
                                                  : file.size() - entry;

  // One copy per distinct offset: distinct offsets cut disjoint ranges, so
  // an entry never keeps more script bytes than it holds.
  std::map<std::uint32_t, std::shared_ptr<const std::vector<std::uint8_t>>> copies;
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    const std::uint64_t start = sorted[k];
    const std::uint64_t end = k + 1 < sorted.size() ? std::min<std::uint64_t>(sorted[k + 1], limit) : limit;
    // A start past the limit is refused, while one equal to it gives an empty script. The second
    // test covers a texture or next offset that points beyond the file.
    if (start > end || entry + end > file.size()) return fail(AnmError::entry_truncated({entry + start}));
    auto bytes = file.subspan(static_cast<std::size_t>(entry + start), static_cast<std::size_t>(end - start));
    copies.emplace(sorted[k], std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()));
  }
  out.scripts.reserve(slots.size());
  for (const Slot& s : slots) out.scripts.push_back({s.id, copies.at(s.offset)});
  return out;
}

// Writes count pixels as R, G, B, A bytes. The caller must supply count times the format's bytes
// per pixel in src and 4 * count bytes in rgba, as neither size is tested here. A format that
// matches no case leaves the output as it was.
void expand_vktx_pixels(std::uint16_t format, std::span<const std::uint8_t> src, std::size_t count,
                        std::span<std::uint8_t> rgba) {
  const std::uint8_t* s = src.data();
  std::uint8_t* d = rgba.data();
  for (std::size_t i = 0; i < count; ++i, d += 4) {
    switch (static_cast<VktxFormat>(format)) {
      case VktxFormat::Bgra8888:
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = s[3];
        s += 4;
        break;
      case VktxFormat::Argb1555: {
        const unsigned v = load_u16(s);
        d[0] = widen5((v >> 10) & 31), d[1] = widen5((v >> 5) & 31), d[2] = widen5(v & 31);
        d[3] = (v & 0x8000) ? 255 : 0;
        s += 2;
        break;
      }
      case VktxFormat::Rgb565: {
        const unsigned v = load_u16(s);
        d[0] = widen5((v >> 11) & 31), d[1] = widen6((v >> 5) & 63), d[2] = widen5(v & 31), d[3] = 255;
        s += 2;
        break;
      }
      case VktxFormat::Bgr888:
        d[0] = s[2], d[1] = s[1], d[2] = s[0], d[3] = 255;
        s += 3;
        break;
      case VktxFormat::Argb4444: {
        const unsigned v = load_u16(s);
        d[0] = widen4((v >> 8) & 15), d[1] = widen4((v >> 4) & 15), d[2] = widen4(v & 15), d[3] = widen4(v >> 12);
        s += 2;
        break;
      }
    }
  }
}

Expected<std::optional<VktxTexture>, AnmError> parse_vktx_texture(std::span<const std::uint8_t> file,
                                                                  std::uint64_t entry) {
  auto texture_offset = entry_u32(file, abs_at(entry, TEXTURE_OFFSET_AT));
  if (!texture_offset) return fail(texture_offset.error());
  if (*texture_offset == 0) return std::optional<VktxTexture>{};
  const std::uint64_t block = entry + *texture_offset;
  if (block > file.size() || file.size() - block < VKTX_HEADER_SIZE) return fail(AnmError::bad_vktx_magic());
  const std::uint8_t* head = file.data() + block;
  if (head[0] != 'V' || head[1] != 'K' || head[2] != 'T' || head[3] != 'X') return fail(AnmError::bad_vktx_magic());
  const std::uint16_t format = load_u16(head + 6);
  if (format < 1 || format > VKTX_BYTES_PER_PIXEL.size()) return fail(AnmError::unknown_vktx_format(format));

  VktxTexture tex;
  tex.format = format;
  tex.width = load_u16(head + 8);
  tex.height = load_u16(head + 10);
  // Widening the width first matters: two u16 values would multiply as int, and 65535 * 65535 does
  // not fit a 32-bit int.
  const std::size_t count = std::size_t{tex.width} * tex.height;
  const std::uint64_t need = std::uint64_t{count} * VKTX_BYTES_PER_PIXEL[format - 1];
  const std::uint64_t data_at = block + VKTX_HEADER_SIZE;
  // The stored bytes must be present before the resize, so claimed dimensions alone cannot cause a
  // large allocation.
  if (file.size() - data_at < need) return fail(AnmError::from({data_at}));
  tex.pixels.resize(count * 4);
  expand_vktx_pixels(format, file.subspan(static_cast<std::size_t>(data_at), static_cast<std::size_t>(need)), count,
                     tex.pixels);
  return std::optional<VktxTexture>(std::move(tex));
}

// Entries and textures are filled in step, so index i in one belongs to index i in the other, with
// an empty optional where an entry has no texture.
Expected<AnmFile, AnmError> load_anm_file(std::span<const std::uint8_t> file) {
  auto offsets = parse_anm_file(file);
  if (!offsets) return fail(offsets.error());
  // The cap is on the whole file because a next offset may be smaller than an entry: entries can
  // then overlap and each keep its own copy of the same bytes.
  const std::uint64_t cap = ANM_KEPT_BYTES_PER_FILE_BYTE * file.size() + ANM_KEPT_BYTES_SLACK;
  std::uint64_t kept = 0;
  AnmFile out;
  out.entries.reserve(offsets->size());
  out.textures.reserve(offsets->size());
  for (std::uint64_t at : *offsets) {
    auto entry = parse_anm_entry(file, at);
    if (!entry) return fail(entry.error());
    kept += entry->sprites.size() * sizeof(AnmSprite) + entry->scripts.size() * sizeof(AnmScript);
    std::set<const void*> copies;
    for (const AnmScript& s : entry->scripts) {
      if (copies.insert(s.bytes.get()).second) kept += s.bytes->size();
    }
    if (kept > cap) return fail(AnmError::too_large());
    // A texture's pixels are checked against the bytes present before they are
    // expanded, so one texture overshoots the cap by at most twice the file.
    auto tex = parse_vktx_texture(file, at);
    if (!tex) return fail(tex.error());
    if (*tex) kept += (*tex)->pixels.size();
    if (kept > cap) return fail(AnmError::too_large());
    out.entries.push_back(std::move(*entry));
    out.textures.push_back(std::move(*tex));
  }
  return out;
}

// size counts the 8-byte instruction header, so size 20 gives 3 arguments and size 15 gives 1. A
// missing or cut-off argument reads as 0, which callers cannot tell from a stored 0.
std::uint32_t anm_instr_arg(std::span<const std::uint8_t> script, std::size_t offset, std::uint16_t size,
                            std::size_t i) {
  const std::size_t n = size < 8 ? 0 : (size - 8u) / 4u;
  if (i >= n) return 0;
  const std::size_t at = offset + 8 + 4 * i;
  if (offset > script.size() || at > script.size() || script.size() - at < 4) return 0;
  return load_u32(script.data() + at);
}

std::array<AnmArg, 3> anm_instr_args3(std::span<const std::uint8_t> script, std::size_t offset, std::uint16_t size,
                                      std::size_t i) {
  // The mask is the last two bytes of the 8-byte header; when the header is cut off it counts as 0
  // and no argument is marked var.
  const std::uint16_t mask =
      offset <= script.size() && script.size() - offset >= 8 ? load_u16(script.data() + offset + 6) : 0;
  std::array<AnmArg, 3> out{};
  for (std::size_t k = 0; k < 3; ++k) {
    out[k].value = anm_instr_arg(script, offset, size, i + k);
    // Bits follow the argument's index in the instruction, not k: with i = 2 and mask 0x0014,
    // arguments 2 and 4 are var and 3 is not. Indexes from 16 up have no bit, and the test also
    // keeps the shift in range.
    out[k].var = i + k < 16 && ((mask >> (i + k)) & 1u) != 0;
  }
  return out;
}

}  // namespace velk::formats
