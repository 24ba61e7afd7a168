// The game core's two numeric helpers whose exact results matter: a
// table-driven reciprocal square root with 12-bit precision, and the 4x4
// single-precision matrix product of the sprite transforms and the camera.
#pragma once

#include <array>
#include <cstdint>

namespace velk::core {

// Row-major: element (row i, column j) is value 4i + j; vectors are row
// vectors multiplied on the left.
using Mat4 = std::array<float, 16>;

// Approximates 1/sqrt(x) from two tables and exact exponent arithmetic, with
// no square root and no division: the result is the same bit pattern on every
// machine. Zero and subnormals give infinity of their sign, negative values
// the NaN 0xFFC00000, +infinity gives +0, a NaN comes back quiet.
float fmath_rsqrt(float x);

// dst = a x b, every product and sum rounded to f32 in a fixed order (no fused
// multiply-add). dst may be the same storage as a or b.
void mat4_mul(Mat4& dst, const Mat4& a, const Mat4& b);

}  // namespace velk::core
