// The GL ES 3 back end of the GPU layer. GL runs commands at once, so an
// encoder records closures that the queue runs in order at submit, and a GL
// sync object after them is the submission's fence. Buffer mappings copy the
// bytes out once the fence of the last submission that wrote the buffer has
// signalled.
//
// Orientation: every target here is a texture. The vertex stage's y is
// negated (velk_clip in the preamble) so that the top of the picture lands on
// the texture's first row; uploads put their first row there too, so sampling
// with v growing downward, pixel rectangles counted from the top and read-back
// rows all agree with the portable convention without further flips. Depth
// comes from the shaders in 0..1 and is stretched to GL's -1..1 there as well.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <malloc.h>
#include <wayland-egl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "gpu/gles/context.hpp"
#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/gpu/surface.hpp"

namespace velk::render::gpu {
namespace gles {

namespace {

constexpr std::string_view LOG_TARGET = "velk_render::gpu";
// Texture units and uniform-buffer bindings are numbered group × 8 + entry.
constexpr std::uint32_t BINDINGS_PER_GROUP = 8;

class GlBuffer;

// GL_EXT_disjoint_timer_query's entry points and tokens.
constexpr GLenum TIMESTAMP_EXT = 0x8E28;
constexpr GLenum GPU_DISJOINT_EXT = 0x8FBB;
constexpr GLenum QUERY_COUNTER_BITS_EXT = 0x8864;
struct TimerQueries {
  using QueryCounterFn = void (*)(GLuint, GLenum);
  using GetQueryObjectui64Fn = void (*)(GLuint, GLenum, GLuint64*);
  using GetQueryivFn = void (*)(GLenum, GLenum, GLint*);
  QueryCounterFn query_counter = nullptr;
  GetQueryObjectui64Fn get_query_object_ui64 = nullptr;
};

struct GlProgram;

// Shared by the device and every object it made, so that objects outliving the
// device can still delete their GL names with the right context current.
struct Core {
  std::unique_ptr<EglContext> egl;
  std::atomic<bool> lost{false};
  ErrorCallback on_error;
  ErrorCallback on_lost;
  GLuint vao = 0;
  GLuint read_fbo = 0;
  GLuint draw_fbo = 0;
  using ResetStatusFn = GLenum (*)();
  ResetStatusFn reset_status = nullptr;
  // Buffers whose mapping waits for Device::poll.
  std::vector<std::shared_ptr<GlBuffer>> pending_maps;
  // Set when the device was made with timestamp queries.
  std::optional<TimerQueries> timer;
  // The live objects of the resource report.
  std::atomic<std::uint64_t> live_pipelines{0};
  std::atomic<std::uint64_t> live_programs{0};
  std::atomic<std::uint64_t> live_textures{0};
  // Linked programs by their shader text and bindings. Pipelines differing
  // only in blend, depth or write state share one: the driver compiles and
  // keeps every program it links, megabytes each on a software driver.
  std::mutex programs_lock;
  std::map<std::string, std::weak_ptr<GlProgram>> programs;
  // Set by a shader compile. The driver keeps its compiler's state (its
  // built-in function library: some 6 MB on llvmpipe) from the first compile
  // on; the next submission gives it back (and the freed pages to the
  // system) before its commands run, so that a burst of pipelines made
  // together pays for building it once and no draw holds it.
  std::atomic<bool> compiler_held{false};

  void current() { egl->make_current(); }
  void error(std::string_view message) {
    if (on_error) {
      on_error(message);
    } else {
      base::log::error(LOG_TARGET, "{}", message);
    }
  }
  void mark_lost(std::string_view reason) {
    if (lost.exchange(true)) return;
    if (on_lost) {
      on_lost(reason);
    } else {
      base::log::warn(LOG_TARGET, "device lost: {}", reason);
    }
  }
};

GLenum internal_format(Format f) {
  return f == Format::Depth32Float ? GL_DEPTH_COMPONENT32F : GL_RGBA8;
}

class GlTexture final : public Texture {
 public:
  GlTexture(std::shared_ptr<Core> core, TextureDesc desc) : Texture(std::move(desc)), core_(std::move(core)) {
    core_->current();
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexStorage2D(GL_TEXTURE_2D, 1, internal_format(format()), static_cast<GLsizei>(size().width),
                   static_cast<GLsizei>(size().height));
    // Immutable textures without mipmaps still need the base level as the
    // only level, or sampling through a sampler with a mip filter is incomplete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    ++core_->live_textures;
  }
  // The window's back buffer as a render target of the window's size: passes
  // draw straight into it, with rows counted from the top like every texture
  // here (the pass turns the picture over on the way). It has no texels of
  // its own to sample or copy.
  struct BackBuffer {};
  GlTexture(std::shared_ptr<Core> core, TextureDesc desc, BackBuffer)
      : Texture(std::move(desc)), back_buffer(true), core_(std::move(core)) {}
  ~GlTexture() override {
    if (back_buffer) return;
    core_->current();
    if (fbo != 0) glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &name);
    --core_->live_textures;
  }

  // The framebuffer that renders into this texture, made on first use; the
  // depth attachment follows the last pass's.
  GLuint framebuffer(GLuint depth) {
    if (back_buffer) {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      return 0;
    }
    if (fbo == 0) {
      glGenFramebuffers(1, &fbo);
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
    } else {
      glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
    if (depth != attached_depth) {
      glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depth, 0);
      attached_depth = depth;
    }
    return fbo;
  }

  GLuint name = 0;
  GLuint fbo = 0;
  GLuint attached_depth = 0;
  const bool back_buffer = false;

 private:
  std::shared_ptr<Core> core_;
};

class GlSampler final : public Sampler {
 public:
  GlSampler(std::shared_ptr<Core> core, const SamplerDesc& d) : core_(std::move(core)) {
    core_->current();
    glGenSamplers(1, &name);
    auto wrap = [](AddressMode m) { return m == AddressMode::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE; };
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, wrap(d.address_u));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, wrap(d.address_v));
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, wrap(d.address_w));
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, d.mag == Filter::Linear ? GL_LINEAR : GL_NEAREST);
    GLenum min = 0;
    if (d.min == Filter::Linear) {
      min = d.mip == Filter::Linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    } else {
      min = d.mip == Filter::Linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    }
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, d.lod_min);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, d.lod_max);
  }
  ~GlSampler() override {
    core_->current();
    glDeleteSamplers(1, &name);
  }
  GLuint name = 0;

 private:
  std::shared_ptr<Core> core_;
};

class GlQuerySet final : public QuerySet {
 public:
  GlQuerySet(std::shared_ptr<Core> core, QuerySetDesc desc) : QuerySet(std::move(desc)), core_(std::move(core)) {
    written.assign(count(), false);
    if (!core_->timer) return;
    core_->current();
    names.assign(count(), 0);
    glGenQueries(static_cast<GLsizei>(names.size()), names.data());
  }
  ~GlQuerySet() override {
    if (names.empty()) return;
    core_->current();
    glDeleteQueries(static_cast<GLsizei>(names.size()), names.data());
  }
  // Runs inside a submission: the GPU's clock at this point of the commands.
  void write(Core& core, std::uint32_t index) {
    if (index >= names.size() || !core.timer) return;
    core.timer->query_counter(names[index], TIMESTAMP_EXT);
    written[index] = true;
  }
  // The tick count of a query whose submission has finished; 0 when it was never written.
  std::uint64_t value(Core& core, std::uint32_t index) const {
    if (index >= names.size() || !written[index] || !core.timer) return 0;
    GLuint64 v = 0;
    core.timer->get_query_object_ui64(names[index], GL_QUERY_RESULT, &v);
    return v;
  }

  std::vector<GLuint> names;
  std::vector<bool> written;

 private:
  std::shared_ptr<Core> core_;
};

// Query results owed to a range of a buffer: GL ES cannot resolve queries
// into a buffer on the GPU, so the values are fetched and written when the
// buffer is mapped (the work that wrote the queries has finished by then).
struct OwedQueries {
  std::shared_ptr<GlQuerySet> set;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint64_t offset = 0;
  std::uint64_t end() const { return offset + std::uint64_t{count} * 8; }
};

class GlFence final : public Fence {
 public:
  GlFence(std::shared_ptr<Core> core, GLsync sync) : core_(std::move(core)), sync_(sync) {}
  ~GlFence() override {
    if (sync_ != nullptr) {
      core_->current();
      glDeleteSync(sync_);
    }
  }
  bool signaled() override {
    if (done_ || core_->lost) return true;
    core_->current();
    const GLenum r = glClientWaitSync(sync_, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
    done_ = r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED || r == GL_WAIT_FAILED;
    return done_;
  }
  bool wait() override {
    while (!signaled()) {
      core_->current();
      glClientWaitSync(sync_, GL_SYNC_FLUSH_COMMANDS_BIT, 100'000'000);
    }
    return !core_->lost;
  }

 private:
  std::shared_ptr<Core> core_;
  GLsync sync_ = nullptr;
  bool done_ = false;
};

class GlBuffer final : public Buffer, public std::enable_shared_from_this<GlBuffer> {
 public:
  GlBuffer(std::shared_ptr<Core> core, BufferDesc desc) : Buffer(std::move(desc)), core_(std::move(core)) {
    core_->current();
    glGenBuffers(1, &name);
    glBindBuffer(GL_COPY_WRITE_BUFFER, name);
    const GLenum hint = (this->desc().usage & buffer_usage::MAP_READ) != 0 ? GL_STREAM_READ : GL_DYNAMIC_DRAW;
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(size()), nullptr, hint);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  }
  ~GlBuffer() override {
    core_->current();
    glDeleteBuffers(1, &name);
  }

  void map_read(MapCallback done) override {
    if (state_ != State::Idle || (desc().usage & buffer_usage::MAP_READ) == 0) {
      core_->error(fmt::format("buffer {} cannot be mapped now", desc().label));
      if (done) done(false);
      return;
    }
    if (core_->lost) {
      if (done) done(false);
      return;
    }
    state_ = State::Pending;
    callback_ = std::move(done);
    core_->pending_maps.push_back(shared_from_this());
  }
  std::span<const std::uint8_t> mapped() const override { return bytes_; }
  void unmap() override {
    if (state_ == State::Mapped && !bytes_.empty()) {
      core_->current();
      glBindBuffer(GL_COPY_READ_BUFFER, name);
      glUnmapBuffer(GL_COPY_READ_BUFFER);
      glBindBuffer(GL_COPY_READ_BUFFER, 0);
    }
    bytes_ = {};
    state_ = State::Idle;
  }

  // Runs in Device::poll: maps the buffer when its last writer is done; the
  // GL mapping is held, and read in place, until unmap. Answers true when the
  // request is settled.
  bool try_complete(bool wait) {
    if (state_ != State::Pending) return true;
    if (core_->lost) return settle(false);
    if (last_writer) {
      if (wait) {
        last_writer->wait();
      } else if (!last_writer->signaled()) {
        return false;
      }
    }
    if (core_->lost) return settle(false);
    core_->current();
    if (!settle_queries()) return settle(false);
    glBindBuffer(GL_COPY_READ_BUFFER, name);
    const void* p = glMapBufferRange(GL_COPY_READ_BUFFER, 0, static_cast<GLsizeiptr>(size()), GL_MAP_READ_BIT);
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    if (p != nullptr) bytes_ = {static_cast<const std::uint8_t*>(p), static_cast<std::size_t>(size())};
    return settle(p != nullptr);
  }

  // Moves owed query results here: a newer range replaces the ranges it overlaps.
  void owe(OwedQueries q) {
    std::erase_if(owed, [&](const OwedQueries& o) { return o.offset < q.end() && q.offset < o.end(); });
    owed.push_back(std::move(q));
  }

  GLuint name = 0;
  std::shared_ptr<Fence> last_writer;
  std::vector<OwedQueries> owed;

 private:
  // Writes the owed query values into the buffer; false when the GPU's clock
  // was disturbed since the last look (the values mean nothing then).
  bool settle_queries() {
    if (owed.empty() || !core_->timer) return true;
    GLint disjoint = 0;
    glGetIntegerv(GPU_DISJOINT_EXT, &disjoint);
    std::vector<std::uint8_t> bytes;
    for (const OwedQueries& q : owed) {
      bytes.assign(std::size_t{q.count} * 8, 0);
      for (std::uint32_t i = 0; i < q.count; ++i) {
        const std::uint64_t v = q.set->value(*core_, q.first + i);
        for (int b = 0; b < 8; ++b) bytes[std::size_t{i} * 8 + b] = static_cast<std::uint8_t>(v >> (8 * b));
      }
      glBindBuffer(GL_COPY_WRITE_BUFFER, name);
      glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(q.offset), static_cast<GLsizeiptr>(bytes.size()),
                      bytes.data());
      glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    }
    owed.clear();
    return disjoint == 0;
  }

  enum class State : std::uint8_t { Idle, Pending, Mapped };
  bool settle(bool ok) {
    state_ = ok ? State::Mapped : State::Idle;
    if (!ok) bytes_ = {};
    auto cb = std::move(callback_);
    callback_ = nullptr;
    if (cb) cb(ok);
    return true;
  }

  std::shared_ptr<Core> core_;
  State state_ = State::Idle;
  MapCallback callback_;
  std::span<const std::uint8_t> bytes_;  // the GL mapping while Mapped
};

class GlBindGroup final : public BindGroup {
 public:
  GlBindGroup(BindGroupLayout l, std::vector<BindEntry> e) : layout(std::move(l)), entries(std::move(e)) {}
  BindGroupLayout layout;
  std::vector<BindEntry> entries;
};

GLuint compile(Core& core, GLenum stage, const std::string& text, std::string_view label) {
  core.compiler_held = true;
  GLuint s = glCreateShader(stage);
  const char* src = text.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    std::string log(4096, '\0');
    GLsizei n = 0;
    glGetShaderInfoLog(s, static_cast<GLsizei>(log.size()), &n, log.data());
    log.resize(static_cast<std::size_t>(std::max<GLsizei>(n, 0)));
    core.error(fmt::format("shader {} ({}) does not compile: {}", label,
                           stage == GL_VERTEX_SHADER ? "vertex" : "fragment", log));
  }
  return s;
}

// GL ES has no token pasting, so a specialization constant's declaration
// line, VELK_SPEC_FLOAT(id, NAME, default);, is rewritten into a plain
// constant here, with the pipeline's value or the default.
std::string specialise(std::string_view source, const std::vector<SpecConstant>& constants) {
  static constexpr std::string_view KEY = "VELK_SPEC_FLOAT(";
  std::string out;
  std::size_t at = 0;
  while (true) {
    const std::size_t k = source.find(KEY, at);
    const std::size_t close = k == std::string_view::npos ? k : source.find(')', k);
    if (close == std::string_view::npos) break;
    out += source.substr(at, k - at);
    std::string_view args = source.substr(k + KEY.size(), close - k - KEY.size());
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (true) {
      const std::size_t comma = args.find(',', from);
      std::string_view piece = args.substr(from, comma == std::string_view::npos ? comma : comma - from);
      while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
      while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
      parts.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      from = comma + 1;
    }
    std::string value = parts.size() > 2 ? parts[2] : "0.0";
    for (const auto& c : constants) {
      if (!parts.empty() && parts[0] == std::to_string(c.id)) value = fmt::format("float({:.9g})", c.value);
    }
    out += fmt::format("const float {} = {}", parts.size() > 1 ? parts[1] : "VELK_BAD_CONSTANT", value);
    at = close + 1;
  }
  out += source.substr(at);
  return out;
}

// The back end's half of the portable shader dialect: the version line, the
// binding qualifiers (GL ES 3.00 binds by name, so they expand to nothing),
// and the clip-space fix-up.
std::string assemble(std::string_view source, const std::vector<SpecConstant>& constants, bool vertex) {
  std::string out =
      "#version 300 es\n"
      "precision highp float;\n"
      "precision highp int;\n"
      "precision highp sampler2D;\n"
      "#define VELK_GLES 1\n"
      "#define VELK_VARYING(n)\n"
      "#define VELK_SAMPLER(set, binding)\n"
      "#define VELK_UNIFORM(set, binding) layout(std140)\n";
  if (vertex) {
    out +=
        "uniform float velk_y_sign;\n"
        "vec4 velk_clip(vec4 p) { return vec4(p.x, p.y * velk_y_sign, 2.0 * p.z - p.w, p.w); }\n";
  }
  out += "#line 1\n";
  out += specialise(source, constants);
  return out;
}

// One linked program and the locations a draw sets.
struct GlProgram {
  GlProgram(std::shared_ptr<Core> core, const std::string& vertex, const std::string& fragment,
            const PipelineDesc& desc)
      : core_(std::move(core)) {
    core_->current();
    GLuint vs = compile(*core_, GL_VERTEX_SHADER, vertex, desc.label);
    GLuint fs = compile(*core_, GL_FRAGMENT_SHADER, fragment, desc.label);
    program = glCreateProgram();
    ++core_->live_programs;
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
      std::string log(4096, '\0');
      GLsizei n = 0;
      glGetProgramInfoLog(program, static_cast<GLsizei>(log.size()), &n, log.data());
      log.resize(static_cast<std::size_t>(std::max<GLsizei>(n, 0)));
      core_->error(fmt::format("program {} does not link: {}", desc.label, log));
      glDeleteProgram(program);
      --core_->live_programs;
      program = 0;
      return;
    }
    linked = true;
    glUseProgram(program);
    y_sign = glGetUniformLocation(program, "velk_y_sign");
    for (std::size_t g = 0; g < desc.groups.size(); ++g) {
      const auto& entries = desc.groups[g].entries;
      for (std::size_t e = 0; e < entries.size(); ++e) {
        const auto slot = static_cast<GLuint>(g * BINDINGS_PER_GROUP + e);
        if (entries[e].kind == BindingKind::TextureSampler) {
          const GLint loc = glGetUniformLocation(program, entries[e].name.c_str());
          if (loc >= 0) glUniform1i(loc, static_cast<GLint>(slot));
        } else {
          const GLuint block = glGetUniformBlockIndex(program, entries[e].name.c_str());
          if (block != GL_INVALID_INDEX) glUniformBlockBinding(program, block, slot);
        }
      }
    }
    glUseProgram(0);
  }
  ~GlProgram() {
    core_->current();
    if (program != 0) {
      glDeleteProgram(program);
      --core_->live_programs;
    }
  }
  GlProgram(const GlProgram&) = delete;
  GlProgram& operator=(const GlProgram&) = delete;

  GLuint program = 0;
  GLint y_sign = -1;
  bool linked = false;

 private:
  std::shared_ptr<Core> core_;
};

// The program a pipeline draws with: the one already linked from the same
// shader text and bindings, or a new one. A program that fails to link is not
// kept, so each pipeline that asks for it reports the failure.
std::shared_ptr<GlProgram> program_for(const std::shared_ptr<Core>& core, const PipelineDesc& desc) {
  std::string vertex = assemble(desc.shader.vertex, desc.constants, true);
  std::string fragment = assemble(desc.shader.fragment, desc.constants, false);
  std::string key = vertex;
  key += '\0';
  key += fragment;
  for (const auto& group : desc.groups) {
    key += '\0';
    for (const auto& entry : group.entries) {
      key += entry.kind == BindingKind::TextureSampler ? 't' : 'u';
      key += entry.name;
      key += '\1';
    }
  }
  std::lock_guard guard(core->programs_lock);
  std::erase_if(core->programs, [](const auto& kv) { return kv.second.expired(); });
  if (auto it = core->programs.find(key); it != core->programs.end()) {
    if (auto known = it->second.lock()) return known;
  }
  auto made = std::make_shared<GlProgram>(core, vertex, fragment, desc);
  if (made->linked) core->programs[std::move(key)] = made;
  return made;
}

class GlPipeline final : public Pipeline {
 public:
  GlPipeline(std::shared_ptr<Core> core, PipelineDesc d) : desc(std::move(d)), core_(std::move(core)) {
    ++core_->live_pipelines;
    shared_ = program_for(core_, desc);
    program = shared_->program;
    y_sign = shared_->y_sign;
    linked = shared_->linked;
  }
  ~GlPipeline() override {
    shared_.reset();
    --core_->live_pipelines;
  }

  PipelineDesc desc;
  GLuint program = 0;
  GLint y_sign = -1;
  bool linked = false;

 private:
  std::shared_ptr<Core> core_;
  std::shared_ptr<GlProgram> shared_;
};

using Command = std::function<void(Core&)>;

struct Recording {
  std::vector<Command> commands;
  std::vector<std::shared_ptr<GlBuffer>> written_buffers;
};

class GlCommandBuffer final : public CommandBuffer {
 public:
  explicit GlCommandBuffer(Recording r) : recording(std::move(r)) {}
  Recording recording;
};

// The state a pass carries between its recorded commands while they run.
struct PassState {
  std::shared_ptr<GlPipeline> pipeline;
  std::shared_ptr<GlBuffer> vertex_buffer;
  std::uint64_t vertex_offset = 0;
  std::shared_ptr<GlBuffer> index_buffer;
  IndexFormat index_format = IndexFormat::Uint32;
  std::uint32_t enabled_attributes = 0;
  // Drawing into a window's back buffer, whose rows count from the bottom:
  // its height, by which viewports and scissors are turned over; 0 otherwise.
  std::int64_t flip_height = 0;
};

// A rectangle's first row where the target counts rows from the bottom.
std::int64_t flipped_y(const PassState& s, std::int64_t y, std::int64_t height) {
  return s.flip_height != 0 ? s.flip_height - y - height : y;
}

GLint vertex_components(VertexFormat f) {
  switch (f) {
    case VertexFormat::Float32: return 1;
    case VertexFormat::Float32x2: return 2;
    case VertexFormat::Float32x4: return 4;
    case VertexFormat::Unorm8x4: return 4;
  }
  return 4;
}

void apply_pipeline_state(const GlPipeline& p, const PassState& s) {
  glUseProgram(p.program);
  if (p.y_sign >= 0) glUniform1f(p.y_sign, s.flip_height != 0 ? 1.0f : -1.0f);
  switch (p.desc.blend) {
    case Blend::Replace: glDisable(GL_BLEND); break;
    case Blend::Alpha:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case Blend::Additive:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case Blend::Premultiplied:
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
  }
  const GLboolean c = p.desc.color_write ? GL_TRUE : GL_FALSE;
  glColorMask(c, c, c, c);
  if (p.desc.depth && (p.desc.depth->write || p.desc.depth->compare != Compare::Always)) {
    // GL skips depth writes when the test is off, so "always" is a test too;
    // a test that always passes and writes nothing is left off, sparing the
    // rasteriser a depth read per fragment.
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(p.desc.depth->compare == Compare::LessEqual ? GL_LEQUAL : GL_ALWAYS);
    glDepthMask(p.desc.depth->write ? GL_TRUE : GL_FALSE);
  } else {
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
  }
}

// Points the pipeline's attributes at the bound vertex buffer. GL ES 3.0 has
// no base-vertex draw, so a base vertex moves the attribute offsets instead.
bool bind_vertices(PassState& s, std::int32_t base_vertex) {
  if (!s.pipeline || !s.pipeline->linked) return false;
  std::uint32_t wanted = 0;
  if (s.pipeline->desc.vertex) {
    if (!s.vertex_buffer) return false;
    const auto& layout = *s.pipeline->desc.vertex;
    glBindBuffer(GL_ARRAY_BUFFER, s.vertex_buffer->name);
    const auto base = static_cast<std::int64_t>(s.vertex_offset) +
                      static_cast<std::int64_t>(base_vertex) * static_cast<std::int64_t>(layout.stride);
    for (const auto& a : layout.attributes) {
      const auto offset = static_cast<std::uintptr_t>(base + a.offset);
      const void* ptr = reinterpret_cast<const void*>(offset);
      if (a.format == VertexFormat::Unorm8x4) {
        glVertexAttribPointer(a.location, 4, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLsizei>(layout.stride), ptr);
      } else {
        glVertexAttribPointer(a.location, vertex_components(a.format), GL_FLOAT, GL_FALSE,
                              static_cast<GLsizei>(layout.stride), ptr);
      }
      wanted |= 1u << a.location;
    }
  }
  for (std::uint32_t i = 0; i < 16; ++i) {
    const std::uint32_t bit = 1u << i;
    if ((wanted & bit) && !(s.enabled_attributes & bit)) glEnableVertexAttribArray(i);
    if (!(wanted & bit) && (s.enabled_attributes & bit)) glDisableVertexAttribArray(i);
  }
  s.enabled_attributes = wanted;
  return true;
}

GLenum mode(Topology t) { return t == Topology::TriangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES; }

class GlRenderPass final : public RenderPass {
 public:
  GlRenderPass(Recording& rec, bool& open, std::shared_ptr<PassState> state)
      : rec_(rec), open_(open), state_(std::move(state)) {}
  ~GlRenderPass() override {
    if (open_) base::panic("render pass dropped without end()");
  }

  void set_pipeline(std::shared_ptr<Pipeline> pipeline) override {
    auto p = std::static_pointer_cast<GlPipeline>(std::move(pipeline));
    record([s = state_, p](Core&) {
      s->pipeline = p;
      if (p->linked) apply_pipeline_state(*p, *s);
    });
  }
  void set_bind_group(std::uint32_t index, std::shared_ptr<BindGroup> group) override {
    auto g = std::static_pointer_cast<GlBindGroup>(std::move(group));
    record([index, g](Core&) {
      for (std::size_t e = 0; e < g->entries.size() && e < g->layout.entries.size(); ++e) {
        const auto slot = static_cast<GLuint>(index * BINDINGS_PER_GROUP + e);
        const auto& entry = g->entries[e];
        if (g->layout.entries[e].kind == BindingKind::TextureSampler) {
          glActiveTexture(GL_TEXTURE0 + slot);
          glBindTexture(GL_TEXTURE_2D, entry.texture ? static_cast<GlTexture&>(*entry.texture).name : 0);
          glBindSampler(slot, entry.sampler ? static_cast<GlSampler&>(*entry.sampler).name : 0);
        } else {
          glBindBufferBase(GL_UNIFORM_BUFFER, slot, entry.buffer ? static_cast<GlBuffer&>(*entry.buffer).name : 0);
        }
      }
    });
  }
  void set_vertex_buffer(std::shared_ptr<Buffer> buffer, std::uint64_t offset) override {
    auto b = std::static_pointer_cast<GlBuffer>(std::move(buffer));
    record([s = state_, b, offset](Core&) {
      s->vertex_buffer = b;
      s->vertex_offset = offset;
    });
  }
  void set_index_buffer(std::shared_ptr<Buffer> buffer, IndexFormat format) override {
    auto b = std::static_pointer_cast<GlBuffer>(std::move(buffer));
    record([s = state_, b, format](Core&) {
      s->index_buffer = b;
      s->index_format = format;
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, b->name);
    });
  }
  void set_viewport(const Viewport& v) override {
    record([s = state_, v](Core&) {
      const float y = s->flip_height != 0 ? static_cast<float>(s->flip_height) - v.y - v.height : v.y;
      glViewport(base::saturating_cast<GLint>(v.x), base::saturating_cast<GLint>(y),
                 base::saturating_cast<GLsizei>(v.width), base::saturating_cast<GLsizei>(v.height));
      glDepthRangef(v.min_depth, v.max_depth);
    });
  }
  void set_scissor(const PixelRect& r) override {
    record([s = state_, r](Core&) {
      glScissor(base::clamp_cast<GLint>(r.x), base::clamp_cast<GLint>(flipped_y(*s, r.y, r.height)),
                base::clamp_cast<GLsizei>(r.width), base::clamp_cast<GLsizei>(r.height));
    });
  }
  void draw(std::uint32_t count, std::uint32_t first) override {
    record([s = state_, count, first](Core&) {
      if (!bind_vertices(*s, 0)) return;
      glDrawArrays(mode(s->pipeline->desc.topology), base::clamp_cast<GLint>(first),
                   base::clamp_cast<GLsizei>(count));
    });
  }
  void draw_indexed(std::uint32_t count, std::uint32_t first_index, std::int32_t base_vertex) override {
    record([s = state_, count, first_index, base_vertex](Core& core) {
      if (!s->index_buffer) {
        core.error("draw_indexed without an index buffer");
        return;
      }
      if (!bind_vertices(*s, base_vertex)) return;
      const bool narrow = s->index_format == IndexFormat::Uint16;
      const auto offset = static_cast<std::uintptr_t>(first_index) * (narrow ? 2u : 4u);
      glDrawElements(mode(s->pipeline->desc.topology), base::clamp_cast<GLsizei>(count),
                     narrow ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT, reinterpret_cast<const void*>(offset));
    });
  }
  void flush() override {
    record([](Core&) { glFlush(); });
  }
  void end() override {
    if (!open_) return;
    rec_.commands.push_back(std::move(finish_));
    open_ = false;
  }

  Command finish_;

 private:
  void record(Command c) {
    if (!open_) base::panic("render pass used after end()");
    rec_.commands.push_back(std::move(c));
  }
  Recording& rec_;
  bool& open_;
  std::shared_ptr<PassState> state_;
};

class GlEncoder final : public CommandEncoder {
 public:
  std::unique_ptr<RenderPass> begin_render_pass(const RenderPassDesc& desc) override {
    check_closed();
    if (!desc.color.texture) base::panic("render pass without a colour attachment");
    auto color = std::static_pointer_cast<GlTexture>(desc.color.texture);
    std::shared_ptr<GlTexture> depth;
    if (desc.depth) depth = std::static_pointer_cast<GlTexture>(desc.depth->texture);
    auto state = std::make_shared<PassState>();
    const ColorAttachment ca = desc.color;
    const std::optional<DepthAttachment> da = desc.depth;
    std::shared_ptr<GlQuerySet> stamps;
    std::optional<std::uint32_t> stamp_begin, stamp_end;
    if (desc.timestamps && desc.timestamps->set) {
      stamps = std::static_pointer_cast<GlQuerySet>(desc.timestamps->set);
      stamp_begin = desc.timestamps->beginning;
      stamp_end = desc.timestamps->end;
    }
    rec_.commands.push_back([color, depth, ca, da, state, stamps, stamp_begin](Core& core) {
      if (stamps && stamp_begin) stamps->write(core, *stamp_begin);
      if (color->back_buffer && depth) core.error("a window's back buffer takes no depth attachment");
      const GLuint fbo = color->framebuffer(depth ? depth->name : 0);
      if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        core.error(fmt::format("render target {} is not complete", color->desc().label));
      }
      (void)fbo;
      glBindVertexArray(core.vao);
      const auto w = static_cast<GLsizei>(color->size().width);
      const auto h = static_cast<GLsizei>(color->size().height);
      state->flip_height = color->back_buffer ? h : 0;
      glDisable(GL_SCISSOR_TEST);
      GLbitfield clear = 0;
      if (ca.load == LoadOp::Clear) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(ca.clear[0], ca.clear[1], ca.clear[2], ca.clear[3]);
        clear |= GL_COLOR_BUFFER_BIT;
      }
      if (da && da->load == LoadOp::Clear) {
        glDepthMask(GL_TRUE);
        glClearDepthf(da->clear);
        clear |= GL_DEPTH_BUFFER_BIT;
      }
      if (clear != 0) glClear(clear);
      glEnable(GL_SCISSOR_TEST);
      glViewport(0, 0, w, h);
      glDepthRangef(0, 1);
      glScissor(0, 0, w, h);
    });
    open_ = true;
    auto pass = std::make_unique<GlRenderPass>(rec_, open_, state);
    const bool discard_color = ca.store == StoreOp::Discard;
    const bool discard_depth = da && da->store == StoreOp::Discard;
    pass->finish_ = [discard_color, discard_depth, state, stamps, stamp_end](Core& core) {
      if (stamps && stamp_end) stamps->write(core, *stamp_end);
      GLenum which[2];
      GLsizei n = 0;
      const bool window = state->flip_height != 0;
      if (discard_color) which[n++] = window ? GL_COLOR : GL_COLOR_ATTACHMENT0;
      if (discard_depth) which[n++] = window ? GL_DEPTH : GL_DEPTH_ATTACHMENT;
      if (n > 0) glInvalidateFramebuffer(GL_FRAMEBUFFER, n, which);
      for (std::uint32_t i = 0; i < 16; ++i) {
        if (state->enabled_attributes & (1u << i)) glDisableVertexAttribArray(i);
      }
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glBindVertexArray(0);
    };
    return pass;
  }

  void copy_texture_to_texture(std::shared_ptr<Texture> src, Origin so, std::shared_ptr<Texture> dst, Origin d,
                               Extent size) override {
    check_closed();
    auto s = std::static_pointer_cast<GlTexture>(std::move(src));
    auto t = std::static_pointer_cast<GlTexture>(std::move(dst));
    rec_.commands.push_back([s, so, t, d, size](Core& core) {
      if (s == t) {
        core.error("copy_texture_to_texture within one texture");
        return;
      }
      if (s->back_buffer || t->back_buffer) {
        core.error("texture copy with a window's back buffer");
        return;
      }
      if (!inside(*s, so, size) || !inside(*t, d, size)) {
        core.error(fmt::format("texture copy {}x{} outside {} or {}", size.width, size.height, s->desc().label,
                               t->desc().label));
        return;
      }
      // A framebuffer blit of equal rectangles is the texel copy of GL ES 3.0.
      glBindFramebuffer(GL_READ_FRAMEBUFFER, core.read_fbo);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->name, 0);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, core.draw_fbo);
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t->name, 0);
      glDisable(GL_SCISSOR_TEST);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      const auto sx = static_cast<GLint>(so.x), sy = static_cast<GLint>(so.y);
      const auto dx = static_cast<GLint>(d.x), dy = static_cast<GLint>(d.y);
      const auto w = static_cast<GLint>(size.width), h = static_cast<GLint>(size.height);
      glBlitFramebuffer(sx, sy, sx + w, sy + h, dx, dy, dx + w, dy + h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    });
  }

  void copy_texture_to_buffer(std::shared_ptr<Texture> src, Origin o, Extent size, std::shared_ptr<Buffer> dst,
                              std::uint64_t offset, std::uint32_t bytes_per_row) override {
    check_closed();
    auto s = std::static_pointer_cast<GlTexture>(std::move(src));
    auto b = std::static_pointer_cast<GlBuffer>(std::move(dst));
    rec_.written_buffers.push_back(b);
    rec_.commands.push_back([s, o, size, b, offset, bytes_per_row](Core& core) {
      const std::uint64_t need = size.height == 0 ? 0
                                                  : std::uint64_t{bytes_per_row} * (size.height - 1) +
                                                        std::uint64_t{size.width} * 4;
      if (s->back_buffer || s->format() == Format::Depth32Float || !inside(*s, o, size) || bytes_per_row % 256 != 0 ||
          bytes_per_row < size.width * 4 || offset > b->size() || need > b->size() - offset) {
        core.error(fmt::format("copy of {} into buffer {} does not fit", s->desc().label, b->desc().label));
        return;
      }
      glBindFramebuffer(GL_READ_FRAMEBUFFER, core.read_fbo);
      glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s->name, 0);
      glBindBuffer(GL_PIXEL_PACK_BUFFER, b->name);
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / 4));
      glReadPixels(static_cast<GLint>(o.x), static_cast<GLint>(o.y), static_cast<GLsizei>(size.width),
                   static_cast<GLsizei>(size.height), GL_RGBA, GL_UNSIGNED_BYTE,
                   reinterpret_cast<void*>(static_cast<std::uintptr_t>(offset)));
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
      glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    });
  }

  void copy_buffer_to_buffer(std::shared_ptr<Buffer> src, std::uint64_t src_offset, std::shared_ptr<Buffer> dst,
                             std::uint64_t dst_offset, std::uint64_t size) override {
    check_closed();
    auto s = std::static_pointer_cast<GlBuffer>(std::move(src));
    auto d = std::static_pointer_cast<GlBuffer>(std::move(dst));
    rec_.written_buffers.push_back(d);
    rec_.commands.push_back([s, src_offset, d, dst_offset, size](Core& core) {
      if (s == d || src_offset > s->size() || size > s->size() - src_offset || dst_offset > d->size() ||
          size > d->size() - dst_offset) {
        core.error(fmt::format("copy of {} bytes from {} to {} does not fit", size, s->desc().label, d->desc().label));
        return;
      }
      if (size == 0) return;
      glBindBuffer(GL_COPY_READ_BUFFER, s->name);
      glBindBuffer(GL_COPY_WRITE_BUFFER, d->name);
      glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(src_offset),
                          static_cast<GLintptr>(dst_offset), static_cast<GLsizeiptr>(size));
      glBindBuffer(GL_COPY_READ_BUFFER, 0);
      glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
      // Query results the source still owes travel with the bytes copied.
      for (const OwedQueries& q : s->owed) {
        if (q.offset >= src_offset && q.end() <= src_offset + size) {
          OwedQueries moved = q;
          moved.offset = q.offset - src_offset + dst_offset;
          d->owe(std::move(moved));
        }
      }
    });
  }

  void resolve_query_set(std::shared_ptr<QuerySet> set, std::uint32_t first, std::uint32_t count,
                         std::shared_ptr<Buffer> dst, std::uint64_t offset) override {
    check_closed();
    auto q = std::static_pointer_cast<GlQuerySet>(std::move(set));
    auto d = std::static_pointer_cast<GlBuffer>(std::move(dst));
    rec_.written_buffers.push_back(d);
    rec_.commands.push_back([q, first, count, d, offset](Core& core) {
      const std::uint64_t bytes = std::uint64_t{count} * 8;
      if (std::uint64_t{first} + count > q->count() || offset > d->size() || bytes > d->size() - offset) {
        core.error(fmt::format("resolve of {} queries of {} into {} does not fit", count, q->desc().label,
                               d->desc().label));
        return;
      }
      d->owe({q, first, count, offset});
    });
  }

  std::unique_ptr<CommandBuffer> finish() override {
    check_closed();
    return std::make_unique<GlCommandBuffer>(std::move(rec_));
  }

 private:
  static bool inside(const GlTexture& t, Origin o, Extent e) {
    return std::uint64_t{o.x} + e.width <= t.size().width && std::uint64_t{o.y} + e.height <= t.size().height;
  }
  void check_closed() const {
    if (open_) base::panic("encoder used while a render pass is open");
  }
  Recording rec_;
  bool open_ = false;
};

}  // namespace

class GlDevice final : public Device, public Queue {
 public:
  GlDevice(std::unique_ptr<EglContext> egl, const DeviceOptions& options) : core_(std::make_shared<Core>()) {
    core_->egl = std::move(egl);
    core_->current();
    GLint max_texture = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
    info_.backend = "gles";
    info_.renderer = core_->egl->renderer_name();
    info_.limits.max_texture_dimension_2d = static_cast<std::uint32_t>(std::max(max_texture, 1));
    glGenVertexArrays(1, &core_->vao);
    glGenFramebuffers(1, &core_->read_fbo);
    glGenFramebuffers(1, &core_->draw_fbo);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    auto fn = eglGetProcAddress("glGetGraphicsResetStatus");
    if (fn == nullptr) fn = eglGetProcAddress("glGetGraphicsResetStatusKHR");
    core_->reset_status = reinterpret_cast<Core::ResetStatusFn>(fn);
    if (options.timestamp_query) core_->timer = timer_queries();
    info_.timestamp_query = core_->timer.has_value();
  }
  ~GlDevice() override {
    core_->current();
    glDeleteVertexArrays(1, &core_->vao);
    glDeleteFramebuffers(1, &core_->read_fbo);
    glDeleteFramebuffers(1, &core_->draw_fbo);
    core_->lost = true;
    auto pending = std::move(core_->pending_maps);
    core_->pending_maps.clear();
    for (auto& b : pending) b->try_complete(false);
  }

  const DeviceInfo& info() const override { return info_; }
  Queue& queue() override { return *this; }
  const std::shared_ptr<Core>& core() const { return core_; }

  std::shared_ptr<Buffer> create_buffer(const BufferDesc& desc) override {
    return std::make_shared<GlBuffer>(core_, desc);
  }
  std::shared_ptr<Texture> create_texture(const TextureDesc& desc) override {
    TextureDesc d = desc;
    const auto cap = info_.limits.max_texture_dimension_2d;
    if (d.size.width == 0 || d.size.height == 0 || d.size.width > cap || d.size.height > cap) {
      core_->error(fmt::format("texture {} of {}x{} outside 1..{}; made 1x1", d.label, d.size.width,
                               d.size.height, cap));
      d.size = {1, 1};
    }
    if (d.format == Format::Bgra8Unorm) {
      // GL ES offers no BGRA storage in core; the headless targets are RGBA.
      core_->error(fmt::format("texture {}: BGRA storage is not offered here; made RGBA", d.label));
      d.format = Format::Rgba8Unorm;
    }
    return std::make_shared<GlTexture>(core_, std::move(d));
  }
  std::shared_ptr<Sampler> create_sampler(const SamplerDesc& desc) override {
    return std::make_shared<GlSampler>(core_, desc);
  }
  std::shared_ptr<BindGroup> create_bind_group(const BindGroupLayout& layout,
                                               std::vector<BindEntry> entries) override {
    if (entries.size() != layout.entries.size()) core_->error("bind group does not match its layout");
    return std::make_shared<GlBindGroup>(layout, std::move(entries));
  }
  std::shared_ptr<Pipeline> create_pipeline(const PipelineDesc& desc) override {
    return std::make_shared<GlPipeline>(core_, desc);
  }
  std::shared_ptr<QuerySet> create_query_set(const QuerySetDesc& desc) override {
    if (!core_->timer) core_->error(fmt::format("query set {}: the device has no timestamp queries", desc.label));
    return std::make_shared<GlQuerySet>(core_, desc);
  }
  std::optional<ResourceReport> resource_report() const override {
    return ResourceReport{core_->live_pipelines.load(), core_->live_programs.load(), core_->live_textures.load(),
                          core_->compiler_held.load()};
  }
  std::unique_ptr<CommandEncoder> create_encoder() override { return std::make_unique<GlEncoder>(); }

  void write_buffer(Buffer& buffer, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    auto& b = static_cast<GlBuffer&>(buffer);
    if (offset > b.size() || bytes.size() > b.size() - offset) {
      core_->error(fmt::format("write of {} bytes at {} outside buffer {}", bytes.size(), offset, b.desc().label));
      return;
    }
    if (core_->lost || bytes.empty()) return;
    core_->current();
    glBindBuffer(GL_COPY_WRITE_BUFFER, b.name);
    glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes.size()),
                    bytes.data());
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  }

  void write_texture(Texture& texture, Origin o, Extent size, std::span<const std::uint8_t> bytes,
                     std::uint32_t bytes_per_row) override {
    auto& t = static_cast<GlTexture&>(texture);
    const std::uint64_t row = std::uint64_t{size.width} * bytes_per_texel(t.format());
    const std::uint64_t need = size.height == 0 ? 0 : std::uint64_t{bytes_per_row} * (size.height - 1) + row;
    if (bytes_per_row < row || bytes.size() < need) {
      base::panic(fmt::format("texture write of {}x{} given {} bytes, needs {}", size.width, size.height,
                              bytes.size(), need));
    }
    if (std::uint64_t{o.x} + size.width > t.size().width || std::uint64_t{o.y} + size.height > t.size().height ||
        t.back_buffer || t.format() == Format::Depth32Float || bytes_per_row % 4 != 0) {
      core_->error(fmt::format("Queue::write_texture: {}x{} at ({}, {}) does not fit {}", size.width,
                               size.height, o.x, o.y, t.desc().label));
      return;
    }
    if (core_->lost || size.width == 0 || size.height == 0) return;
    core_->current();
    glBindTexture(GL_TEXTURE_2D, t.name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / 4));
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(o.x), static_cast<GLint>(o.y),
                    static_cast<GLsizei>(size.width), static_cast<GLsizei>(size.height), GL_RGBA,
                    GL_UNSIGNED_BYTE, bytes.data());
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
  }

  // One copy, driver to host, where a copy into a buffer and its mapping
  // would copy the picture twice.
  bool read_texture(Texture& texture, Origin o, Extent size, std::span<std::uint8_t> into,
                    std::uint32_t bytes_per_row) override {
    auto& t = static_cast<GlTexture&>(texture);
    const std::uint64_t row = std::uint64_t{size.width} * 4;
    const std::uint64_t need = size.height == 0 ? 0 : std::uint64_t{bytes_per_row} * (size.height - 1) + row;
    if (t.back_buffer || t.format() == Format::Depth32Float || std::uint64_t{o.x} + size.width > t.size().width ||
        std::uint64_t{o.y} + size.height > t.size().height || bytes_per_row % 4 != 0 || bytes_per_row < row ||
        into.size() < need) {
      core_->error(fmt::format("read of {}x{} at ({}, {}) from {} into {} bytes does not fit", size.width,
                               size.height, o.x, o.y, t.desc().label, into.size()));
      return false;
    }
    if (core_->lost) return false;
    if (size.width == 0 || size.height == 0) return true;
    core_->current();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, core_->read_fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.name, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(bytes_per_row / 4));
    glReadPixels(static_cast<GLint>(o.x), static_cast<GLint>(o.y), static_cast<GLsizei>(size.width),
                 static_cast<GLsizei>(size.height), GL_RGBA, GL_UNSIGNED_BYTE, into.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return check_errors() && !core_->lost;
  }

  std::shared_ptr<Fence> submit(std::unique_ptr<CommandBuffer> commands) override {
    if (!commands) return signaled_fence();
    auto& rec = static_cast<GlCommandBuffer&>(*commands).recording;
    if (core_->lost) return signaled_fence();
    core_->current();
    // Given back before the commands run: a software driver generates its
    // code for a program's state at the first draw with it, and that draw
    // holding the compiler's library as well would be the process's peak.
    if (core_->compiler_held.exchange(false)) {
      glReleaseShaderCompiler();
      // The library is thousands of small blocks amid the heap: their pages
      // go back to the system now rather than wait for blocks of their size.
      malloc_trim(0);
    }
    for (auto& c : rec.commands) c(*core_);
    GLsync sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    auto fence = std::make_shared<GlFence>(core_, sync);
    for (auto& b : rec.written_buffers) b->last_writer = fence;
    check_errors();
    return fence;
  }

  bool poll(bool wait) override {
    if (!core_->lost) check_reset();
    // A callback may ask for new mappings; those wait for the next poll.
    auto pending = std::move(core_->pending_maps);
    core_->pending_maps.clear();
    std::vector<std::shared_ptr<GlBuffer>> left;
    for (auto& b : pending) {
      if (!b->try_complete(wait)) left.push_back(b);
    }
    for (auto& b : core_->pending_maps) left.push_back(b);
    core_->pending_maps = std::move(left);
    return core_->pending_maps.empty();
  }

  // GL timestamps count nanoseconds.
  float timestamp_period() const override { return 1.0f; }

  bool lost() const override { return core_->lost; }
  void set_error_callback(ErrorCallback cb) override { core_->on_error = std::move(cb); }
  void set_lost_callback(ErrorCallback cb) override { core_->on_lost = std::move(cb); }
  void destroy() override { core_->mark_lost("device destroyed"); }

 private:
  std::shared_ptr<Fence> signaled_fence() { return std::make_shared<GlFence>(core_, nullptr); }

  // The timer queries when the context offers them with a clock of some bits.
  static std::optional<TimerQueries> timer_queries() {
    const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (ext == nullptr) return std::nullopt;
    const std::string_view list(ext);
    const std::string_view word = "GL_EXT_disjoint_timer_query";
    bool offered = false;
    for (std::size_t at = list.find(word); at != std::string_view::npos; at = list.find(word, at + 1)) {
      const std::size_t end = at + word.size();
      if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) offered = true;
    }
    if (!offered) return std::nullopt;
    TimerQueries t;
    t.query_counter = reinterpret_cast<TimerQueries::QueryCounterFn>(eglGetProcAddress("glQueryCounterEXT"));
    t.get_query_object_ui64 =
        reinterpret_cast<TimerQueries::GetQueryObjectui64Fn>(eglGetProcAddress("glGetQueryObjectui64vEXT"));
    auto get_queryiv = reinterpret_cast<TimerQueries::GetQueryivFn>(eglGetProcAddress("glGetQueryivEXT"));
    if (t.query_counter == nullptr || t.get_query_object_ui64 == nullptr || get_queryiv == nullptr) {
      return std::nullopt;
    }
    GLint bits = 0;
    get_queryiv(TIMESTAMP_EXT, QUERY_COUNTER_BITS_EXT, &bits);
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    if (bits <= 0) return std::nullopt;
    // Start with the disjoint flag read, so that only later disturbances count.
    GLint disjoint = 0;
    glGetIntegerv(GPU_DISJOINT_EXT, &disjoint);
    return t;
  }

  // Reports the GL errors raised since the last look; answers whether there were none.
  bool check_errors() {
    bool clean = true;
    for (int i = 0; i < 8; ++i) {
      const GLenum e = glGetError();
      if (e == GL_NO_ERROR) break;
      clean = false;
      if (e == GL_CONTEXT_LOST_KHR_VALUE) {
        core_->mark_lost("GL context lost");
        break;
      }
      core_->error(fmt::format("GL error 0x{:04x} in a submission", e));
    }
    check_reset();
    return clean;
  }
  void check_reset() {
    if (core_->reset_status == nullptr) return;
    core_->current();
    const GLenum r = core_->reset_status();
    if (r != GL_NO_ERROR) core_->mark_lost(fmt::format("GL reset status 0x{:04x}", r));
  }

  static constexpr GLenum GL_CONTEXT_LOST_KHR_VALUE = 0x0507;
  std::shared_ptr<Core> core_;
  DeviceInfo info_;
};

}  // namespace gles

namespace gles {
namespace {

// The window's back buffer counts its rows from the bottom while every
// texture here counts them from the top. Passes draw straight into it (the
// pass turns the picture over: no copy of the window's size is kept), and
// present swaps. On Wayland the surface draws into a wl_egl_window of its
// own, which it resizes to each configured size: the buffer size is the
// client's, not the server's.
class GlSurface final : public Surface {
 public:
  GlSurface(EGLDisplay display, EGLSurface surface, wl_egl_window* wayland_window, bool fill_alpha)
      : display_(display), surface_(surface), wayland_window_(wayland_window), fill_alpha_(fill_alpha) {}
  ~GlSurface() override {
    if (core_) {
      if (core_->egl->window_surface() == surface_) core_->egl->set_window_surface(EGL_NO_SURFACE);
      texture_.reset();
    }
    eglDestroySurface(display_, surface_);
    if (wayland_window_ != nullptr) wl_egl_window_destroy(wayland_window_);
  }

  std::vector<Format> formats() const override { return {Format::Rgba8Unorm}; }

  void configure(Device& device, const SurfaceConfig& config) override {
    auto& gl = static_cast<GlDevice&>(device);
    if (core_ && core_ != gl.core() && core_->egl->window_surface() == surface_) {
      core_->egl->set_window_surface(EGL_NO_SURFACE);
    }
    texture_.reset();
    const bool resized = core_ && (config.width != config_.width || config.height != config_.height);
    core_ = gl.core();
    config_ = config;
    config_.width = std::max<std::uint32_t>(config_.width, 1);
    config_.height = std::max<std::uint32_t>(config_.height, 1);
    if (wayland_window_ != nullptr) {
      // The next frame's buffer takes this size. No swap here: a swap of the
      // old picture after a shrinking resize breaks inside Mesa.
      wl_egl_window_resize(wayland_window_, base::clamp_cast<int>(config_.width),
                           base::clamp_cast<int>(config_.height), 0, 0);
    }
    core_->egl->set_window_surface(surface_);
    // On Wayland a swap that waits for the compositor's next frame waits for
    // ever while the window is not shown (another workspace, minimised): the
    // compositor shows the latest buffer, and the caller's pacing sets the
    // rhythm.
    eglSwapInterval(display_, config.vsync && wayland_window_ == nullptr ? 1 : 0);
    // Software drivers on X11 learn a window's new size only at a swap: one
    // swap of the last picture lets the next frame's back buffer take it.
    if (resized && wayland_window_ == nullptr) eglSwapBuffers(display_, surface_);
    texture_ = std::make_shared<GlTexture>(
        core_, TextureDesc{"surface", {config_.width, config_.height}, Format::Rgba8Unorm, texture_usage::RENDER_ATTACHMENT},
        GlTexture::BackBuffer{});
  }

  SurfaceTexture acquire() override {
    if (!core_ || !texture_) return {nullptr, AcquireStatus::Outdated};
    // A Wayland buffer has the size last configured (the driver may report
    // the old one until the next frame starts).
    if (wayland_window_ != nullptr) return {texture_, AcquireStatus::Success};
    EGLint w = 0, h = 0;
    if (!eglQuerySurface(display_, surface_, EGL_WIDTH, &w) || !eglQuerySurface(display_, surface_, EGL_HEIGHT, &h)) {
      return {nullptr, AcquireStatus::Lost};
    }
    if (w <= 0 || h <= 0) return {nullptr, AcquireStatus::Occluded};
    if (static_cast<std::uint32_t>(w) != config_.width || static_cast<std::uint32_t>(h) != config_.height) {
      return {nullptr, AcquireStatus::Outdated};
    }
    return {texture_, AcquireStatus::Success};
  }

  void present() override {
    if (!core_ || !texture_ || core_->lost) return;
    core_->current();
    if (fill_alpha_) {
      // The compositor blends a buffer by its alpha: the picture is opaque.
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
      glDisable(GL_SCISSOR_TEST);
      glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
      glClearColor(0, 0, 0, 1);
      glClear(GL_COLOR_BUFFER_BIT);
      glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    if (!eglSwapBuffers(display_, surface_)) {
      core_->error(fmt::format("eglSwapBuffers failed (0x{:x})", eglGetError()));
    }
  }

 private:
  EGLDisplay display_;
  EGLSurface surface_;
  wl_egl_window* wayland_window_;
  bool fill_alpha_;
  std::shared_ptr<Core> core_;
  std::shared_ptr<Texture> texture_;
  SurfaceConfig config_;
};

class GlInstance final : public Instance {
 public:
  GlInstance(EGLDisplay display, bool wayland) : display_(display), wayland_(wayland) {}

  Expected<std::unique_ptr<Surface>, SurfaceError> create_surface(const NativeWindow& window) override {
    EGLConfig config = EglContext::window_config(display_, wayland_);
    if (config == nullptr) return fail(SurfaceError{"no EGL window config for GL ES 3"});
    if (!wayland_) {
      EGLNativeWindowType native = static_cast<EGLNativeWindowType>(window.x11_window);
      EGLSurface s = eglCreateWindowSurface(display_, config, native, nullptr);
      if (s == EGL_NO_SURFACE) {
        return fail(SurfaceError{fmt::format("eglCreateWindowSurface failed (0x{:x})", eglGetError())});
      }
      return std::unique_ptr<Surface>(std::make_unique<GlSurface>(display_, s, nullptr, false));
    }
    if (window.wayland_surface == nullptr) return fail(SurfaceError{"no Wayland surface"});
    auto create_platform_surface = reinterpret_cast<PFNEGLCREATEPLATFORMWINDOWSURFACEEXTPROC>(
        eglGetProcAddress("eglCreatePlatformWindowSurfaceEXT"));
    if (create_platform_surface == nullptr) return fail(SurfaceError{"EGL has no eglCreatePlatformWindowSurfaceEXT"});
    wl_egl_window* native = wl_egl_window_create(static_cast<wl_surface*>(window.wayland_surface), 1, 1);
    if (native == nullptr) return fail(SurfaceError{"wl_egl_window_create failed"});
    // The picture is opaque: the compositor would blend the buffer's alpha
    // with what lies under the window. Where the driver cannot say so, each
    // present fills the alpha channel.
    const EGLint opaque[] = {EGL_PRESENT_OPAQUE_EXT, EGL_TRUE, EGL_NONE};
    const char* ext = eglQueryString(display_, EGL_EXTENSIONS);
    const bool has_opaque = ext != nullptr && std::strstr(ext, "EGL_EXT_present_opaque") != nullptr;
    EGLSurface s = create_platform_surface(display_, config, native, has_opaque ? opaque : nullptr);
    if (s == EGL_NO_SURFACE) {
      const EGLint code = eglGetError();
      wl_egl_window_destroy(native);
      return fail(SurfaceError{fmt::format("eglCreatePlatformWindowSurfaceEXT failed (0x{:x})", code)});
    }
    return std::unique_ptr<Surface>(std::make_unique<GlSurface>(display_, s, native, !has_opaque));
  }

  Expected<std::shared_ptr<Device>, SurfaceError> request_device(const DeviceOptions& options) override {
    auto egl = EglContext::create_on(display_, wayland_);
    if (!egl) return fail(SurfaceError{egl.error()});
    return std::shared_ptr<Device>(std::make_shared<GlDevice>(std::move(*egl), options));
  }

  AdapterInfo adapter_info(const Device& device) const override {
    AdapterInfo a;
    // The whole name: the driver's own often holds parentheses
    // ("llvmpipe (LLVM 15.0.6, 256 bits)").
    a.name = device.info().renderer;
    a.backend = AdapterInfo::Backend::Gl;
    a.type = adapter_type_of(a.name);
    return a;
  }

 private:
  EGLDisplay display_;
  bool wayland_;
};

EGLDisplay platform_display(EGLenum platform, void* native) {
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (get_platform_display == nullptr) return EGL_NO_DISPLAY;
  return get_platform_display(platform, native, nullptr);
}

}  // namespace
}  // namespace gles

AdapterInfo::Type adapter_type_of(std::string_view name) {
  for (std::string_view soft : {"llvmpipe", "softpipe", "swrast"}) {
    if (name.find(soft) != std::string_view::npos) return AdapterInfo::Type::Cpu;
  }
  return AdapterInfo::Type::Other;
}

Expected<std::unique_ptr<Instance>, SurfaceError> create_gles_x11_instance(void* x11_display) {
  if (x11_display == nullptr) return fail(SurfaceError{"no X11 display"});
  EGLDisplay d = gles::platform_display(EGL_PLATFORM_X11_KHR, x11_display);
  if (d == EGL_NO_DISPLAY) d = eglGetDisplay(static_cast<EGLNativeDisplayType>(x11_display));
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) {
    return fail(SurfaceError{fmt::format("no EGL display on the X11 connection (0x{:x})", eglGetError())});
  }
  return std::unique_ptr<Instance>(std::make_unique<gles::GlInstance>(d, false));
}

Expected<std::unique_ptr<Instance>, SurfaceError> create_gles_wayland_instance(void* wayland_display) {
  if (wayland_display == nullptr) return fail(SurfaceError{"no Wayland display"});
  EGLDisplay d = gles::platform_display(EGL_PLATFORM_WAYLAND_KHR, wayland_display);
  if (d == EGL_NO_DISPLAY || !eglInitialize(d, nullptr, nullptr)) {
    return fail(SurfaceError{fmt::format("no EGL display on the Wayland connection (0x{:x})", eglGetError())});
  }
  return std::unique_ptr<Instance>(std::make_unique<gles::GlInstance>(d, true));
}

Expected<std::shared_ptr<Device>, DeviceError> create_gles_headless_device(const DeviceOptions& options) {
  auto egl = gles::EglContext::create_headless();
  if (!egl) return fail(DeviceError{egl.error()});
  return std::shared_ptr<Device>(std::make_shared<gles::GlDevice>(std::move(*egl), options));
}

}  // namespace velk::render::gpu
