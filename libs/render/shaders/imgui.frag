// The vertex colour times the atlas texel.
VELK_SAMPLER(0, 0) uniform sampler2D t;
VELK_VARYING(0) in vec2 v_uv;
VELK_VARYING(1) in vec4 v_color;
layout(location = 0) out vec4 o_color;

void main() { o_color = v_color * texture(t, v_uv); }
