// Game quads at 2× and 3×, sharp bilinear: where a texel covers up to SCALE
// screen pixels along an axis, sampling keeps the texel's inside flat and
// blends only across a one-pixel seam; larger magnifications filter plainly.
VELK_SPEC_FLOAT(0, SCALE, 2.0);
VELK_SAMPLER(0, 0) uniform sampler2D t;

VELK_VARYING(0) in vec2 v_uv;
VELK_VARYING(1) in vec4 v_color;
VELK_VARYING(2) in vec4 v_fog_color;
VELK_VARYING(3) in float v_fog;

layout(location = 0) out vec4 o_color;

void main() {
  vec2 size = vec2(textureSize(t, 0));
  vec2 texel = v_uv * size;
  vec2 gx = vec2(dFdx(texel.x), dFdy(texel.x));
  vec2 gy = vec2(dFdx(texel.y), dFdy(texel.y));
  vec2 sc = 1.0 / max(vec2(length(gx), length(gy)), vec2(0.000001));
  vec2 k = max(sc, vec2(1.0));
  vec2 rr = 0.5 - 0.5 / k;
  vec2 d = fract(texel) - 0.5;
  vec2 sharp = (floor(texel) + (d - clamp(d, -rr, rr)) * k + 0.5) / size;
  vec2 uv = vec2(sc.x <= SCALE * 1.01 ? sharp.x : v_uv.x, sc.y <= SCALE * 1.01 ? sharp.y : v_uv.y);
  vec4 col = texture(t, uv) * v_color;
  if (col.a * 255.0 < 3.5) discard;
  o_color = vec4(mix(v_fog_color.rgb, col.rgb, clamp(v_fog, 0.0, 1.0)), col.a);
}
