// The draw log: a plain-text record of everything the game draws, one frame
// text per drawn frame, made from the renderer's draw trace. A plain sprite
// takes one line; texture, state and clip lines are written only on change.
// It is switched on by the drawlog setting, "PATH[,A-B | ,dA-B]".
#pragma once

#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velk/output/frame_builder.hpp"
#include "velk/output/frame_sink.hpp"

namespace velk::output {

// The log file behind an 8192-byte buffer, flushed and closed when dropped.
// Write errors are dropped: the log never stops the game.
class DrawLogFile {
 public:
  static std::unique_ptr<DrawLogFile> create(const std::string& path, std::string* error);
  ~DrawLogFile();
  DrawLogFile(const DrawLogFile&) = delete;
  DrawLogFile& operator=(const DrawLogFile&) = delete;
  void write(std::string_view text);

 private:
  explicit DrawLogFile(std::FILE* f) : file_(f) {}
  std::FILE* file_;
};

struct DrawLogOff {};
// Frame texts kept in memory, one string per logged frame.
struct DrawLogFrames {
  std::vector<std::string> frames;
};
using DrawLogTarget = std::variant<DrawLogOff, std::unique_ptr<DrawLogFile>, DrawLogFrames>;

enum DrawLogMode : std::uint8_t {
  DRAW_LOG_COUNTED = 0,  // the range counts logged frames, the first being 1
  DRAW_LOG_DEMO = 1,     // the range counts demo frames, while a demo plays
  DRAW_LOG_ALL = 2,      // no range
};

// The draw-log state kept in the World.
struct DrawLogState {
  DrawLogTarget draw_log = DrawLogOff{};
  std::int64_t draw_log_from = 0;
  std::int64_t draw_log_to = 0;
  std::uint8_t draw_log_mode = DRAW_LOG_ALL;
  std::uint64_t draw_log_frame = 0;
  std::int32_t draw_log_scene = std::numeric_limits<std::int32_t>::min();
  std::uint32_t draw_log_scene_frames = 0;

  bool off() const { return std::holds_alternative<DrawLogOff>(draw_log); }
};

// What the frame header reads from the World.
struct DumpHeader {
  std::int32_t scene = 0;                // the Supervisor's scene; 2 is the game
  std::uint32_t game_frame = 0;          // the play's frame counter
  bool demo_playing = false;
  std::uint8_t demo_number = 0;
  std::int32_t demo_frame = 0;
  std::uint16_t game_input = 0;          // the input the game used this frame
  std::uint16_t polled_input = 0;        // the input read from the devices
};

inline constexpr std::int32_t SCENE_GAME = 2;

// The drawlog value split into its parts; a range that does not parse is dropped.
struct DrawLogRequest {
  std::string path;
  std::uint8_t mode = DRAW_LOG_ALL;
  std::int64_t from = 0;
  std::int64_t to = 0;
};
DrawLogRequest parse_draw_log(std::string_view value);

// Opens the log for a game session. A refused path (".xz") or a file that
// cannot be created is logged at error level and leaves the log off.
DrawLogState open_draw_log(std::string_view value);

// Advances the counters for one drawn frame and, when the frame is selected,
// writes its text to the target.
void dump_frame(DrawLogState& state, const DumpHeader& header, std::span<const CapturedDraw> draws);

// The World's end-of-draw-pass step: makes sure the sink records its trace,
// plays the list through it and dumps the records (dropped when the log is
// off). Nothing reaches the caller.
void dump_draw_list(FrameSink& sink, DrawList& list, DrawLogState& state, const DumpHeader& header);

// The body lines of one frame; `quads` is the number of quad records.
std::string frame_body(std::span<const CapturedDraw> draws, std::uint32_t& quads);

// ---- number forms ----
// Rounded to `decimals` places (ties to even, on the float's exact value),
// trailing zeros and a bare point removed, minus zero as 0.
std::string fixed_text(float v, int decimals);
// Six significant digits in the shorter of fixed and exponent notation.
std::string general_text(float v);
// Alpha, red, green, blue as eight lower-case hex digits.
std::string colour_text(Rgba8 c);

}  // namespace velk::output
