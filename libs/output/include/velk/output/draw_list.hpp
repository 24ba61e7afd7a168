// The DrawList: one frame's output of the game core and the only thing it
// hands to the renderer. It holds the frame's draw commands in push order, the
// texture operations stamped with the command count at which they apply, the
// texture slot table that lives from frame to frame, and the small draw state
// the emitters share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/output/draw_cmd.hpp"
#include "velk/output/texture_op.hpp"

namespace velk::output {

// The stage emitter's one-entry sprite cache.
struct SpriteCacheEntry {
  std::uint16_t anm_slot = 0;
  std::uint16_t sprite = 0;
  float u = 0;
  float v = 0;
};

struct DrawList {
  std::vector<DrawCmd> commands;
  std::vector<TextureOp> texture_ops;
  std::vector<TextureSlot> slots;
  std::vector<std::uint32_t> free_slots;  // reused last in, first out
  std::optional<FogParams> fog;
  ScreenRect viewport = FULL_SCREEN;
  std::uint8_t depth_test = 0;
  std::optional<TextureId> last_texture;
  std::optional<SpriteCacheEntry> sprite_cache;
  std::uint8_t last_blend = 0;
  bool capture_off = false;  // while set, pushes record nothing

  // A list in its initial state, with the white texture in slot 0 (which
  // queues its upload stamped 0).
  DrawList();
  // An empty list with capture_off set and no slots: the stand-in left in the
  // World while code fills a list of its own, so that pushes meanwhile record nothing.
  static DrawList placeholder();

  // Appends a command unless capture_off is set; every push goes through here.
  void push(DrawCmd cmd);

  void push_viewport(ScreenRect rect);               // remembers it even while capture is off
  void set_fog(std::optional<FogParams> fog);        // likewise
  void push_fill_viewport(Rgba8 colour);
  void push_fill_rect(Rgba8 colour, float x, float y, float w, float h);
  void push_blit_texture(TextureId texture);         // at (0, 0)
  void push_blit_region(TextureId texture, std::uint32_t src_x, std::uint32_t src_y);  // 640x480 at (0, 0)
  void push_sprite_verts(TextureId texture, std::uint8_t blend, std::uint8_t depth_write,
                         const std::array<Vertex, 4>& vertices);

  // ---- the texture registry; none of these looks at capture_off ----

  // Reuses the most recently freed slot, else appends one.
  TextureId take_slot(TextureSlot slot);
  // Sniffs the header; on success registers an ImageFile slot and queues its
  // upload (the replacement's bytes when one is given) and its label.
  Expected<TextureId, Error> register_image(std::string_view name, std::span<const std::uint8_t> data,
                                            SharedBytes replacement = nullptr);
  TextureId register_rgba(std::uint32_t width, std::uint32_t height, SlotKind kind, SharedText name,
                          SharedBytes pixels, std::uint32_t entry = 0);
  // The ANM loader's form: copies the name and the pixels.
  TextureId register_rgba_named(std::string_view name, std::uint32_t entry, std::uint32_t width, std::uint32_t height,
                                std::span<const std::uint8_t> pixels);
  // Labels a live slot; the SetLabel operation is queued in any case.
  void set_label(TextureId slot, std::string_view label, std::uint32_t width, std::uint32_t height);
  TextureId create_render_target();
  // Slot 0, slots past the table and free slots are left alone.
  void free_texture(TextureId slot);
  // A freed slot or one past the table is a broken invariant.
  std::pair<std::uint32_t, std::uint32_t> texture_size(TextureId slot) const;
  // Stamps the operation with the current command count and queues it.
  void queue_texture_op(TextureOpKind op);

  // What a submit takes: the commands and operations, leaving both empty.
  std::vector<DrawCmd> take_commands() { return std::exchange(commands, {}); }
  std::vector<TextureOp> take_texture_ops() { return std::exchange(texture_ops, {}); }
};

// The name the render target created by the core carries.
inline constexpr std::string_view RENDER_TARGET_NAME = "velklogo.jpg";

}  // namespace velk::output
