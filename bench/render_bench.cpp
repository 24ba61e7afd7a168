// Rendering a typical game frame on Mesa's software rasteriser: 2,000 sprites
// from two textures in a few batches and a few texture operations, at 1× and 2×,
// with and without the texture operations; and beside it the floor, a bare GL
// ES 3 loop on the same EGL driver drawing the same quads from one texture in
// one draw call and reading the frame back. The renderer's runs report their
// time over the bare loop's at the same scale as `vs_bare` (wall) and
// `vs_bare_cpu` (the CPU time of all the process's threads).
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/quad_sampling.hpp"

namespace {

using namespace velk;

// The bare loop's mean frame time per render scale, wall and the CPU time of
// every thread of the process (the rasteriser's threads do most of the work;
// on a loaded machine the CPU time is the steadier figure), filled by its
// benchmark's latest run (registered first, so in a plain run it runs before
// the renderer's; with repetitions interleaved, as scripts/bench.sh runs them,
// a renderer's run before any bare one reports no ratio counters).
std::array<double, 3> g_bare_seconds{};
std::array<double, 3> g_bare_cpu_seconds{};

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Quad {
  float x, y;
  std::uint32_t texture;  // 0 bullets, 1 items
  std::uint8_t blend;     // 1 additive
};

// The frame's quads in draw order: enemy bullets, items, additive effects and
// the player's shots, spread over the play area.
std::vector<Quad> frame_quads() {
  struct Group {
    std::uint32_t count, texture;
    std::uint8_t blend;
  } groups[] = {{300, 1, 0}, {1400, 0, 0}, {200, 0, 1}, {100, 1, 0}};
  std::vector<Quad> quads;
  std::uint32_t n = 0;
  for (const auto& g : groups) {
    for (std::uint32_t i = 0; i < g.count; ++i, ++n) {
      quads.push_back({32.0f + static_cast<float>((n * 37) % 368), 16.0f + static_cast<float>((n * 53) % 432),
                       g.texture, g.blend});
    }
  }
  return quads;
}

GLuint compile(GLenum kind, const char* text) {
  const GLuint sh = glCreateShader(kind);
  glShaderSource(sh, 1, &text, nullptr);
  glCompileShader(sh);
  return sh;
}

// The floor: one EGL context on Mesa's surfaceless platform, a 640·s × 480·s
// colour target, one 256×256 texture (the sheet at 1×), the 2,000 quads written into one vertex
// buffer and drawn alpha-blended in one call, and the frame read back.
void BM_BareGlesFrame(benchmark::State& state) {
  const auto scale = static_cast<GLsizei>(state.range(0));
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay d = get_display ? get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr) || !eglBindAPI(EGL_OPENGL_ES_API)) {
    state.SkipWithError("no surfaceless EGL display");
    return;
  }
  const EGLint config_attribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  eglChooseConfig(d, config_attribs, &config, 1, &count);
  const EGLint context_attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  EGLContext ctx = count > 0 ? eglCreateContext(d, config, EGL_NO_CONTEXT, context_attribs) : EGL_NO_CONTEXT;
  if (ctx == EGL_NO_CONTEXT || !eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    state.SkipWithError("no GL ES 3 context");
    return;
  }
  const GLsizei w = 640 * scale, h = 480 * scale;
  GLuint target = 0, fbo = 0, texture = 0;
  glGenTextures(1, &target);
  glBindTexture(GL_TEXTURE_2D, target);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  const std::vector<std::uint8_t> sheet(256 * 256 * 4, 180);
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 256, 256);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 256, 256, GL_RGBA, GL_UNSIGNED_BYTE, sheet.data());
  // Sampled as the game's quads are: bilinear, repeating.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);

  const GLuint program = glCreateProgram();
  glAttachShader(program, compile(GL_VERTEX_SHADER, R"(#version 300 es
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
out vec2 v_uv;
out vec4 v_colour;
void main() {
  v_uv = uv;
  v_colour = colour;
  gl_Position = vec4(pos.x / 320.0 - 1.0, pos.y / 240.0 - 1.0, 0.0, 1.0);
})"));
  glAttachShader(program, compile(GL_FRAGMENT_SHADER, R"(#version 300 es
precision mediump float;
uniform sampler2D tex;
in vec2 v_uv;
in vec4 v_colour;
out vec4 frag;
void main() { frag = texture(tex, v_uv) * v_colour; })"));
  glLinkProgram(program);
  glUseProgram(program);

  struct Vertex {
    float x, y, u, v;
    std::uint8_t rgba[4];
  };
  std::vector<Vertex> vertices;
  std::vector<std::uint32_t> indices;
  for (const Quad& q : frame_quads()) {
    const auto base = static_cast<std::uint32_t>(vertices.size());
    for (const auto& [dx, dy] : {std::pair{0.0f, 0.0f}, {16.0f, 0.0f}, {16.0f, 16.0f}, {0.0f, 16.0f}}) {
      vertices.push_back({q.x + dx, q.y + dy, dx / 64.0f, dy / 64.0f, {255, 255, 255, 200}});
    }
    for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
  }
  GLuint buffers[2];
  glGenBuffers(2, buffers);
  glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_SCISSOR_TEST);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4);
  auto frame = [&] {
    // The vertices go up every frame, as a game's do.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(),
                 GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(),
                 GL_STREAM_DRAW);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<void*>(8));
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(16));
    glViewport(0, 0, w, h);
    glScissor(0, 0, w, h);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(32 * scale, 16 * scale, 384 * scale, 448 * scale);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices.size()), GL_UNSIGNED_INT, nullptr);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  };
  frame();
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = process_cpu_seconds();
  for (auto _ : state) frame();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = process_cpu_seconds() - cpu_start;
  if (state.iterations() > 0 && static_cast<std::size_t>(scale) < g_bare_seconds.size()) {
    const double n = static_cast<double>(state.iterations());
    g_bare_seconds[static_cast<std::size_t>(scale)] = seconds / n;
    g_bare_cpu_seconds[static_cast<std::size_t>(scale)] = cpu / n;
    state.counters["cpu_ms"] = cpu / n * 1e3;
  }
  if (glGetError() != GL_NO_ERROR) state.SkipWithError("GL error");
  glDeleteBuffers(2, buffers);
  glDeleteProgram(program);
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &target);
  glDeleteTextures(1, &texture);
  eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(d, ctx);
}
BENCHMARK(BM_BareGlesFrame)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// How the sprites show their texels: a quarter of the 256×256 sheet squeezed
// into 16×16 game pixels (as the bare loop draws them), or 16×16 texels at
// one texel a game pixel as the game draws most sprites, upright or turned
// as aimed bullets are.
enum class Sprites { QuarterSheet, TexelPerPixel, TexelPerPixelTurned };

// 16×16 sprites spread over the play area: enemy bullets, then items, then
// additive effects, then the player's shots, as the draw chain emits them.
void fill_frame(output::DrawList& list, output::TextureId bullets, output::TextureId items,
                Sprites sprites = Sprites::QuarterSheet) {
  struct Group {
    std::uint32_t count;
    output::TextureId texture;
    std::uint8_t blend;
  } groups[] = {{300, items, 0}, {1400, bullets, 0}, {200, bullets, 1}, {100, items, 0}};
  list.push_viewport({32, 16, 384, 448});
  const float extent = sprites == Sprites::QuarterSheet ? 0.25f : 16.0f / 256.0f;
  std::uint32_t n = 0;
  for (const auto& g : groups) {
    for (std::uint32_t i = 0; i < g.count; ++i, ++n) {
      const float x = 32.0f + static_cast<float>((n * 37) % 368), y = 16.0f + static_cast<float>((n * 53) % 432);
      if (sprites != Sprites::TexelPerPixelTurned) {
        list.push(output::TexRect{g.texture, x, y, 16, 16, 0, 0, extent, extent, {255, 255, 255, 200}, g.blend});
        continue;
      }
      const float a = static_cast<float>(n % 64) * 0.0982f, c = std::cos(a) * 8.0f, sn = std::sin(a) * 8.0f;
      const std::array<output::Point, 4> corners{output::Point{x + 8 - c + sn, y + 8 - sn - c},
                                                 {x + 8 + c + sn, y + 8 + sn - c},
                                                 {x + 8 + c - sn, y + 8 + sn + c},
                                                 {x + 8 - c - sn, y + 8 - sn + c}};
      const std::array<output::Point, 4> uvs{output::Point{0, 0}, {extent, 0}, {extent, extent}, {0, extent}};
      list.push(output::TexQuad{g.texture, corners, uvs, {255, 255, 255, 200}, g.blend});
    }
  }
  list.push_viewport(output::FULL_SCREEN);
}

// A renderer on Mesa's headless device with the frame's two 256×256 sprite
// sheets and a capture target registered and uploaded; no renderer (the
// benchmark skipped) without a device.
struct SpriteScene {
  std::unique_ptr<render::Gfx> gfx;
  output::DrawList list;
  output::TextureId bullets{}, items{}, capture{};
};

SpriteScene open_sprite_scene(benchmark::State& state, std::uint32_t scale) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  SpriteScene scene;
  auto device = render::gpu::create_gles_headless_device();
  if (!device) {
    state.SkipWithError(device.error().message.c_str());
    return scene;
  }
  scene.gfx = std::make_unique<render::Gfx>(*device, render::gpu::Format::Rgba8Unorm);
  scene.gfx->headless_present = 1;
  scene.gfx->render_scale = scale;
  auto sheet = std::make_shared<const std::vector<std::uint8_t>>(256 * 256 * 4, 180);
  scene.bullets = scene.list.register_rgba(256, 256, output::SlotKind::AnmTexture, nullptr, sheet);
  scene.items = scene.list.register_rgba(256, 256, output::SlotKind::AnmTexture, nullptr, sheet);
  scene.capture = scene.list.register_rgba(256, 256, output::SlotKind::Generated, nullptr, nullptr);
  scene.gfx->submit(scene.list);
  return scene;
}

void render_frames(benchmark::State& state, std::uint32_t scale, bool texture_ops, Sprites sprites) {
  SpriteScene scene = open_sprite_scene(state, scale);
  if (!scene.gfx) return;
  render::Gfx& gfx = *scene.gfx;
  output::DrawList& list = scene.list;
  const auto bullets = scene.bullets, items = scene.items, capture = scene.capture;
  const std::vector<std::uint8_t> block(32 * 32 * 4, 90);
  std::size_t batches = 0;
  // Read into one picture kept across frames, as the bare loop reads into one buffer.
  render::RgbaImage picture;
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = process_cpu_seconds();
  for (auto _ : state) {
    if (texture_ops) {
      list.queue_texture_op(output::UploadRegion{block, items, 0, 0, 32, 32});
      list.queue_texture_op(output::CopyRegion{0, 0, 64, 64, 32, 32, items, items});
      list.queue_texture_op(output::CapturePlayArea{32, 16, 384, 448, 0, 0, 192, 224, capture});
    }
    fill_frame(list, bullets, items, sprites);
    gfx.submit(list);  // quads wait in the frame lists for the Present
    batches = gfx.frame().batches().size();
    list.push(output::Present{});
    gfx.submit(list);
    // Wait for the GPU so the figure is the frame's whole cost, not its submission.
    if (!gfx.read_back_frame_into(picture)) {
      state.SkipWithError("frame read-back failed");
      return;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = process_cpu_seconds() - cpu_start;
  state.counters["batches"] = static_cast<double>(batches);
  const std::size_t s = std::min<std::size_t>(static_cast<std::size_t>(gfx.render_scale), 2);
  if (state.iterations() > 0) {
    const double n = static_cast<double>(state.iterations());
    state.counters["cpu_ms"] = cpu / n * 1e3;
    if (g_bare_seconds[s] > 0) state.counters["vs_bare"] = seconds / n / g_bare_seconds[s];
    if (g_bare_cpu_seconds[s] > 0) state.counters["vs_bare_cpu"] = cpu / n / g_bare_cpu_seconds[s];
  }
}
void BM_RenderFrame(benchmark::State& state) {
  render_frames(state, static_cast<std::uint32_t>(state.range(0)), state.range(1) != 0, Sprites::QuarterSheet);
}
BENCHMARK(BM_RenderFrame)
    ->ArgNames({"scale", "texture_ops"})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond);

// The same frame with sprites at one texel a game pixel: upright (1) and
// turned (2), against the bare loop at the same scale.
void BM_RenderSpriteKinds(benchmark::State& state) {
  render_frames(state, static_cast<std::uint32_t>(state.range(0)), false, static_cast<Sprites>(state.range(1)));
}
BENCHMARK(BM_RenderSpriteKinds)
    ->ArgNames({"scale", "sprites"})
    ->Args({2, 1})
    ->Args({2, 2})
    ->Unit(benchmark::kMillisecond);

// The CPU check at 2× that picks each batch's sampling, over the frame's
// four batches of sprites (as above: squeezed, upright at one texel a game
// pixel, turned), which the frame pays before its draws start.
void BM_BatchSampling(benchmark::State& state) {
  SpriteScene scene = open_sprite_scene(state, 2);
  if (!scene.gfx) return;
  fill_frame(scene.list, scene.bullets, scene.items, static_cast<Sprites>(state.range(0)));
  scene.gfx->submit(scene.list);
  const auto& frame = scene.gfx->frame();
  const auto& vertices = frame.vertices();
  const std::span<const std::uint32_t> indices = frame.indices();
  std::size_t sharp = 0;
  for (auto _ : state) {
    sharp = 0;
    for (const auto& b : frame.batches()) {
      if (b.end <= b.first || b.end > indices.size()) continue;
      const auto sampling = render::batch_sampling(vertices, indices.subspan(b.first, b.end - b.first), 256, 256, 2);
      sharp += sampling == render::QuadSampling::Sharp ? 1 : 0;
    }
    benchmark::DoNotOptimize(sharp);
  }
  state.counters["sharp_batches"] = static_cast<double>(sharp);
  state.counters["triangles"] = static_cast<double>(indices.size() / 3);
}
BENCHMARK(BM_BatchSampling)->ArgNames({"sprites"})->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
