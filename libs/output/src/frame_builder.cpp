// The walk of a DrawList: commands become quads and batches, texture
// operations run at their stamps, and the draw trace is written as it goes.
#include "velk/output/frame_builder.hpp"

#include <string>
#include <type_traits>

#include "velk/base/cast.hpp"
#include "velk/base/panic.hpp"

namespace velk::output {
namespace {

// Both split four corners into two triangles. STRIP expects top-left, top-right, bottom-left,
// bottom-right, FAN goes round the edge; corners given in the wrong order would make a crossed
// shape.
constexpr std::array<std::uint32_t, 6> STRIP{0, 1, 2, 1, 2, 3};
constexpr std::array<std::uint32_t, 6> FAN{0, 1, 2, 0, 2, 3};
// Only the trace record of a Clear carries this value; clear_target does not put it in the quad.
constexpr std::uint32_t CLEAR_VALUE = 0xFF000000u;

// Joins one lambda per alternative into a single visitor. std::visit then refuses to compile if an
// alternative has no matching lambda, so a new command or operation cannot be forgotten here.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Four corners from pixel positions, in the order given, with their uvs.
std::array<Vertex, 4> pixel_quad(const std::array<Point, 4>& at, const std::array<Point, 4>& uv, Rgba8 colour) {
  std::array<Vertex, 4> v;
  for (std::size_t i = 0; i < 4; ++i) v[i] = pixel_vertex(at[i].x, at[i].y, uv[i].x, uv[i].y, colour);
  return v;
}

constexpr std::array<Point, 4> UNIT_UVS{Point{0, 0}, Point{1, 0}, Point{1, 1}, Point{0, 1}};

// A rectangle in fan order: top-left, top-right, bottom-right, bottom-left.
std::array<Point, 4> rect_corners(float x, float y, float w, float h) {
  return {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}};
}

std::uint32_t to_u32(float v) { return base::saturating_cast<std::uint32_t>(v); }

}  // namespace

// A quad is 0 without fog and 1 with it. The others use their variant index plus one, which makes
// room for the second quad tag: index 1 becomes 2.
std::uint32_t captured_tag(const CapturedDraw& draw) {
  if (const auto* q = std::get_if<CapturedQuad>(&draw)) return q->fog ? 1 : 0;
  return static_cast<std::uint32_t>(draw.index()) + 1;
}

void FrameBuilder::enable_capture() {
  // Turning capture on again keeps the records already collected.
  if (!capture_) capture_.emplace();
}

std::vector<CapturedDraw> FrameBuilder::take_capture() {
  if (!capture_) return {};
  // Leaves an empty vector in place, so capture stays on. Records from before a Present are
  // cleared by it and cannot be taken afterwards.
  return std::exchange(*capture_, {});
}

std::string FrameBuilder::texture_label(TextureId slot) const {
  if (slot < textures_.size() && textures_[slot].live && textures_[slot].name) return *textures_[slot].name;
  return "?" + std::to_string(slot);
}

// For commands that need the texture's size. The reference points into textures_, which may move
// when store grows it.
const TextureInfo& FrameBuilder::texture(TextureId slot) const {
  if (slot >= textures_.size() || !textures_[slot].live) base::panic("freed texture");
  return textures_[slot];
}

void FrameBuilder::record(CapturedDraw draw) {
  if (capture_) capture_->push_back(std::move(draw));
}

void FrameBuilder::run(DrawList& list, FrameBackend* backend) {
  std::vector<DrawCmd> commands = list.take_commands();
  std::vector<TextureOp> ops = list.take_texture_ops();
  std::size_t next_op = 0;
  // An op's bytes go as soon as it is applied, so that the pixels of a
  // stage's textures, queued all at once, are not all still held while the
  // backend builds its own copies of the last ones.
  auto apply_next = [&] {
    apply_op(ops[next_op].op, backend);
    ops[next_op++].op = TextureOpKind{};
  };
  // Stamps never fall along the queue, so one forward index is enough. With three commands and
  // stamps 0, 2 and 2, the order is operation 0, commands 0 and 1, operations 1 and 2, command 2.
  // Operations stamped with the full length run after the loop.
  for (std::size_t n = 0; n < commands.size(); ++n) {
    while (next_op < ops.size() && ops[next_op].stamp <= n) apply_next();
    execute(commands[n], backend);
  }
  while (next_op < ops.size()) apply_next();
}

void FrameBuilder::store(TextureId slot, std::uint32_t width, std::uint32_t height) {
  // Slots may arrive with gaps; the entries between are default ones that are not live.
  if (slot >= textures_.size()) textures_.resize(std::size_t(slot) + 1);
  // The whole record is replaced, so the name of an earlier texture in a reused slot does not
  // survive.
  textures_[slot] = TextureInfo{true, nullptr, 0, 0, width, height};
}

void FrameBuilder::apply_op(const TextureOpKind& op, FrameBackend* backend) {
  std::visit(Overloaded{
                 [&](const UploadRgba& o) { store(o.slot, o.width, o.height); },
                 [&](const UploadImage& o) { store(o.slot, o.width, o.height); },
                 [&](const UploadWithPackImage& o) { store(o.slot, o.width, o.height); },
                 [&](const CreateRenderTarget& o) {
                   store(o.slot, 640, 480);
                   // Taken after store, which may have moved the vector's elements.
                   TextureInfo& t = textures_[o.slot];
                   t.name = o.name;
                   t.name_width = 640;
                   t.name_height = 480;
                   record(CapturedBlit{"screen", texture_label(o.slot), 0, 0, 640, 480, 0, 0});
                 },
                 [&](const CapturePlayArea& o) {
                   // This return leaves only the lambda, so the backend still gets the operation
                   // below; the same holds for the other early returns in this visit.
                   if (o.slot >= textures_.size() || !textures_[o.slot].live) return;
                   const TextureInfo& t = textures_[o.slot];
                   // Clips to the slot, testing before subtracting because the values are
                   // unsigned. In a 256 wide texture, dst_x 200 and dst_w 100 leave 56 columns;
                   // dst_x 300 leaves none.
                   const std::uint32_t w = std::min(o.dst_w, t.width > o.dst_x ? t.width - o.dst_x : 0);
                   const std::uint32_t h = std::min(o.dst_h, t.height > o.dst_y ? t.height - o.dst_y : 0);
                   if (o.src_w == 0 || o.src_h == 0 || w == 0 || h == 0) return;
                   // Recorded when the request is 1:1, even where the slot clips it.
                   if (o.src_w == o.dst_w && o.src_h == o.dst_h) {
                     record(CapturedBlit{"screen", texture_label(o.slot), o.src_x, o.src_y, o.src_w, o.src_h, o.dst_x,
                                         o.dst_y});
                   }
                 },
                 [&](const Free& o) {
                   if (o.slot < textures_.size()) textures_[o.slot] = TextureInfo{};
                 },
                 [&](const UploadRegion&) {},
                 [&](const CopyRegion&) {},
                 [&](const SetLabel& o) {
                   if (o.slot >= textures_.size() || !textures_[o.slot].live) return;
                   TextureInfo& t = textures_[o.slot];
                   // A null label removes the name, and texture_label falls back to "?" and the
                   // slot number.
                   t.name = o.label ? std::make_shared<const std::string>(*o.label) : nullptr;
                   t.name_width = o.width;
                   t.name_height = o.height;
                 },
                 [&](const DrawText&) {},
             },
             op);
  // The backend gets the operation after the builder's own records are up to date, and also those
  // that change no record here. Without a backend the records and the trace are still kept.
  if (backend) backend->apply_texture_op(op);
}

void FrameBuilder::push_quads(TextureId texture, BatchState state, const std::array<Vertex, 4>& v,
                              const std::array<std::uint32_t, 6>& idx) {
  // A nonzero value from bit 24 up marks a clear, which clear_target records itself.
  // capture_aside_ marks quads that belong to a blit or a polygon, recorded once as a whole by its
  // command.
  if ((state >> 24) == 0 && capture_ && !capture_aside_) {
    CapturedQuad q;
    // Fog, viewport and name are copied as they stand now, so later commands do not alter the
    // record.
    q.fog = fog_;
    if (texture < textures_.size() && textures_[texture].live && textures_[texture].name) {
      q.name = textures_[texture].name;
      q.name_width = textures_[texture].name_width;
      q.name_height = textures_[texture].name_height;
    }
    q.clip = viewport_;
    // The trace keeps strip order; a fan's corners 2 and 3 swap places.
    q.vertices = idx[3] == 0 ? std::array<Vertex, 4>{v[0], v[1], v[3], v[2]} : v;
    q.texture = texture;
    q.textured = texture != 0;
    q.additive = state & 1;
    q.depth_test = (state >> 8) & 1;
    q.depth_write = (state >> 16) & 1;
    capture_->push_back(std::move(q));
  }
  // Indices are relative to the whole vertex buffer. The second quad has base 4, so STRIP becomes
  // 4, 5, 6, 5, 6, 7 and its index range starts at 6.
  const auto base = static_cast<std::uint32_t>(vertices_.size());
  const auto first = static_cast<std::uint32_t>(indices_.size());
  vertices_.insert(vertices_.end(), v.begin(), v.end());
  for (std::uint32_t i : idx) indices_.push_back(base + i);
  if (!batches_.empty()) {
    Batch& b = batches_.back();
    // Only the last batch can grow; joining an earlier one would change the drawing order. A
    // batch's range excludes its end, so two matching quads turn 0 to 6 into 0 to 12.
    if (b.texture == texture && b.state == state && b.clip == viewport_) {
      b.end += 6;
      return;
    }
  }
  batches_.push_back(Batch{state, texture, viewport_, first, first + 6});
}

// A clear is drawn as a quad over the current viewport only, with the depth test off and depth
// writing on. Without a colour it clears depth alone: the state's last part is then 2 instead of
// 1, and the vertices carry a default colour.
void FrameBuilder::clear_target(std::optional<Rgba8> colour, std::uint32_t value) {
  const ScreenRect r = viewport_;
  const Rgba8 c = colour.value_or(Rgba8{});
  std::array<Vertex, 4> v{pixel_vertex(r.x, r.y, 0, 0, c), pixel_vertex(r.x + r.w, r.y, 1, 0, c),
                          pixel_vertex(r.x, r.y + r.h, 0, 1, c), pixel_vertex(r.x + r.w, r.y + r.h, 1, 1, c)};
  for (Vertex& x : v) x.z = 1.0f;
  push_quads(0, state_word(0, 0, 1, colour ? 1 : 2), v, STRIP);
  record(CapturedClear{r, value, static_cast<std::uint8_t>(colour ? 1 : 0), c});
}

void FrameBuilder::execute(DrawCmd& cmd, FrameBackend* backend) {
  // The depth test in force, for commands that carry none of their own. SetState changes
  // depth_test_ and so reaches only the commands after it.
  const std::uint8_t sb = depth_test_;
  std::visit(
      Overloaded{
          [&](const QuadVerts& c) { push_quads(0, state_word(c.blend, c.depth_test, c.depth_write), c.vertices, STRIP); },
          [&](const TexQuadVerts& c) {
            push_quads(c.texture, state_word(c.blend, c.depth_test, c.depth_write), c.vertices, STRIP);
          },
          [&](const QuadVertsAlt& c) {
            push_quads(0, state_word(c.blend, c.depth_test, c.depth_write), c.vertices, STRIP);
          },
          [&](const Viewport& c) { viewport_ = c.rect; },
          [&](const FillViewport& c) {
            // The corners are shifted by half a pixel: a viewport of 32, 16, 384, 448 gives 32.5,
            // 16.5 to 416.5, 464.5. FillRect does the same, while clear_target uses the viewport
            // unshifted.
            const ScreenRect r = viewport_;
            push_quads(0, state_word(0, sb, 0),
                       pixel_quad(rect_corners(r.x + 0.5f, r.y + 0.5f, r.w, r.h), UNIT_UVS, c.colour), FAN);
          },
          [&](const TexRect& c) {
            const std::array<Point, 4> uv{Point{c.u_left, c.v_top}, Point{c.u_right, c.v_top},
                                          Point{c.u_right, c.v_bottom}, Point{c.u_left, c.v_bottom}};
            push_quads(c.texture, state_word(c.blend, sb, 0), pixel_quad(rect_corners(c.x, c.y, c.w, c.h), uv, c.colour),
                       FAN);
          },
          [&](const TexQuad& c) {
            push_quads(c.texture, state_word(c.blend, sb, 0), pixel_quad(c.corners, c.uvs, c.colour), FAN);
          },
          [&](const TexQuadAlt& c) {
            // Unlike TexQuad, the corners here come in strip order, so the uvs must follow that
            // order too.
            push_quads(c.texture, state_word(c.blend, sb, 0), pixel_quad(c.corners, c.uvs, c.colour), STRIP);
          },
          [&](const SpriteVerts& c) {
            push_quads(c.texture, state_word(c.blend, sb, c.depth_write), c.vertices, STRIP);
          },
          [&](const SetState& c) { depth_test_ = c.depth_test; },
          [&](const Clear& c) { clear_target(c.colour, CLEAR_VALUE); },
          [&](const ClearDepth& c) { clear_target(std::nullopt, c.value); },
          [&](const FillRect& c) {
            push_quads(0, state_word(0, sb, 0),
                       pixel_quad(rect_corners(c.x + 0.5f, c.y + 0.5f, c.w, c.h), UNIT_UVS, c.colour), FAN);
          },
          [&](const ColourQuad& c) {
            push_quads(0, state_word(c.blend, sb, 0), pixel_quad(c.corners, UNIT_UVS, c.colour), FAN);
          },
          [&](const BlitTexture& c) {
            const TextureInfo& t = texture(c.texture);
            const auto w = static_cast<float>(t.width), h = static_cast<float>(t.height);
            // Without this the trace would hold the copy twice, as a quad and as the blit recorded
            // below.
            capture_aside_ = true;
            push_quads(c.texture, state_word(0, sb, 0), pixel_quad(rect_corners(c.x, c.y, w, h), UNIT_UVS, WHITE),
                       FAN);
            capture_aside_ = false;
            record(CapturedBlit{texture_label(c.texture), "screen", 0, 0, t.width, t.height, to_u32(c.x), to_u32(c.y)});
          },
          [&](const BlitRegion& c) {
            const TextureInfo& t = texture(c.texture);
            const auto tw = static_cast<float>(t.width), th = static_cast<float>(t.height);
            const float u0 = static_cast<float>(c.src_x) / tw, v0 = static_cast<float>(c.src_y) / th;
            // The sum is made in 64 bits so that it cannot wrap. A 640 wide region from column 0
            // of a 1024 wide texture gives u from 0 to 0.625.
            const float u1 = static_cast<float>(std::uint64_t(c.src_x) + c.src_w) / tw;
            const float v1 = static_cast<float>(std::uint64_t(c.src_y) + c.src_h) / th;
            const std::array<Point, 4> uv{Point{u0, v0}, Point{u1, v0}, Point{u1, v1}, Point{u0, v1}};
            capture_aside_ = true;
            push_quads(c.texture, state_word(0, sb, 0),
                       pixel_quad(rect_corners(c.dst_x, c.dst_y, static_cast<float>(c.src_w),
                                               static_cast<float>(c.src_h)),
                                  uv, WHITE),
                       FAN);
            capture_aside_ = false;
            record(CapturedBlit{texture_label(c.texture), "screen", c.src_x, c.src_y, c.src_w, c.src_h,
                                to_u32(c.dst_x), to_u32(c.dst_y)});
          },
          [&](const Polygon& c) {
            // Fewer than three vertices make no triangle, so nothing is drawn and nothing is
            // recorded.
            if (c.vertices.size() < 3) return;
            // Each fan triangle is its own group, indexed twice: the game's
            // polygons are rasterised two times over, which doubles their
            // weight under blending.
            capture_aside_ = true;
            // The fan turns about vertex 0, so n vertices give n - 2 groups: five vertices give
            // three.
            for (std::size_t i = 2; i < c.vertices.size(); ++i) {
              const Vertex& a = c.vertices[0];
              const Vertex& b = c.vertices[i - 1];
              const Vertex& d = c.vertices[i];
              // The third corner is repeated just to fill the array of four; index 3 is not used.
              push_quads(0, state_word(c.blend, sb, 0), {a, b, d, d}, {0, 1, 2, 0, 1, 2});
            }
            capture_aside_ = false;
            // The trace keeps the polygon whole, with its original vertices rather than its
            // triangles.
            record(CapturedPolygon{c.vertices, viewport_, c.blend});
          },
          [&](const SetFog& c) { fog_ = c.fog; },
          [&](const Present&) {
            // The backend reads this builder's batches, so it must present before they are cleared
            // below.
            if (backend) backend->present(*this);
            if (capture_) capture_->clear();
            // Fog, viewport and depth test return to their starting values, so a frame must set
            // again what it needs. The texture records stay, since textures outlive the frame.
            fog_.reset();
            viewport_ = FULL_SCREEN;
            depth_test_ = 0;
            vertices_.clear();
            indices_.clear();
            batches_.clear();
          },
      },
      cmd);
}

}  // namespace velk::output
