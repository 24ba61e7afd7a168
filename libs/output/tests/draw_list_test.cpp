/*
 * Checks a list that records draw commands and texture operations in two separate queues, and a
 * sniffer that reads an image's size from its header bytes. Each operation is stamped with the
 * number of commands recorded before it, so the two queues can be interleaved again on playback. A
 * new list already holds slot 0 and its upload, so ids handed out here start at 1 and their
 * operations at index 1. Taking both queues for a submit leaves the slot table in place.
 */
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "velk/output/draw_list.hpp"
#include "velk/output/image_sniff.hpp"

namespace velk::output {
namespace {

// Four bytes a texel, so pixels(4) is the 16 bytes a 2x2 texture needs.
std::vector<std::uint8_t> pixels(std::size_t n) { return std::vector<std::uint8_t>(n * 4, 0x7F); }

// Gives exactly the 24 bytes the sniffer needs: 8 of signature, 4 of chunk length, 4 of chunk
// type, then width and height. The rest of the chunk is left out, so cutting one more byte must
// already count as truncated.
std::vector<std::uint8_t> png_header(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> d{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // PNG stores numbers high byte first: 300 is pushed as 0, 0, 1, 0x2C.
  for (std::uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(v >> s));
  return d;
}

TEST(DrawList, StartsWithTheWhiteTextureUploadStampedZero) {
  DrawList list;
  ASSERT_EQ(list.slots.size(), 1u);
  EXPECT_EQ(list.slots[0].kind, SlotKind::Generated);
  EXPECT_EQ(list.texture_size(0), std::make_pair(1u, 1u));
  ASSERT_EQ(list.texture_ops.size(), 1u);
  EXPECT_EQ(list.texture_ops[0].stamp, 0u);
  const auto& up = std::get<UploadRgba>(list.texture_ops[0].op);
  EXPECT_EQ(*up.bytes, (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(list.viewport, FULL_SCREEN);
}

TEST(DrawList, FreedSlotsAreReusedLastInFirstOut) {
  DrawList list;
  const auto a = list.register_rgba_named("a.png", 0, 2, 2, pixels(4));
  const auto b = list.register_rgba_named("b.png", 1, 2, 2, pixels(4));
  const auto c = list.register_rgba_named("c.png", 2, 2, 2, pixels(4));
  EXPECT_EQ((std::vector<TextureId>{a, b, c}), (std::vector<TextureId>{1, 2, 3}));
  // Freeing 1 and then 3 stacks them in that order; the next registration pops 3, the one after
  // pops 1, and with the stack empty the table grows to slot 4.
  list.free_texture(a);
  list.free_texture(c);
  EXPECT_EQ(list.slots[3].kind, SlotKind::Free);
  EXPECT_EQ(list.slots[3].name, nullptr);
  EXPECT_EQ(list.register_rgba_named("d.png", 0, 4, 4, pixels(16)), c);
  EXPECT_EQ(list.register_rgba_named("e.png", 0, 4, 4, pixels(16)), a);
  EXPECT_EQ(list.register_rgba_named("f.png", 0, 4, 4, pixels(16)), 4u);
  EXPECT_EQ(*list.slots[1].name, "e.png");
  EXPECT_EQ(list.slots[1].kind, SlotKind::AnmTexture);
}

TEST(DrawList, FreeIgnoresTheWhiteTextureUnknownAndFreedSlots) {
  DrawList list;
  const auto a = list.register_rgba_named("a.png", 0, 2, 2, pixels(4));
  const std::size_t ops = list.texture_ops.size();
  list.free_texture(0);
  list.free_texture(99);
  EXPECT_EQ(list.texture_ops.size(), ops);
  list.free_texture(a);
  // A second free that went through would stack the slot twice, and two later registrations would
  // then share it.
  list.free_texture(a);
  EXPECT_EQ(list.texture_ops.size(), ops + 1);
  EXPECT_EQ(list.free_slots, (std::vector<std::uint32_t>{a}));
  EXPECT_EQ(std::get<Free>(list.texture_ops.back().op).slot, a);
}

// Each death check runs its statement in a child process, so the list is still usable for the
// second one. Id 50, past the table, stops with the same message as a freed slot.
TEST(DrawList, TextureSizeOfAFreedSlotStopsTheProgram) {
  DrawList list;
  const auto a = list.register_rgba_named("a.png", 0, 2, 2, pixels(4));
  list.free_texture(a);
  EXPECT_DEATH(list.texture_size(a), "freed texture");
  EXPECT_DEATH(list.texture_size(50), "freed texture");
}

TEST(DrawList, OperationsAreStampedWithTheCommandCount) {
  DrawList list;
  list.push_fill_viewport(WHITE);
  list.push_fill_viewport(WHITE);
  const auto a = list.register_rgba_named("a.png", 0, 1, 1, pixels(1));
  list.push_blit_texture(a);
  list.capture_off = true;  // textures are registered even while commands are suppressed
  list.push_blit_texture(a);
  // The suppressed blit did not count, so this is stamped 3, after two fills and one blit.
  list.free_texture(a);
  ASSERT_EQ(list.texture_ops.size(), 3u);
  EXPECT_EQ(list.texture_ops[1].stamp, 2u);
  EXPECT_EQ(list.texture_ops[2].stamp, 3u);
  EXPECT_EQ(list.commands.size(), 3u);
}

TEST(DrawList, CaptureOffRemembersStateButRecordsNothing) {
  DrawList list;
  list.capture_off = true;
  const ScreenRect play{32, 16, 384, 448};
  const FogParams fog{0.5f, 1.0f, 1, 2, 3};
  list.push_viewport(play);
  list.set_fog(fog);
  list.push_fill_rect(WHITE, 0, 0, 1, 1);
  EXPECT_EQ(list.viewport, play);
  EXPECT_EQ(list.fog, fog);
  EXPECT_TRUE(list.commands.empty());
  list.capture_off = false;
  // The three-argument form takes the source corner and fills in the full 640x480 size. Finding it
  // at index 0 also shows that the suppressed pushes left no command.
  list.push_blit_region(0, 5, 6);
  const auto& blit = std::get<BlitRegion>(list.commands.at(0));
  EXPECT_EQ((std::vector<std::uint32_t>{blit.src_x, blit.src_y, blit.src_w, blit.src_h}),
            (std::vector<std::uint32_t>{5, 6, 640, 480}));
}

TEST(DrawList, RegisterImageSniffsLabelsAndQueuesTheUpload) {
  DrawList list;
  // A bare header without pixel data is enough to register, because registering needs the size and
  // not the decoded image.
  const auto file = png_header(300, 200);
  const auto id = list.register_image("title/logo.png", file);
  ASSERT_TRUE(id);
  EXPECT_EQ(list.slots[*id].kind, SlotKind::ImageFile);
  EXPECT_EQ(list.texture_size(*id), std::make_pair(300u, 200u));
  EXPECT_EQ(*list.slots[*id].label, "title/logo.png");
  ASSERT_EQ(list.texture_ops.size(), 3u);
  const auto& up = std::get<UploadImage>(list.texture_ops[1].op);
  EXPECT_EQ(*up.bytes, file);
  EXPECT_FALSE(up.replaced);
  const auto& label = std::get<SetLabel>(list.texture_ops[2].op);
  EXPECT_EQ((std::vector<std::uint32_t>{label.slot, label.width, label.height}),
            (std::vector<std::uint32_t>{*id, 300, 200}));

  // These three bytes are no image, yet registering succeeds, since the size comes from the
  // original file. The check below compares pointers, so the upload must share this very buffer.
  auto replacement = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  const auto id2 = list.register_image("b.png", file, replacement);
  ASSERT_TRUE(id2);
  const auto& up2 = std::get<UploadImage>(list.texture_ops[3].op);
  EXPECT_EQ(up2.bytes, replacement);
  EXPECT_TRUE(up2.replaced);

  // A failed sniff must leave the table as it was, or each bad file would use up a slot.
  const std::size_t slots = list.slots.size();
  const auto bad = list.register_image("bad.png", std::vector<std::uint8_t>{1, 2, 3});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().display(), "not a png or jpeg image");
  EXPECT_EQ(list.slots.size(), slots);
}

TEST(DrawList, RenderTargetIsLabelledAndCreated) {
  DrawList list;
  const auto id = list.create_render_target();
  EXPECT_EQ(list.slots[id].kind, SlotKind::RenderTarget);
  EXPECT_EQ(list.texture_size(id), std::make_pair(640u, 480u));
  EXPECT_EQ(*list.slots[id].label, "velklogo.jpg");
  // The label is queued ahead of the creation, so the target already has its name when the
  // creation is applied.
  EXPECT_EQ(*std::get<SetLabel>(list.texture_ops[1].op).label, "velklogo.jpg");
  EXPECT_EQ(*std::get<CreateRenderTarget>(list.texture_ops[2].op).name, "velklogo.jpg");
}

TEST(DrawList, SubmitTakesCommandsAndOperationsButKeepsTheSlots) {
  DrawList list;
  list.push_fill_viewport(WHITE);
  EXPECT_EQ(list.take_commands().size(), 1u);
  EXPECT_EQ(list.take_texture_ops().size(), 1u);
  EXPECT_TRUE(list.commands.empty());
  EXPECT_TRUE(list.texture_ops.empty());
  // Slots outlive the submit, so ids that callers hold still refer to their textures in the next
  // one.
  EXPECT_EQ(list.slots.size(), 1u);
  EXPECT_TRUE(DrawList::placeholder().capture_off);
}

// A case with a size must succeed with exactly that size, and its error kind is not looked at. A
// case without one must fail with the given kind.
struct SniffCase {
  const char* name;
  std::vector<std::uint8_t> data;
  std::optional<ImageSize> size;
  formats::ImageSniffError::Kind error = formats::ImageSniffError::Kind::Format;
};

TEST(ImageSniff, ReadsPngAndJpegHeadersAndNothingPastTheData) {
  using K = formats::ImageSniffError::Kind;
  // Four different width bytes make a wrong byte order show.
  auto png = png_header(0x01020304, 7);
  auto not_ihdr = png;
  // Index 12 is the first letter of the chunk type, after 8 signature and 4 length bytes.
  not_ihdr[12] = 'X';
  // A segment length counts its own two bytes, so length 4 leaves AA BB as payload. In the frame
  // header the height comes before the width: 0x01E0 is 480 and 0x0280 is 640. The data stops
  // right after the width although the length 0x11 promises more, so the size must be accepted
  // without the whole segment being there.
  const std::vector<std::uint8_t> sof0{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0xAA, 0xBB,  // APP0 of length 4
                                       0xFF, 0xFF,                                     // a fill byte
                                       0xFF, 0xC0, 0x00, 0x11, 0x08, 0x01, 0xE0, 0x02, 0x80};
  auto sof2 = sof0;
  sof2[11] = 0xC2;
  auto dht_then_sof = sof0;
  dht_then_sof[11] = 0xC4;  // DHT is not a frame header: its length 0x11 runs past the end
  // A partial PNG signature is an unknown format, while the two bytes FF D8 already make a JPEG
  // that is cut short. FF D0 has no length field: reading one there would take FF DA as a huge
  // length and report truncation where a format error is expected.
  const std::vector<SniffCase> cases{
      {"png", png, ImageSize{0x01020304, 7}},
      {"png cut in IHDR", std::vector<std::uint8_t>(png.begin(), png.begin() + 23), std::nullopt, K::Truncated},
      {"png first chunk not IHDR", not_ihdr, std::nullopt, K::Truncated},
      {"7 bytes of the png signature", std::vector<std::uint8_t>(png.begin(), png.begin() + 7), std::nullopt, K::Format},
      {"jpeg sof0", sof0, ImageSize{640, 480}},
      {"jpeg sof2", sof2, ImageSize{640, 480}},
      {"jpeg frame header cut", std::vector<std::uint8_t>(sof0.begin(), sof0.end() - 1), std::nullopt, K::Truncated},
      {"jpeg segment past the end", dht_then_sof, std::nullopt, K::Truncated},
      {"jpeg scan before a frame", {0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0xDA, 0, 2}, std::nullopt, K::Format},
      {"jpeg end of image", {0xFF, 0xD8, 0xFF, 0xD9}, std::nullopt, K::Format},
      {"jpeg marker without FF", {0xFF, 0xD8, 0x00}, std::nullopt, K::Format},
      {"jpeg of two bytes", {0xFF, 0xD8}, std::nullopt, K::Truncated},
      {"jpeg marker byte missing", {0xFF, 0xD8, 0xFF}, std::nullopt, K::Truncated},
      {"jpeg segment length missing", {0xFF, 0xD8, 0xFF, 0xE1, 0x00}, std::nullopt, K::Truncated},
      {"empty", {}, std::nullopt, K::Format},
      {"gif", {'G', 'I', 'F', '8', '9', 'a'}, std::nullopt, K::Format},
  };
  for (const auto& c : cases) {
    // An exact-size heap copy, so a read past the end is caught by the sanitizer.
    const auto copy = std::make_unique<std::uint8_t[]>(c.data.size());
    std::copy(c.data.begin(), c.data.end(), copy.get());
    const auto got = sniff_image(std::span<const std::uint8_t>(copy.get(), c.data.size()));
    if (c.size) {
      ASSERT_TRUE(got) << c.name;
      EXPECT_EQ(*got, *c.size) << c.name;
    } else {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().kind, c.error) << c.name;
    }
  }
  EXPECT_EQ(formats::ImageSniffError::truncated().display(), "image header truncated");
}

}  // namespace
}  // namespace velk::output
