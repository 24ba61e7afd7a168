// TrueType tables written big-endian: head, hhea, maxp, OS/2-less minimal set
// (cmap format 12, hmtx, loca long, glyf with simple glyphs, name, post 3).
#include "velk/testing/font_writer.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <string>

namespace velk::testing {

namespace {

// A growing buffer of big-endian bytes. The writers return the buffer itself, so that a table's
// fields can be chained in file order.
struct Be {
  std::vector<std::uint8_t> b;
  Be& u8(std::uint8_t v) {
    b.push_back(v);
    return *this;
  }
  Be& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v >> 8)).u8(static_cast<std::uint8_t>(v)); }
  Be& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
  Be& u32(std::uint32_t v) { return u16(static_cast<std::uint16_t>(v >> 16)).u16(static_cast<std::uint16_t>(v)); }
  Be& tag(const char* t) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(t[i]));
    return *this;
  }
  Be& zeros(std::size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  void pad4() {
    while (b.size() % 4) b.push_back(0);
  }
  // Overwrites four bytes that must already be there; used to fill in offsets and checksums once
  // they are known.
  void put_u32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
};

struct Bbox {
  std::int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// A glyph without contours gets an all-zero box.
Bbox bbox_of(const TestGlyph& g) {
  Bbox r;
  bool first = true;
  for (const auto& c : g.contours)
    for (auto [x, y] : c) {
      // The first point sets the box; starting from zero would stretch a glyph lying between 10
      // and 20 back to the origin.
      if (first) {
        r = {x, y, x, y};
        first = false;
      }
      r.x0 = std::min(r.x0, x), r.y0 = std::min(r.y0, y), r.x1 = std::max(r.x1, x), r.y1 = std::max(r.y1, y);
    }
  return r;
}

// The map keeps the tags in ascending order, the order the table directory needs, so write_font_at
// can walk it as it is.
std::map<std::string, std::vector<std::uint8_t>> tables_of(const TestFont& f) {
  std::map<std::string, std::vector<std::uint8_t>> t;
  const auto n = static_cast<std::uint16_t>(f.glyphs.size());
  Bbox all;
  std::uint16_t max_adv = 0, max_points = 0, max_contours = 0;
  Be glyf, loca;
  for (const auto& g : f.glyphs) {
    // The offset is noted before the glyph is written. A glyph without contours adds no bytes, so
    // its offset equals the next one, which is how loca marks an empty glyph.
    loca.u32(static_cast<std::uint32_t>(glyf.b.size()));
    max_adv = std::max(max_adv, g.advance);
    if (g.contours.empty()) continue;
    const Bbox bb = bbox_of(g);
    all = {std::min(all.x0, bb.x0), std::min(all.y0, bb.y0), std::max(all.x1, bb.x1), std::max(all.y1, bb.y1)};
    glyf.i16(static_cast<std::int16_t>(g.contours.size())).i16(bb.x0).i16(bb.y0).i16(bb.x1).i16(bb.y1);
    std::uint16_t end = 0;
    for (const auto& c : g.contours) {
      // The format wants the index of each contour's last point, counted through the whole glyph:
      // two contours of four points give 3 and 7. After the loop, end is the glyph's point count.
      end = static_cast<std::uint16_t>(end + c.size());
      glyf.u16(static_cast<std::uint16_t>(end - 1));
    }
    max_points = std::max(max_points, end);
    max_contours = std::max(max_contours, static_cast<std::uint16_t>(g.contours.size()));
    glyf.u16(0);  // no instructions
    for (std::uint16_t i = 0; i < end; ++i) glyf.u8(0x01);  // on curve, 16-bit deltas
    // The previous point carries over from one contour to the next, since the deltas run through
    // the whole glyph. All x deltas come before the first y delta.
    std::int16_t px = 0, py = 0;
    for (const auto& c : g.contours)
      for (auto [x, y] : c) {
        glyf.i16(static_cast<std::int16_t>(x - px));
        px = x;
      }
    for (const auto& c : g.contours)
      for (auto [x, y] : c) {
        glyf.i16(static_cast<std::int16_t>(y - py));
        py = y;
      }
    glyf.pad4();
  }
  // One offset more than there are glyphs, so that the last glyph's length can be told too.
  loca.u32(static_cast<std::uint32_t>(glyf.b.size()));
  // Done after loca is complete, so the filler belongs to no glyph.
  if (glyf.b.empty()) glyf.zeros(4);

  Be head;
  head.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0x000B).u16(f.units_per_em);
  // The 16 zero bytes are the two dates. The 1 near the end selects 32-bit loca offsets and must
  // agree with the u32 entries written above.
  head.zeros(16).i16(all.x0).i16(all.y0).i16(all.x1).i16(all.y1).u16(0).u16(8).i16(2).i16(1).i16(0);
  Be hhea;
  hhea.u32(0x00010000).i16(f.ascent).i16(f.descent).i16(0).u16(max_adv).i16(0).i16(0).i16(all.x1);
  // The last field counts the full entries in hmtx; it equals the glyph count because each glyph
  // gets its own advance there.
  hhea.i16(1).i16(0).i16(0).zeros(8).i16(0).u16(n);
  Be maxp;
  maxp.u32(0x00010000).u16(n).u16(max_points).u16(max_contours).u16(0).u16(0).u16(2).u16(0).u16(0).u16(0).u16(0);
  maxp.u16(0).u16(0).u16(0).u16(0);
  Be hmtx;
  for (const auto& g : f.glyphs) hmtx.u16(g.advance).i16(bbox_of(g).x0);
  Be post;
  post.u32(0x00030000).u32(0).i16(-100).i16(50).u32(0).u32(0).u32(0).u32(0).u32(0);
  Be name;
  const auto records = static_cast<std::uint16_t>(f.names.size());
  // The texts start after the 6-byte head and 12 bytes per record: with two records, at byte 30.
  name.u16(0).u16(records).u16(static_cast<std::uint16_t>(6 + 12 * records));
  Be strings;
  for (const auto& r : f.names) {
    // Counted from the start of the text area, not of the table. The texts are gathered apart
    // because all records come before them.
    const auto at = static_cast<std::uint16_t>(strings.b.size());
    for (char16_t c : r.text) strings.u16(static_cast<std::uint16_t>(c));
    name.u16(r.platform).u16(r.encoding).u16(r.platform == 3 ? 0x409 : 0).u16(r.id);
    // The length is in bytes, so five UTF-16 units give 10.
    name.u16(static_cast<std::uint16_t>(r.text.size() * 2)).u16(at);
  }
  name.b.insert(name.b.end(), strings.b.begin(), strings.b.end());
  t["head"] = head.b;
  t["hhea"] = hhea.b;
  t["maxp"] = maxp.b;
  t["hmtx"] = hmtx.b;
  t["loca"] = loca.b;
  t["glyf"] = glyf.b;
  t["post"] = post.b;
  t["name"] = name.b;
  if (f.unicode_cmap) {
    auto map = f.cmap;
    // Format 12 needs its groups in ascending character order; the font's own list is left as it
    // was.
    std::sort(map.begin(), map.end());
    Be cmap;
    // One subtable, for Windows and full Unicode, starting at byte 12, after the 4-byte head and
    // its 8-byte record.
    cmap.u16(0).u16(1).u16(3).u16(10).u32(12);
    cmap.u16(12).u16(0).u32(static_cast<std::uint32_t>(16 + 12 * map.size())).u32(0);
    cmap.u32(static_cast<std::uint32_t>(map.size()));
    // Each group covers a single character, so its first and last code are the same.
    for (auto [c, g] : map) cmap.u32(c).u32(c).u32(g);
    t["cmap"] = cmap.b;
  }
  return t;
}

// The table directory at `base` in out (absolute offsets), tables appended.
void write_font_at(Be& out, const TestFont& f) {
  const auto tables = tables_of(f);
  const auto count = static_cast<std::uint16_t>(tables.size());
  // The directory's search fields rest on the largest power of two not above the table count. Nine
  // tables give 8 and log2 3, so the fields are 128, 3 and 144 - 128 = 16.
  std::uint16_t pow2 = 1, log2 = 0;
  while (pow2 * 2 <= count) pow2 *= 2, ++log2;
  out.u32(0x00010000).u16(count).u16(static_cast<std::uint16_t>(pow2 * 16)).u16(log2);
  out.u16(static_cast<std::uint16_t>(count * 16 - pow2 * 16));
  std::vector<std::size_t> records;
  for (const auto& [tag, data] : tables) {
    out.tag(tag.c_str());
    // Points just behind the tag, at the checksum; the offset follows four bytes later. Both are
    // written as zero now and filled in below.
    records.push_back(out.b.size());
    out.u32(0).u32(0).u32(static_cast<std::uint32_t>(data.size()));
  }
  std::size_t i = 0;
  // The same map in the same order, so i picks the record that belongs to this table.
  for (const auto& [tag, data] : tables) {
    out.pad4();
    const auto at = static_cast<std::uint32_t>(out.b.size());
    std::uint32_t sum = 0;
    // Adds the table up as big-endian 32-bit words, wrapping on overflow. A last word cut short
    // counts as filled with zeros, which matches the padding, while the recorded length leaves the
    // padding out.
    for (std::size_t k = 0; k < data.size(); ++k) sum += std::uint32_t{data[k]} << (24 - 8 * (k % 4));
    out.put_u32(records[i], sum);
    out.put_u32(records[i] + 4, at);
    out.b.insert(out.b.end(), data.begin(), data.end());
    ++i;
  }
  out.pad4();
}

}  // namespace

// With x0 < x1 and y0 < y1 the points run clockwise, the TrueType direction for a filled outline.
std::vector<std::pair<std::int16_t, std::int16_t>> box_contour(std::int16_t x0, std::int16_t y0, std::int16_t x1,
                                                               std::int16_t y1) {
  return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

// Glyph 0 is the box for missing characters. With 1000 units per em it advances 500 and measures
// 250 by 500; a character with advance 600 gets a box of 300 by 500.
TestFont TestFont::boxes(std::uint16_t upem, std::vector<std::pair<char32_t, std::uint16_t>> advances) {
  TestFont f;
  f.units_per_em = upem;
  const auto h = static_cast<std::int16_t>(upem / 2);
  f.glyphs.push_back({static_cast<std::uint16_t>(upem / 2), {box_contour(0, 0, static_cast<std::int16_t>(upem / 4), h)}});
  for (auto [c, adv] : advances) {
    // Taken before the glyph is added, so the first character maps to glyph 1.
    const auto g = static_cast<std::uint16_t>(f.glyphs.size());
    f.glyphs.push_back({adv, {box_contour(0, 0, static_cast<std::int16_t>(adv / 2), h)}});
    f.cmap.push_back({c, g});
  }
  return f;
}

std::vector<std::uint8_t> write_truetype(const TestFont& font) {
  Be out;
  write_font_at(out, font);
  return out.b;
}

std::vector<std::uint8_t> write_truetype_collection(const std::vector<TestFont>& fonts) {
  Be out;
  out.tag("ttcf").u32(0x00010000).u32(static_cast<std::uint32_t>(fonts.size()));
  std::vector<std::size_t> slots;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    // The font offsets are not known yet. With two fonts the head takes 12 + 8 bytes, so the first
    // font starts at byte 20.
    slots.push_back(out.b.size());
    out.u32(0);
  }
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    out.pad4();
    out.put_u32(slots[i], static_cast<std::uint32_t>(out.b.size()));
    write_font_at(out, fonts[i]);
  }
  return out.b;
}

}  // namespace velk::testing
