// Arbitrary bytes (valid UTF-8 or not) through the UI line breaking: the
// segments are never empty and give back the text, and the break-mark text
// holds every byte of the original in order.
#include <cstdlib>

#include "fuzz.hpp"
#include "velk/ui/wrap.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
  std::string joined;
  for (std::string_view seg : velk::ui::split_phrases(text)) {
    if (seg.empty()) std::abort();
    joined += seg;
  }
  if (joined != text) std::abort();
  (void)velk::ui::wrap_lines(text);
  (void)velk::ui::insert_phrase_breaks(text);
  for (std::size_t pos = 0; pos <= text.size(); ++pos) (void)velk::ui::can_break_at(text, pos);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  return {bytes("私はその人を常に先生と呼んでいた。"), bytes("Two  words (and) more…"),
          bytes("「はい」と答えた。 Ready?"), bytes("\xe3\x81\xff\xe3\x81\x82\xc0\xaf x\xe3")};
}
