// Game quads: the draw list's 36-byte vertices pass through unchanged.
layout(location = 0) in vec4 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
layout(location = 3) in vec4 a_fog_color;
layout(location = 4) in float a_fog;

VELK_VARYING(0) out vec2 v_uv;
VELK_VARYING(1) out vec4 v_color;
VELK_VARYING(2) out vec4 v_fog_color;
VELK_VARYING(3) out float v_fog;

void main() {
  v_uv = a_uv;
  v_color = a_color;
  v_fog_color = a_fog_color;
  v_fog = a_fog;
  gl_Position = velk_clip(a_pos);
}
