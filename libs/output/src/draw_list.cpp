// The DrawList's pushes and its texture registry.
#include "velk/output/draw_list.hpp"

#include <memory>
#include <string>

#include "velk/base/panic.hpp"
#include "velk/output/image_sniff.hpp"

namespace velk::output {
namespace {

SharedText shared_text(std::string_view s) { return std::make_shared<const std::string>(s); }

}  // namespace

// The white texture is registered first so that it takes slot 0. free_texture refuses that slot,
// and the frame builder draws plain colours with texture 0.
DrawList::DrawList() {
  auto white = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF});
  register_rgba(1, 1, SlotKind::Generated, nullptr, std::move(white));
}

// A list without slots, not even the white one, whose pushes are dropped. The constructor has
// already queued the white upload, so that operation is removed as well.
DrawList DrawList::placeholder() {
  DrawList list;
  list.slots.clear();
  list.texture_ops.clear();
  list.capture_off = true;
  return list;
}

void DrawList::push(DrawCmd cmd) {
  if (capture_off) return;
  commands.push_back(std::move(cmd));
}

// The field is set even when capture_off drops the command, so it follows the last requested
// viewport either way. set_fog does the same.
void DrawList::push_viewport(ScreenRect rect) {
  viewport = rect;
  push(Viewport{rect});
}

void DrawList::set_fog(std::optional<FogParams> f) {
  fog = f;
  push(SetFog{f});
}

void DrawList::push_fill_viewport(Rgba8 colour) { push(FillViewport{colour}); }

void DrawList::push_fill_rect(Rgba8 colour, float x, float y, float w, float h) {
  push(FillRect{x, y, w, h, colour});
}

void DrawList::push_blit_texture(TextureId texture) { push(BlitTexture{texture, 0, 0}); }

void DrawList::push_blit_region(TextureId texture, std::uint32_t src_x, std::uint32_t src_y) {
  push(BlitRegion{texture, src_x, src_y, 640, 480, 0, 0});
}

void DrawList::push_sprite_verts(TextureId texture, std::uint8_t blend, std::uint8_t depth_write,
                                 const std::array<Vertex, 4>& vertices) {
  push(SpriteVerts{vertices, texture, blend, depth_write});
}

TextureId DrawList::take_slot(TextureSlot slot) {
  // The slot freed last is reused first: after freeing 3 and then 5, the next textures get 5, 3
  // and then a new slot at the end. A kept id may therefore come to name a different texture.
  if (!free_slots.empty()) {
    const std::uint32_t id = free_slots.back();
    free_slots.pop_back();
    slots[id] = std::move(slot);
    return id;
  }
  slots.push_back(std::move(slot));
  return static_cast<TextureId>(slots.size() - 1);
}

Expected<TextureId, Error> DrawList::register_image(std::string_view name, std::span<const std::uint8_t> data,
                                                    SharedBytes replacement) {
  // The header is read before a slot is taken, so a failure leaves the registry and the queue
  // unchanged. The size comes from `data` even when a replacement supplies the bytes.
  const auto size = sniff_image(data);
  if (!size) return fail(Error::from(size.error()));
  TextureSlot slot;
  slot.kind = SlotKind::ImageFile;
  slot.name = shared_text(name);
  slot.width = size->width;
  slot.height = size->height;
  const TextureId id = take_slot(std::move(slot));
  // Noted before the move below, which leaves `replacement` null.
  const bool replaced = replacement != nullptr;
  SharedBytes bytes = replaced ? std::move(replacement)
                               : std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
  queue_texture_op(UploadImage{std::move(bytes), id, size->width, size->height, replaced});
  // The label has to be queued after the upload, because applying an upload in the frame builder
  // clears the slot's name.
  set_label(id, name, size->width, size->height);
  return id;
}

TextureId DrawList::register_rgba(std::uint32_t width, std::uint32_t height, SlotKind kind, SharedText name,
                                  SharedBytes pixels, std::uint32_t entry) {
  TextureSlot slot;
  slot.kind = kind;
  slot.entry = entry;
  slot.name = std::move(name);
  slot.width = width;
  slot.height = height;
  const TextureId id = take_slot(std::move(slot));
  queue_texture_op(UploadRgba{std::move(pixels), id, width, height});
  return id;
}

// Copies the pixels, so the caller's span need not outlive the call; register_rgba itself only
// shares the buffer it is given.
TextureId DrawList::register_rgba_named(std::string_view name, std::uint32_t entry, std::uint32_t width,
                                        std::uint32_t height, std::span<const std::uint8_t> pixels) {
  return register_rgba(width, height, SlotKind::AnmTexture, shared_text(name),
                       std::make_shared<const std::vector<std::uint8_t>>(pixels.begin(), pixels.end()), entry);
}

void DrawList::set_label(TextureId slot, std::string_view label, std::uint32_t width, std::uint32_t height) {
  if (slot < slots.size() && slots[slot].kind != SlotKind::Free) {
    slots[slot].label = shared_text(label);
    slots[slot].label_width = width;
    slots[slot].label_height = height;
  }
  queue_texture_op(SetLabel{shared_text(label), slot, width, height});
}

TextureId DrawList::create_render_target() {
  TextureSlot slot;
  slot.kind = SlotKind::RenderTarget;
  slot.width = 640;
  slot.height = 480;
  const TextureId id = take_slot(std::move(slot));
  // In the frame builder this label finds the slot not yet live and is passed over there;
  // CreateRenderTarget then sets the same name and size itself.
  set_label(id, RENDER_TARGET_NAME, 640, 480);
  queue_texture_op(CreateRenderTarget{shared_text(RENDER_TARGET_NAME), id});
  return id;
}

void DrawList::free_texture(TextureId slot) {
  // A second free of the same slot must do nothing: its id would stand twice in free_slots and two
  // later textures would share it.
  if (slot == 0 || slot >= slots.size() || slots[slot].kind == SlotKind::Free) return;
  TextureSlot& s = slots[slot];
  s.kind = SlotKind::Free;
  s.name.reset();
  s.label.reset();
  free_slots.push_back(slot);
  // Draws already in the list still find the texture, since the operation is stamped behind them.
  // A later upload to the reused slot is queued after this one.
  queue_texture_op(Free{slot});
}

std::pair<std::uint32_t, std::uint32_t> DrawList::texture_size(TextureId slot) const {
  if (slot >= slots.size() || slots[slot].kind == SlotKind::Free) base::panic("freed texture");
  return {slots[slot].width, slots[slot].height};
}

void DrawList::queue_texture_op(TextureOpKind op) {
  // With three commands in the list the stamp is 3, so the operation runs after commands 0 to 2
  // and before command 3.
  texture_ops.push_back(TextureOp{static_cast<std::uint64_t>(commands.size()), std::move(op)});
}

}  // namespace velk::output
