// The draw log's frame texts and the opening of its file.
#include "velk/output/draw_dump.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "velk/base/log.hpp"

namespace velk::output {
namespace {

constexpr std::size_t LOG_BUFFER_BYTES = 8192;

// The seven texts of a vertex as the log shows it.
struct VertexText {
  // For an untextured vertex u and v are "-". The numbers are already rounded by fixed_text, so
  // comparing these strings compares values as the log prints them.
  std::string px, py, depth, recip, u, v, colour;
};

VertexText vertex_text(const Vertex& v, bool textured) {
  // x / w from -1 to 1 spans 640 pixels, less half a pixel: -1 gives -0.5, 0 gives 319.5 and 1
  // gives 639.5. The y axis is flipped, so y / w = 1 gives -0.5 at the top and -1 gives 479.5 at
  // the bottom.
  const float px = (v.x / v.w + 1.0f) * 320.0f - 0.5f;
  const float py = (1.0f - v.y / v.w) * 240.0f - 0.5f;
  return {fixed_text(px, 2),
          fixed_text(py, 2),
          fixed_text(v.z / v.w, 4),
          fixed_text(1.0f / v.w, 4),
          textured ? fixed_text(v.u, 5) : "-",
          textured ? fixed_text(v.v, 5) : "-",
          colour_text(v.colour)};
}

// Appends the line unless it repeats the last line of its kind.
void emit_if_changed(std::string& body, std::string& last, std::string line) {
  if (line == last) return;
  body += line;
  body += '\n';
  last = std::move(line);
}

std::string clip_line(const ScreenRect& r) {
  return fmt::format("V {} {} {} {}", fixed_text(r.x, 2), fixed_text(r.y, 2), fixed_text(r.w, 2), fixed_text(r.h, 2));
}

// The last T, S and V lines written. frame_body starts with an empty set on each call, so a
// frame's text can be read without the frame before it.
struct Remembered {
  std::string texture, state, clip;
};

void quad_lines(const CapturedQuad& q, std::string& body, Remembered& last) {
  const bool textured = q.textured != 0;
  if (!textured) {
    emit_if_changed(body, last.texture, "T -");
  } else if (q.name) {
    emit_if_changed(body, last.texture, fmt::format("T {} {} {}", *q.name, q.name_width, q.name_height));
  } else {
    // A texture without a label shows its slot in hexadecimal, so slot 26 reads "?1a".
    emit_if_changed(body, last.texture, fmt::format("T ?{:x} 0 0", q.texture));
  }

  const char* word = textured ? "tex*col" : "col";
  std::string state = fmt::format("S blend={} atest=ge4 ztest={} zwrite={} c={} a={}", q.additive ? "add" : "alpha",
                                  q.depth_test ? "le" : "always", q.depth_write, word, word);
  // Fog belongs to the state line, so a change of fog alone writes a new S line. The fog has no
  // alpha of its own in the log; FF fills that place.
  if (q.fog) {
    state += fmt::format(" fog={},{},{}", colour_text(Rgba8{q.fog->r, q.fog->g, q.fog->b, 0xFF}),
                         general_text(q.fog->start), general_text(q.fog->end));
  }
  emit_if_changed(body, last.state, std::move(state));
  emit_if_changed(body, last.clip, clip_line(q.clip));

  std::array<VertexText, 4> t;
  for (std::size_t i = 0; i < 4; ++i) t[i] = vertex_text(q.vertices[i], textured);
  // The vertices are in strip order: 0 and 1 share one horizontal edge, 2 and 3 the other. The
  // short R form prints only corners 0 and 3, so it is allowed only when the other two follow from
  // them in position and uv.
  bool rect = textured && t[0].py == t[1].py && t[2].py == t[3].py && t[0].px == t[2].px && t[1].px == t[3].px &&
              t[0].u == t[2].u && t[1].u == t[3].u && t[0].v == t[1].v && t[2].v == t[3].v;
  // R has room for one colour and one depth and none for 1 / w, so all four corners must agree on
  // the first two and have a printed 1 / w of exactly 1.
  for (const VertexText& x : t) rect = rect && x.recip == "1" && x.depth == t[0].depth && x.colour == t[0].colour;
  if (rect) {
    body += fmt::format("R {} {} {} {} {} {} {} {} {}", t[0].px, t[0].py, t[3].px, t[3].py, t[0].u, t[0].v, t[3].u,
                        t[3].v, t[0].colour);
    // A missing depth on an R line means 0.
    if (t[0].depth != "0") body += " " + t[0].depth;
  } else {
    body += 'Q';
    for (const VertexText& x : t) body += fmt::format(" {} {} {} {} {} {} {}", x.px, x.py, x.depth, x.recip, x.u, x.v, x.colour);
  }
  body += '\n';
}

void clear_lines(const CapturedClear& c, std::string& body, Remembered& last) {
  // A clear writes no T or S line and leaves both remembered, so the next quad with the same
  // texture and state does not repeat them.
  emit_if_changed(body, last.clip, clip_line(c.clip));
  if (c.has_colour) {
    body += "C tz " + colour_text(c.colour) + "\n";
  } else {
    body += fmt::format("C z {:08x}\n", c.value);
  }
}

void polygon_lines(const CapturedPolygon& p, std::string& body, Remembered& last) {
  emit_if_changed(body, last.texture, "T -");
  emit_if_changed(body, last.state, fmt::format("S blend={}, atest=ge4 ztest=always zwrite=0 c=col a=col",
                                                p.blend ? "add" : "alpha"));
  emit_if_changed(body, last.clip, clip_line(p.clip));
  body += fmt::format("P fan {}", p.vertices.size());
  for (const Vertex& v : p.vertices) {
    const VertexText t = vertex_text(v, false);
    body += fmt::format(" {} {} {} {} - - {}", t.px, t.py, t.depth, t.recip, t.colour);
  }
  body += '\n';
}

// Ranges include both ends, so 10 to 20 covers 11 frames. The counted mode goes by the log's own
// frame number, the demo mode by the demo's frame, and the latter takes nothing while no demo
// plays.
bool selected(const DrawLogState& s, std::uint64_t seq, const DumpHeader& h) {
  switch (s.draw_log_mode) {
    case DRAW_LOG_ALL:
      return true;
    case DRAW_LOG_COUNTED:
      // seq counts from 1, so it compares against any negative bound correctly
      // only in signed terms; it never reaches 2^63.
      return s.draw_log_from <= static_cast<std::int64_t>(seq) && static_cast<std::int64_t>(seq) <= s.draw_log_to;
    case DRAW_LOG_DEMO:
      return h.demo_playing && s.draw_log_from <= h.demo_frame && h.demo_frame <= s.draw_log_to;
    default:
      return false;
  }
}

// A decimal i64 with an optional leading sign ('+' or '-'), nothing else.
bool parse_i64(std::string_view s, std::int64_t& out) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Catches both an empty text and a lone sign.
  if (s.empty()) return false;
  std::uint64_t mag = 0;
  // A negative number may reach 2^63, one more than a positive one.
  const std::uint64_t limit = negative ? std::uint64_t(1) << 63 : (std::uint64_t(1) << 63) - 1;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so mag never overflows. With the positive limit
    // 9223372036854775807 and mag at 922337203685477580, a next digit 7 passes and 8 is refused.
    if (mag > (limit - d) / 10) return false;
    mag = mag * 10 + d;
  }
  // The negation is done unsigned because 2^63 has no positive signed form; it wraps to the lowest
  // int64 value.
  out = negative ? static_cast<std::int64_t>(std::uint64_t(0) - mag) : static_cast<std::int64_t>(mag);
  return true;
}

}  // namespace

std::string fixed_text(float v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  // printf rounds the exact binary value, ties to even.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v));
  std::string s = buf;
  // Zeros are trimmed only behind a decimal point: "1.50" becomes "1.5" and "2.00" becomes "2",
  // while "10" printed with no decimals keeps its zero.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative value such as -0.001 at two decimals is "-0.00" and then "-0" here; it must
  // read the same as zero for the line comparisons.
  if (s == "-0") s = "0";
  return s;
}

std::string general_text(float v) {
  // printf may print a sign on NaN depending on the platform, so the word is fixed here.
  if (std::isnan(v)) return "nan";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", static_cast<double>(v));
  return buf;
}

std::string colour_text(Rgba8 c) { return fmt::format("{:02x}{:02x}{:02x}{:02x}", c.a, c.r, c.g, c.b); }

// `quads` is reset and counts CapturedQuad records only; clears, blits and polygons add text but
// not to the number.
std::string frame_body(std::span<const CapturedDraw> draws, std::uint32_t& quads) {
  std::string body;
  Remembered last;
  quads = 0;
  for (const CapturedDraw& d : draws) {
    if (const auto* q = std::get_if<CapturedQuad>(&d)) {
      quad_lines(*q, body, last);
      ++quads;
    } else if (const auto* c = std::get_if<CapturedClear>(&d)) {
      clear_lines(*c, body, last);
    } else if (const auto* b = std::get_if<CapturedBlit>(&d)) {
      body += fmt::format("K {} {} {} {} {} {} {} {}\n", b->source, b->target, b->src_x, b->src_y, b->src_w, b->src_h,
                          b->dst_x, b->dst_y);
    } else if (const auto* p = std::get_if<CapturedPolygon>(&d)) {
      polygon_lines(*p, body, last);
    }
  }
  return body;
}

void dump_frame(DrawLogState& s, const DumpHeader& h, std::span<const CapturedDraw> draws) {
  if (s.off()) return;
  // The count advances for frames the mode then rejects, so the logged number is the frame's place
  // since logging began, not its place in the file. It stands still while the log is off.
  const std::uint64_t seq = ++s.draw_log_frame;
  if (h.scene == s.draw_log_scene) {
    ++s.draw_log_scene_frames;
  } else {
    // The first frame of a new scene counts as 1. This too is kept up for frames that are not
    // written.
    s.draw_log_scene = h.scene;
    s.draw_log_scene_frames = 1;
  }
  if (!selected(s, seq, h)) return;

  const bool game = h.scene == SCENE_GAME;
  std::uint32_t quads = 0;
  // The body is built before the F line because that line ends with the quad count found on the
  // way.
  const std::string body = frame_body(draws, quads);
  std::string text = fmt::format("F {} {} {} {} {} {} {:04x} {}\n", seq, h.scene, s.draw_log_scene_frames,
                                 game ? h.game_frame : 0u, h.demo_playing ? std::int32_t(h.demo_number) : -1,
                                 h.demo_playing ? h.demo_frame : 0, game ? h.game_input : h.polled_input, quads);
  text += body;
  if (auto* file = std::get_if<std::unique_ptr<DrawLogFile>>(&s.draw_log)) {
    (*file)->write(text);
  } else if (auto* frames = std::get_if<DrawLogFrames>(&s.draw_log)) {
    frames->frames.push_back(std::move(text));
  }
}

void dump_draw_list(FrameSink& sink, DrawList& list, DrawLogState& state, const DumpHeader& header) {
  // Capture has to be on before the list is submitted, or there would be no records to take. The
  // list is submitted whether or not the log is on.
  sink.enable_capture();
  const std::vector<CapturedDraw> draws = sink.submit_and_take_capture(list);
  dump_frame(state, header, draws);
}

DrawLogRequest parse_draw_log(std::string_view value) {
  DrawLogRequest req;
  // The last comma splits the value, so a path may hold commas when a range follows:
  // "a,b.log,d5-9" gives the path "a,b.log" and demo frames 5 to 9.
  const std::size_t comma = value.rfind(',');
  if (comma == std::string_view::npos) {
    req.path = std::string(value);
    return req;
  }
  req.path = std::string(value.substr(0, comma));
  std::string_view range = value.substr(comma + 1);
  std::uint8_t mode = DRAW_LOG_COUNTED;
  if (!range.empty() && range[0] == 'd') {
    mode = DRAW_LOG_DEMO;
    range.remove_prefix(1);
  }
  const std::size_t dash = range.find('-');
  // An unusable range keeps the path and leaves the request's default mode and bounds. The first
  // dash is the separator, so the lower bound cannot be negative, but in "5--3" the upper one is
  // -3.
  if (range.empty() || dash == std::string_view::npos || dash == 0) return req;
  std::int64_t from = 0, to = 0;
  if (!parse_i64(range.substr(0, dash), from) || !parse_i64(range.substr(dash + 1), to)) return req;
  req.mode = mode;
  req.from = from;
  req.to = to;
  return req;
}

DrawLogState open_draw_log(std::string_view value) {
  DrawLogState state;
  const DrawLogRequest req = parse_draw_log(value);
  // Refused before the file is opened, since opening with "wb" would empty an existing log of that
  // name.
  if (req.path.size() >= 3 && req.path.compare(req.path.size() - 3, 3, ".xz") == 0) {
    base::log::error("velk::app",
                     "VELK_DRAWLOG={}: the game writes plain text; use the session / drawrun tools for .xz logs",
                     req.path);
    return state;
  }
  std::string error;
  auto file = DrawLogFile::create(req.path, &error);
  if (!file) {
    base::log::error("velk::app", "VELK_DRAWLOG={}: {}", req.path, error);
    return state;
  }
  // The mode and bounds are set only once a file is open; both failure paths return the default
  // state.
  state.draw_log = std::move(file);
  state.draw_log_mode = req.mode;
  state.draw_log_from = req.from;
  state.draw_log_to = req.to;
  return state;
}

std::unique_ptr<DrawLogFile> DrawLogFile::create(const std::string& path, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  // setvbuf must come before the first write to the stream. With full buffering, text reaches the
  // file when the buffer fills or the stream closes.
  std::setvbuf(f, nullptr, _IOFBF, LOG_BUFFER_BYTES);
  return std::unique_ptr<DrawLogFile>(new DrawLogFile(f));
}

// Closing also writes out what is still buffered, so the end of the log depends on this destructor
// running.
DrawLogFile::~DrawLogFile() { std::fclose(file_); }

void DrawLogFile::write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), file_); }

}  // namespace velk::output
