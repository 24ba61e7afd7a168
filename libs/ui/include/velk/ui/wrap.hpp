// Line breaking for the program's own user-interface texts: segments that are
// never broken inside (Latin words with their following spaces, Japanese
// phrases), with the Japanese line-start and line-end rules applied.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "velk/ui/phrase_model.hpp"

namespace velk::ui {

// The 56 characters that may not begin a line and the 13 that may not end one.
inline constexpr std::u32string_view NO_LINE_START =
    U"、。，．・：；？！ー）」』】〕〉》｝’”…‥ぁぃぅぇぉっゃゅょゎァィゥェォッャュョヮヵヶ々%％)]},.!?:;";
inline constexpr std::u32string_view NO_LINE_END = U"（「『【〔〈《｛‘“([{";

// CJK punctuation, kana, ideographs and the half- and full-width forms.
bool is_cjk(char32_t c);

// Whether a line may break at the byte offset (which lies on a character
// boundary); always true at 0 and at the end.
bool can_break_at(std::string_view text, std::size_t pos);

// The segments of the text in order (slices of it); none for an empty text.
std::vector<std::string_view> split_phrases(std::string_view text);
std::vector<std::string_view> split_phrases(std::string_view text, const PhraseModel& model);

// The segments without their trailing whitespace (a whitespace-only segment
// becomes an empty slice and stays).
std::vector<std::string_view> wrap_lines(std::string_view text);
std::vector<std::string_view> wrap_lines(std::string_view text, const PhraseModel& model);

// For a toolkit that wraps by itself: zero-width spaces between phrases and
// word joiners inside them. A text without CJK characters comes back as it is,
// with each "…" written as "...".
std::string insert_phrase_breaks(std::string_view text);
std::string insert_phrase_breaks(std::string_view text, const PhraseModel& model);

}  // namespace velk::ui
