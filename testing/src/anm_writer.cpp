/*
 * Builds ANM data in memory from plain specs. Instructions are appended one after another to a
 * byte buffer, which becomes the body of a script spec; pixels are packed separately into a
 * texture spec. The entry writer then lays out the header, offset tables, sprites, scripts, name
 * and optional texture, and joins the entries into one file. Layout is computed before anything is
 * written, so the sizes used there and the write order must stay in step.
 */
#include "velk/testing/anm_writer.hpp"

#include <bit>
#include "velk/base/panic.hpp"

namespace velk::testing {

AnmAssembler& AnmAssembler::op(std::uint16_t opcode, std::int16_t time, std::initializer_list<AnmValue> args) {
  return op(opcode, time, std::vector<AnmValue>(args));
}

AnmAssembler& AnmAssembler::op(std::uint16_t opcode, std::int16_t time, const std::vector<AnmValue>& args) {
  std::uint16_t mask = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Bit i marks argument i as a variable. The mask has 16 bits, so a variable at index 16 or
    // later is still written but goes unmarked.
    if (std::holds_alternative<AnmVar>(args[i]) && i < 16) mask = static_cast<std::uint16_t>(mask | (1u << i));
  }
  // The size counts the 8-byte header plus 4 bytes per argument: two arguments give 16.
  w_.u16(opcode).u16(static_cast<std::uint16_t>(8 + 4 * args.size())).i16(time).u16(mask);
  for (const AnmValue& a : args) {
    if (auto* i = std::get_if<std::int32_t>(&a)) w_.i32(*i);
    else if (auto* f = std::get_if<float>(&a)) w_.f32(*f);
    else if (std::get<AnmVar>(a).as_float) w_.f32(static_cast<float>(std::get<AnmVar>(a).id));
    else w_.i32(std::get<AnmVar>(a).id);
  }
  return *this;
}

AnmAssembler& AnmAssembler::end(std::int16_t time) {
  w_.u16(formats::ANM_END_OPCODE).u16(8).i16(time).u16(0);
  return *this;
}

// Input is four bytes per pixel, and a trailing partial pixel is dropped. An unknown format panics
// only once there is a whole pixel to encode.
Bytes encode_vktx_pixels(std::uint16_t format, std::span<const std::uint8_t> rgba) {
  ByteWriter w;
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const unsigned r = rgba[i], g = rgba[i + 1], b = rgba[i + 2], a = rgba[i + 3];
    switch (format) {
      case 1: w.u8(static_cast<std::uint8_t>(b)).u8(static_cast<std::uint8_t>(g)).u8(static_cast<std::uint8_t>(r)).u8(static_cast<std::uint8_t>(a)); break;
      // Alpha shrinks to one bit, set from 128 up. Opaque red becomes 0x8000 | 31 << 10, which is
      // 0xFC00.
      case 2: w.u16(static_cast<std::uint16_t>((a >= 128 ? 0x8000 : 0) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3))); break;
      case 3: w.u16(static_cast<std::uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3))); break;
      case 4: w.u8(static_cast<std::uint8_t>(b)).u8(static_cast<std::uint8_t>(g)).u8(static_cast<std::uint8_t>(r)); break;
      case 5: w.u16(static_cast<std::uint16_t>(((a >> 4) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4))); break;
      default: base::panic("encode_vktx_pixels: unknown VKTX format");
    }
  }
  return w.take();
}

Bytes write_anm(const std::vector<AnmEntrySpec>& entries) {
  ByteWriter file;
  for (std::size_t e = 0; e < entries.size(); ++e) {
    const AnmEntrySpec& spec = entries[e];
    ByteWriter w;
    const std::size_t s = spec.sprites.size(), c = spec.scripts.size();
    // Each sprite takes a 4-byte offset in the tables, each script an 8-byte id and offset pair.
    // All offsets count from the start of their own entry, not of the file.
    const std::size_t sprites_at = formats::ANM_ENTRY_HEADER_SIZE + 4 * s + 8 * c;
    std::size_t at = sprites_at + formats::ANM_SPRITE_SIZE * s;
    std::vector<std::size_t> script_at;
    for (const AnmScriptSpec& sc : spec.scripts) {
      script_at.push_back(at);
      at += sc.bytes.size();
    }
    const std::size_t name_at = at;
    std::size_t texture_at = 0;
    // Adds one for the name's terminator, then rounds up to a multiple of 4: a 15-character name
    // at 200 puts the texture at 216. Without a texture the offset stays 0.
    if (spec.texture) texture_at = (name_at + spec.name.size() + 1 + 3) & ~std::size_t{3};

    w.u32(static_cast<std::uint32_t>(s)).u32(static_cast<std::uint32_t>(c)).u32(0);
    w.i32(spec.width).i32(spec.height).u32(0).u32(0).u32(static_cast<std::uint32_t>(name_at));
    w.u32(0).u32(0).u32(spec.version).u32(0).u32(static_cast<std::uint32_t>(texture_at)).u32(0);
    // Fourteen words precede this one, hence the patch position 56.
    w.u32(0).u32(0);  // next-entry offset, patched below
    for (std::size_t i = 0; i < s; ++i) w.u32(static_cast<std::uint32_t>(sprites_at + formats::ANM_SPRITE_SIZE * i));
    for (std::size_t i = 0; i < c; ++i) w.i32(spec.scripts[i].id).u32(static_cast<std::uint32_t>(script_at[i]));
    for (const formats::AnmSprite& sp : spec.sprites) w.u32(sp.id).f32(sp.x).f32(sp.y).f32(sp.w).f32(sp.h);
    for (const AnmScriptSpec& sc : spec.scripts) w.bytes(sc.bytes);
    w.cstr(spec.name);
    if (spec.texture) {
      w.zeros(texture_at - w.size());
      const AnmTextureSpec& t = *spec.texture;
      w.str("VKTX").u16(0).u16(t.format).u16(t.width).u16(t.height).u32(0).bytes(t.pixels);
    }
    if (e + 1 < entries.size()) {
      // Padding keeps the next entry 4-byte aligned; the outer modulo yields 0 when the size
      // already fits. The last entry skips this and keeps a next offset of 0.
      w.zeros((4 - w.size() % 4) % 4);
      w.patch_u32(56, static_cast<std::uint32_t>(w.size()));
    }
    file.bytes(w.data());
  }
  return file.take();
}

AnmEntrySpec sample_anm_entry() {
  AnmEntrySpec e;
  e.name = "data/sample.png";
  e.width = 8;
  e.height = 8;
  e.sprites = {{0, 0.0f, 0.0f, 8.0f, 8.0f}, {1, 0.0f, 0.0f, 4.0f, 4.0f}};
  // Script 0 shows sprite 0 and loops; script 1 shows sprite 1 with a fade.
  e.scripts.push_back({0, AnmAssembler().op(3, 0, {0}).op(4, 30, {0, 0}).end().take()});
  e.scripts.push_back({1, AnmAssembler().op(3, 0, {1}).op(15, 0, {0, 60}).end(60).take()});
  Bytes rgba;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      // Blue alternates like a chessboard while red and green rise by 32 per column and row, so
      // swapped channels or axes change the bytes.
      const bool on = ((x ^ y) & 1) != 0;
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 32), static_cast<std::uint8_t>(y * 32),
                               static_cast<std::uint8_t>(on ? 255 : 0), 255});
    }
  }
  e.texture = AnmTextureSpec{1, 8, 8, encode_vktx_pixels(1, rgba)};
  return e;
}

Bytes sample_anm() { return write_anm({sample_anm_entry()}); }

}  // namespace velk::testing
