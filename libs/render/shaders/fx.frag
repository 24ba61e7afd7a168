// The window picture with a colour matrix, an offset and a gamma exponent;
// p.x > 0.5 selects sharp sampling for p.yz window pixels per texel.
VELK_SAMPLER(0, 0) uniform sampler2D t;
VELK_UNIFORM(1, 0) uniform Params {
  vec4 m0;
  vec4 m1;
  vec4 m2;
  vec4 off;
  vec4 p;
} fx;

VELK_VARYING(0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() {
  vec2 uv = v_uv;
  if (fx.p.x > 0.5) {
    vec2 size = vec2(textureSize(t, 0));
    vec2 texel = uv * size;
    vec2 sc = max(fx.p.yz, vec2(1.0));
    vec2 rr = 0.5 - 0.5 / sc;
    vec2 d = fract(texel) - 0.5;
    uv = (floor(texel) + (d - clamp(d, -rr, rr)) * sc + 0.5) / size;
  }
  vec4 col = texture(t, uv);
  vec3 rgb = vec3(dot(fx.m0.xyz, col.rgb), dot(fx.m1.xyz, col.rgb), dot(fx.m2.xyz, col.rgb)) + fx.off.xyz;
  o_color = vec4(pow(clamp(rgb, 0.0, 1.0), vec3(fx.p.w)), col.a);
}
