// "score.txt": a Shift-JIS text dump of the score records (high scores with
// their runs, the spell-card history, the play statistics), lines ended by
// CR LF. Nothing reads it back.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "velk/formats/scoredat.hpp"
#include "velk/output/text_ref.hpp"

namespace velk::core {

// Appends the whole file for the record, with the date line in its header.
void write_score_txt(std::vector<std::uint8_t>& out, const formats::ScoreData& score, std::string_view date_line);

// Appends UTF-8 text as Shift-JIS (unencodable characters as "&#N;").
void append_shift_jis(std::vector<std::uint8_t>& out, std::string_view utf8);

// Row `row` of the statistics table; `continue_column` is the total column
// of the continue row (6 in the file, 5 on the result screen).
output::TextNode play_count_table_text(const formats::PlayStatus& stats, std::size_t row, std::size_t continue_column);
// One counts row: the label, columns 0 to 4 and the total column of `index`.
output::TextNode play_count_row(const formats::PlayStatus& stats, output::TextNode label, std::size_t index,
                             std::size_t total_column);

}  // namespace velk::core
