// A labelled choice row of the launcher's list pages (the Stats tab's
// filters): a translated label and chips or a stepper, focusable and stepped
// by the keys; and the short letters of the clear flags in the Stats tables.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/launcher.hpp"
#include "launcher/list_helpers.hpp"
#include "launcher/row_control.hpp"

namespace velk {

// The metrics of a choice row: 19.5, 15.6, 0, 0, 70, 21.45, 0, 48, no flags.
RowMetrics choice_row_metrics();

struct ChoiceRowResult {
  bool changed = false;
  std::size_t index = 0;
};

// Draws the row at the page's next free row, `width` wide, with the label
// of the UI text `key`; gives the new index. A pending key request for the
// row's target wins over a chip clicked in the same frame.
ChoiceRowResult choice_row(Launcher& launcher, PageArea& area, std::string_view key, UiLanguage language,
                           std::span<const std::string> labels, float width, std::size_t current);

struct ClearFlagLetter {
  std::uint16_t mask = 0;
  std::string_view letter;
};

// One text per entry whose mask meets a mask: the letter and "*" when it
// meets `cleared_no_continue`, else the letter alone when it meets `cleared`.
std::vector<std::string> clear_flag_letters(std::span<const ClearFlagLetter> table, std::uint16_t cleared,
                                            std::uint16_t cleared_no_continue);

}  // namespace velk
