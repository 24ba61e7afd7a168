// One triangle over the whole viewport from the vertex index alone: vertices
// 0, 1, 2 get (u, v) = (0, 0), (2, 0), (0, 2), v growing downward.
VELK_VARYING(0) out vec2 v_uv;

void main() {
  int i = gl_VertexID;
  float u = float((i << 1) & 2);
  float v = float(i & 2);
  v_uv = vec2(u, v);
  gl_Position = velk_clip(vec4(u * 2.0 - 1.0, 1.0 - v * 2.0, 0.0, 1.0));
}
