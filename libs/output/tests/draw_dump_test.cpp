/*
 * Checks the text form of drawn frames, from single numbers up to the log file. The fixture
 * records commands in a draw list, lets a capturing sink turn them into draws and compares the
 * whole frame body with literal text, so a changed space or line order fails. Later tests feed
 * headers straight to dump_frame to check which frames are logged and how the counters move. The
 * last group parses the log setting, opens real files in temporary folders and reads them back or
 * captures the log messages.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "velk/base/log.hpp"
#include "velk/output/draw_dump.hpp"
#include "velk/testing/bytes.hpp"
#include "velk/testing/capture_sink.hpp"

namespace velk::output {
namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

struct FixedCase {
  float v;
  int decimals;
  const char* text;
};

TEST(DrawDumpNumbers, FixedRoundsTheExactValueTiesToEven) {
  // 0.125, 0.375 and -1.25 are exact in binary and so are true ties: they go to the even digits
  // 0.12, 0.38 and -1.2. Trailing zeros are dropped, and a value that rounds to zero loses its
  // minus sign.
  const std::vector<FixedCase> cases{
      {1.0f, 2, "1"},          {319.5f, 2, "319.5"},   {0.123456f, 4, "0.1235"}, {0.125f, 2, "0.12"},
      {0.375f, 2, "0.38"},     {2.675f, 2, "2.67"},     // the float lies below 2.675
      {-0.001f, 2, "0"},       {-0.0f, 4, "0"},         {-1.25f, 1, "-1.2"},     {100.0f, 5, "100"},
      {1e-6f, 5, "0"},         {0.1f, 5, "0.1"},        {INF, 2, "inf"},         {-INF, 2, "-inf"},
      {std::nanf(""), 2, "NaN"}, {-std::nanf(""), 4, "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(fixed_text(c.v, c.decimals), c.text) << c.v;
}

TEST(DrawDumpNumbers, GeneralUsesSixSignificantDigits) {
  // The exponent form starts at 1e6 and below 0.0001, as with printf's %g, so 100000 stays plain.
  // Unlike the fixed form, negative zero keeps its sign and a NaN is written in lower case.
  const std::vector<std::pair<float, const char*>> cases{
      {0.0f, "0"},       {-0.0f, "-0"},        {1.5e10f, "1.5e+10"}, {2.5e-5f, "2.5e-05"}, {100000.0f, "100000"},
      {1e6f, "1e+06"},   {0.0001f, "0.0001"},  {123.456f, "123.456"}, {0.1f, "0.1"},       {1234567.0f, "1.23457e+06"},
      {INF, "inf"},      {-INF, "-inf"},       {std::nanf(""), "nan"}, {-std::nanf(""), "nan"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(general_text(v), text) << v;
  // Alpha is written first, then red, green and blue: 11 22 33 with alpha 44 reads 44112233.
  EXPECT_EQ(colour_text(Rgba8{0x11, 0x22, 0x33, 0x44}), "44112233");
}

// The list must be declared before tex, whose initializer registers a texture in it. The
// constructor body runs after both and can then label that texture.
struct DumpFixture : ::testing::Test {
  DumpFixture() { list.set_label(tex, "face.png", 256, 128); }
  DrawList list;
  testing::CaptureSink sink;
  TextureId tex = list.register_rgba_named("face.anm", 0, 256, 128, std::vector<std::uint8_t>(256 * 128 * 4));

  std::string body() {
    std::uint32_t quads = 0;
    return frame_body(sink.frame(list), quads);
  }
  TexRect rect(float x, float y, float w, float h) const { return TexRect{tex, x, y, w, h, 0, 0, 1, 1, WHITE, 0}; }
};

using DrawDumpLines = DumpFixture;

TEST_F(DrawDumpLines, PlainSpritesTakeOneLineAndRepeatedStateIsWrittenOnce) {
  // Each edge is written half a pixel lower: x runs from 10 - 0.5 = 9.5 to 10 + 32 - 0.5 = 41.5.
  // The second sprite shares texture, state and viewport, so it adds just its R line.
  list.push(rect(10, 20, 32, 16));
  list.push(rect(0, 0, 8, 8));
  EXPECT_EQ(body(),
            "T face.png 256 128\n"
            "S blend=alpha atest=ge4 ztest=always zwrite=0 c=tex*col a=tex*col\n"
            "V 0 0 640 480\n"
            "R 9.5 19.5 41.5 35.5 0 0 1 1 ffffffff\n"
            "R -0.5 -0.5 7.5 7.5 0 0 1 1 ffffffff\n");
}

TEST_F(DrawDumpLines, DepthRotationAndUntexturedQuads) {
  std::array<Vertex, 4> v{pixel_vertex(10, 20, 0, 0, WHITE), pixel_vertex(42, 20, 1, 0, WHITE),
                          pixel_vertex(10, 36, 0, 1, WHITE), pixel_vertex(42, 36, 1, 1, WHITE)};
  // One depth shared by all four corners keeps the short R form, with 0.25 added at its end.
  for (Vertex& x : v) x.z = 0.25f;
  list.push(SetState{1});
  list.push_sprite_verts(tex, 1, 1, v);
  // Only y is taken from the new vertex, giving 20.5 beside the other top corner's 19.5. The shape
  // is no longer an upright rectangle, so it needs a Q line with four full corners.
  v[1].y = pixel_vertex(42, 21, 0, 0, WHITE).y;  // turned a little
  list.push_sprite_verts(tex, 1, 1, v);
  list.push_viewport({32, 16, 384, 448});
  // An untextured fill is written as a Q line even when upright, with dashes for texture
  // coordinates. Its corners stay at 0 and 2, without the half-pixel shift of the sprites.
  list.push_fill_rect(Rgba8{0x10, 0x20, 0x30, 0x80}, 0, 0, 2, 2);
  EXPECT_EQ(body(),
            "T face.png 256 128\n"
            "S blend=add atest=ge4 ztest=le zwrite=1 c=tex*col a=tex*col\n"
            "V 0 0 640 480\n"
            "R 9.5 19.5 41.5 35.5 0 0 1 1 ffffffff 0.25\n"
            "Q 9.5 19.5 0.25 1 0 0 ffffffff 41.5 20.5 0.25 1 1 0 ffffffff 9.5 35.5 0.25 1 0 1 ffffffff"
            " 41.5 35.5 0.25 1 1 1 ffffffff\n"
            "T -\n"
            "S blend=alpha atest=ge4 ztest=le zwrite=0 c=col a=col\n"
            "V 32 16 384 448\n"
            "Q 0 0 0 1 - - 80102030 2 0 0 1 - - 80102030 0 2 0 1 - - 80102030 2 2 0 1 - - 80102030\n");
}

TEST_F(DrawDumpLines, UnnamedTexturesFogClearsBlitsAndPolygons) {
  // No label is set for this texture, so its T line shows ?2 and the size 0 0 instead of a name
  // and 4 4.
  const auto plain = list.register_rgba(4, 4, SlotKind::Generated, nullptr, nullptr);
  list.set_fog(FogParams{100, 2.5e10f, 0x12, 0x34, 0x56});
  list.push(TexRect{plain, 0, 0, 4, 4, 0, 0, 1, 1, WHITE, 0});
  // Fog is switched off after the sprite, so the fog values belong to the sprite's S line alone.
  list.set_fog(std::nullopt);
  list.push(Clear{Rgba8{1, 2, 3, 4}});
  list.push(ClearDepth{0xabc});
  list.push(BlitTexture{tex, 5, 6});
  list.push(Polygon{{pixel_vertex(0, 0, 0, 0, WHITE), pixel_vertex(9, 0, 0, 0, WHITE), pixel_vertex(9, 9, 0, 0, WHITE)},
                    1});
  EXPECT_EQ(body(),
            "T ?2 0 0\n"
            "S blend=alpha atest=ge4 ztest=always zwrite=0 c=tex*col a=tex*col fog=ff123456,100,2.5e+10\n"
            "V 0 0 640 480\n"
            "R -0.5 -0.5 3.5 3.5 0 0 1 1 ffffffff\n"
            "C tz 04010203\n"
            "C z 00000abc\n"
            "K face.png screen 0 0 256 128 5 6\n"
            "T -\n"
            "S blend=add, atest=ge4 ztest=always zwrite=0 c=col a=col\n"
            "P fan 3 -0.5 -0.5 0 1 - - ffffffff 8.5 -0.5 0 1 - - ffffffff 8.5 8.5 0 1 - - ffffffff\n");
}

TEST(DrawDumpFrames, HeaderCountersAndRangeSelection) {
  DrawLogState s;
  s.draw_log = DrawLogFrames{};
  s.draw_log_mode = DRAW_LOG_COUNTED;
  s.draw_log_from = 2;
  s.draw_log_to = 3;
  // In scene 1 the expected line has 0 instead of 77 and takes the last value, 00ab. Scene 2 shows
  // its 500 and the value before the last, 0010. Without a demo playing, the demo fields read -1
  // 0.
  DumpHeader title{1, 77, false, 0, 0, 0x1234, 0x00ab};
  DumpHeader game{2, 500, true, 3, 41, 0x0010, 0xffff};
  const std::vector<CapturedDraw> none;
  dump_frame(s, title, none);
  dump_frame(s, title, none);
  dump_frame(s, game, none);
  dump_frame(s, game, none);
  const auto& frames = std::get<DrawLogFrames>(s.draw_log).frames;
  EXPECT_EQ(frames, (std::vector<std::string>{"F 2 1 2 0 -1 0 00ab 0\n", "F 3 2 1 500 3 41 0010 0\n"}));
  EXPECT_EQ(s.draw_log_frame, 4u);  // unlogged frames still count
  // The scene count starts again when the scene changes: the title frames count 1 and 2, then the
  // game frames 1 and 2.
  EXPECT_EQ(s.draw_log_scene_frames, 2u);

  DrawLogState demo;
  demo.draw_log = DrawLogFrames{};
  demo.draw_log_mode = DRAW_LOG_DEMO;
  demo.draw_log_from = 41;
  demo.draw_log_to = 41;
  // Demo mode selects by the demo's own frame number, and only while a demo plays. The first call
  // matches 41, the second has 42, and the third has 41 again but no demo playing.
  dump_frame(demo, game, none);
  game.demo_frame = 42;
  dump_frame(demo, game, none);
  game.demo_frame = 41;
  game.demo_playing = false;
  dump_frame(demo, game, none);
  EXPECT_EQ(std::get<DrawLogFrames>(demo.draw_log).frames, (std::vector<std::string>{"F 1 2 1 500 3 41 0010 0\n"}));

  DrawLogState off;
  dump_frame(off, game, none);
  // A state without a log does not even count frames.
  EXPECT_EQ(off.draw_log_frame, 0u);
}

TEST_F(DrawDumpLines, DumpingPlaysTheListThroughTheSinkOnce) {
  DrawLogState s;
  s.draw_log = DrawLogFrames{};
  list.push(rect(10, 20, 32, 16));
  dump_draw_list(sink, list, s, DumpHeader{});
  // The dump has to play the list to see its draws, which empties it. The sink keeps the quad, so
  // the later list with just a Present still shows one draw.
  EXPECT_TRUE(list.commands.empty());
  list.push(Present{});
  sink.submit(list);  // the frame's end: the quad is drawn once, at this Present
  ASSERT_EQ(sink.presented.size(), 1u);
  EXPECT_EQ(sink.presented[0].size(), 1u);
  EXPECT_EQ(std::get<DrawLogFrames>(s.draw_log).frames.at(0),
            "F 1 0 1 0 -1 0 0000 1\n"
            "T face.png 256 128\n"
            "S blend=alpha atest=ge4 ztest=always zwrite=0 c=tex*col a=tex*col\n"
            "V 0 0 640 480\n"
            "R 9.5 19.5 41.5 35.5 0 0 1 1 ffffffff\n");
}

struct RequestCase {
  const char* value;
  const char* path;
  std::uint8_t mode;
  std::int64_t from, to;
};

TEST(DrawDumpOpen, ValueSplitsIntoPathAndRange) {
  // The split is at the last comma, so "a,b.log" survives as a path. A range that does not parse
  // in full, or overflows, is dropped while the path is kept, and every frame is logged. The end
  // may be negative or below the start, as in 5 to -3.
  const std::vector<RequestCase> cases{
      {"out.log", "out.log", DRAW_LOG_ALL, 0, 0},
      {"out.log,d100-200", "out.log", DRAW_LOG_DEMO, 100, 200},
      {"out.log,100-200", "out.log", DRAW_LOG_COUNTED, 100, 200},
      {"out.log,junk", "out.log", DRAW_LOG_ALL, 0, 0},
      {"a,b.log,+5--3", "a,b.log", DRAW_LOG_COUNTED, 5, -3},
      {"x,-5-7", "x", DRAW_LOG_ALL, 0, 0},
      {"x,d", "x", DRAW_LOG_ALL, 0, 0},
      {"x,", "x", DRAW_LOG_ALL, 0, 0},
      {"x,5-", "x", DRAW_LOG_ALL, 0, 0},
      {"x,5-7z", "x", DRAW_LOG_ALL, 0, 0},
      {"x,99999999999999999999-1", "x", DRAW_LOG_ALL, 0, 0},
      {"x,9223372036854775807--9223372036854775808", "x", DRAW_LOG_COUNTED, INT64_MAX, INT64_MIN},
  };
  for (const auto& c : cases) {
    const DrawLogRequest s = parse_draw_log(c.value);
    EXPECT_EQ(s.path, c.path) << c.value;
    EXPECT_EQ(s.mode, c.mode) << c.value;
    EXPECT_EQ(s.from, c.from) << c.value;
    EXPECT_EQ(s.to, c.to) << c.value;
  }
}

struct LogCapture {
  LogCapture() {
    // The hook captures this object's address, so the destructor must remove it before lines is
    // destroyed.
    base::log::set_record_hook([this](base::log::Level, std::string_view target, std::string_view message) {
      lines.push_back(std::string(target) + " " + std::string(message));
    });
  }
  ~LogCapture() { base::log::set_record_hook(nullptr); }
  std::vector<std::string> lines;
};

TEST(DrawDumpOpen, RefusesXzAndReportsFilesThatCannotBeCreated) {
  testing::TempDir dir;
  LogCapture log;
  const std::string xz = (dir / "trace.log.xz").string();
  // The range is split off before the ending is tested, so ",1-2" does not hide the .xz. Refusal
  // comes before any file is created.
  EXPECT_TRUE(open_draw_log(xz + ",1-2").off());
  EXPECT_FALSE(std::filesystem::exists(xz));
  // The parent folders do not exist, so creating the file fails with the system's own message,
  // which the second log line must repeat.
  const std::string missing = (dir / "no/such/folder.log").string();
  EXPECT_TRUE(open_draw_log(missing).off());
  EXPECT_EQ(log.lines,
            (std::vector<std::string>{
                "velk::app VELK_DRAWLOG=" + xz +
                    ": the game writes plain text; use the session / drawrun tools for .xz logs",
                "velk::app VELK_DRAWLOG=" + missing + ": No such file or directory"}));
}

TEST(DrawDumpOpen, WritesFrameTextsToTheFileAndTruncatesAnOldOne) {
  testing::TempDir dir;
  const auto path = dir / "draw.log";
  testing::write_file(path, testing::bytes_of("old contents that must go away\n"));
  {
    DrawLogState s = open_draw_log(path.string() + ",2-2");
    ASSERT_FALSE(s.off());
    EXPECT_EQ(s.draw_log_mode, DRAW_LOG_COUNTED);
    const std::vector<CapturedDraw> draws{CapturedClear{FULL_SCREEN, 5, 0, {}}};
    const DumpHeader h{2, 9, false, 0, 0, 0xbeef, 0};
    // The first call is frame 1 and lies outside 2-2; the second is frame 2 and is written. The
    // file therefore holds one frame, whose scene count is also 2.
    dump_frame(s, h, draws);
    dump_frame(s, h, draws);
  }  // dropping the state flushes the file
  EXPECT_EQ(testing::read_file(path), testing::bytes_of("F 2 2 2 9 -1 0 beef 0\nV 0 0 640 480\nC z 00000005\n"));
}

}  // namespace
}  // namespace velk::output
