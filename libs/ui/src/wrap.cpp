// Phrase segments, the kinsoku check and the break-mark text.
#include "velk/ui/wrap.hpp"

#include "velk/base/text.hpp"

namespace velk::ui {

namespace {

// utf8_next advances the offset it is given; taking pos by value leaves the caller's offset in
// place.
char32_t char_at(std::string_view text, std::size_t pos) { return base::utf8_next(text, pos); }

// The character that ends just before pos (pos > 0, on a boundary).
char32_t char_before(std::string_view text, std::size_t pos) {
  // Steps back over continuation bytes (10xxxxxx), at most four bytes in all: for "あ" and pos 3,
  // start goes 2, 1, 0.
  std::size_t start = pos - 1;
  while (start > 0 && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80 && pos - start < 4) --start;
  std::size_t p = start;
  const char32_t c = base::utf8_next(text, p);
  // Decoding forward must land exactly on pos; otherwise the bytes are no whole character, and
  // U+FFFD, which is in neither line rule, is returned.
  return p == pos ? c : 0xFFFD;
}

}  // namespace

// "…" and the curly quotes lie outside these ranges, so they alone do not make a text Japanese.
// U+3000 lies inside, although it is also whitespace.
bool is_cjk(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFF00 && c <= 0xFFEF);
}

bool can_break_at(std::string_view text, std::size_t pos) {
  if (pos == 0 || pos >= text.size()) return true;
  if (NO_LINE_START.find(char_at(text, pos)) != std::u32string_view::npos) return false;
  if (NO_LINE_END.find(char_before(text, pos)) != std::u32string_view::npos) return false;
  return true;
}

// Collects candidate offsets in ascending order, drops those the line rules forbid and cuts the
// text at the rest. Offset 0 and the end pass can_break_at, so the slices joined together give
// back the whole text. They point into the caller's buffer, which must outlive them.
std::vector<std::string_view> split_phrases(std::string_view text, const PhraseModel& model) {
  std::vector<std::string_view> out;
  if (text.empty()) return out;
  std::vector<std::size_t> cand{0};
  auto add = [&](std::size_t p) {
    if (cand.back() != p) cand.push_back(p);
  };
  std::size_t pos = 0;
  std::u32string run;
  std::vector<std::size_t> offsets;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (base::is_white_space(base::utf8_next(text, next))) {
      while (next < text.size()) {
        std::size_t after = next;
        if (!base::is_white_space(base::utf8_next(text, after))) break;
        next = after;
      }
      // The candidate lies after the whitespace, so spaces stay with the word before them: "ab
      // cd" gives {0, 4, 6}. Whitespace at the end of the text adds none.
      if (next < text.size()) add(next);
      pos = next;
      continue;
    }
    // A run of non-whitespace: a Latin word is never broken inside.
    run.clear();
    offsets.clear();
    bool cjk = false;
    std::size_t end = pos;
    while (end < text.size()) {
      std::size_t after = end;
      const char32_t c = base::utf8_next(text, after);
      if (base::is_white_space(c)) break;
      run.push_back(c);
      offsets.push_back(end);
      cjk = cjk || is_cjk(c);
      end = after;
    }
    // One CJK character sends the whole run to the model, Latin letters included. A single
    // character has no inner boundary to ask about.
    if (cjk && run.size() >= 2) {
      // The model answers in character indices; offsets turns them into byte positions.
      for (std::size_t i : model.boundaries(run)) add(offsets[i]);
    }
    pos = end;
  }
  add(text.size());
  std::vector<std::size_t> kept;
  for (std::size_t p : cand) {
    // Dropping a candidate merges its two neighbours: in "a )" offset 2 goes, and the text stays
    // one segment.
    if (can_break_at(text, p)) kept.push_back(p);
  }
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) out.push_back(text.substr(kept[i], kept[i + 1] - kept[i]));
  return out;
}

std::vector<std::string_view> split_phrases(std::string_view text) {
  return split_phrases(text, PhraseModel::japanese());
}

std::vector<std::string_view> wrap_lines(std::string_view text) { return wrap_lines(text, PhraseModel::japanese()); }

std::vector<std::string_view> wrap_lines(std::string_view text, const PhraseModel& model) {
  auto segs = split_phrases(text, model);
  for (auto& s : segs) {
    std::size_t end = s.size();
    while (end > 0) {
      std::size_t start = end - 1;
      while (start > 0 && (static_cast<std::uint8_t>(s[start]) & 0xC0) == 0x80) --start;
      std::size_t p = start;
      // Trims by whole characters, so the three bytes of U+3000 go together; a tail that does not
      // decode up to end stops the loop.
      if (!base::is_white_space(base::utf8_next(s, p)) || p != end) break;
      end = start;
    }
    s = s.substr(0, end);
  }
  return segs;
}

std::string insert_phrase_breaks(std::string_view text) { return insert_phrase_breaks(text, PhraseModel::japanese()); }

std::string insert_phrase_breaks(std::string_view text, const PhraseModel& model) {
  bool cjk = false;
  for (std::size_t pos = 0; pos < text.size() && !cjk;) cjk = is_cjk(base::utf8_next(text, pos));
  std::string out;
  if (!cjk) {
    for (std::size_t pos = 0; pos < text.size();) {
      const std::size_t start = pos;
      if (base::utf8_next(text, pos) == U'\u2026') {
        out += "...";
      } else {
        out.append(text.substr(start, pos - start));
      }
    }
    return out;
  }
  bool first = true, last_space = false;
  for (std::string_view seg : split_phrases(text, model)) {
    // A space already allows a break, so no mark follows one; last_space carries this over from
    // the previous segment.
    if (!first && !last_space) base::utf8_append(out, U'\u200B');
    first = false;
    bool prev_visible = false;  // the previous character of this segment is no whitespace
    for (std::size_t pos = 0; pos < seg.size();) {
      const std::size_t start = pos;
      const bool space = base::is_white_space(base::utf8_next(seg, pos));
      // prev_visible starts false in each segment, so a joiner goes only between two visible
      // characters of the same segment, never at its start or beside a space.
      if (!space && prev_visible) base::utf8_append(out, U'\u2060');
      out.append(seg.substr(start, pos - start));
      prev_visible = !space;
      last_space = space;
    }
  }
  return out;
}

}  // namespace velk::ui
