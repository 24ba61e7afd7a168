// The ANM manager: the World's 25 numbered slots of loaded ANM files (their
// sprites, shared scripts and one texture per entry) and the frame-wide values
// every VM and emitter reads: game speed, global tint, screen-shake offset,
// the stage's 3-D camera and a one-shot play-area capture request. Game
// objects refer to this data only by slot, sprite and script index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"
#include "velk/core/world/fmath.hpp"
#include "velk/output/draw_list.hpp"
#include "velk/output/text_ref.hpp"

namespace velk::formats {
class ContentSource;
struct MountedPack;
}  // namespace velk::formats

namespace velk::core {

struct AnmVm;

inline constexpr std::size_t ANM_SLOT_COUNT = 25;
inline constexpr std::uint64_t ANM_LAST_SLOT = 24;
inline constexpr std::uint32_t ANM_NEUTRAL_TINT = 0x80808080u;

// An entry without a texture block gets a transparent texture of its header's
// size; the header comes from the file, so each side is capped here before
// anything is allocated. The game's own sheets are at most 512 texels wide.
inline constexpr std::uint32_t ANM_MAX_BLANK_TEXTURE_SIDE = 2048;

// The slot the HUD frame lives in, and the sprite of it that copy_sprite_region writes.
inline constexpr std::uint64_t ANM_HUD_FRAME_SLOT = 10;
inline constexpr std::size_t ANM_HUD_COPY_TARGET = 10;

// One sprite of a loaded file: its rectangle in texture coordinates (0..1
// across the entry's texture, computed once at load), texture and size in pixels.
struct AnmSprite {
  float u_left = 0.0f;
  float v_top = 0.0f;
  float u_right = 0.0f;
  float v_bottom = 0.0f;
  output::TextureId texture = 0;
  float width = 0.0f;
  float height = 0.0f;
  friend bool operator==(const AnmSprite&, const AnmSprite&) = default;
};

// A script's bytes and its number from the file. Held shared, read-only,
// between all VMs of the slot and between World copies; the interpreter's
// literal write-back goes through AnmManager::scripts_mut, which copies a
// shared script before its first write.
struct AnmScript {
  std::vector<std::uint8_t> bytes;
  std::int32_t id = 0;
};
using SharedAnmScript = std::shared_ptr<const AnmScript>;

struct AnmSlot {
  std::string name;
  std::vector<AnmSprite> sprites;        // every entry's, in file order
  std::vector<SharedAnmScript> scripts;  // every entry's, in file order
  std::vector<output::TextureId> textures;  // one per entry
};

struct AnmCamera {
  Mat4 view{};
  Mat4 projection{};
};

struct AnmManager {
  std::array<std::optional<AnmSlot>, ANM_SLOT_COUNT> slots;
  std::optional<std::uint32_t> tint_request;
  std::optional<AnmSprite> capture_request;
  std::array<float, 2> draw_offset{};
  std::optional<AnmCamera> camera;
  float speed = 1.0f;
  std::uint32_t vm_updates = 0;
  std::uint32_t tint = ANM_NEUTRAL_TINT;
  std::array<float, 3> size_reference{};
  std::uint32_t entries_loaded = 0;
  std::uint8_t speed_restored = 0;  // survives reset_to_empty
  std::uint8_t tint_on = 0;
  std::uint8_t keep_tint = 0;
  std::array<float, 3> camera_offset{};  // added to effect positions
  // When set, the enemy side's calc steps the card clock back by one frame.
  std::uint8_t clock_reset = 0;
  std::uint32_t frame_value = 0;             // cleared by the Supervisor's calc
  std::optional<std::uint32_t> stage_value;  // cleared by the stage's last draw pass
  float scale = 1.0f;

  // The slot when `slot` is at most 24 and loaded.
  const AnmSlot* loaded(std::uint64_t slot) const {
    return slot <= ANM_LAST_SLOT && slots[slot] ? &*slots[slot] : nullptr;
  }

  // Reads `name` through the content source, parses it and installs it in
  // `slot` (0..24), registering one texture per entry in the draw list. A
  // texture the mounted pack replaces is uploaded with the pack's image. The
  // slot keeps its old file when the read or the parse fails.
  Expected<void, Error> load(output::DrawList& draw_list, const formats::ContentSource& content,
                             const formats::MountedPack* pack, std::uint64_t slot, std::string_view name);
  // The same on bytes already read.
  Expected<void, Error> load_bytes(output::DrawList& draw_list, const formats::MountedPack* pack, std::uint64_t slot,
                                   std::string_view name, std::span<const std::uint8_t> bytes);

  // Frees the slot's textures in order and empties it; an empty or
  // out-of-range slot is left alone.
  void unload(output::DrawList& draw_list, std::uint64_t slot);

  // Unloads slots 0 to 24 in order and puts every other value back to its
  // starting state, except speed_restored.
  void reset_to_empty(output::DrawList& draw_list);

  // Writable bytes of one script, made this slot's own first when anything
  // else holds them. Nothing for a bad slot or index.
  std::vector<std::uint8_t>* scripts_mut(std::uint64_t slot, std::uint64_t script);

  // Copies the pixels of sprite `sprite` of the HUD frame slot onto the place
  // of its sprite 10. Nothing unless the slot is loaded with at least 11
  // sprites and `sprite` is one of them.
  void copy_sprite_region(output::DrawList& draw_list, std::size_t sprite) const;

  // Turns a pending capture_request into one CapturePlayArea operation and
  // clears the request.
  void queue_play_area_capture(output::DrawList& draw_list);
};

// Writes a text into the place of the VM's current sprite (colour: red, green
// and blue in bits 16-23, 8-15 and 0-7) and makes the VM visible; the glyph
// parameter is handed to the text drawer unchanged. Nothing happens, and the
// VM is unchanged, when the VM's sprite does not exist.
// `style` picks the drawer's fit rule (target) and the text's alignment.
struct SpriteTextStyle {
  std::uint8_t target = 3;
  std::uint32_t align = 0;
  float anchor_x = 0.0f;
};
void queue_sprite_text(const AnmManager& manager, output::DrawList& draw_list, AnmVm& vm, output::TextNode text,
                       std::uint32_t colour, std::uint32_t glyph, SpriteTextStyle style = {});

// The name under which the pack's image table is searched: ASCII lower case,
// backslashes as "/", a leading "data/" removed.
std::string normalize_anm_texture_name(std::string_view name);

}  // namespace velk::core
