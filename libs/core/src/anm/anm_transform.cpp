// The transform of sprites drawn in 3-D (quad mode 5): a 4x4 matrix built
// from the sprite's size, scale and rotations, rebuilt only when one of them
// has changed since the last build.
#include <cmath>

#include "velk/core/anm/anm_manager.hpp"
#include "velk/core/anm/anmvm.hpp"

namespace velk::core {
namespace {

struct SinCos {
  float c = 1.0f;
  float s = 0.0f;
};

// Computed in double from the single-precision angle, then rounded to single.
SinCos sincos_of(float angle) {
  const double a = static_cast<double>(angle);
  return {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
}

}  // namespace

void AnmVm::update_matrix(const AnmManager& manager, std::int64_t mode) {
  if (mode != 5) return;
  if (!is_drawable_flags() || (color >> 24) == 0 || has_sprite == 0) return;
  const AnmSlot* s = manager.loaded(slot);
  if (s == nullptr || sprite >= s->sprites.size()) return;
  if ((flags & (anm_flag::ROTATION_CHANGED | anm_flag::SCALE_CHANGED)) == 0 || (flags & anm_flag::KEEP_MATRIX) != 0) {
    return;
  }
  constexpr float INV_256 = 0.00390625f;
  Mat4 m = MAT4_IDENTITY;
  m[0] = sprite_size[0] * INV_256 * scale[0];
  m[5] = sprite_size[1] * INV_256 * scale[1];
  if (rotation[0] != 0.0f) {
    const SinCos r = sincos_of(rotation[0]);
    const Mat4 rx = {1, 0, 0, 0, 0, r.c, r.s, 0, 0, -r.s, r.c, 0, 0, 0, 0, 1};
    mat4_mul(m, m, rx);
  }
  if (rotation[1] != 0.0f) {
    const SinCos r = sincos_of(rotation[1]);
    const Mat4 ry = {r.c, 0, -r.s, 0, 0, 1, 0, 0, r.s, 0, r.c, 0, 0, 0, 0, 1};
    mat4_mul(m, m, ry);
  }
  if (rotation[2] != 0.0f) {
    const SinCos r = sincos_of(rotation[2]);
    const Mat4 rz = {r.c, r.s, 0, 0, -r.s, r.c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    mat4_mul(m, m, rz);
  }
  matrix = m;
  flags &= ~(anm_flag::ROTATION_CHANGED | anm_flag::SCALE_CHANGED | anm_flag::KEEP_MATRIX);
}

}  // namespace velk::core
