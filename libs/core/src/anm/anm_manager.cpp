// The ANM manager's slots: loading a file into a slot (textures registered in
// the draw list, pack images swapped in), unloading it, emptying the manager,
// and the copy-on-write access to a slot's scripts.
#include "velk/core/anm/anm_manager.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/anm.hpp"
#include "velk/formats/content.hpp"

namespace velk::core {
namespace {

// A header side as the sprite coordinates and labels use it: 0 counts as 1.
std::uint32_t header_side(std::int32_t v) { return v == 0 ? 1u : static_cast<std::uint32_t>(v); }

// Looks for the pack's image under the full normalized path first, then under the bare file name,
// so "data/Front/A.png" is tried as "front/a.png" and then as "a.png". Null means that the file's
// own pixels stay. Names that start with '@' are not looked up at all.
formats::SharedBytes find_pack_image(const formats::MountedPack* pack, std::string_view texture_name) {
  if (pack == nullptr || !pack->images || texture_name.empty() || texture_name.front() == '@') return nullptr;
  const std::string name = normalize_anm_texture_name(texture_name);
  if (auto found = pack->images->find_by_path(name)) return found;
  const std::size_t cut = name.rfind('/');
  // Without a slash the bare name equals the one just tried, so there is nothing left to look up.
  if (cut == std::string::npos) return nullptr;
  return pack->images->find_by_path(std::string_view(name).substr(cut + 1));
}

// Sprite rectangles (in the header's W x H space) as texel regions of a
// TW x TH texture block.
std::vector<output::TexelRect> pack_regions(const formats::AnmEntry& entry, std::uint32_t w, std::uint32_t h,
                                         std::uint32_t tw, std::uint32_t th) {
  // The texture block may be larger or smaller than the header says. With a header width of 256
  // and a block width of 512 the factor is 2, and a sprite at x 10 with width 5 covers texels 20
  // to 30.
  const float sx = static_cast<float>(tw) / static_cast<float>(w);
  const float sy = static_cast<float>(th) / static_cast<float>(h);
  const auto texel = [](float v, std::uint32_t limit) {
    const float c = std::clamp(v, 0.0f, static_cast<float>(limit));
    return base::saturating_cast<std::uint32_t>(c);
  };
  std::vector<output::TexelRect> regions;
  regions.reserve(entry.sprites.size());
  for (const formats::AnmSprite& sp : entry.sprites) {
    // The start is rounded down and the end up, so a texel that is only partly covered still
    // belongs to the region.
    const std::uint32_t x0 = texel(std::floor(sp.x * sx), tw);
    const std::uint32_t x1 = texel(std::ceil((sp.x + sp.w) * sx), tw);
    const std::uint32_t y0 = texel(std::floor(sp.y * sy), th);
    const std::uint32_t y1 = texel(std::ceil((sp.y + sp.h) * sy), th);
    // Sprites with no area, or clamped away entirely at the texture's edge, are dropped. The
    // result can therefore be shorter than entry.sprites and must not be indexed by sprite number.
    if (x0 >= x1 || y0 >= y1) continue;
    regions.push_back({x0, y0, x1 - x0, y1 - y0});
  }
  return regions;
}

}  // namespace

// The slashes are unified before the prefix test, so "Data\x.png" loses its prefix too. Only one
// leading "data/" is removed.
std::string normalize_anm_texture_name(std::string_view name) {
  std::string out = base::ascii_lower(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  constexpr std::string_view DATA = "data/";
  if (out.starts_with(DATA)) out.erase(0, DATA.size());
  return out;
}

Expected<void, Error> AnmManager::load(output::DrawList& draw_list, const formats::ContentSource& content,
                                       const formats::MountedPack* pack, std::uint64_t slot, std::string_view name) {
  base::log::debug("velk_core::anmmgr", "loading anm: {}", name);
  auto bytes = content.read_shared(name);
  if (!bytes) return fail(Error::from(bytes.error()));
  return load_bytes(draw_list, pack, slot, name, bytes->bytes);
}

// Everything that can be rejected is checked before the slot is unloaded, so a file that fails to
// parse leaves the slot's earlier content in place.
Expected<void, Error> AnmManager::load_bytes(output::DrawList& draw_list, const formats::MountedPack* pack,
                                             std::uint64_t slot, std::string_view name,
                                             std::span<const std::uint8_t> bytes) {
  if (slot > ANM_LAST_SLOT) return fail(Error("anm slot out of range"));
  auto file = formats::load_anm_file(bytes);
  // The reader's text with the file it is about.
  if (!file) return fail(Error(std::string(name) + ": " + file.error().display()));
  // The loop below walks entries and textures with one index, so both lists must have the same
  // length.
  if (file->textures.size() != file->entries.size()) {
    return fail(Error(std::string(name) + ": presentation entries differ"));
  }
  unload(draw_list, slot);

  AnmSlot loaded_slot;
  loaded_slot.name = std::string(name);
  const auto shared_name = std::make_shared<const std::string>(name);
  // Blank textures of one size share their (all-zero) pixels.
  std::map<std::pair<std::uint32_t, std::uint32_t>, output::SharedBytes> blanks;

  for (std::size_t i = 0; i < file->entries.size(); ++i) {
    formats::AnmEntry& entry = file->entries[i];
    std::optional<formats::VktxTexture>& block = file->textures[i];
    const auto entry_no = static_cast<std::uint32_t>(i);
    const std::uint32_t w = header_side(entry.width);
    const std::uint32_t h = header_side(entry.height);
    const formats::SharedBytes pack_image = find_pack_image(pack, entry.name);

    output::TextureId texture = 0;
    if (!block) {
      // Only the pixels are capped here. The label and the sprite coordinates keep the header's w
      // and h, and since those coordinates are fractions, they fit the smaller texture as well.
      const std::uint32_t bw = std::min(w, ANM_MAX_BLANK_TEXTURE_SIDE);
      const std::uint32_t bh = std::min(h, ANM_MAX_BLANK_TEXTURE_SIDE);
      // The first request for a size inserts a null pointer, which the next line fills. Later
      // blanks of that size find the pixels already there.
      output::SharedBytes& pixels = blanks[{bw, bh}];
      if (!pixels) pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t{bw} * bh * 4, 0);
      texture = draw_list.register_rgba(bw, bh, output::SlotKind::AnmTexture, shared_name, pixels, entry_no);
    } else if (!pack_image) {
      const std::uint32_t tw = block->width, th = block->height;
      auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::move(block->pixels));
      texture = draw_list.register_rgba(tw, th, output::SlotKind::AnmTexture, shared_name, std::move(pixels), entry_no);
    } else {
      const std::uint32_t tw = block->width, th = block->height;
      auto regions = std::make_shared<const std::vector<output::TexelRect>>(pack_regions(entry, w, h, tw, th));
      output::TextureSlot ts;
      ts.kind = output::SlotKind::AnmTexture;
      ts.entry = entry_no;
      ts.name = shared_name;
      ts.width = tw;
      ts.height = th;
      // The slot is taken first because the queued operation needs its texture id. The pixels, the
      // regions and the pack image travel with that operation.
      texture = draw_list.take_slot(std::move(ts));
      draw_list.queue_texture_op(output::UploadWithPackImage{
          std::make_shared<const std::vector<std::uint8_t>>(std::move(block->pixels)), std::move(regions), pack_image,
          texture, tw, th});
    }
    draw_list.set_label(texture, std::string(name) + "#" + std::to_string(i), w, h);

    // Each entry adds exactly one texture, whichever branch made it, and unload frees them from
    // this list.
    loaded_slot.textures.push_back(texture);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    for (const formats::AnmSprite& sp : entry.sprites) {
      // Coordinates are fractions of the header's size: x 64 and width 32 in a header 256 wide
      // give 0.25 to 0.375. Sprites of all entries go into one list, so a sprite index counts
      // across the whole file.
      loaded_slot.sprites.push_back(
          AnmSprite{sp.x / fw, sp.y / fh, (sp.x + sp.w) / fw, (sp.y + sp.h) / fh, texture, sp.w, sp.h});
    }
    for (const formats::AnmScript& sc : entry.scripts) {
      // Made as a mutable object and only viewed as const, so that
      // scripts_mut may write into a record it holds alone.
      auto script = std::make_shared<AnmScript>();
      script->bytes.assign(sc.code().begin(), sc.code().end());
      script->id = sc.id;
      loaded_slot.scripts.push_back(std::move(script));
    }
  }
  // The slot is filled only once every entry is done, so a half-built record is never stored.
  slots[slot] = std::move(loaded_slot);
  entries_loaded += static_cast<std::uint32_t>(file->entries.size());
  return {};
}

// An empty or out-of-range slot is left alone, which lets load_bytes and reset_to_empty call this
// without a check.
void AnmManager::unload(output::DrawList& draw_list, std::uint64_t slot) {
  if (slot > ANM_LAST_SLOT || !slots[slot]) return;
  AnmSlot old = std::move(*slots[slot]);
  slots[slot].reset();
  for (output::TextureId t : old.textures) draw_list.free_texture(t);
}

void AnmManager::reset_to_empty(output::DrawList& draw_list) {
  // The textures must go back to the draw list before the members are overwritten, because
  // afterwards their ids are lost.
  for (std::uint64_t s = 0; s <= ANM_LAST_SLOT; ++s) unload(draw_list, s);
  const std::uint8_t keep = speed_restored;
  *this = AnmManager{};
  speed_restored = keep;
}

std::vector<std::uint8_t>* AnmManager::scripts_mut(std::uint64_t slot, std::uint64_t script) {
  if (slot > ANM_LAST_SLOT || !slots[slot] || script >= slots[slot]->scripts.size()) return nullptr;
  SharedAnmScript& held = slots[slot]->scripts[script];
  // A count above 1 means that someone else holds this record too. The slot then gets its own
  // copy, and the other holders keep the old bytes.
  if (held.use_count() != 1) held = std::make_shared<AnmScript>(*held);
  // Every record is created non-const (load above, the copy here), so
  // writing through it is sound once this slot holds it alone.
  return &const_cast<AnmScript&>(*held).bytes;
}

}  // namespace velk::core
