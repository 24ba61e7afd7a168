// Game quads: texel × vertex colour; texels whose alpha is 3/255 or less are
// dropped, then fog mixes towards the fog colour (fog 1 keeps the lit colour).
VELK_SAMPLER(0, 0) uniform sampler2D t;

VELK_VARYING(0) in vec2 v_uv;
VELK_VARYING(1) in vec4 v_color;
VELK_VARYING(2) in vec4 v_fog_color;
VELK_VARYING(3) in float v_fog;

layout(location = 0) out vec4 o_color;

void main() {
  vec4 col = texture(t, v_uv) * v_color;
  if (col.a * 255.0 < 3.5) discard;
  o_color = vec4(mix(v_fog_color.rgb, col.rgb, clamp(v_fog, 0.0, 1.0)), col.a);
}
