// The GL ES back end against the GPU layer's contract, on llvmpipe.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "gpu_fixture.hpp"
#include "shaders.hpp"

namespace velk::render {
namespace {

using namespace gpu;
using testing::read_texture;
using testing::shared_device;

// Drives a real GL ES device through uploads, copies, render passes, mappings and timer queries,
// and compares the bytes that come back with values worked out by hand. Work is written through
// the queue or recorded in an encoder, whose finished result is submitted, and is then read back
// as a texture or through a mapped buffer. A mapping goes map_read, poll, mapped, unmap, in that
// order. One device is shared between tests, so resource counts are compared with a report taken
// beforehand, and the two tests that destroy a device make their own.
std::array<std::uint8_t, 4> pixel(const std::vector<std::uint8_t>& img, std::uint32_t width, std::uint32_t x,
                                  std::uint32_t y) {
  // Rows are taken as packed, four bytes a texel: (3, 3) in an image 4 wide starts at byte (3 * 4
  // + 3) * 4 = 60. Nothing is bounds-checked here, so callers must know the image is large enough.
  const std::size_t i = (std::size_t{y} * width + x) * 4;
  return {img[i], img[i + 1], img[i + 2], img[i + 3]};
}

// One usage set serves every role the tests give a texture: drawn into, sampled from, written by
// the queue and copied out.
std::shared_ptr<Texture> target(Device& d, std::uint32_t w, std::uint32_t h) {
  return d.create_texture({"target", {w, h}, Format::Rgba8Unorm,
                           texture_usage::RENDER_ATTACHMENT | texture_usage::COPY_SRC | texture_usage::SAMPLED |
                               texture_usage::COPY_DST});
}

TEST(GlesDevice, BufferWrittenByTheQueueMapsBackAfterPoll) {
  auto dev = shared_device();
  ASSERT_TRUE(dev);
  auto buf = dev->create_buffer({"b", 300, buffer_usage::MAP_READ | buffer_usage::COPY_DST});
  std::vector<std::uint8_t> bytes(300);
  // The cast wraps at 256, so byte 37 holds 259 - 256 = 3. As 7 is odd, the values repeat only
  // after 256 bytes, and data that came back shifted by a few bytes would not match.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  dev->queue().write_buffer(*buf, 0, bytes);
  int calls = 0;
  bool ok = false;
  buf->map_read([&](bool r) {
    ++calls;
    ok = r;
  });
  EXPECT_EQ(calls, 0) << "a mapping completes only inside poll";
  // The callback has run by the time this blocking poll returns, so the locals it captures by
  // reference are still alive.
  EXPECT_TRUE(dev->poll(true));
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(ok);
  ASSERT_EQ(buf->mapped().size(), 300u);
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), buf->mapped().begin()));
  // A second request while the first is held fails at once.
  bool again = true;
  // The flag starts true and no poll follows, so the check passes only if the callback ran with
  // false inside map_read itself.
  buf->map_read([&](bool r) { again = r; });
  EXPECT_FALSE(again);
  buf->unmap();
}

TEST(GlesDevice, TextureRowsComeBackTopDownAtTheStatedPitch) {
  auto dev = shared_device();
  ASSERT_TRUE(dev);
  // 3×2 texels, each byte naming its row and column.
  auto tex = target(*dev, 3, 2);
  std::vector<std::uint8_t> px;
  for (std::uint8_t y = 0; y < 2; ++y)
    for (std::uint8_t x = 0; x < 3; ++x) px.insert(px.end(), {y, x, static_cast<std::uint8_t>(10 * y + x), 255});
  // The source pitch is 12, three texels of four bytes, so the rows in px lie back to back.
  dev->queue().write_texture(*tex, {0, 0}, {3, 2}, px, 12);

  // Two rows at a pitch of 256 take 512 bytes, though each row fills only its first 12.
  auto buf = dev->create_buffer({"rb", 512, buffer_usage::MAP_READ | buffer_usage::COPY_DST});
  auto enc = dev->create_encoder();
  enc->copy_texture_to_buffer(tex, {0, 0}, {3, 2}, buf, 0, 256);
  auto fence = dev->queue().submit(enc->finish());
  EXPECT_TRUE(fence->wait());
  EXPECT_TRUE(fence->signaled());
  bool ok = false;
  buf->map_read([&](bool r) { ok = r; });
  dev->poll(true);
  ASSERT_TRUE(ok);
  auto m = buf->mapped();
  // Row 0 is expected at byte 0 and row 1 at byte 256. The first byte of each texel is its row
  // number, so a picture returned bottom-up would fail at the very first byte.
  EXPECT_TRUE(std::equal(px.begin(), px.begin() + 12, m.begin()));
  EXPECT_TRUE(std::equal(px.begin() + 12, px.end(), m.begin() + 256));
  buf->unmap();
}

// A read straight into host memory gives the texels a copy through a buffer
// gives, row by row at the stated pitch, after the submissions before it; a
// request that does not fit, or a lost device, is refused with nothing written.
TEST(GlesDevice, TextureReadsIntoMemoryTakeTheirRectangleOrNothing) {
  // A device of its own, because the test ends by destroying it and the shared one must live on
  // for other tests.
  auto made = gpu::create_gles_headless_device();
  ASSERT_TRUE(made) << made.error().message;
  auto dev = *made;
  std::vector<std::string> errors;
  dev->set_error_callback([&](std::string_view m) { errors.emplace_back(m); });
  // 4×3 texels cleared grey by a pass, then the top-left 3×2 coded by row and column.
  auto tex = target(*dev, 4, 3);
  auto enc = dev->create_encoder();
  // A pass without draws still clears: beginning and ending it is enough to turn the texture grey.
  enc->begin_render_pass({{tex, LoadOp::Clear, StoreOp::Store, {0.5f, 0.5f, 0.5f, 1}}, std::nullopt})->end();
  dev->queue().submit(enc->finish());
  std::vector<std::uint8_t> px;
  for (std::uint8_t y = 0; y < 2; ++y)
    for (std::uint8_t x = 0; x < 3; ++x) px.insert(px.end(), {y, x, static_cast<std::uint8_t>(10 * y + x), 255});
  dev->queue().write_texture(*tex, {0, 0}, {3, 2}, px, 12);
  // The expected bytes come from this full readback, so the test does not depend on how 0.5 rounds
  // to eight bits.
  const auto whole = read_texture(*dev, tex);
  ASSERT_EQ(whole.size(), 48u);

  // A read needs pitch * (rows - 1) plus one row of texels, since the last row carries no padding.
  // For the 3×2 corner at pitch 16 that is 16 * 1 + 12 = 28 bytes. Each refused case breaks a
  // single condition and satisfies the others.
  const struct {
    Origin origin;
    Extent size;
    std::uint32_t pitch;
    std::size_t bytes;
    bool read;
  } cases[] = {
      {{0, 0}, {4, 3}, 16, 48, true},   // the whole texture, rows packed
      {{1, 1}, {3, 2}, 16, 28, true},   // a corner at a wider pitch, the last row short of it
      {{2, 0}, {2, 3}, 8, 24, true},    // the grey column beside the coded block
      {{3, 2}, {2, 1}, 8, 8, false},    // past the right edge
      {{0, 0}, {4, 1}, 12, 16, false},  // pitch under a row
      {{0, 0}, {4, 3}, 16, 47, false},  // a byte short
  };
  for (const auto& c : cases) {
    // The 0xAB filling shows up writes that should not happen, both in the padding between rows
    // and anywhere at all after a refusal.
    std::vector<std::uint8_t> into(c.bytes, 0xAB);
    const std::size_t errors_before = errors.size();
    EXPECT_EQ(dev->queue().read_texture(*tex, c.origin, c.size, into, c.pitch), c.read)
        << c.origin.x << "," << c.origin.y;
    EXPECT_EQ(errors.size() - errors_before, c.read ? 0u : 1u) << "a refusal is reported once";
    for (std::size_t i = 0; i < into.size(); ++i) {
      const std::size_t row = i / c.pitch, col = i % c.pitch;
      std::uint8_t want = 0xAB;
      // Byte 17 of the 3×2 read from (1, 1) is row 1, column 1, so it must equal whole[(1 + 1) *
      // 16 + 1 * 4 + 1], which is whole[37]. Bytes 12 to 15 lie past the 12-byte row and must keep
      // their filling.
      if (c.read && col < std::size_t{c.size.width} * 4) {
        want = whole[(c.origin.y + row) * 16 + c.origin.x * 4 + col];
      }
      ASSERT_EQ(into[i], want) << "byte " << i << " of the read at " << c.origin.x << "," << c.origin.y;
    }
  }
  // After this the same request that succeeded as the first case must be refused, with the memory
  // left as it was.
  dev->destroy();
  std::vector<std::uint8_t> into(48, 0xAB);
  EXPECT_FALSE(dev->queue().read_texture(*tex, {0, 0}, {4, 3}, into, 16));
  EXPECT_EQ(into, std::vector<std::uint8_t>(48, 0xAB));
}

TEST(GlesDevice, RenderPassClearsOrKeepsTheTarget) {
  auto dev = shared_device();
  ASSERT_TRUE(dev);
  auto tex = target(*dev, 4, 4);
  // Each run reads the texture's last texel, (3, 3), and the texture is kept from one run to the
  // next, so a Load pass has an earlier picture to keep.
  auto run = [&](LoadOp load, std::array<float, 4> colour) {
    auto enc = dev->create_encoder();
    auto pass = enc->begin_render_pass({{tex, load, StoreOp::Store, colour}, std::nullopt});
    pass->end();
    dev->queue().submit(enc->finish());
    return pixel(read_texture(*dev, tex), 4, 3, 3);
  };
  using P = std::array<std::uint8_t, 4>;
  EXPECT_EQ(run(LoadOp::Clear, {1, 0, 0, 1}), (P{255, 0, 0, 255}));
  // The green passed along with Load must be ignored; the red of the run before shows that the
  // contents survived.
  EXPECT_EQ(run(LoadOp::Load, {0, 1, 0, 1}), (P{255, 0, 0, 255}));
  EXPECT_EQ(run(LoadOp::Clear, {0, 0, 1, 1}), (P{0, 0, 255, 255}));
}

TEST(GlesDevice, DrawsLandWithTheTopOfThePictureOnTheFirstRow) {
  auto dev = shared_device();
  ASSERT_TRUE(dev);
  // A source texture whose top row is red and bottom row blue, drawn through a
  // viewport into the top-left quarter of an 8×8 target.
  auto src = target(*dev, 1, 2);
  const std::uint8_t px[] = {255, 0, 0, 255, 0, 0, 255, 255};
  dev->queue().write_texture(*src, {0, 0}, {1, 2}, px, 4);
  auto sampler = dev->create_sampler({});  // linear, clamped
  BindGroupLayout layout{{{BindingKind::TextureSampler, "t"}}};
  // Nearest filtering keeps the two colours apart. Stretched over four rows, the second row
  // samples at height 0.375, where a linear filter would mix a quarter of blue into the red
  // expected at (3, 1).
  auto group = dev->create_bind_group(layout, {{src, dev->create_sampler(SamplerDesc{
                                                        .mag = Filter::Nearest, .min = Filter::Nearest}),
                                                nullptr}});
  PipelineDesc pd;
  pd.label = "blit";
  pd.shader = {shader_text("fullscreen.vert"), shader_text("blit.frag")};
  // The bind group was made from this same layout, and its position in the list is the index later
  // given to set_bind_group.
  pd.groups = {layout};
  auto pipeline = dev->create_pipeline(pd);

  auto dst = target(*dev, 8, 8);
  auto enc = dev->create_encoder();
  auto pass = enc->begin_render_pass({{dst, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 0}}, std::nullopt});
  pass->set_pipeline(pipeline);
  pass->set_bind_group(0, group);
  pass->set_viewport({0, 0, 4, 4, 0, 1});
  // Three vertices without a vertex buffer: the pipeline declares no vertex layout, so the vertex
  // shader has to make the positions itself.
  pass->draw(3);
  pass->end();
  dev->queue().submit(enc->finish());
  auto img = read_texture(*dev, dst);
  using P = std::array<std::uint8_t, 4>;
  // The viewport covers rows 0 to 3, so the red source row fills rows 0 and 1 and the blue one
  // rows 2 and 3. A flipped picture would swap the colours.
  EXPECT_EQ(pixel(img, 8, 0, 0), (P{255, 0, 0, 255}));
  EXPECT_EQ(pixel(img, 8, 3, 1), (P{255, 0, 0, 255}));
  EXPECT_EQ(pixel(img, 8, 0, 3), (P{0, 0, 255, 255}));
  EXPECT_EQ(pixel(img, 8, 5, 1), (P{0, 0, 0, 0}));
  // GL counts window rows from the bottom, so a viewport passed on unconverted would land in rows
  // 4 to 7 and colour this texel.
  EXPECT_EQ(pixel(img, 8, 1, 6), (P{0, 0, 0, 0}));
  (void)sampler;
}

TEST(GlesDevice, TextureCopyMovesOneRectangle) {
  auto dev = shared_device();
  ASSERT_TRUE(dev);
  auto a = target(*dev, 4, 4);
  auto b = target(*dev, 4, 4);
  std::vector<std::uint8_t> px(64);
  // Every byte in the source differs, so a texel names its own place: (1, 2) starts at (2 * 4 + 1)
  // * 4 = 36 and holds 36, 37, 38, 39.
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i);
  dev->queue().write_texture(*a, {0, 0}, {4, 4}, px, 16);
  dev->queue().write_texture(*b, {0, 0}, {4, 4}, std::vector<std::uint8_t>(64, 0), 16);
  auto enc = dev->create_encoder();
  // Source texels (1, 2) and (2, 2) go to (0, 1) and (1, 1). The two origins differ in both axes,
  // so swapped or ignored origins would show.
  enc->copy_texture_to_texture(a, {1, 2}, b, {0, 1}, {2, 1});
  dev->queue().submit(enc->finish());
  auto img = read_texture(*dev, b);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) {
      std::array<std::uint8_t, 4> want{0, 0, 0, 0};
      // The copy moved texels one column left and one row up, hence x + 1 and row 2. Everywhere
      // else the zeros written beforehand must remain.
      if (y == 1 && x < 2) want = pixel(px, 4, x + 1, 2);
      EXPECT_EQ(pixel(img, 4, x, y), want) << x << "," << y;
    }
  }
}

TEST(GlesDevice, FenceSignalsAndLostDeviceFailsMappings) {
  auto made = gpu::create_gles_headless_device();
  ASSERT_TRUE(made) << made.error().message;
  auto dev = *made;
  std::string lost_reason;
  dev->set_lost_callback([&](std::string_view r) { lost_reason = r; });
  // An encoder with nothing recorded still gives a submission with a fence.
  auto fence = dev->queue().submit(dev->create_encoder()->finish());
  // Nothing else is called in the loop, so signaled() has to notice the completion by itself,
  // without poll or wait.
  while (!fence->signaled()) {
  }
  auto buf = dev->create_buffer({"b", 16, buffer_usage::MAP_READ | buffer_usage::COPY_DST});
  // Three states keep a callback that never ran (0) apart from one that reported success (1) or
  // failure (2).
  int status = 0;
  buf->map_read([&](bool ok) { status = ok ? 1 : 2; });
  EXPECT_EQ(status, 0);
  dev->destroy();
  EXPECT_TRUE(dev->lost());
  EXPECT_EQ(lost_reason, "device destroyed");
  // A mapping still pending when the device is lost must be answered, not dropped: its callback
  // has to report failure by the end of this poll, even though the poll does not block.
  dev->poll(false);
  EXPECT_EQ(status, 2);
}

TEST(GlesDeviceDeath, ShortTexturePixelsAreABrokenInvariant) {
  // This style runs the test binary afresh for the child process. A plain fork carries over only
  // the calling thread, which does not suit a driver with worker threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A 4×4 write at pitch 16 needs 64 bytes and gets 60, one texel short. The child must exit with
  // code 101 and print the message to stderr; the parent process goes on.
  EXPECT_EXIT(
      {
        auto dev = shared_device();
        auto tex = target(*dev, 4, 4);
        std::vector<std::uint8_t> px(60);
        dev->queue().write_texture(*tex, {0, 0}, {4, 4}, px, 16);
      },
      ::testing::ExitedWithCode(101), "texture write of 4x4 given 60 bytes");
}

// Maps a whole MAP_READ buffer after the work so far; empty when the mapping fails.
std::vector<std::uint8_t> mapped_bytes(Device& dev, Buffer& buffer) {
  bool ok = false;
  buffer.map_read([&](bool r) { ok = r; });
  dev.poll(true);
  if (!ok) return {};
  // The bytes are copied out before unmap, because the mapped view is tied to the mapping.
  std::vector<std::uint8_t> out(buffer.mapped().begin(), buffer.mapped().end());
  buffer.unmap();
  return out;
}

std::uint64_t u64_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::uint64_t v = 0;
  // Reads little-endian by starting at the highest byte and shifting left: bytes 1, 2 and then six
  // zeros give 2 * 256 + 1 = 513. The caller must make sure that eight bytes exist from `at`.
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
  return v;
}

TEST(GlesDevice, PassTimestampsResolveThroughACopyIntoAMappedBuffer) {
  auto dev = shared_device();
  ASSERT_TRUE(dev);
  ASSERT_TRUE(dev->info().timestamp_query) << "llvmpipe offers GL_EXT_disjoint_timer_query";
  EXPECT_EQ(dev->queue().timestamp_period(), 1.0f);
  auto queries = dev->create_query_set({"q", 3});
  auto tex = target(*dev, 4, 4);
  // Both buffers are sized for an offset plus three 8-byte results: 8 + 24 = 32 here and 16 + 24 =
  // 40 for the mapped one.
  auto resolve = dev->create_buffer({"resolve", 32, buffer_usage::QUERY_RESOLVE | buffer_usage::COPY_SRC});
  auto read = dev->create_buffer({"read", 40, buffer_usage::MAP_READ | buffer_usage::COPY_DST});
  // Each pass writes a single query and goes out in its own submission, so the resolve in the
  // second encoder has to pick up a result from an earlier submission as well as one from its own.
  for (std::uint32_t q : {0u, 1u}) {
    auto enc = dev->create_encoder();
    RenderPassDesc pass{{tex, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}}, std::nullopt};
    pass.timestamps = PassTimestamps{queries, q, std::nullopt};
    enc->begin_render_pass(pass)->end();
    if (q == 1) {
      // Query 2 is never written: it resolves to 0.
      enc->resolve_query_set(queries, 0, 3, resolve, 8);
      // The results start at byte 8 of the resolve buffer and byte 16 of the mapped one, so
      // queries 0, 1 and 2 are read back at 16, 24 and 32.
      enc->copy_buffer_to_buffer(resolve, 8, read, 16, 24);
    }
    dev->queue().submit(enc->finish());
  }
  const auto bytes = mapped_bytes(*dev, *read);
  ASSERT_EQ(bytes.size(), 40u);
  const std::uint64_t begin = u64_at(bytes, 16), end = u64_at(bytes, 24);
  EXPECT_GT(begin, 0u);
  // Equal times are accepted, as two short passes may fall on the same clock reading.
  EXPECT_GE(end, begin);
  EXPECT_EQ(u64_at(bytes, 32), 0u);
}

TEST(GlesDevice, BuffersCopyTheirBytesAndTheOptionTurnsTimestampsOff) {
  auto dev = shared_device();
  ASSERT_TRUE(dev);
  auto src = dev->create_buffer({"src", 16, buffer_usage::COPY_DST | buffer_usage::COPY_SRC});
  auto dst = dev->create_buffer({"dst", 16, buffer_usage::MAP_READ | buffer_usage::COPY_DST});
  std::vector<std::uint8_t> bytes(16);
  // Values start at 1, so memory that merely happened to be zero cannot pass for copied bytes.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 1);
  dev->queue().write_buffer(*src, 0, bytes);
  auto enc = dev->create_encoder();
  // Bytes 4 to 11 of the source, holding 5 to 12, go to the start of the destination. Only those
  // eight are compared, since the test writes nothing to the rest.
  enc->copy_buffer_to_buffer(src, 4, dst, 0, 8);
  dev->queue().submit(enc->finish());
  const auto got = mapped_bytes(*dev, *dst);
  ASSERT_EQ(got.size(), 16u);
  EXPECT_TRUE(std::equal(got.begin(), got.begin() + 8, bytes.begin() + 4));

  // The option is given when a device is created, so checking it takes a second device beside the
  // shared one.
  auto plain = create_gles_headless_device(DeviceOptions{.timestamp_query = false});
  ASSERT_TRUE(plain);
  EXPECT_FALSE((*plain)->info().timestamp_query);
}

TEST(GlesDevice, TheResourceReportCountsLivePipelinesProgramsAndTextures) {
  auto dev = shared_device();
  ASSERT_TRUE(dev);
  const auto before = dev->resource_report();
  ASSERT_TRUE(before);
  {
    // The inner scope owns the pipeline and both textures; leaving it drops their last handles
    // before the final report is taken.
    PipelineDesc pd;
    pd.label = "counted";
    pd.shader = {shader_text("fullscreen.vert"), shader_text("blit.frag")};
    const BindGroupLayout layout{{{BindingKind::TextureSampler, "t"}}};
    pd.groups = {layout};
    auto pipeline = dev->create_pipeline(pd);
    auto a = target(*dev, 2, 2), b = target(*dev, 2, 2);
    const auto during = dev->resource_report();
    EXPECT_EQ(during->pipelines, before->pipelines + 1);
    // This holds only while no other live pipeline uses the same shader text, since such pipelines
    // share a program and the count would not move.
    EXPECT_EQ(during->programs, before->programs + 1);
    EXPECT_EQ(during->textures, before->textures + 2);
  }
  const auto after = dev->resource_report();
  EXPECT_EQ(after->pipelines, before->pipelines);
  EXPECT_EQ(after->programs, before->programs);
  EXPECT_EQ(after->textures, before->textures);
}

// Pipelines that differ only in their fixed-function state share one linked
// program, and each still draws with its own state; a different shader text
// (here a specialised constant) links a program of its own.
TEST(GlesDevice, PipelinesOfOneShaderShareAProgramAndKeepTheirOwnBlend) {
  auto dev = shared_device();
  ASSERT_TRUE(dev);
  const auto before = dev->resource_report();
  ASSERT_TRUE(before);
  auto src = target(*dev, 1, 1);
  const std::uint8_t px[] = {50, 0, 0, 255};
  dev->queue().write_texture(*src, {0, 0}, {1, 1}, px, 4);
  const BindGroupLayout layout{{{BindingKind::TextureSampler, "t"}}};
  auto group = dev->create_bind_group(layout, {{src, dev->create_sampler({}), nullptr}});
  auto make = [&](Blend blend) {
    PipelineDesc pd;
    pd.label = "shared";
    pd.shader = {shader_text("fullscreen.vert"), shader_text("blit.frag")};
    pd.groups = {layout};
    pd.blend = blend;
    return dev->create_pipeline(pd);
  };
  {
    auto replace = make(Blend::Replace);
    auto additive = make(Blend::Additive);
    EXPECT_EQ(dev->resource_report()->pipelines, before->pipelines + 2);
    // Two pipelines add one program between them, because only their blend state differs.
    EXPECT_EQ(dev->resource_report()->programs, before->programs + 1);
    PipelineDesc other;
    other.label = "specialised";
    other.shader = {shader_text("quad_snap.vert"), shader_text("quad_snap.frag")};
    other.groups = {layout};
    // A vertex is 16 bytes: two pairs of floats, at offsets 0 and 8.
    other.vertex = VertexLayout{16, {{0, 0, VertexFormat::Float32x2}, {1, 8, VertexFormat::Float32x2}}};
    other.constants = {{0, 2.0f}};
    auto specialised = dev->create_pipeline(other);
    EXPECT_EQ(dev->resource_report()->programs, before->programs + 2);

    using P = std::array<std::uint8_t, 4>;
    // The source red is 50 over a cleared red of 100, so replacing gives 50 and adding gives 150.
    // Both pipelines are alive while each draws, so state leaking through the shared program would
    // show.
    for (const auto& [pipeline, want] : {std::pair{replace, P{50, 0, 0, 255}}, std::pair{additive, P{150, 0, 0, 255}}}) {
      auto dst = target(*dev, 2, 2);
      auto enc = dev->create_encoder();
      auto pass = enc->begin_render_pass({{dst, LoadOp::Clear, StoreOp::Store, {100.0 / 255.0, 0, 0, 1}}, std::nullopt});
      pass->set_pipeline(pipeline);
      pass->set_bind_group(0, group);
      pass->draw(3);
      pass->end();
      dev->queue().submit(enc->finish());
      const auto img = read_texture(*dev, dst);
      const P got = pixel(img, 2, 1, 1);
      // A difference of 1 is allowed for rounding between floats and bytes.
      for (std::size_t c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 1) << c;
    }
  }
  // The shared program goes once the last pipeline using it is gone, so the count returns to where
  // it began.
  EXPECT_EQ(dev->resource_report()->programs, before->programs);
  EXPECT_EQ(dev->resource_report()->pipelines, before->pipelines);
}


// The driver's compiler state is held from a compile to the next submission
// only; a program linked after it was given back (here the same shader text
// again, its first program gone) compiles and draws as the first one did.
TEST(GlesDevice, TheCompilerIsGivenBackAtTheNextSubmissionAndCompilesAgain) {
  auto dev = shared_device();
  ASSERT_TRUE(dev);
  auto src = target(*dev, 1, 2);
  const std::uint8_t px[] = {255, 0, 0, 255, 0, 0, 255, 255};
  dev->queue().write_texture(*src, {0, 0}, {1, 2}, px, 4);
  const BindGroupLayout layout{{{BindingKind::TextureSampler, "t"}}};
  auto group = dev->create_bind_group(
      layout, {{src, dev->create_sampler(SamplerDesc{.mag = Filter::Nearest, .min = Filter::Nearest}), nullptr}});
  // Returns the top and bottom pixel of a 2×2 draw with a new pipeline.
  auto draw_once = [&] {
    // Taken inside the lambda so that each call measures its own change. The pipeline is local
    // too, so the first call's program is gone before the second call links.
    const auto before = dev->resource_report();
    PipelineDesc pd;
    pd.label = "compiled again";
    pd.shader = {shader_text("fullscreen.vert"), shader_text("blit.frag")};
    pd.groups = {layout};
    auto pipeline = dev->create_pipeline(pd);
    const auto made = dev->resource_report();
    EXPECT_EQ(made->programs, before->programs + 1) << "the program was linked anew";
    EXPECT_TRUE(made->compiler_held);
    auto dst = target(*dev, 2, 2);
    auto enc = dev->create_encoder();
    auto pass = enc->begin_render_pass({{dst, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 0}}, std::nullopt});
    pass->set_pipeline(pipeline);
    pass->set_bind_group(0, group);
    pass->draw(3);
    pass->end();
    dev->queue().submit(enc->finish());
    // Checked straight after the submission and before the readback, so that the release is put
    // down to this submit alone.
    EXPECT_FALSE(dev->resource_report()->compiler_held);
    const auto img = read_texture(*dev, dst);
    return std::pair{pixel(img, 2, 0, 0), pixel(img, 2, 1, 1)};
  };
  using P = std::array<std::uint8_t, 4>;
  const auto first = draw_once();
  EXPECT_EQ(first.first, (P{255, 0, 0, 255}));
  EXPECT_EQ(first.second, (P{0, 0, 255, 255}));
  // The second call repeats the program and compiler checks inside the lambda, and its pixels must
  // equal those of the first.
  EXPECT_EQ(draw_once(), first);
}

}  // namespace
}  // namespace velk::render
