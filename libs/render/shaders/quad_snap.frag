// Game quads at 2× and 3×, sharp bilinear: where a texel covers up to SCALE
// screen pixels along an axis, sampling keeps the texel's inside flat and
// blends only across a one-pixel seam; larger magnifications filter plainly.
// Around the nearest texel edge the sample point moves k times as fast as the
// pixel (k pixels per texel), so it crosses from one texel centre to the next
// within one pixel and rests on a texel centre elsewhere.
VELK_SPEC_FLOAT(0, SCALE, 2.0);
VELK_SAMPLER(0, 0) uniform sampler2D t;

VELK_VARYING(1) in vec4 v_color;
VELK_VARYING(2) in vec4 v_fog_color;
VELK_VARYING(3) in float v_fog;
VELK_VARYING(4) in vec2 v_texel;
VELK_VARYING(5) flat in vec2 v_texel_size;

layout(location = 0) out vec4 o_color;

void main() {
  vec2 dx = dFdx(v_texel);
  vec2 dy = dFdy(v_texel);
  // Screen pixels per texel along each texel axis.
  vec2 sc = inversesqrt(max(dx * dx + dy * dy, vec2(0.000000000001)));
  vec2 k = mix(vec2(1.0), max(sc, vec2(1.0)), lessThanEqual(sc, vec2(SCALE * 1.01)));
  vec2 edge = floor(v_texel - 0.5) + 1.0;
  vec2 uv = (edge + clamp((v_texel - edge) * k, -0.5, 0.5)) * v_texel_size;
  vec4 col = texture(t, uv) * v_color;
  if (col.a * 255.0 < 3.5) discard;
  o_color = vec4(mix(v_fog_color.rgb, col.rgb, clamp(v_fog, 0.0, 1.0)), col.a);
}
