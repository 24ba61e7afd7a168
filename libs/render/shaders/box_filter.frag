// Draws a source rectangle into a target rectangle: each target pixel is the
// mean of n × n texels fetched (not filtered) from the source area under it.
VELK_SAMPLER(0, 0) uniform sampler2D t;
VELK_UNIFORM(1, 0) uniform Params {
  vec4 dst;
  vec4 src;
  vec4 n;
} p;

VELK_VARYING(0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() {
  vec2 ix = floor(gl_FragCoord.xy) - p.dst.xy;
  vec2 r = p.src.zw / p.dst.zw;
  int n = int(p.n.x);
  ivec2 lo = ivec2(p.src.xy);
  ivec2 hi = ivec2(p.src.xy + p.src.zw) - 1;
  vec4 sum = vec4(0.0);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      vec2 o = (vec2(float(x), float(y)) + 0.5) / float(n);
      ivec2 at = clamp(ivec2(floor(p.src.xy + (ix + o) * r)), lo, hi);
      sum += texelFetch(t, at, 0);
    }
  }
  o_color = sum / float(n * n);
}
