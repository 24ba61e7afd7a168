/*
 * Plays draw lists through a capturing sink and checks what the frame builder makes of them: trace
 * records, vertices, indices and batches. Commands and texture operations are merged by stamp, so
 * a label, free or capture affects just the commands after it. A Present ends the frame and
 * empties both the builder's buffers and the trace, so tests that look at them read them before
 * one or expect only what follows it.
 */
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "velk/output/frame_builder.hpp"
#include "velk/testing/capture_sink.hpp"

namespace velk::output {
namespace {

// Clip-space positions of a record's vertices, in the order stored.
std::vector<Point> pixels_of(const std::array<Vertex, 4>& v) {
  std::vector<Point> out;
  for (const Vertex& x : v) out.push_back({x.x, x.y});
  return out;
}
// The clip-space positions the renderer gives these pixel positions.
std::vector<Point> at(std::vector<Point> px) {
  // The vector was passed by value, so the caller's points stay as they were. Expected positions
  // go through the same conversion as the drawn ones and can be compared exactly, without a
  // tolerance.
  for (Point& p : px) {
    const Vertex v = pixel_vertex(p.x, p.y, 0, 0, WHITE);
    p = {v.x, v.y};
  }
  return px;
}

// Skips clears, blits and polygons, so an index into the result counts quads alone, in drawing
// order.
std::vector<CapturedQuad> quads(const std::vector<CapturedDraw>& draws) {
  std::vector<CapturedQuad> out;
  for (const auto& d : draws)
    if (const auto* q = std::get_if<CapturedQuad>(&d)) out.push_back(*q);
  return out;
}

// Strip order: top left, top right, bottom left, bottom right, with texture coordinates running
// from 0 to 1.
std::array<Vertex, 4> strip_verts(float x, float y, float w, float h) {
  return {pixel_vertex(x, y, 0, 0, WHITE), pixel_vertex(x + w, y, 1, 0, WHITE), pixel_vertex(x, y + h, 0, 1, WHITE),
          pixel_vertex(x + w, y + h, 1, 1, WHITE)};
}

// Member order matters: the initializer of tex registers a texture in list, so list must be
// declared before it. The constructor body runs after both, when tex (slot 1) can be labelled.
// Every test thus starts with three operations at stamp 0: the white upload, this upload and its
// label.
struct Fixture : ::testing::Test {
  Fixture() { list.set_label(tex, "sprite.png", 64, 32); }
  DrawList list;
  testing::CaptureSink sink;
  TextureId tex = list.register_rgba_named("sprite.anm", 0, 64, 32, std::vector<std::uint8_t>(64 * 32 * 4));
};

using FrameBuilderTest = Fixture;

TEST_F(FrameBuilderTest, FanCommandsAreRecordedInStripOrderAndFillsShiftHalfAPixel) {
  // A textured rectangle keeps its corners at 0 and 1, while the fill of the same size below moves
  // to 0.5 and 1.5.
  list.push(TexRect{tex, 0, 0, 1, 1, 0, 0, 1, 1, WHITE, 0});
  list.push_fill_rect(WHITE, 0, 0, 1, 1);
  list.push_viewport({10, 20, 30, 40});
  // Fills the viewport just pushed, shifted like the other fill: x runs from 10.5 to 10 + 30 + 0.5
  // = 40.5, y from 20.5 to 60.5.
  list.push_fill_viewport(WHITE);
  // The corners go round the edge here and in strip order in the next command; both describe the
  // same square, so their records must be equal.
  list.push(TexQuad{tex, {Point{0, 0}, Point{8, 0}, Point{8, 8}, Point{0, 8}}, {}, WHITE, 1});
  list.push(TexQuadAlt{tex, {Point{0, 0}, Point{8, 0}, Point{0, 8}, Point{8, 8}}, {}, WHITE, 1});
  const auto q = quads(sink.frame(list));
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(pixels_of(q[0].vertices), at({{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
  EXPECT_EQ(pixels_of(q[1].vertices), at({{0.5f, 0.5f}, {1.5f, 0.5f}, {0.5f, 1.5f}, {1.5f, 1.5f}}));
  EXPECT_EQ(pixels_of(q[2].vertices), at({{10.5f, 20.5f}, {40.5f, 20.5f}, {10.5f, 60.5f}, {40.5f, 60.5f}}));
  EXPECT_EQ(pixels_of(q[3].vertices), pixels_of(q[4].vertices));
  // The builder's own index pattern: fan 0-1-2 0-2-3 for TexQuad, strip 0-1-2 1-2-3 for TexQuadAlt.
  const auto& idx = sink.builder().indices();
  // Five quads of six indices. The fourth quad starts at index 3 * 6 = 18 and at vertex 3 * 4 =
  // 12, which is where the expected numbers begin.
  ASSERT_EQ(idx.size(), 30u);
  EXPECT_EQ(std::vector<std::uint32_t>(idx.begin() + 18, idx.end()),
            (std::vector<std::uint32_t>{12, 13, 14, 12, 14, 15, 16, 17, 18, 17, 18, 19}));
}

TEST_F(FrameBuilderTest, RecordsCarryStateTextureNameClipAndFog) {
  // Turns the depth test on for commands that follow the shared state. The sprite picks it up; the
  // three quads after it do not.
  list.push(SetState{1});
  list.set_fog(FogParams{10, 20, 1, 2, 3});
  list.push_sprite_verts(tex, 1, 1, strip_verts(0, 0, 4, 4));
  list.push(QuadVerts{tex, strip_verts(0, 0, 4, 4), 0, 0, 1});
  list.push(QuadVertsAlt{tex, strip_verts(0, 0, 4, 4), 0, 0, 1});
  list.push(TexQuadVerts{0, strip_verts(0, 0, 4, 4), 0, 0, 1});
  const auto q = quads(sink.frame(list));
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(q[0].fog, (FogParams{10, 20, 1, 2, 3}));
  // The record carries the label and its size, not the name sprite.anm the texture was registered
  // under.
  EXPECT_EQ(*q[0].name, "sprite.png");
  EXPECT_EQ(q[0].name_height, 32u);
  EXPECT_EQ((std::vector<int>{q[0].textured, q[0].additive, q[0].depth_test, q[0].depth_write}),
            (std::vector<int>{1, 1, 1, 1}));
  // QuadVerts and QuadVertsAlt ignore their texture; TexQuadVerts with texture 0 is the same quad.
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(q[i].texture, 0u);
    EXPECT_EQ(q[i].textured, 0);
    EXPECT_EQ(q[i].depth_test, 0);  // these carry their own depth-test byte
    EXPECT_EQ(q[i].vertices, q[1].vertices);
  }
}

// Each quad adds six indices and a batch holds a half-open range of them: the two merged
// rectangles take 0 to 12, the third 12 to 18, and the next two 18 to 30. A viewport or state
// command makes no batch by itself; what counts is whether the next quad differs from the open
// batch.
TEST_F(FrameBuilderTest, BatchesMergeOnlyOnEqualTextureStateAndClip) {
  const auto rect = [&](TextureId t, std::uint8_t blend) { return TexRect{t, 0, 0, 4, 4, 0, 0, 1, 1, WHITE, blend}; };
  list.push(rect(tex, 0));
  list.push(rect(tex, 0));  // merges
  list.push(rect(0, 0));    // other texture
  list.push(rect(0, 1));    // other state
  list.push_viewport({0, 0, 640, 480});
  list.push(rect(0, 1));    // the same viewport again: merges
  // Clips are compared exactly, so a hundredth of a pixel is enough to start a new batch.
  list.push_viewport({0, 0, 640, 479.99f});
  list.push(rect(0, 1));    // a clip that differs by a hair
  list.push(SetState{1});
  list.push(rect(0, 1));    // depth test differs
  sink.submit(list);
  const auto& b = sink.builder().batches();
  ASSERT_EQ(b.size(), 5u);
  EXPECT_EQ(b[0], (Batch{state_word(0, 0, 0), tex, FULL_SCREEN, 0, 12}));
  EXPECT_EQ(b[1], (Batch{state_word(0, 0, 0), 0, FULL_SCREEN, 12, 18}));
  EXPECT_EQ(b[2], (Batch{state_word(1, 0, 0), 0, FULL_SCREEN, 18, 30}));
  EXPECT_EQ(b[3].clip, (ScreenRect{0, 0, 640, 479.99f}));
  EXPECT_EQ(b[4].state, state_word(1, 1, 0));
}

TEST_F(FrameBuilderTest, ClearsRecordTheirValueAndDrawTheViewportAtFullDepth) {
  list.push_viewport({32, 16, 384, 448});
  list.push(Clear{Rgba8{1, 2, 3, 4}});
  list.push(Clear{std::nullopt});
  list.push(ClearDepth{0x1234});
  const auto draws = sink.frame(list);
  ASSERT_EQ(draws.size(), 3u);
  const auto& a = std::get<CapturedClear>(draws[0]);
  // The recorded value is separate from the depth drawn: the vertex check below finds z at 1.0 for
  // this same clear.
  EXPECT_EQ(a.value, 0xFF000000u);
  EXPECT_EQ(a.has_colour, 1);
  EXPECT_EQ(a.colour, (Rgba8{1, 2, 3, 4}));
  EXPECT_EQ(a.clip, (ScreenRect{32, 16, 384, 448}));
  EXPECT_EQ(std::get<CapturedClear>(draws[1]).value, 0xFF000000u);
  EXPECT_EQ(std::get<CapturedClear>(draws[1]).has_colour, 0);
  EXPECT_EQ(std::get<CapturedClear>(draws[2]).value, 0x1234u);
  const auto& b = sink.builder().batches();
  ASSERT_EQ(b.size(), 2u);  // the two depth-only clears share a batch
  // The last part of the state word sets the two kinds of clear apart, 1 with a colour and 2 for
  // depth only.
  EXPECT_EQ(b[0].state, state_word(0, 0, 1, 1));
  EXPECT_EQ(b[1].state, state_word(0, 0, 1, 2));
  const Vertex& v = sink.builder().vertices()[0];
  EXPECT_EQ(v.z, 1.0f);
  // The corners are the plain viewport, 32 + 384 = 416 and 16 + 448 = 464, without the half-pixel
  // shift that fills get.
  EXPECT_EQ(pixels_of({sink.builder().vertices()[0], sink.builder().vertices()[1], sink.builder().vertices()[2],
                       sink.builder().vertices()[3]}),
            at({{32, 16}, {416, 16}, {32, 464}, {416, 464}}));
}

TEST_F(FrameBuilderTest, BlitsAndPolygonsWriteTheirOwnRecords) {
  // Stamped 0, so creating the target runs ahead of all commands and its blit from the screen is
  // the first record.
  const auto target = list.create_render_target();
  list.push(BlitTexture{tex, 3.9f, -2});
  list.push(BlitRegion{target, 32, 16, 384, 448, 100, 50});
  list.push(Polygon{{pixel_vertex(0, 0, 0, 0, WHITE), pixel_vertex(9, 0, 0, 0, WHITE)}, 0});
  list.push(Polygon{{pixel_vertex(0, 0, 0, 0, WHITE), pixel_vertex(9, 0, 0, 0, WHITE), pixel_vertex(9, 9, 0, 0, WHITE),
                     pixel_vertex(0, 9, 0, 0, WHITE)},
                    1});
  const auto draws = sink.frame(list);
  ASSERT_EQ(draws.size(), 4u);
  const auto& made = std::get<CapturedBlit>(draws[0]);
  EXPECT_EQ(made.source, "screen");
  EXPECT_EQ(made.target, "velklogo.jpg");
  const auto& k1 = std::get<CapturedBlit>(draws[1]);
  EXPECT_EQ(k1.source, "sprite.png");
  EXPECT_EQ((std::vector<std::uint32_t>{k1.src_w, k1.src_h, k1.dst_x, k1.dst_y}),
            (std::vector<std::uint32_t>{64, 32, 3, 0}));  // truncated, negative saturates at 0
  const auto& k2 = std::get<CapturedBlit>(draws[2]);
  EXPECT_EQ(k2.source, "velklogo.jpg");
  EXPECT_EQ(k2.target, "screen");
  EXPECT_EQ((std::vector<std::uint32_t>{k2.src_x, k2.src_y, k2.src_w, k2.src_h, k2.dst_x, k2.dst_y}),
            (std::vector<std::uint32_t>{32, 16, 384, 448, 100, 50}));
  const auto& p = std::get<CapturedPolygon>(draws[3]);
  EXPECT_EQ(p.vertices.size(), 4u);
  EXPECT_EQ(p.blend, 1);
  // The region's uvs come from the target's base size.
  const Vertex& r0 = sink.builder().vertices()[4];
  EXPECT_EQ(r0.u, 32.0f / 640.0f);
  EXPECT_EQ(r0.v, 16.0f / 480.0f);
  // Two fan triangles, each indexed twice, in one batch; the two-vertex polygon drew nothing.
  const auto& b = sink.builder().batches();
  ASSERT_EQ(b.size(), 3u);
  // Two triangles of three indices, each written twice, make 12.
  EXPECT_EQ(b[2].end - b[2].first, 12u);
  // The two blits used indices 0 to 11. Each fan triangle takes up four vertices, like a quad: the
  // first starts at 8, the second at 12, and no index refers to vertex 11.
  EXPECT_EQ(std::vector<std::uint32_t>(sink.builder().indices().begin() + 12, sink.builder().indices().end()),
            (std::vector<std::uint32_t>{8, 9, 10, 8, 9, 10, 12, 13, 14, 12, 13, 14}));
}

TEST_F(FrameBuilderTest, UnnamedSlotsAreLabelledByIdAndPlayAreaCapturesRecordOnlyOneToOne) {
  // Slots 0 and 1 are taken, so this is slot 2. It has neither name nor label, and records call it
  // ?2.
  const auto plain = list.register_rgba(256, 256, SlotKind::Generated, nullptr, nullptr);
  list.queue_texture_op(CapturePlayArea{32, 16, 384, 448, 0, 0, 384, 448, plain});  // clipped by the slot, recorded
  list.queue_texture_op(CapturePlayArea{32, 16, 384, 448, 0, 0, 192, 224, plain});  // scaled: no record
  list.queue_texture_op(CapturePlayArea{32, 16, 384, 448, 256, 0, 384, 448, plain});  // nothing left to draw
  list.push(BlitTexture{plain, 0, 0});
  const auto draws = sink.frame(list);
  // The first capture counts as one to one by its requested sizes, 384x448 on both sides, even
  // though the 256x256 slot cuts it. It is recorded ahead of the blit because captures at stamp 0
  // run first.
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(std::get<CapturedBlit>(draws[0]).target, "?2");
  EXPECT_EQ(std::get<CapturedBlit>(draws[1]).source, "?2");
}

TEST_F(FrameBuilderTest, OperationsRunAtTheirStamps) {
  // Notes how many quads the builder holds whenever an operation reaches the backend, which shows
  // where in the command order it ran.
  struct Probe : FrameBackend {
    const FrameBuilder* b = nullptr;
    std::vector<std::size_t> quads_before;  // quads built when each op ran
    void apply_texture_op(const TextureOpKind&) override { quads_before.push_back(b->vertices().size() / 4); }
    void present(const FrameBuilder&) override {}
  };
  FrameBuilder builder;
  Probe probe;
  probe.b = &builder;
  const auto rect = TexRect{0, 0, 0, 4, 4, 0, 0, 1, 1, WHITE, 0};
  list.queue_texture_op(Free{99});  // stamp 0, like the white texture's upload and the fixture's two ops
  list.push(rect);
  list.push(rect);
  list.queue_texture_op(Free{98});  // stamp 2: after both quads
  list.push(Present{});
  list.queue_texture_op(Free{97});  // stamp 3, past the last command: still applied, after Present
  builder.run(list, &probe);
  // Four operations at stamp 0 see no quads, the one at stamp 2 sees both, and the last sees none
  // because the Present before it emptied the frame.
  EXPECT_EQ(probe.quads_before, (std::vector<std::size_t>{0, 0, 0, 0, 2, 0}));
}

TEST_F(FrameBuilderTest, FreeAndLabelChangeWhatLaterRecordsName) {
  // Still stamp 0 but queued after the fixture's label, so it replaces that label before the first
  // sprite.
  list.set_label(tex, "face.png", 128, 64);
  list.push_sprite_verts(tex, 0, 0, strip_verts(0, 0, 4, 4));
  list.free_texture(tex);
  // Drawing a freed slot as a sprite is recorded without a name. A blit of such a slot stops the
  // program instead, because it needs the texture's size.
  list.push_sprite_verts(tex, 0, 0, strip_verts(0, 0, 4, 4));
  const auto q = quads(sink.frame(list));
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(*q[0].name, "face.png");
  EXPECT_EQ(q[0].name_width, 128u);
  EXPECT_EQ(q[1].name, nullptr);
  // A quad counts as textured by its nonzero id, whether or not the slot is still live.
  EXPECT_EQ(q[1].textured, 1);
}

TEST_F(FrameBuilderTest, PresentEmptiesTheFrameAndTheTrace) {
  // Viewport, fog and depth test are set to unusual values so that the quad after the Present can
  // show all three were reset.
  list.push_viewport({1, 2, 3, 4});
  list.set_fog(FogParams{});
  list.push(SetState{1});
  list.push_fill_rect(WHITE, 0, 0, 1, 1);
  list.push(Present{});
  list.push_fill_rect(WHITE, 5, 5, 1, 1);
  const auto draws = sink.frame(list);
  ASSERT_EQ(draws.size(), 1u);  // only what came after the Present
  const auto& q = std::get<CapturedQuad>(draws[0]);
  EXPECT_EQ(q.clip, FULL_SCREEN);
  EXPECT_FALSE(q.fog);
  EXPECT_EQ(q.depth_test, 0);
  EXPECT_EQ(sink.presents, 1u);
  EXPECT_EQ(sink.presented[0].size(), 1u);
  EXPECT_EQ(sink.builder().batches().size(), 1u);

  // The quad left over from the previous submit is still in the builder and belongs to this
  // Present, which then empties the trace.
  list.push(Present{});
  EXPECT_TRUE(sink.submit_and_take_capture(list).empty());
  // The next list drops what the sink kept of the last one.
  ASSERT_EQ(sink.presented.size(), 1u);
  EXPECT_EQ(sink.presented[0].size(), 1u);  // the quad left over drew at this Present
  // With this set, frames already kept are not dropped when the next list arrives, so the count
  // goes from one to two.
  sink.keep_every_frame = true;
  list.push(Present{});
  sink.submit(list);
  EXPECT_EQ(sink.presented.size(), 2u);
}

TEST(CaptureSinkTest, CaptureStaysOffUntilEnabledAndEnablingTwiceKeepsRecords) {
  testing::CaptureSink sink;
  DrawList list;
  list.push_fill_viewport(WHITE);
  EXPECT_TRUE(sink.submit_and_take_capture(list).empty());
  EXPECT_FALSE(sink.builder().capturing());
  sink.enable_capture();
  list.push_fill_viewport(WHITE);
  sink.submit(list);
  sink.enable_capture();
  list.push_fill_viewport(WHITE);
  // The fill submitted before capture was enabled is missing. The other two are both here: a plain
  // submit leaves its record in the trace, and enabling again did not clear it.
  EXPECT_EQ(sink.submit_and_take_capture(list).size(), 2u);
  EXPECT_EQ(sink_cast<testing::CaptureSink>(sink), &sink);
}

TEST(CaptureSinkTest, BlitOfAFreedTextureStopsTheProgram) {
  testing::CaptureSink sink;
  DrawList list;
  // Slot 5 was never registered, and it stops with the same message as a freed one.
  list.push(BlitTexture{5, 0, 0});
  EXPECT_DEATH(sink.submit(list), "freed texture");
}

}  // namespace
}  // namespace velk::output
