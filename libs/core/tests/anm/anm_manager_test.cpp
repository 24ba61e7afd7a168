// The ANM manager on synthetic files: loading and unloading slots with their
// textures, pack images, copy-on-write scripts, the texture requests and the
// 3-D transform.
#include <cmath>
#include <numbers>

#include "anm_fixture.hpp"
#include "velk/formats/archive.hpp"
#include "velk/formats/content.hpp"
#include "velk/testing/archive_writer.hpp"

namespace velk::core::test {
namespace {

using output::TextureOp;

// The pixel block is four bytes a texel, every byte 0x55. The width is widened to size_t first, so
// a large w * h cannot overflow int.
testing::AnmTextureSpec texture(std::uint16_t w, std::uint16_t h) {
  return {1, w, h, Bytes(std::size_t{w} * h * 4, 0x55)};
}

// `w` and `h` are the header's size, which sprite rectangles are measured against; the texture
// block brings its own size and may differ or be absent. Each entry carries exactly one script, so
// a file of two entries loads as two scripts.
AnmEntrySpec entry(std::string name, std::int32_t w, std::int32_t h, std::vector<formats::AnmSprite> sprites,
                   std::optional<testing::AnmTextureSpec> tex) {
  AnmEntrySpec e;
  e.name = std::move(name);
  e.width = w;
  e.height = h;
  e.sprites = std::move(sprites);
  e.scripts.push_back({0, AnmAssembler().op(3, 0, {0}).end(5).take()});
  e.texture = std::move(tex);
  return e;
}

using ImageList = std::vector<std::pair<std::string, Bytes>>;
// Fills the two lookup maps separately, so that a test can put an image where only one kind of
// lookup would find it. Keys are stored as given and must already be in normalised form.
formats::MountedPack pack_with(const ImageList& by_path, const ImageList& by_name = {}) {
  auto images = std::make_shared<formats::PackImages>();
  for (const auto& [k, v] : by_path) images->by_path[k] = std::make_shared<const Bytes>(v);
  for (const auto& [k, v] : by_name) images->by_name[k] = std::make_shared<const Bytes>(v);
  formats::MountedPack pack;
  pack.images = images;
  return pack;
}

template <class T>
std::vector<T> ops_of(const output::DrawList& dl) {
  // Payloads are copied out in queue order, so callers may index them or take the last one, and
  // may go on queueing into the draw list.
  std::vector<T> out;
  for (const TextureOp& op : dl.texture_ops) {
    if (auto* p = std::get_if<T>(&op.op)) out.push_back(*p);
  }
  return out;
}

TEST(AnmManager, LoadsSpritesTexturesAndScriptsThroughTheContentSource) {
  // The first header is far larger than its 4x4 block, which shows which of the two sizes each
  // later value comes from.
  const Bytes file = testing::write_anm({entry("data/a.png", 256, 256, {{0, 32, 64, 16, 16}}, texture(4, 4)),
                                         entry("b.png", 0, 128, {{0, 1, 2, 3, 4}}, texture(2, 2))});
  const testing::ArchiveMember members[] = {{"etama.anm", file}};
  auto archive = formats::Archive::open(testing::write_archive(members));
  ASSERT_TRUE(archive);
  const formats::ContentSource content(std::move(*archive));
  AnmWorld w;
  ASSERT_TRUE(w.manager.load(w.draw_list, content, nullptr, 6, "etama.anm"));
  const AnmSlot& slot = *w.manager.slots[6];
  EXPECT_EQ(slot.name, "etama.anm");
  ASSERT_EQ(slot.sprites.size(), 2u);
  ASSERT_EQ(slot.textures.size(), 2u);
  // Coordinates are divided by the header's 256: left 32 / 256 = 0.125, top 64 / 256 = 0.25, right
  // (32 + 16) / 256 = 0.1875, bottom (64 + 16) / 256 = 0.3125.
  EXPECT_EQ(slot.sprites[0], (AnmSprite{0.125f, 0.25f, 0.1875f, 0.3125f, slot.textures[0], 16, 16}));
  EXPECT_EQ(slot.sprites[1].u_left, 1.0f) << "a width of 0 counts as 1";
  EXPECT_EQ(slot.sprites[1].texture, slot.textures[1]);
  EXPECT_EQ(slot.scripts.size(), 2u);
  EXPECT_EQ(w.manager.entries_loaded, 2u);
  const auto labels = ops_of<output::SetLabel>(w.draw_list);
  // Labels are read from the end of the list, so any queued before this load do not matter. They
  // carry the header's width (256, and 0 raised to 1), whereas the texture slot below keeps the
  // block's own width of 4.
  ASSERT_GE(labels.size(), 2u);
  EXPECT_EQ(*labels[labels.size() - 2].label, "etama.anm#0");
  EXPECT_EQ(labels[labels.size() - 2].width, 256u);
  EXPECT_EQ(*labels.back().label, "etama.anm#1");
  EXPECT_EQ(labels.back().width, 1u);
  const auto& ts = w.draw_list.slots[slot.textures[0]];
  EXPECT_EQ(ts.kind, output::SlotKind::AnmTexture);
  EXPECT_EQ(*ts.name, "etama.anm");
  EXPECT_EQ(ts.width, 4u);

  // A name the archive does not hold makes the load fail and leaves the slot empty.
  EXPECT_FALSE(w.manager.load(w.draw_list, content, nullptr, 7, "missing.anm"));
  EXPECT_FALSE(w.manager.slots[7]);
}

TEST(AnmManager, ReloadingASlotFreesItsTexturesFirstAndReusesThem) {
  AnmWorld w;
  w.load_entries(7, {entry("a.png", 8, 8, {}, texture(8, 8)), entry("b.png", 8, 8, {}, texture(8, 8))});
  const auto old = w.manager.slots[7]->textures;
  // Cleared so that the operations checked by index below are those of the reload alone.
  w.draw_list.texture_ops.clear();
  w.load_entries(7, {entry("c.png", 8, 8, {}, texture(8, 8))}, nullptr, "other.anm");
  const auto& ops = w.draw_list.texture_ops;
  ASSERT_GE(ops.size(), 3u);
  // The order matters: both old textures are freed before the upload, which is what lets the new
  // entry take over one of their ids.
  EXPECT_EQ(std::get<output::Free>(ops[0].op).slot, old[0]);
  EXPECT_EQ(std::get<output::Free>(ops[1].op).slot, old[1]);
  EXPECT_EQ(std::get<output::UploadRgba>(ops[2].op).slot, old[1]) << "the last freed slot is taken first";
  EXPECT_EQ(w.manager.slots[7]->name, "other.anm");
  // A running total that freeing does not lower: two entries from the first load and one from the
  // second.
  EXPECT_EQ(w.manager.entries_loaded, 3u);
}

TEST(AnmManager, FailedLoadKeepsTheSlot) {
  AnmWorld w;
  w.load_scripts(5, {AnmAssembler().end().take()});
  Bytes bad = testing::write_anm({entry("x.png", 8, 8, {}, texture(8, 8))});
  // Cut to 40 bytes, the file cannot be read. The load must find that out before it touches the
  // slot, since freeing the old textures first would leave the old scripts drawing from freed ids.
  bad.resize(40);
  w.draw_list.texture_ops.clear();
  EXPECT_FALSE(w.manager.load_bytes(w.draw_list, nullptr, 5, "bad.anm", bad));
  EXPECT_EQ(w.manager.slots[5]->name, "test.anm");
  EXPECT_TRUE(w.draw_list.texture_ops.empty());
}

TEST(AnmManager, UnloadIgnoresBadAndEmptySlots) {
  AnmWorld w;
  w.load_scripts(24, {AnmAssembler().end().take()});
  const auto ops = w.draw_list.texture_ops.size();
  // Slot 25 is refused and slot 3 holds nothing; neither may queue a Free. Slot 24 is accepted and
  // gives back its single texture.
  w.manager.unload(w.draw_list, 25);
  w.manager.unload(w.draw_list, 3);
  EXPECT_EQ(w.draw_list.texture_ops.size(), ops);
  w.manager.unload(w.draw_list, 24);
  EXPECT_FALSE(w.manager.slots[24]);
  EXPECT_EQ(w.draw_list.texture_ops.size(), ops + 1);
}

TEST(AnmManager, TextureNamesAreNormalisedForThePack) {
  // Letters become lower case, backslashes become slashes, and one leading "data/" is dropped; a
  // "data/" further inside the path stays.
  const struct {
    const char* in;
    const char* out;
  } names[] = {{"DATA\\Etama\\Bullet.PNG", "etama/bullet.png"}, {"data/x.png", "x.png"}, {"sub/data/x.png", "sub/data/x.png"}};
  for (const auto& n : names) EXPECT_EQ(normalize_anm_texture_name(n.in), n.out);
}

TEST(AnmManager, PackImagesReplaceTexturesByFullNameOrLastComponent) {
  // The sprite loader asks the by-path map only.
  const formats::MountedPack pack = pack_with({{"etama/bullet.png", {1, 2, 3}}, {"face.png", {4, 5}}, {"@skip.png", {6}}},
                                              {{"other.png", {7}}});
  const struct {
    const char* name;
    // The second name becomes "portraits/face.png", which the pack lacks, and is then found by its
    // last component "face.png". "@skip.png" is in the by-path map and still is not used;
    // "other.png" is only in the by-name map.
    bool replaced;
  } cases[] = {{"DATA\\Etama\\Bullet.PNG", true}, {"data/portraits/Face.png", true}, {"@skip.png", false}, {"other.png", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnmWorld w;
    w.draw_list.texture_ops.clear();
    // The scale is 64 / 256. Sprite 0 starts at 1 * 0.25, which becomes texel 0, and its side of 2
    // * 0.25 = 0.5 still covers one whole texel. Sprite 1 would start at 300 * 0.25 = 75, beyond
    // the 64 texels.
    w.load_entries(2, {entry(c.name, 256, 256, {{0, 1, 1, 2, 2}, {1, 300, 0, 5, 5}}, texture(64, 64))}, &pack);
    const auto packed = ops_of<output::UploadWithPackImage>(w.draw_list);
    EXPECT_EQ(packed.size(), c.replaced ? 1u : 0u);
    EXPECT_EQ(ops_of<output::UploadRgba>(w.draw_list).size(), c.replaced ? 0u : 1u);
    if (c.replaced) {
      // Rectangles in the header's 256x256 space land on the 64x64 block;
      // the one past its edge is dropped.
      EXPECT_EQ(*packed[0].regions, (std::vector<output::TexelRect>{{0, 0, 1, 1}}));
      EXPECT_EQ(packed[0].width, 64u);
      EXPECT_EQ(packed[0].slot, w.manager.slots[2]->textures[0]);
      // A slot filled from a pack image is still an ordinary ANM texture.
      EXPECT_EQ(w.draw_list.slots[packed[0].slot].kind, output::SlotKind::AnmTexture);
    }
  }
}

TEST(AnmManager, PackRegionsScaleUpToALargerBlock) {
  const formats::MountedPack pack = pack_with({{"big.png", {1}}});
  AnmWorld w;
  // Here the scale is 512 / 256 = 2, so position 1 becomes 2 and side 2 becomes 4. The rectangles
  // are x, y, width and height.
  w.load_entries(2, {entry("big.png", 256, 256, {{0, 1, 1, 2, 2}}, texture(512, 512))}, &pack);
  const auto packed = ops_of<output::UploadWithPackImage>(w.draw_list);
  ASSERT_EQ(packed.size(), 1u);
  EXPECT_EQ(*packed[0].regions, (std::vector<output::TexelRect>{{2, 2, 4, 4}}));
  EXPECT_EQ(w.manager.slots[2]->sprites[0].u_left, 1.0f / 256.0f) << "still against the header's size";
}

// The blank texture takes the header's size, with 0 raised to 1 and each side capped on its own. A
// side of -1 ends at the cap, as a huge value would, and not at 1.
TEST(AnmManager, EntryWithoutTextureGetsACappedTransparentOne) {
  const formats::MountedPack pack = pack_with({{"blank.png", {1}}});
  const struct {
    std::int32_t w, h;
    std::uint32_t tw, th;
  } cases[] = {{32, 16, 32, 16}, {0, 0, 1, 1}, {100000, 3, ANM_MAX_BLANK_TEXTURE_SIDE, 3}, {-1, 8, ANM_MAX_BLANK_TEXTURE_SIDE, 8}};
  for (const auto& c : cases) {
    AnmWorld w;
    w.draw_list.texture_ops.clear();
    w.load_entries(1, {entry("blank.png", c.w, c.h, {}, std::nullopt)}, &pack);
    const auto uploads = ops_of<output::UploadRgba>(w.draw_list);
    ASSERT_EQ(uploads.size(), 1u) << "a pack image is not used";
    EXPECT_EQ(uploads[0].width, c.tw);
    EXPECT_EQ(uploads[0].height, c.th);
    EXPECT_EQ(uploads[0].bytes->size(), std::size_t{c.tw} * c.th * 4);
    // Every byte is zero, alpha included, which makes the texture fully transparent.
    EXPECT_EQ(std::count(uploads[0].bytes->begin(), uploads[0].bytes->end(), 0), static_cast<long>(uploads[0].bytes->size()));
  }
}

TEST(AnmManager, ResetToEmptyKeepsOnlySpeedRestored) {
  AnmWorld w;
  w.load_scripts(0, {AnmAssembler().end().take()});
  w.load_scripts(24, {AnmAssembler().end().take()});
  w.manager.speed = 0.5f;
  w.manager.speed_restored = 1;
  w.manager.tint_on = 1;
  w.manager.capture_request = AnmSprite{};
  w.manager.reset_to_empty(w.draw_list);
  // Each of the two loaded slots owned one texture. Resetting has to queue their release, which is
  // why it takes the draw list.
  EXPECT_EQ(ops_of<output::Free>(w.draw_list).size(), 2u);
  AnmManager fresh;
  fresh.speed_restored = 1;
  EXPECT_FALSE(w.manager.slots[0]);
  EXPECT_EQ(w.manager.speed, 1.0f);
  // The one value set above that survives; speed, by contrast, goes back to 1.
  EXPECT_EQ(w.manager.speed_restored, 1);
  EXPECT_EQ(w.manager.tint, ANM_NEUTRAL_TINT);
  EXPECT_FALSE(w.manager.capture_request);
  EXPECT_EQ(w.manager.entries_loaded, 0u);
}

// Script bytes are shared until someone writes to them. The literal starts at 5 and each pass of a
// VM adds 1 in the manager that VM runs on, so its value tells whose writes reached which copy.
TEST(AnmManager, LiteralWritesAreSharedByVmsButNotByCopies) {
  AnmWorld w;
  // I0 = literal (+1 written back), then wait a frame and loop.
  w.load_scripts(0, {AnmAssembler().op(39, 0, {5, 1}).op(37, 0, {AnmVar{10000}, 0}).op(79, 0, {1}).op(4, 0, {0, 0}).take()});
  const AnmManager before = w.manager;
  AnmVm a = w.start();
  EXPECT_EQ(literal_at(w.script_bytes(), 8), 6);
  AnmVm b = w.start();
  EXPECT_EQ(literal_at(w.script_bytes(), 8), 7) << "the second VM sees the first one's write";
  EXPECT_EQ(literal_at(before.slots[0]->scripts[0]->bytes, 8), 5) << "a copy taken before keeps the old value";
  // Taken while the literal is 7. One pass on each side then brings both to 8; if the bytes were
  // still shared, the second pass would have made it 9.
  AnmManager clone = w.manager;
  w.run(a);
  EXPECT_EQ(literal_at(w.script_bytes(), 8), 8);
  EXPECT_EQ(literal_at(clone.slots[0]->scripts[0]->bytes, 8), 7);
  GameRng rng;
  // `b` was started on the original manager but finds its script through the manager passed in, so
  // it writes to the clone's bytes.
  b.run(clone, rng);
  EXPECT_EQ(literal_at(clone.slots[0]->scripts[0]->bytes, 8), 8);
  EXPECT_EQ(literal_at(w.script_bytes(), 8), 8) << "the clone's write stays in the clone";
  // Asking for a script to write to gives null for a refused slot and for a script index past the
  // end; slot 0 has one script.
  EXPECT_EQ(w.manager.scripts_mut(25, 0), nullptr);
  EXPECT_EQ(w.manager.scripts_mut(0, 1), nullptr);
}

// ---- texture requests ----

AnmWorld hud_world(std::size_t sprites) {
  AnmWorld w;
  std::vector<formats::AnmSprite> list;
  // Filler sprites only make the list long enough. `sprites` must be at least 1, because the next
  // line overwrites the first one.
  for (std::size_t i = 0; i < sprites; ++i) list.push_back({static_cast<std::uint32_t>(i), 0, 0, 24, 8});
  list[0] = {0, 128, 64, 32, 16};
  // Sprite 10 is the destination of region copies. A world built with ten sprites or fewer lacks
  // it, which the copy test relies on.
  if (sprites > 10) list[10] = {10, 0, 128, 24, 20};
  w.load_entries(10, {entry("front.png", 256, 256, list, texture(256, 256))});
  w.draw_list.texture_ops.clear();
  return w;
}

TEST(AnmTextureRequests, CopySpriteRegion) {
  AnmWorld w = hud_world(11);
  w.manager.copy_sprite_region(w.draw_list, 0);
  const auto copies = ops_of<output::CopyRegion>(w.draw_list);
  ASSERT_EQ(copies.size(), 1u);
  const output::TextureId t = w.manager.slots[10]->textures[0];
  EXPECT_EQ(copies[0].src_x, 128u);
  EXPECT_EQ(copies[0].src_y, 64u);
  EXPECT_EQ(copies[0].dst_x, 0u);
  EXPECT_EQ(copies[0].dst_y, 128u);
  // The size is the smaller of source and destination on each axis: width min(32, 24) = 24, height
  // min(16, 20) = 16.
  EXPECT_EQ(copies[0].w, 24u) << "the narrower of the two";
  EXPECT_EQ(copies[0].h, 16u);
  EXPECT_EQ(copies[0].src_slot, t);
  EXPECT_EQ(copies[0].dst_slot, t);
  w.manager.copy_sprite_region(w.draw_list, 11);
  EXPECT_EQ(ops_of<output::CopyRegion>(w.draw_list).size(), 1u);
  // With ten sprites there is no destination, so even the valid sources 0 and 5 must queue
  // nothing.
  AnmWorld small = hud_world(10);
  for (std::size_t i : {0u, 5u, 10u}) small.manager.copy_sprite_region(small.draw_list, i);
  EXPECT_TRUE(small.draw_list.texture_ops.empty());
}

TEST(AnmTextureRequests, SpriteText) {
  AnmWorld w = hud_world(11);
  AnmVm vm;
  vm.slot = 10;
  vm.sprite = 0;
  queue_sprite_text(w.manager, w.draw_list, vm, output::TextNode::plain("abc"), 0x00112233, 7);
  const auto texts = ops_of<output::DrawText>(w.draw_list);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text.as_text()->text, "abc");
  EXPECT_EQ(texts[0].slot, w.manager.slots[10]->textures[0]);
  // The band spans the whole 256-texel width of the texture from the sprite's top, and its height
  // is one less than the sprite's 16. The text itself is bounded by the sprite: it starts at 128
  // and its limit is 128 + 32 = 160.
  EXPECT_EQ(texts[0].top, 64u);
  EXPECT_EQ(texts[0].band_width, 256u);
  EXPECT_EQ(texts[0].band_height, 15u);
  EXPECT_EQ(texts[0].left_x, 128.0f);
  EXPECT_EQ(texts[0].limit_x, 160.0f);
  EXPECT_EQ(texts[0].shade, 7);
  EXPECT_EQ(texts[0].target, 3);
  EXPECT_EQ((std::array{texts[0].r, texts[0].g, texts[0].b}), (std::array<std::uint8_t, 3>{0x11, 0x22, 0x33}));
  // Queueing text also makes the VM visible, though its flags were never set here.
  EXPECT_TRUE(vm.flags & anm_flag::VISIBLE);

  AnmVm off;
  off.slot = 30;
  // A marker value: a refused request must leave the VM's flags alone as well as queue nothing.
  // The first refusal comes from the slot, the second from sprite 11, one past the last.
  off.flags = 0x40;
  queue_sprite_text(w.manager, w.draw_list, off, output::TextNode::plain("x"), 0, 0);
  off.slot = 10;
  off.sprite = 11;
  queue_sprite_text(w.manager, w.draw_list, off, output::TextNode::plain("x"), 0, 0);
  EXPECT_EQ(off.flags, 0x40u);
  EXPECT_EQ(ops_of<output::DrawText>(w.draw_list).size(), 1u);
}

TEST(AnmTextureRequests, PlayAreaCaptureIsOneShot) {
  AnmWorld w = hud_world(11);
  // The request holds a sprite, whose coordinates are fractions of the texture. The target
  // rectangle is turned back into texels: left 0.5 * 256 = 128, width (0.625 - 0.5) * 256 = 32.
  w.manager.capture_request = w.manager.slots[10]->sprites[0];
  w.manager.queue_play_area_capture(w.draw_list);
  // The first call clears the request, so this second one finds nothing to queue.
  w.manager.queue_play_area_capture(w.draw_list);
  const auto caps = ops_of<output::CapturePlayArea>(w.draw_list);
  ASSERT_EQ(caps.size(), 1u);
  EXPECT_EQ((std::array{caps[0].src_x, caps[0].src_y, caps[0].src_w, caps[0].src_h}),
            (std::array<std::uint32_t, 4>{32, 16, 384, 448}));
  EXPECT_EQ((std::array{caps[0].dst_x, caps[0].dst_y, caps[0].dst_w, caps[0].dst_h}),
            (std::array<std::uint32_t, 4>{128, 64, 32, 16}));
  EXPECT_EQ(caps[0].slot, w.manager.slots[10]->textures[0]);
  EXPECT_FALSE(w.manager.capture_request);
}

// ---- transform ----

AnmVm drawable(AnmWorld& w) {
  w.load_entries(4, {entry("s.png", 256, 256, {{0, 0, 0, 64, 32}}, texture(4, 4))});
  AnmVm vm;
  // Starting the entry's script is what gives the VM its sprite; the tests below depend on it.
  vm.set_script(w.manager, w.rng, 4, 0);
  vm.scale = {2.0f, 1.0f};
  // Writing `scale` directly does not mark the VM as changed, and update_matrix rebuilds only a VM
  // that is marked.
  vm.flags |= anm_flag::SCALE_CHANGED;
  return vm;
}

TEST(AnmTransform, ScaleAndSizeGiveTheDiagonal) {
  AnmWorld w;
  AnmVm vm = drawable(w);
  vm.update_matrix(w.manager, 5);
  // The diagonal is sprite size / 256 * scale: 64 / 256 * 2 = 0.5 across and 32 / 256 * 1 = 0.125
  // down.
  EXPECT_EQ(vm.matrix, (Mat4{0.5f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
  EXPECT_FALSE(vm.flags & (anm_flag::ROTATION_CHANGED | anm_flag::SCALE_CHANGED));
  // Nothing changed since: the matrix stays even when the inputs are edited behind its back.
  vm.scale = {9.0f, 9.0f};
  vm.update_matrix(w.manager, 5);
  EXPECT_EQ(vm.matrix[0], 0.5f);
}

TEST(AnmTransform, RotationAboutZ) {
  AnmWorld w;
  AnmVm vm = drawable(w);
  // No rotation flag is set here; the scale flag from the helper is enough to rebuild the whole
  // matrix, rotation included.
  vm.rotation = {0, 0, std::numbers::pi_v<float> / 2};
  vm.update_matrix(w.manager, 5);
  // A float's pi / 2 is not exact, so this cosine is tiny but not zero. It is taken in double and
  // then narrowed, so that the exact comparisons below hold.
  const float ca = static_cast<float>(std::cos(static_cast<double>(std::numbers::pi_v<float> / 2)));
  EXPECT_EQ(vm.matrix[0], 0.5f * ca);
  EXPECT_EQ(vm.matrix[1], 0.5f);
  // Scaling comes before rotation: the first row keeps the factor 0.5 and the second 0.125,
  // whichever column the turn moves them to.
  EXPECT_EQ(vm.matrix[4], -0.125f);
  EXPECT_EQ(vm.matrix[5], 0.125f * ca);
  EXPECT_EQ(vm.matrix[10], 1.0f);
}

TEST(AnmTransform, OnlyDrawableChangedVmsInModeFive) {
  // Each case breaks one condition on a VM that would otherwise be rebuilt, so a failure points to
  // that condition.
  const struct {
    const char* name;
    std::int64_t mode;
    std::function<void(AnmVm&)> edit;
  } cases[] = {
      {"mode 3", 3, [](AnmVm&) {}},
      {"invisible", 5, [](AnmVm& vm) { vm.flags &= ~anm_flag::VISIBLE; }},
      {"not enabled", 5, [](AnmVm& vm) { vm.flags &= ~anm_flag::ENABLED; }},
      {"alpha 0", 5, [](AnmVm& vm) { vm.color &= 0x00FFFFFFu; }},
      {"matrix kept", 5, [](AnmVm& vm) { vm.flags |= anm_flag::KEEP_MATRIX; }},
      {"no sprite", 5, [](AnmVm& vm) { vm.has_sprite = 0; }},
      {"sprite out of range", 5, [](AnmVm& vm) { vm.sprite = 1; }},
  };
  for (const auto& c : cases) {
    AnmWorld w;
    AnmVm vm = drawable(w);
    c.edit(vm);
    // The whole VM is compared, change flags included: a skipped update must leave them set, so
    // that the rebuild still happens once the VM can be drawn.
    const AnmVm before = vm;
    vm.update_matrix(w.manager, c.mode);
    EXPECT_EQ(vm, before) << c.name;
  }
}

}  // namespace
}  // namespace velk::core::test
