// A small fixture for the emitter tests: a draw list and an ANM manager with
// a sheet of 8x16 glyph-sized sprites in a slot, sprite VMs on it, and
// readers that turn the list's commands back into pixels.
#pragma once

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/anm/anmvm.hpp"
#include "velk/output/draw_list.hpp"
#include "velk/testing/anm_writer.hpp"

namespace velk::core::test {

// A 256x256 sheet of `count` sprites in rows of 32: sprite i is 8x16 at
// (8 * (i % 32), 16 * (i / 32)); `wide` sprites (from sprite 0) are 16x8.
inline testing::AnmEntrySpec sheet(std::size_t count, std::size_t wide = 0) {
  testing::AnmEntrySpec e;
  e.name = "sheet.png";
  for (std::size_t i = 0; i < count; ++i) {
    const float x = 8.0f * static_cast<float>(i % 32);
    const float y = 16.0f * static_cast<float>(i / 32);
    if (i < wide) {
      e.sprites.push_back({static_cast<std::uint32_t>(i), x, y, 16.0f, 8.0f});
    } else {
      e.sprites.push_back({static_cast<std::uint32_t>(i), x, y, 8.0f, 16.0f});
    }
  }
  return e;
}

struct EmitFixture {
  output::DrawList list;
  AnmManager manager;

  void load(std::uint64_t slot, const std::vector<testing::AnmEntrySpec>& entries) {
    const auto file = testing::write_anm(entries);
    auto r = manager.load_bytes(list, nullptr, slot, "sheet.anm", file);
    ASSERT_TRUE(r) << r.error().display();
  }

  // A visible VM showing `sprite` of `slot` at its own size, opaque white.
  AnmVm vm(std::uint16_t slot, std::uint16_t sprite, float x = 100, float y = 50) const {
    AnmVm v;
    v.flags = anm_flag::VISIBLE | anm_flag::ENABLED;
    v.color = 0xFFFFFFFF;
    v.has_sprite = 1;
    v.slot = slot;
    v.sprite = sprite;
    v.scale = {1.0f, 1.0f};
    const AnmSprite& s = manager.slots[slot]->sprites[sprite];
    v.sprite_size = {s.width, s.height};
    v.position = {x, y, 0.0f};
    return v;
  }

  std::vector<output::SpriteVerts> sprites() const {
    std::vector<output::SpriteVerts> out;
    for (const auto& c : list.commands) {
      if (const auto* s = std::get_if<output::SpriteVerts>(&c)) out.push_back(*s);
    }
    return out;
  }
};

// A vertex's position back in 640x480 pixels.
inline float px(const output::Vertex& v) { return (v.x + 1.0f) * 320.0f; }
inline float py(const output::Vertex& v) { return (1.0f - v.y) * 240.0f; }

// The sprite of the sheet a vertex's top-left texture coordinate points at.
inline int sheet_sprite(const output::Vertex& top_left) {
  return static_cast<int>(std::lround(top_left.u * 32.0f)) + 32 * static_cast<int>(std::lround(top_left.v * 16.0f));
}

}  // namespace velk::core::test
