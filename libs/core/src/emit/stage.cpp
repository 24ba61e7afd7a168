// The stage's emitter (task kind 9): the replay of the draw records the
// stage's draw callback wrote for the frame, the first list in sub 0 and the
// second in sub 1.
#include <algorithm>
#include <type_traits>

#include "emit/emit_util.hpp"
#include "emit/families.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/emit/emit.hpp"
#include "velk/core/session/stage.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {

using namespace emit_detail;

namespace {

constexpr float BAND_DEPTH = 0.8f;

// Four floats worked on at once.
typedef float F4 __attribute__((vector_size(16)));

// What a quad's VM gives every record that names it in one replay: its
// corners through its own matrix, its sprite and its colour. The VMs stand
// still while the records are replayed, so each is worked out once.
struct QuadVmDraw {
  std::uint32_t vm = UINT32_MAX;
  const AnmSprite* sprite = nullptr;  // null: the VM draws nothing
  std::array<std::array<float, 4>, 4> local{};
  output::Rgba8 colour;
};

// A few VMs at a time: a layer's records name the quads of one object over
// and over.
class QuadVmCache {
 public:
  const QuadVmDraw& get(const AnmManager& manager, const Stage& stage, std::uint32_t index) {
    QuadVmDraw& e = entries_[index % entries_.size()];
    if (e.vm == index) return e;
    e.vm = index;
    e.sprite = nullptr;
    const AnmVm& vm = stage.quad_vms[index];
    if (!vm.is_drawable_flags() || vm.has_sprite == 0) return e;
    const AnmSlot* slot = manager.loaded(vm.slot);
    if (slot == nullptr || vm.sprite >= slot->sprites.size()) return e;
    e.sprite = &slot->sprites[vm.sprite];
    constexpr float LOCAL[4][2] = {{-128, -128}, {128, -128}, {-128, 128}, {128, 128}};
    for (int i = 0; i < 4; ++i) e.local[i] = transform_point(vm.matrix, LOCAL[i][0], LOCAL[i][1], 0.0f);
    e.colour = tinted(drawn_colour(vm), manager.tint, manager.tint_on);
    return e;
  }

 private:
  std::array<QuadVmDraw, 16> entries_{};
};

// Tag 10: one quad of the stage geometry through its layer's camera, with
// the fog of its distance from the eye. The fog is switched on for the run
// of quads of one camera and off again by the replay after it.
void emit_stage_quad(const AnmManager& manager, output::DrawList& list, const Stage& stage, const stage_draw::StageQuad& r,
                     QuadVmCache& vms, bool& fog_on) {
  if (r.vm >= stage.quad_vms.size() || r.camera >= stage.quad_cameras.size()) {
    base::panic("stage draw record: quad out of range");
  }
  const QuadVmDraw& d = vms.get(manager, stage, r.vm);
  if (d.sprite == nullptr) return;
  const AnmVm& vm = stage.quad_vms[r.vm];
  const stage_draw::QuadCamera& q = stage.quad_cameras[r.camera];
  const AnmSprite& sprite = *d.sprite;

  // Consecutive quads of one sprite reuse the texture and uv origin of the
  // first, unless the sprite scrolls horizontally.
  output::TextureId texture = sprite.texture;
  float u0 = sprite.u_left + vm.uv_offset[0];
  float v0 = sprite.v_top + vm.uv_offset[1];
  const auto& cache = list.sprite_cache;
  if (cache && cache->anm_slot == vm.slot && cache->sprite == vm.sprite && list.last_texture && vm.uv_offset[0] == 0.0f) {
    texture = *list.last_texture;
    u0 = cache->u;
    v0 = cache->v;
  }
  list.last_texture = texture;
  list.sprite_cache = output::SpriteCacheEntry{vm.slot, vm.sprite, u0, v0};

  float ox = r.position[0] + manager.draw_offset[0];
  float oy = r.position[1] + manager.draw_offset[1];
  const float oz = r.position[2];
  if (vm.flags & anm_flag::HALF_WIDTH_SHIFT) ox += sprite.width * vm.scale[0] / 2.0f;
  if (vm.flags & anm_flag::HALF_HEIGHT_SHIFT) oy += sprite.height * vm.scale[1] / 2.0f;

  const output::Rgba8 colour = d.colour;
  const output::Rgba8 fog_colour{q.fog_colour[0], q.fog_colour[1], q.fog_colour[2], 0xFF};
  const Mat4& m = q.view_projection;
  const output::ScreenRect vp = list.viewport;
  const float du = sprite.u_right - sprite.u_left;
  const float dv = sprite.v_bottom - sprite.v_top;
  const float range = q.fog_far - q.fog_near;

  const std::uint8_t blend = take_blend(list, vm.flags);
  if (!fog_on || list.fog != q.fog) {
    list.set_fog(q.fog);
    fog_on = true;
  }
  auto* verts = push_sprite_in_place(list, texture, blend, depth_write_of(vm.flags));
  if (verts == nullptr) return;
  // The four corners side by side, one lane each: every lane rounds as the
  // same arithmetic on one corner would.
  F4 x, y, z;
  for (int i = 0; i < 4; ++i) {
    x[i] = d.local[i][0] + ox;
    y[i] = d.local[i][1] + oy;
    z[i] = d.local[i][2] + oz;
  }
  const F4 cx = x * m[0] + y * m[4] + z * m[8] + m[12];
  const F4 cy = x * m[1] + y * m[5] + z * m[9] + m[13];
  const F4 cz = x * m[2] + y * m[6] + z * m[10] + m[14];
  const F4 cw = x * m[3] + y * m[7] + z * m[11] + m[15];
  const F4 nx = cx / cw;
  const F4 ny = cy / cw;
  const F4 depth = cz / cw;
  const F4 sx = vp.x + (nx + 1.0f) * vp.w * 0.5f;
  const F4 sy = vp.y + (1.0f - ny) * vp.h * 0.5f;
  const F4 px = sx / 320.0f - 1.0f;
  const F4 py = 1.0f - sy / 240.0f;
  // The eye distance is the clip w of the perspective camera.
  const F4 fog_ramp = (q.fog_far - cw) / (range != 0.0f ? range : 1.0f);
  constexpr float TEX[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (int i = 0; i < 4; ++i) {
    float fog = range != 0.0f ? fog_ramp[i] : (cw[i] <= q.fog_near ? 1.0f : 0.0f);
    fog = std::clamp(fog, 0.0f, 1.0f);
    if (fog != fog) fog = 0.0f;
    (*verts)[i] = output::Vertex{px[i], py[i], depth[i], 1.0f, u0 + TEX[i][0] * du, v0 + TEX[i][1] * dv, colour, fog_colour, fog};
  }
}

void emit_band(output::DrawList& list, const stage_draw::Band& b) {
  list.depth_test = 0;
  list.push(output::SetState{0});
  const float cx = b.point[0] + 32.5f;
  const float cy = b.point[1] + 16.5f;
  constexpr output::Rgba8 BLACK{0, 0, 0, 0xFF};
  auto* v = push_sprite_in_place(list, 0, 0, 1);
  if (v == nullptr) return;
  (*v)[0] = pixel_vertex(cx - b.r1, cy - b.r1, BAND_DEPTH, 0, 0, BLACK);
  (*v)[1] = pixel_vertex(cx - b.r0, cy - b.r0, BAND_DEPTH, 0, 0, BLACK);
  (*v)[2] = pixel_vertex(cx + b.r1, cy - b.r1, BAND_DEPTH, 0, 0, BLACK);
  (*v)[3] = pixel_vertex(cx + b.r0, cy - b.r0, BAND_DEPTH, 0, 0, BLACK);
}

// Tags 12 and 13 draw effects of the effect pool; the stage names only
// effects inside it.
const Effect& pool_effect(const World& world, std::uint64_t index) {
  const auto& pool = world.state.effects.effects;
  if (index >= pool.size()) base::panic("stage draw record: effect index out of range");
  return pool[index];
}

void emit_stage_effect_ring(const World& world, output::DrawList& list, const stage_draw::EffectRing& r) {
  const Effect& e = pool_effect(world, r.effect);
  emit_effect_polygon(world.state.anm, list, e.vm, effect_ring(e));
}

// Tag 13: form 1 is an effect the stage placed through its camera, drawn at
// the screen point at the projected size in the record's colour; any other
// form draws the effect as the effect pass would, at depth 0.
void emit_stage_effect_sprite(const World& world, output::DrawList& list, const stage_draw::EffectSprite& r) {
  const AnmManager& manager = world.state.anm;
  const Effect& e = pool_effect(world, r.effect);
  const AnmVm& vm = e.vm;
  if (!vm.is_drawable_flags() || vm.has_sprite == 0) return;
  const AnmSlot* slot = manager.loaded(vm.slot);
  if (slot == nullptr || vm.sprite >= slot->sprites.size()) return;
  if (r.form != 1) {
    AnmVm copy = vm;
    copy.position = {e.pos[0] + 32.0f + vm.position2[0], e.pos[1] + 16.0f + vm.position2[1], 0.0f};
    emit_vm_quad(manager, list, copy, 2, manager.draw_offset, 0.0f);
    return;
  }
  const float hw = r.size * 0.5f * vm.sprite_size[0] * vm.scale[0];
  const float hh = r.size * 0.5f * vm.sprite_size[1] * vm.scale[1];
  const SinCos rot = sincos_of(vm.rotation[2]);
  const float ox[4] = {-hw, hw, -hw, hw};
  const float oy[4] = {-hh, -hh, hh, hh};
  QuadCorners corners;
  for (int i = 0; i < 4; ++i) {
    corners[i] = {r.point[0] + (ox[i] * rot.c - oy[i] * rot.s), r.point[1] + (ox[i] * rot.s + oy[i] * rot.c)};
  }
  AnmVm copy = vm;
  copy.color = r.colour;
  copy.flags &= ~anm_flag::USE_COLOR2;
  push_vm_vertices(manager.tint, manager.tint_on, list, copy, slot->sprites[vm.sprite], corners, {0, 0, 0, 0}, false,
                   manager.draw_offset);
}

void replay(const World& world, std::uint8_t sub, output::DrawList& list) {
  const AnmManager& manager = world.state.anm;
  const Stage& stage = *world.state.stage;
  const std::vector<StageDrawRecord>& records = stage.draw_records[sub];
  const std::vector<AnmVm>& sprites = stage.sprite_copies[sub];
  QuadVmCache vms;
  bool fog_on = false;  // the fog of a run of stage quads is on
  for (const StageDrawRecord& record : records) {
    if (fog_on && !std::holds_alternative<stage_draw::StageQuad>(record.value)) {
      list.set_fog(std::nullopt);
      fog_on = false;
    }
    std::visit(
        [&](const auto& r) {
          using T = std::decay_t<decltype(r)>;
          if constexpr (std::is_same_v<T, stage_draw::Vertices>) {
            list.last_texture = r.texture;
            const std::uint8_t blend = take_blend(list, r.vm_flags);
            if (auto* v = push_sprite_in_place(list, r.texture, blend, depth_write_of(r.vm_flags))) *v = r.vertices;
          } else if constexpr (std::is_same_v<T, stage_draw::PlayAreaViewport>) {
            list.push_viewport(PLAY_AREA);
          } else if constexpr (std::is_same_v<T, stage_draw::ResetTexture>) {
            list.last_texture.reset();
            list.sprite_cache.reset();
          } else if constexpr (std::is_same_v<T, stage_draw::DepthTest>) {
            list.depth_test = r.value;
            list.push(output::SetState{r.value});
          } else if constexpr (std::is_same_v<T, stage_draw::ClearColour>) {
            list.push(output::Clear{bytes_to_rgba(r.colour)});
          } else if constexpr (std::is_same_v<T, stage_draw::FillViewport>) {
            list.push_fill_viewport(bytes_to_rgba(r.colour));
          } else if constexpr (std::is_same_v<T, stage_draw::DepthClear>) {
            list.push(output::ClearDepth{r.value});
          } else if constexpr (std::is_same_v<T, stage_draw::FillPlayArea>) {
            list.push_fill_rect(bytes_to_rgba(r.colour), PLAY_AREA.x, PLAY_AREA.y, PLAY_AREA.w, PLAY_AREA.h);
          } else if constexpr (std::is_same_v<T, stage_draw::Sprite>) {
            if (r.vm >= sprites.size()) base::panic("stage draw record: sprite out of range");
            emit_vm_quad(manager, list, sprites[r.vm], r.mode, manager.draw_offset, r.depth);
          } else if constexpr (std::is_same_v<T, stage_draw::StageQuad>) {
            emit_stage_quad(manager, list, stage, r, vms, fog_on);
          } else if constexpr (std::is_same_v<T, stage_draw::EffectRing>) {
            emit_stage_effect_ring(world, list, r);
          } else if constexpr (std::is_same_v<T, stage_draw::EffectSprite>) {
            emit_stage_effect_sprite(world, list, r);
          } else if constexpr (std::is_same_v<T, stage_draw::Band>) {
            emit_band(list, r);
          }
        },
        record.value);
  }
  if (fog_on) list.set_fog(std::nullopt);
}

}  // namespace

void emit_stage(const World& world, TaskKey, std::uint8_t sub, output::DrawList& list) {
  if (sub > 1) return;
  replay(world, sub, list);
}

}  // namespace velk::core
