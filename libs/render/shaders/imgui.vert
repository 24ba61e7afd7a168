// Immediate-mode UI meshes: positions in target pixels (origin top left),
// texture coordinates into the font atlas, straight-alpha vertex colours.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;

VELK_UNIFORM(1, 0) uniform Params {
  vec4 screen;  // 2 / width, 2 / height
} p;

VELK_VARYING(0) out vec2 v_uv;
VELK_VARYING(1) out vec4 v_color;

void main() {
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = velk_clip(vec4(a_pos.x * p.screen.x - 1.0, 1.0 - a_pos.y * p.screen.y, 0.0, 1.0));
}
