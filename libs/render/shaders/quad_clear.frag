// Clear quads: the vertex colour as it is (the pipeline decides what it writes).
VELK_VARYING(0) in vec2 v_uv;
VELK_VARYING(1) in vec4 v_color;
VELK_VARYING(2) in vec4 v_fog_color;
VELK_VARYING(3) in float v_fog;

layout(location = 0) out vec4 o_color;

void main() { o_color = v_color; }
