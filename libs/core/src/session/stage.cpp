// The stage background: the stage script moving the camera, the fog and the
// sprites, and the draw passes that lay the visible quads out as draw records.
#include "velk/core/session/stage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "velk/base/cast.hpp"
#include "velk/base/log.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/effects/effect.hpp"
#include "velk/core/world/world.hpp"
#include "velk/formats/std.hpp"

namespace velk::core {
namespace {

using K = StageOp::Kind;

// The play area in pixels inside the 640 by 480 frame that the band vertices are scaled to.
constexpr float PLAY_W = 384.0f;
constexpr float PLAY_H = 448.0f;
constexpr float PLAY_X = 32.0f;
constexpr float PLAY_Y = 16.0f;
// A record time with this value ends the script; script_pos stays on it.
constexpr std::int32_t SCRIPT_END = -1;

Vec3 add(Vec3 a, Vec3 b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3 scale(Vec3 a, float s) { return {a[0] * s, a[1] * s, a[2] * s}; }
float dot(Vec3 a, Vec3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(Vec3 a, Vec3 b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }

// Normalised by the table-driven reciprocal square root refined once; a
// vector too short to have a direction stays zero.
Vec3 normalize_rsqrt(Vec3 v) {
  const float l = dot(v, v);
  if (l < 0x1p-46f) return {0, 0, 0};
  float r = fmath_rsqrt(l);
  // One Newton step sharpens the table value: for l = 4 and a rough r of 0.49 it gives 0.49 * (3 -
  // 0.9604) / 2, about 0.4997, where the exact answer is 0.5.
  r = r * (3.0f - l * r * r) / 2.0f;
  return scale(v, r);
}
Vec3 normalize_or_keep(Vec3 v) {
  const float l = length(v);
  // A zero vector comes back unchanged, since dividing by its length would fill the camera matrix
  // with NaN.
  return l == 0.0f ? v : scale(v, 1.0f / l);
}

// Modes 1 to 3 start fast and slow down, 4 to 6 do the reverse, and any other is linear. At t =
// 0.5 mode 1 gives 0.75 and mode 4 gives 0.25.
float ease(std::int32_t mode, float t) {
  const float u = 1.0f - t;
  switch (mode) {
    case 1: return 1.0f - u * u;
    case 2: return 1.0f - u * u * u;
    case 3: return 1.0f - u * u * u * u;
    case 4: return t * t;
    case 5: return t * t * t;
    case 6: return t * t * t * t;
    default: return t;
  }
}

// Advances a channel's clock; t of its move, 1 once it ends.
template <class M>
float move_t(M& m, float speed) {
  m.timer.step(speed);
  if (m.timer.current >= m.duration) {
    m.timer = AnmTimer::at(m.duration);
    // A duration of 0 marks the channel idle, and update skips it from then on. Returning exactly
    // 1 leaves the value on its target.
    m.duration = 0;
    return 1.0f;
  }
  return (static_cast<float>(m.timer.current) + m.timer.frame_fraction) / static_cast<float>(m.duration);
}

std::uint8_t byte_of(std::uint32_t c, int shift) { return static_cast<std::uint8_t>(c >> shift); }

// "Bytes" colours: red in the lowest byte, as the draw commands hold them.
std::uint32_t argb_to_bytes(std::uint32_t c) {
  // Swaps red and blue and keeps green and alpha in place: 0x80112233 becomes 0x80332211.
  return static_cast<std::uint32_t>(byte_of(c, 16)) | static_cast<std::uint32_t>(byte_of(c, 8)) << 8 |
         static_cast<std::uint32_t>(byte_of(c, 0)) << 16 | static_cast<std::uint32_t>(byte_of(c, 24)) << 24;
}
output::Rgba8 rgba_of(std::uint32_t c) { return output::Rgba8{byte_of(c, 16), byte_of(c, 8), byte_of(c, 0), byte_of(c, 24)}; }

// The fog of a colour at distance r: none up to the near distance, the fog
// colour's pull and a fading alpha beyond it. With far at or below near every
// point beyond near is fully fogged. Nothing when fully fogged.
std::optional<std::uint32_t> fogged(std::uint32_t c, float r, const StageFog& fog) {
  if (r <= fog.near) return c;
  if (fog.far <= fog.near) return std::nullopt;
  const float t = (r - fog.near) / (fog.far - fog.near);
  // Written as a negation so that a NaN distance counts as fully fogged too.
  if (!(t < 1.0f)) return std::nullopt;
  std::uint32_t out = 0;
  for (int shift : {0, 8, 16}) {
    const float cb = byte_of(c, shift);
    const float fb = byte_of(fog.colour, shift);
    // Moves each channel toward the fog by t: 200 with fog 100 at t = 0.25 becomes 200 - 25 = 175.
    const std::int32_t v = static_cast<std::int32_t>(cb) - base::saturating_cast<std::int32_t>(t * (cb - fb));
    out |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(std::clamp(v, 0, 255))) << shift;
  }
  const float a = std::min(255.0f, std::max(0.0f, (1.0f - t) * static_cast<float>(byte_of(c, 24))));
  return out | static_cast<std::uint32_t>(base::saturating_cast<std::uint8_t>(a)) << 24;
}

struct Projected {
  float x = 0, y = 0, z = 0;
};
// Multiplies a row vector by the matrix and maps the result to frame pixels, with depth left in z.
// A point in the centre of the view lands on (224, 240). W is not checked, so a point that cannot
// be projected yields infinities or NaN, and callers must test z before using it.
Projected project(const Mat4& m, Vec3 p) {
  const float X = p[0] * m[0] + p[1] * m[4] + p[2] * m[8] + m[12];
  const float Y = p[0] * m[1] + p[1] * m[5] + p[2] * m[9] + m[13];
  const float Z = p[0] * m[2] + p[1] * m[6] + p[2] * m[10] + m[14];
  const float W = p[0] * m[3] + p[1] * m[7] + p[2] * m[11] + m[15];
  return {(X / W + 1.0f) * PLAY_W * 0.5f + PLAY_X, (1.0f - Y / W) * PLAY_H * 0.5f + PLAY_Y, Z / W};
}
float distance(const Projected& a, const Projected& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// Turns a raw record into an operation. The three arguments are plain 32-bit words, read as floats
// or integers depending on the opcode. Related opcodes repeat at a fixed stride and the slot comes
// from the distance to the first: 9 sets the target of slot (9 - 5) / 2 = 2, and 24 sets the start
// of slot (24 - 14) / 5 = 2.
StageOp StageOp::decode(std::uint16_t opcode, const std::array<std::uint32_t, 3>& args) {
  StageOp op;
  op.opcode = opcode;
  const Vec3 v = {std::bit_cast<float>(args[0]), std::bit_cast<float>(args[1]), std::bit_cast<float>(args[2])};
  const auto i0 = static_cast<std::int32_t>(args[0]);
  const auto i1 = static_cast<std::int32_t>(args[1]);
  auto vec = [&](K k, std::uint8_t slot) {
    op.kind = k;
    op.slot = slot;
    op.v = v;
  };
  switch (opcode) {
    case 0: vec(K::SetOrigin, 0); break;
    case 1:
      op.kind = K::SetFog;
      op.colour = args[0];
      // The first argument is the colour here, so its reading as a float is discarded; near and
      // far sit in v[1] and v[2].
      op.v = {0, v[1], v[2]};
      break;
    case 2: op.kind = K::FadeFog; op.a = i0; break;
    case 3: op.kind = K::Wait; break;
    case 4: op.kind = K::Jump; op.a = i0; op.b = i1; break;
    case 5: case 7: case 9: vec(K::SetTarget, static_cast<std::uint8_t>((opcode - 5) / 2)); break;
    case 6: case 8: case 10: case 12:
      op.kind = K::StartMove;
      // Opcode 12 gives slot 3, which is not one of the camera moves but the field of view.
      op.slot = static_cast<std::uint8_t>((opcode - 6) / 2);
      op.a = i0;
      op.b = i1;
      break;
    case 11: op.kind = K::SetFovTarget; op.slot = 3; op.v = {v[0], 0, 0}; break;
    case 13: op.kind = K::SetColour; op.colour = args[0]; break;
    case 14: case 19: case 24: vec(K::SetStart, static_cast<std::uint8_t>((opcode - 14) / 5)); break;
    case 15: case 20: case 25: vec(K::SetEnd, static_cast<std::uint8_t>((opcode - 15) / 5)); break;
    case 16: case 21: case 26: vec(K::SetTangentA, static_cast<std::uint8_t>((opcode - 16) / 5)); break;
    case 17: case 22: case 27: vec(K::SetTangentB, static_cast<std::uint8_t>((opcode - 17) / 5)); break;
    case 18: case 23: case 28:
      op.kind = K::StartCurve;
      op.slot = static_cast<std::uint8_t>((opcode - 18) / 5);
      op.a = i0;
      break;
    case 29: case 30: case 34:
      op.kind = K::SetSprite;
      op.slot = opcode == 34 ? 2 : static_cast<std::uint8_t>(opcode - 29);
      op.a = i0;
      break;
    case 31: op.kind = K::Label; op.a = i0; break;
    case 32: vec(K::SetEyeOffset, 0); break;
    case 33: op.kind = K::SetSway; op.a = static_cast<std::uint8_t>(args[0]); break;
    default: op.kind = K::Unknown; break;
  }
  return op;
}

Stage Stage::create(std::uint64_t stage_index, std::shared_ptr<const formats::StdFile> file) {
  Stage s;
  s.stage_index = stage_index;
  // Squares of the drawing distance, to compare without a root: 1350 for stage 5, 1800 for stages
  // 6 and 7, and 1150 otherwise.
  s.far_sq = stage_index == 5 ? 1822500.0f : (stage_index == 6 || stage_index == 7) ? 3240000.0f : 1322500.0f;
  // Bit 0 says the object's quads still animate; draw sets bit 1 when an instance of it is in
  // view.
  s.object_flags.assign(file->objects.size(), 1);
  // The count comes from the file, so it is capped to bound the allocation. Quad numbers may
  // therefore exceed the list, and each use checks them against its size.
  s.quad_vms.assign(static_cast<std::size_t>(std::min<std::uint64_t>(file->quad_count, 1u << 20)), AnmVm{});
  auto set_slot = [](StageMove& m, Vec3 v) { m.current = m.start = m.target = v; };
  set_slot(s.moves[0], {0, 0, 1000});
  set_slot(s.moves[1], {0, 0, 0});
  set_slot(s.moves[2], {0, 1, 0});
  // Pi / 6, a field of view of 30 degrees.
  s.fov.current = s.fov.start = s.fov.target = 0.5235988f;
  // Has to stay last, because the lines above still read through file.
  s.script = std::move(file);
  return s;
}

// Builds the matrices from the channels on every call. The eye includes eye_offset but the target
// does not, so a sway or offset turns the view as well as shifting it. Right, up and forward fill
// the columns of the view, with the translation in the last row.
StageCamera Stage::camera() const {
  StageCamera c;
  const Vec3 eye = add(moves[0].current, eye_offset);
  const Vec3 target = add(moves[0].current, facing);
  const Vec3 up = moves[2].current;
  const Vec3 forward = normalize_or_keep(sub(target, eye));
  const Vec3 right = normalize_or_keep(cross(up, forward));
  const Vec3 true_up = cross(forward, right);
  c.eye = eye;
  c.view = {right[0], true_up[0], forward[0], 0, right[1], true_up[1], forward[1], 0,
            right[2], true_up[2], forward[2], 0, -dot(right, eye), -dot(true_up, eye), -dot(forward, eye), 1};
  const float f = 1.0f / std::tan(fov.current / 2.0f);
  // 0.85714287 is the play area's aspect, 384 / 448. The depth terms put 0 at a distance of 30 and
  // 1 at 1800.
  c.projection = {f / 0.85714287f, 0, 0, 0, 0, f, 0, 0, 0, 0, 1.0169492f, 1.0f, 0, 0, -30.508476f, 0};
  return c;
}

// Advances the stage by one step. The script runs first so that its changes act in the same
// update; then the camera channels, sway, fog, clock and sprites follow, and last the view is
// handed to the effects. The order matters: facing is taken from the finished channels, and the
// effects read the finished camera.
void Stage::update(AnmManager& anm, GameRng& rng, EffectManager* effects, std::uint32_t run_flags,
                   std::optional<bool> player_background) {
  constexpr std::uint32_t FLAG_HALT = 1u << 10;
  constexpr std::uint32_t FLAG_SPELL_PRACTICE = 1u << 14;
  // The halt flag stops the stage only while a player exists; an empty player_background means
  // there is none.
  if (player_background && (run_flags & FLAG_HALT) != 0) return;
  const float speed = anm.speed;
  // The seventh stage keeps one effect in the pool's last slot.
  if (effects != nullptr && stage_index == 7 && !stage7_effect) {
    constexpr std::size_t LAST = EFFECT_COUNT - 1;
    if (Effect* e = spawn_effect(*effects, anm, rng, LAST, EffectSpawn{{0, 0, 0}, {0, 0, 0}, 0xffffffffu, 64, 1})) {
      e->vm.set_script(anm, rng, 4, 11);
    }
    // Set even if the spawn failed, so it is tried only once.
    stage7_effect = LAST;
  }
  const auto& records = script->script;
  // The script.
  std::uint32_t steps = 0;
  // Shared by all stages in the process, so the warning appears once however many of them hit the
  // cap.
  static bool warned = false;
  while (script_pos < records.size()) {
    const formats::StdScriptRecord& rec = records[script_pos];
    if (rec.time == SCRIPT_END || rec.time > stage_time.current) break;
    // A jump can send both position and clock back, so a script could loop here without time
    // passing; the cap forces an exit.
    if (++steps > STAGE_SCRIPT_STEP_CAP) {
      if (!warned) base::log::warn("velk_core::stage", "stage script ran {} records in one update; stopped", STAGE_SCRIPT_STEP_CAP);
      warned = true;
      break;
    }
    const StageOp op = StageOp::decode(rec.opcode, rec.args);
    // The position stays on the Wait record, and nothing in this function moves past it.
    if (op.kind == K::Wait) break;
    if (op.kind == K::Jump) {
      // A negative target becomes record 0. The clock is set to the second argument, so the
      // records after the target run by their own times.
      script_pos = static_cast<std::size_t>(std::max(op.a, 0));
      stage_time = AnmTimer::at(op.b);
      // Stops the slot-0 move, so the next SetTarget for that slot puts the camera there at once
      // instead of gliding from the old place.
      moves[0].duration = 0;
      jump_mark = true;
      continue;  // a jump past the last record ends the script
    }
    switch (op.kind) {
      case K::SetOrigin: origin = op.v; break;
      case K::SetFog:
        fog = fog_target = StageFog{op.v[1], op.v[2], op.colour};
        break;
      case K::FadeFog:
        // The fade starts from the fog as it is now, so this record must come before the SetFog
        // that names the goal. That SetFog overwrites fog at once, but the blend below replaces it
        // in the same update. In the opposite order start and goal would be equal.
        fog_start = fog;
        fog_duration = op.a;
        fog_timer = AnmTimer{};
        break;
      case K::SetTarget: {
        StageMove& m = moves[op.slot];
        // The effects that follow the camera move with the slot-0 target after a jump.
        if (op.slot == 0 && jump_mark) jump_mark = false;
        // The move starts from the old target, not from the current value. On an idle channel
        // current jumps to the new target, but a StartMove later in the same update sets the
        // duration, and the channel loop then recomputes current from start, so the jump is not
        // seen.
        m.start = m.target;
        m.target = op.v;
        if (m.duration == 0) m.current = m.target;
        break;
      }
      case K::StartMove:
        // Slot 3 is the field of view, kept outside the moves array.
        if (op.slot == 3) {
          fov.duration = op.a;
          fov.mode = op.b;
          fov.timer = AnmTimer{};
        } else {
          moves[op.slot].duration = op.a;
          moves[op.slot].mode = op.b;
          moves[op.slot].timer = AnmTimer{};
        }
        break;
      case K::SetFovTarget:
        fov.start = fov.target;
        fov.target = op.v[0];
        if (fov.duration == 0) fov.current = fov.target;
        break;
      case K::SetColour: stage_colour = op.colour; break;
      case K::SetStart: moves[op.slot].start = op.v; break;
      case K::SetEnd: moves[op.slot].target = op.v; break;
      case K::SetTangentA: moves[op.slot].tangent_a = op.v; break;
      case K::SetTangentB: moves[op.slot].tangent_b = op.v; break;
      case K::StartCurve:
        if (op.slot > 2) base::panic("stage curve slot out of range");
        moves[op.slot].duration = op.a;
        // Mode 7 selects the spline below instead of an easing curve.
        moves[op.slot].mode = 7;
        moves[op.slot].timer = AnmTimer{};
        break;
      case K::SetSprite: {
        AnmVm& vm = stage_vms[op.slot];
        if (op.a >= 0) {
          vm.position = {0, 0, 0};
          vm.position2 = {0, 0, 0};
          vm.set_script(anm, rng, 4, static_cast<std::uint64_t>(op.a));
        } else {
          // 0xFFFF marks the slot as unused for both update and drawing.
          vm.sprite = 0xFFFF;
        }
        break;
      }
      case K::SetEyeOffset: eye_offset = op.v; break;
      case K::SetSway:
        sway_mode = static_cast<std::uint8_t>(op.a);
        sway_timer = AnmTimer{};
        break;
      default: break;
    }
    script_pos += 1;
  }
  // The camera channels.
  for (StageMove& m : moves) {
    if (m.duration == 0) continue;
    const float t = move_t(m, speed);
    // A Hermite curve through start and target, shaped by the two tangents. At t = 0.5 the weights
    // are 0.5 and 0.5 for the points, 0.125 and -0.125 for the tangents.
    if (m.mode == 7) {
      const float u = 1.0f - t;
      const float h00 = (1.0f + 2.0f * t) * u * u, h10 = t * u * u, h01 = t * t * (3.0f - 2.0f * t), h11 = t * t * (t - 1.0f);
      for (std::size_t k = 0; k < 3; ++k) {
        m.current[k] = h00 * m.start[k] + h10 * m.tangent_a[k] + h01 * m.target[k] + h11 * m.tangent_b[k];
      }
    } else {
      const float e = ease(m.mode, t);
      for (std::size_t k = 0; k < 3; ++k) m.current[k] = m.start[k] + e * (m.target[k] - m.start[k]);
    }
  }
  if (fov.duration != 0) {
    const float t = move_t(fov, speed);
    const float e = fov.mode >= 1 && fov.mode <= 6 ? ease(fov.mode, t) : t;
    fov.current = fov.start + e * (fov.target - fov.start);
  }
  facing = normalize_rsqrt(moves[1].current);
  // Sway.
  if (sway_mode >= 1 && sway_mode <= 3) {
    const float period = sway_mode == 3 ? 4800.0f : 480.0f;
    const float angle = (static_cast<float>(sway_timer.current) + sway_timer.frame_fraction) * 3.1415927f * 2.0f / period - 3.1415927f;
    if (sway_mode == 1) eye_offset[0] = 40.0f * std::sin(angle);
    if (sway_mode == 2) {
      eye_offset[0] = 70.0f * std::sin(angle);
      moves[2].current[0] = -0.1f * std::sin(angle);
    }
    if (sway_mode == 3) {
      moves[2].current[0] = std::sin(angle);
      moves[2].current[2] = std::cos(angle);
    }
    sway_timer.step(speed);
    // Only the whole frames are reset; the fraction carries over into the next period.
    if (static_cast<float>(sway_timer.current) >= period) sway_timer.current = 0;
  }
  // The fog fade.
  if (fog_duration != 0) {
    fog_timer.step(speed);
    const float ft = static_cast<float>(fog_timer.current) + fog_timer.frame_fraction;
    // Capped at 1 so a step past the end lands exactly on the target before the duration is
    // cleared.
    const float t = std::min(ft / static_cast<float>(fog_duration), 1.0f);
    std::uint32_t c = 0;
    for (int shift : {0, 8, 16, 24}) {
      const float a = byte_of(fog_start.colour, shift), b = byte_of(fog_target.colour, shift);
      c |= static_cast<std::uint32_t>(base::saturating_cast<std::uint8_t>(std::clamp(a + (b - a) * t, 0.0f, 255.0f))) << shift;
    }
    fog.colour = c;
    fog.near = fog_start.near + t * (fog_target.near - fog_start.near);
    fog.far = fog_start.far + t * (fog_target.far - fog_start.far);
    if (ft >= static_cast<float>(fog_duration)) fog_duration = 0;
  }
  // The stage clock waits with the script.
  const bool waiting = script_pos < records.size() && records[script_pos].time != SCRIPT_END &&
                       StageOp::decode(records[script_pos].opcode, records[script_pos].args).kind == K::Wait;
  // The clock stops as soon as a Wait is the next record, whatever that record's own time says.
  if (!waiting) stage_time.step(speed);
  // The background sprite follows the player's background flag.
  const bool flag = player_background.value_or(false);
  // The interrupt is raised only when the flag changes, 1 for on and 2 for off; raising it every
  // update would keep restarting the sprite's reaction.
  if (flag != player_flag) {
    player_flag = flag;
    background_vm.pending_interrupt = flag ? 1 : 2;
    background_timer = AnmTimer{};
  }
  if (background_vm.script) (void)background_vm.run(anm, rng);
  background_timer.step(speed);
  // The quads' sprites.
  const std::uint32_t bg_colour = background_vm.has_sprite != 0 ? background_vm.color : 0xffffffffu;
  for (std::size_t i = 0; i < script->objects.size() && i < object_flags.size(); ++i) {
    // Objects whose quads have all finished are no longer stepped.
    if ((object_flags[i] & 1) == 0) continue;
    const auto& quads = script->objects[i].quads;
    std::size_t running = 0;
    for (const auto& q : quads) {
      if (q.number >= quad_vms.size()) continue;
      if (!quad_vms[q.number].run(anm, rng)) running += 1;
    }
    // Only the last quad of each object takes the background's tint, and only in draw mode 1.
    if (!quads.empty() && quads.back().number < quad_vms.size()) {
      AnmVm& last = quad_vms[quads.back().number];
      if (last.draw_mode == 1) {
        std::uint32_t c2 = 0;
        for (int shift : {0, 8, 16, 24}) {
          // A product of channels divided by 256: 128 with 128 gives 64, and 255 with 255 gives
          // 254.
          c2 |= ((static_cast<std::uint32_t>(byte_of(last.color, shift)) * byte_of(bg_colour, shift)) >> 8 & 0xFF) << shift;
        }
        last.color2 = c2;
        last.flags |= anm_flag::USE_COLOR2;
      }
    }
    // Clears only the animating bit; the in-view bit set by draw is kept.
    if (running == 0) object_flags[i] &= static_cast<std::uint8_t>(~1u);
  }
  // The stage's own sprites; sprite 2 gives the stage colour.
  for (std::size_t i = 0; i < 3; ++i) {
    AnmVm& vm = stage_vms[i];
    if (vm.sprite == 0 || vm.sprite == 0xFFFF) continue;
    (void)vm.run(anm, rng);
    // Runs after the script, so an active sprite 2 overrides a SetColour from the same update.
    if (i == 2) stage_colour = vm.color;
  }
  // The camera, for the effects placed in the stage's space.
  if (effects != nullptr) {
    StageView& view = effects->stage_view;
    view.origin = add(moves[0].current, eye_offset);
    view.direction = facing;
    view.point = add(moves[0].current, facing);
    view.tint = background_vm.has_sprite != 0 ? background_vm.color : 0xffffffffu;
  }
  // Particles rise from the emitting quads drawn last frame, on every third update.
  if (effects != nullptr && update_count % 3 == 0 && (update_count > 699 || (run_flags & FLAG_SPELL_PRACTICE) != 0)) {
    for (std::size_t i = 0; i < 12; ++i) {
      (void)spawn_ring_effect(*effects, anm, rng, EffectSpawn{particle_positions[i], {0, 0, 0}, 0x20ffffffu, 62, 1});
    }
  }
  // The spell-card background's fade counts while it is shown.
  if (background_mode > 0 && fade_frames < 60) {
    fade_frames += 1;
    // After 60 frames the background covers the play area completely, and in mode 2 draw_phase
    // leaves the stage out.
    if (fade_frames >= 60 && background_mode == 1) background_mode = 2;
  }
  camera_dirty = true;
  update_count += 1;
}

// Stores the sprite as it is at this moment, so later changes in the frame do not reach a record
// already queued. The record holds an index because the vector may move as it grows, and it is
// valid until the list is cleared.
stage_draw::Sprite Stage::keep_sprite(std::size_t list, const AnmVm& vm, std::int32_t mode, float depth) {
  auto& copies = sprite_copies[list];
  copies.push_back(vm);
  return stage_draw::Sprite{static_cast<std::uint32_t>(copies.size() - 1), mode, depth};
}

// Appends the objects whose layer byte equals pass: each instance is culled as a whole, then its
// quads become screen sprites, quads in space or bands. Passes 0 and 1 keep their sprite copies in
// list 0, passes 2 and 3 in list 1, matching the record lists draw_phase fills.
void Stage::draw(AnmManager& anm, std::uint8_t pass, std::vector<StageDrawRecord>& out) {
  const StageCamera cam = camera();
  anm.camera = AnmCamera{cam.view, cam.projection};
  Mat4 m;
  mat4_mul(m, cam.view, cam.projection);
  const std::size_t list = pass >= 2 ? 1 : 0;
  // The camera's right axis; stepping along it from a point and projecting both measures how wide
  // something appears on screen.
  const Vec3 r_dir = normalize_or_keep({cam.view[0], cam.view[4], cam.view[8]});
  std::uint32_t base = fog.colour;
  if (anm.tint_on != 0) {
    std::uint32_t c = 0;
    for (int shift : {0, 8, 16, 24}) {
      // Dividing by 128 makes 0x80 the neutral tint: 200 stays 200, while a tint of 255 nearly
      // doubles it, capped at 255.
      c |= std::min<std::uint32_t>(255, (static_cast<std::uint32_t>(byte_of(anm.tint, shift)) * byte_of(fog.colour, shift)) >> 7) << shift;
    }
    base = c;
  }
  // Every quad of the layer is projected and fogged alike.
  stage_draw::QuadCamera& quad_camera = quad_cameras[pass & 3];
  quad_camera.view_projection = m;
  quad_camera.fog_near = fog.near;
  quad_camera.fog_far = fog.far;
  quad_camera.fog = output::FogParams{fog.near, fog.far, byte_of(base, 16), byte_of(base, 8), byte_of(base, 0)};
  quad_camera.fog_colour = {byte_of(base, 16), byte_of(base, 8), byte_of(base, 0)};
  const auto& file = *script;
  for (const auto& inst : file.instances) {
    if (inst.object >= file.objects.size()) continue;
    const formats::StdObject& obj = file.objects[inst.object];
    if (obj.byte != pass) continue;
    const Vec3 centre = sub(add(add(obj.position, inst.position), scale(obj.size, 0.5f)), origin);
    const Vec3 d = sub(centre, cam.eye);
    const float along = dot(d, facing);
    // Keeps an instance whose centre is within the drawing distance, at least 80 ahead along
    // facing, and no farther ahead than 960 plus half its diagonal: with a size vector of length
    // 200 the limit is 1060.
    if (dot(d, d) > far_sq || along < 80.0f || along > length(obj.size) / 2.0f + 960.0f) continue;
    if (inst.object < object_flags.size()) object_flags[inst.object] |= 2;
    for (const auto& q : obj.quads) {
      if (q.number >= quad_vms.size()) continue;
      AnmVm& v = quad_vms[q.number];
      if (q.kind == 0) {
        const Vec3 p = sub(add(add({q.x(), q.y(), q.z()}, v.position2), inst.position), origin);
        v.position = p;
        // Stretches the sprite to the width given in the file. A file width of 0 leaves the scale
        // alone, and the size check avoids dividing by zero.
        if (q.width() != 0.0f && v.sprite_size[0] != 0.0f) v.scale[0] = q.width() / v.sprite_size[0];
        if (q.height() != 0.0f && v.sprite_size[1] != 0.0f) v.scale[1] = q.height() / v.sprite_size[1];
        // Mode 2 draws the quad as a flat sprite facing the screen. Its width is measured by
        // projecting both ends, and the ratio scales both axes: a 64 wide sprite at scale 1 that
        // covers 32 pixels is drawn at scale 0.5.
        if ((v.draw_mode & 0xF) == 2) {
          const Projected a = project(m, p);
          const float w0 = q.width() != 0.0f ? q.width() : v.sprite_size[0];
          const Projected b = project(m, add(p, scale(r_dir, v.scale[0] * w0)));
          const float l = distance(a, b);
          if (w0 != 0.0f) {
            v.scale[0] = l / w0;
            v.scale[1] = std::fabs(l / w0);
          }
          const float r = length(sub(p, cam.eye));
          const auto colour = fogged(v.color, r, fog);
          if (!colour) continue;
          if (a.z >= 0.0f && a.z <= 1.0f) {  // false for a NaN depth
            const stage_draw::Sprite record = keep_sprite(list, v, 2, a.z);
            // Fogged colour and screen position go into the copy only, so the quad's own sprite
            // keeps its unfogged colour for the next instance. The reference is good only until
            // the next keep_sprite on this list.
            AnmVm& copy = sprite_copies[list][record.vm];
            copy.color = *colour;
            copy.position = {a.x, a.y, a.z};
            out.push_back(StageDrawRecord{record});
            // Quads whose upper mode nibble is 1 leave their screen position for update to spawn
            // particles from. camera_dirty limits this to the first draw after an update.
            if (camera_dirty && (v.draw_mode >> 4 & 0xF) == 1 && r < fog.near && particle_count < STAGE_PARTICLE_SLOTS) {
              particle_positions[particle_count++] = {a.x, a.y, 0.0f};
            }
          }
        } else {
          v.update_matrix(anm, 5);
          // The record names the quad's VM, which stands as it is now until
          // the layer is drawn, apart from its position for this instance.
          out.push_back(StageDrawRecord{stage_draw::StageQuad{static_cast<std::uint32_t>(q.number), pass & 3u, p}});
        }
      } else {
        // Any other kind is a band between two points, built here as four screen vertices.
        const Vec3 a3 = sub(add({q.x(), q.y(), q.z()}, inst.position), origin);
        // The band runs from (x, y, z) to (width, height, the first further
        // value read as a float); the second further value is its width across.
        const Vec3 b3 = sub(add({q.width(), q.height(), std::bit_cast<float>(q.extra_u32())}, inst.position), origin);
        const float across = q.extra_f32() != 0.0f ? q.extra_f32() : v.sprite_size[0];
        auto end_colour = [&](Vec3 p) {
          const auto c = fogged(v.color, length(sub(p, cam.eye)), fog);
          // A fully fogged end turns transparent instead of dropping the band, so a long band
          // fades out toward its far end.
          return c ? *c : (v.color & 0x00FFFFFFu);
        };
        const AnmSlot* slot = anm.loaded(v.slot);
        // The sprite number and slot must be checked here because the texture and its coordinates
        // are read directly from the slot below.
        if (!v.is_drawable_flags() || (v.color >> 24) == 0 || v.has_sprite == 0 || slot == nullptr ||
            v.sprite >= slot->sprites.size()) {
          continue;
        }
        const Projected pa = project(m, a3), pb = project(m, b3);
        const float dx = pb.x - pa.x, dy = pb.y - pa.y;
        const float dl = std::sqrt(dx * dx + dy * dy);
        // Written as "not inside" so that a point the camera cannot project
        // (a NaN from the file's values) is left out too.
        auto inside = [](float z) { return z >= 0.0f && z <= 1.0f; };
        if (!(dl >= 0.00001f) || !inside(pa.z) || !inside(pb.z)) continue;
        // Each end's half width is measured at its own depth, so the band narrows with distance.
        const float ha = distance(project(m, add(a3, scale(r_dir, across))), pa) / 2.0f;
        const float hb = distance(project(m, add(b3, scale(r_dir, across))), pb) / 2.0f;
        // The unit vector across the band on screen: a band running straight right, (1, 0), gets
        // (0, -1). The length check above keeps dl from being zero.
        const float nx = dy / dl, ny = -dx / dl;
        const AnmSprite& sp = slot->sprites[v.sprite];
        const std::uint32_t ca = end_colour(a3), cb = end_colour(b3);
        auto vertex = [&](float x, float y, float z, std::uint32_t c, float u, float vv) {
          output::Vertex vx;
          // Maps 640 by 480 pixels to the range -1 to 1 with a half-pixel shift, so pixel 319.5
          // becomes 0. Y is flipped.
          vx.x = (x + 0.5f) / 320.0f - 1.0f;
          vx.y = 1.0f - (y + 0.5f) / 240.0f;
          vx.z = z;
          vx.w = 1.0f;
          vx.u = u + v.uv_offset[0];
          vx.v = vv + v.uv_offset[1];
          vx.colour = rgba_of(c);
          return vx;
        };
        stage_draw::Vertices band;
        band.tag = 0;
        band.texture = sp.texture;
        band.vm_flags = v.flags;
        // The two corners of the first end come before the two of the second, left texture edge
        // first in each pair.
        band.vertices = {vertex(pa.x + ha * nx, pa.y + ha * ny, pa.z, ca, sp.u_left, sp.v_top),
                         vertex(pa.x - ha * nx, pa.y - ha * ny, pa.z, ca, sp.u_right, sp.v_top),
                         vertex(pb.x + hb * nx, pb.y + hb * ny, pb.z, cb, sp.u_left, sp.v_bottom),
                         vertex(pb.x - hb * nx, pb.y - hb * ny, pb.z, cb, sp.u_right, sp.v_bottom)};
        out.push_back(StageDrawRecord{band});
      }
    }
  }
}

// The effects of the 3-D list (the stage's particles) drawn where the camera
// sees them; the kinds that drift are drawn toward their target and pushed
// away from the player, which moves them once per drawn frame.
void Stage::place_3d_effects(const AnmManager& anm, EffectManager& effects, std::vector<StageDrawRecord>& out) const {
  // Kind 4 is passed on with just its index and colour, without projection, size or depth.
  constexpr std::uint8_t PLAIN_KIND = 4;
  const StageCamera cam = camera();
  Mat4 m;
  mat4_mul(m, cam.view, cam.projection);
  const EffectList& list = effects.draw_lists[effect_motion::PARTICLE];
  for (std::uint16_t k = 0; k < list.count && k < list.items.size(); ++k) {
    const std::uint16_t index = list.items[k];
    if (index >= effects.effects.size()) continue;
    Effect& e = effects.effects[index];
    stage_draw::EffectSprite item;
    item.effect = index;
    item.colour = (e.vm.flags & anm_flag::USE_COLOR2) != 0 ? e.vm.color2 : e.vm.color;
    if (e.kind == PLAIN_KIND) {
      item.form = 0;
      out.push_back(StageDrawRecord{item});
      continue;
    }
    const Projected p = project(m, e.pos);
    // An effect outside the depth range is skipped before the drift code, so its drift stands
    // still while it cannot be seen.
    if (!(p.z >= 0.0f && p.z <= 1.0f)) continue;
    // The on-screen size is the distance between the effect and the same point shifted by the
    // camera offset.
    const Projected q3 = project(m, add(e.pos, anm.camera_offset));
    item.size = distance(p, q3);
    std::array<float, 2> point = {p.x, p.y};
    // The kinds are plain numbers: these characters are 51 and 63.
    if (e.kind == '3' || e.kind == '?') {
      const std::array<float, 2> q = {p.x + e.drift_offset[0], p.y + e.drift_offset[1]};
      // With no_drift set the motion freezes, but the effect is still drawn at the offset it has
      // gathered so far.
      if (effects.no_drift == 0) {
        // A target x at or below -9999 means there is no target.
        if (e.drift_target[0] > -9999.0f) {
          const float tx = e.drift_target[0] + PLAY_X - q[0], ty = e.drift_target[1] + PLAY_Y - q[1];
          if (std::sqrt(tx * tx + ty * ty) < 160.0f) {
            // The pull grows for as long as the target is within 160 pixels: starting from 0,
            // after ten drawn frames it covers 0.005 of the remaining distance per frame.
            e.drift_speed += 0.0005f;
            e.drift_offset[0] += tx * e.drift_speed;
            e.drift_offset[1] += ty * e.drift_speed;
          }
        }
        const float px = q[0] - effects.stage_view.player[0] - PLAY_X, py = q[1] - effects.stage_view.player[1] - PLAY_Y;
        // Within 88 pixels of the player the effect is pushed straight away by 2% of the gap: 50
        // pixels to the right adds 1 pixel.
        if (std::sqrt(px * px + py * py) < 88.0f) {
          e.drift_offset[0] += px * 0.02f;
          e.drift_offset[1] += py * 0.02f;
        }
      }
      point = {p.x + e.drift_offset[0], p.y + e.drift_offset[1]};
    }
    item.form = 1;
    item.point = point;
    item.depth = p.z;
    out.push_back(StageDrawRecord{item});
  }
}

// Expects phases 0, 1 and 2 in order each frame. Phase 0 builds the list with the clear and the
// back layers, phase 1 the list with the front layers and the spell-card background, and phase 2
// resets the tint and camera that the first two used.
void Stage::draw_phase(AnmManager& anm, std::uint8_t phase, EffectManager* effects) {
  using namespace stage_draw;
  if (phase == 0) {
    auto& list = draw_records[0];
    list.clear();
    // Records refer to these copies by index, so both lists must be emptied together.
    sprite_copies[0].clear();
    particle_count = 0;
    particle_positions = {};
    list.push_back({PlayAreaViewport{}});
    list.push_back({ResetTexture{}});
    // A requested tint is taken over here, before draw mixes it into the fog colour, and the
    // request is consumed.
    if (anm.tint_request) {
      anm.tint = *anm.tint_request;
      anm.tint_on = 1;
    }
    anm.tint_request.reset();
    const bool shown = background_mode < 2 && !hide;
    if (shown) {
      for (std::size_t i = 0; i < 2; ++i) {
        const AnmVm& vm = stage_vms[i];
        if (vm.sprite >= 1 && vm.sprite != 0xFFFF) list.push_back({keep_sprite(0, vm, 2, vm.position[2])});
      }
      if (overlay_effect) list.push_back({EffectRing{*overlay_effect}});
    }
    const std::uint32_t k = stage_colour;
    // A colour that is not opaque is laid over the existing picture as a fill with a separate
    // depth clear; an opaque one clears outright. Fully zero needs no fill.
    if ((k >> 24) < 255) {
      if (k != 0) list.push_back({FillViewport{argb_to_bytes(k)}});
      list.push_back({DepthClear{k}});
    } else {
      list.push_back({ClearColour{argb_to_bytes(k)}});
    }
    list.push_back({DepthTest{1}});
    if (shown) {
      draw(anm, 0, list);
      draw(anm, 1, list);
    }
    return;
  }
  if (phase == 1) {
    auto& list = draw_records[1];
    list.clear();
    sprite_copies[1].clear();
    if (background_mode < 2 && !hide) {
      draw(anm, 2, list);
      draw(anm, 3, list);
      if (detail >= 2 && effects != nullptr && effects->draw_lists[effect_motion::PARTICLE].count != 0) {
        place_3d_effects(anm, *effects, list);
      }
      // While the background fades in, a black fill darkens the stage already drawn: at 30 of 60
      // frames its alpha is 30 * 255 / 60 = 127.
      if (background_mode == 1) {
        list.push_back({ResetTexture{}});
        list.push_back({DepthTest{0}});
        const auto alpha = static_cast<std::uint32_t>(fade_frames * 255 / 60) & 0xFF;
        list.push_back({FillPlayArea{alpha << 24}});
      }
    }
    list.push_back({DepthTest{0}});
    list.push_back({PlayAreaViewport{}});
    // These copies are taken before the ring code below changes the first two sprites, so those
    // changes show on the next drawn frame.
    for (const AnmVm& vm : card_sprites) list.push_back({keep_sprite(1, vm, 2, vm.position[2])});
    // The ring around a spell card: its two radii come from the sprites of
    // the effects in slots 649 and 650, which are read, never required.
    constexpr std::size_t RING_OUTER = 649, RING_INNER = 650;
    // Checking the higher index covers both slots.
    if (ring_active == 1 && background_mode >= 1 && effects != nullptr && RING_INNER < effects->effects.size()) {
      const Effect& outer = effects->effects[RING_OUTER];
      const Effect& inner = effects->effects[RING_INNER];
      // The factor is the square root of one half, which turns a corner distance into the side
      // distance of a square.
      list.push_back({Band{outer.vm.position[0] * 0.70710677f, inner.vm.position[0] * 0.70710677f, {outer.pos[0], outer.pos[1]}}});
      list.push_back({ResetTexture{}});
      list.push_back({DepthTest{1}});
      constexpr std::uint32_t MIRROR_COLOUR = 0xFFE0C0C0u;
      if (!card_sprites.empty()) {
        AnmVm& first = card_sprites[0];
        AnmVm copy = first;
        // Negative scales mirror the sprite from the opposite corner: (416, 464) is the play
        // area's bottom right, 32 + 384 and 16 + 448, while the first sprite is anchored at its
        // top left.
        copy.scale = {-1.5f, -1.75f};
        copy.position = {416.0f, 464.0f, 0.7f};
        copy.color = MIRROR_COLOUR;
        copy.flags |= anm_flag::SCALE_CHANGED;
        list.push_back({keep_sprite(1, copy, 2, 0.7f)});
        first.scale = {1.5f, 1.75f};
        first.position = {32.0f, 16.0f, 0.5f};
        first.flags |= anm_flag::SCALE_CHANGED;
      }
      if (card_sprites.size() >= 2) {
        AnmVm& second = card_sprites[1];
        second.rotation[2] = -second.rotation[2];  // flips on every drawn frame
        second.flags |= anm_flag::ROTATION_CHANGED;
        // Copied after the flip, so it turns the opposite way from the second sprite recorded
        // above.
        AnmVm copy = second;
        copy.color = MIRROR_COLOUR;
        list.push_back({keep_sprite(1, copy, 2, 0.6f)});
      }
      list.push_back({DepthTest{0}});
    }
    list.push_back({PlayAreaViewport{}});
    return;
  }
  camera_dirty = false;
  // keep_tint carries the tint over a single frame: it is cleared below, so it has to be set again
  // each time.
  if (anm.keep_tint == 0) {
    anm.tint = ANM_NEUTRAL_TINT;
    anm.tint_on = 0;
  }
  anm.keep_tint = 0;
  anm.camera.reset();
  anm.stage_value.reset();
}

// Hooks the stage into the task table: calc runs the updates, draw forwards its phases, and
// removal releases the sprites.
void install_stage_tasks(TaskTable& table) {
  table[TaskKind::Stage].calc = [](World& w, TaskKey, std::uint8_t) {
    WorldState& s = w.state;
    if (!s.stage) base::panic("stage");
    Stage& stage = *s.stage;
    std::optional<bool> background;
    // Left empty without a player, which also keeps the halt flag from stopping the stage.
    if (s.player) background = s.player->background_flag != 0;
    // Catch-up steps run before the regular one, so a value of 3 makes four updates in this frame
    // and then resets.
    for (std::uint32_t i = 0; i < stage.extra_updates; ++i) stage.update(s.anm, s.rng, &s.effects, s.globals.flags, background);
    stage.extra_updates = 0;
    stage.update(s.anm, s.rng, &s.effects, s.globals.flags, background);
    return TaskStatus::Next;
  };
  table[TaskKind::Stage].draw = [](World& w, TaskKey, std::uint8_t phase) {
    WorldState& s = w.state;
    if (!s.stage) base::panic("stage");
    if (phase > 2) base::panic("stage");
    s.stage->draw_phase(s.anm, phase, &s.effects);
    return TaskStatus::Next;
  };
  table[TaskKind::Stage].on_remove = [](World& w, TaskKey, Chain chain, std::uint8_t) {
    // Limited to the calc chain so that removing the draw task as well does not unload a second
    // time.
    if (chain == Chain::Calc) w.state.anm.unload(w.draw_list, 4);
  };
}

}  // namespace velk::core
