// Positions already in clip space with their texture coordinates (drawn as a
// four-vertex strip); used to draw the frame into RGBA textures.
layout(location = 0) in vec2 a_pos;
layout(location = 1) in vec2 a_uv;
VELK_VARYING(0) out vec2 v_uv;

void main() {
  v_uv = a_uv;
  gl_Position = velk_clip(vec4(a_pos, 0.0, 1.0));
}
