// The music comment reader.
#include "velk/formats/musiccmt.hpp"

namespace velk::formats {
namespace {

class Cursor {
 public:
  explicit Cursor(std::span<const std::uint8_t> b) : b_(b) {}

  bool at_end() const { return at_ >= b_.size(); }
  std::uint8_t peek() const { return b_[at_]; }
  void advance() { ++at_; }

  // The bytes up to the next CR or LF byte or the end.
  std::vector<std::uint8_t> line() {
    const std::size_t start = at_;
    while (!at_end() && !is_break(peek())) ++at_;
    return {b_.begin() + static_cast<std::ptrdiff_t>(start), b_.begin() + static_cast<std::ptrdiff_t>(at_)};
  }
  void skip_breaks() {
    while (!at_end() && is_break(peek())) ++at_;
  }

 private:
  static bool is_break(std::uint8_t c) { return c == '\r' || c == '\n'; }

  std::span<const std::uint8_t> b_;
  std::size_t at_ = 0;
};

}  // namespace

std::vector<MusicComment> parse_musiccmt(std::span<const std::uint8_t> bytes) {
  std::vector<MusicComment> out;
  Cursor c(bytes);
  while (out.size() < MUSIC_COMMENT_MAX_ENTRIES) {
    // An entry starts at any "@", even in the middle of a line: after the 7th
    // comment line the rest of an entry's comments are passed over this way.
    while (!c.at_end() && c.peek() != '@') c.advance();
    if (c.at_end()) break;
    c.advance();

    MusicComment entry;
    entry.key = c.line();
    c.skip_breaks();
    if (c.at_end()) {
      out.push_back(std::move(entry));
      break;
    }
    entry.title = c.line();  // taken even when it starts with "@"
    c.skip_breaks();
    while (!c.at_end() && c.peek() != '@' && entry.lines.size() < MUSIC_COMMENT_MAX_LINES) {
      entry.lines.push_back(c.line());
      c.skip_breaks();
    }
    out.push_back(std::move(entry));
  }
  return out;
}

}  // namespace velk::formats
