// The sampled texture as it is.
VELK_SAMPLER(0, 0) uniform sampler2D t;
VELK_VARYING(0) in vec2 v_uv;
layout(location = 0) out vec4 o_color;

void main() { o_color = texture(t, v_uv); }
