// Game quads at 2× and 3×: a vertex that lies on a pixel centre of the
// 640×480 grid is moved half a pixel up and left, so that sprites placed at
// .5 coordinates cover whole pixels of the scaled target as they did at 1×.
// The sharp fragment program takes the texture coordinate in texels, with
// the size of a texel, worked out here once a vertex instead of per pixel.
VELK_SAMPLER(0, 0) uniform sampler2D t;

layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_fog_color;
layout(location = 4) in float a_fog;

VELK_VARYING(0) out vec2 v_uv;
VELK_VARYING(1) out vec4 v_color;
VELK_VARYING(2) out vec4 v_fog_color;
VELK_VARYING(3) out float v_fog;
VELK_VARYING(4) out vec2 v_texel;
VELK_VARYING(5) flat out vec2 v_texel_size;

float snap(float q) { return abs(fract(q) - 0.5) < 0.001 ? q - 0.5 : q; }

void main() {
  vec4 p = a_pos;
  if (p.w > 0.000001) {
    float sx = snap((p.x / p.w + 1.0) * 320.0);
    float sy = snap((1.0 - p.y / p.w) * 240.0);
    p = vec4((sx / 320.0 - 1.0) * p.w, (1.0 - sy / 240.0) * p.w, p.z, p.w);
  }
  vec2 size = vec2(textureSize(t, 0));
  v_uv = a_uv;
  v_texel = a_uv * size;
  v_texel_size = 1.0 / size;
  v_color = a_color;
  v_fog_color = a_fog_color;
  v_fog = a_fog;
  gl_Position = velk_clip(p);
}
