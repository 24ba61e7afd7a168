/*
 * Builds the whole page as a list of rows, then either paints it or turns it into plain text, so
 * both outputs show the same content. The statistics are loaded into the tab's stats_view when it
 * is empty or Refresh is activated, while the rows are rebuilt from it in each frame. The card
 * filter and the toggle live in the tab too: they feed the model, and a changed choice row writes
 * them back for the next frame. The header must be the first row, because the painter takes its
 * target from the front of the list.
 */
#include "launcher/stats_tab.hpp"

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <limits>

#include <fmt/format.h>

#include "launcher/choice_row.hpp"
#include "launcher/frame.hpp"
#include "launcher/list_helpers.hpp"
#include "packs/packs.hpp"
#include "platform/root.hpp"
#include "settings/settings.hpp"

namespace velk {

using Row = StatsPageRow;
using render::TextFont;
namespace ss = stats_style;

// Whole divisions drop the leftover frames, and the hours do not wrap. 1000000 frames give 4
// hours, 277 % 60 = 37 minutes and 16666 % 60 = 46 seconds, so "4:37:46".
std::string duration_text(std::uint64_t f) {
  return fmt::format("{}:{:02}:{:02}", f / 216000, (f / 3600) % 60, (f / 60) % 60);
}

std::string local_date_text(std::uint64_t seconds) {
  // Checked before the cast, which could otherwise turn a huge count into a negative time.
  if (seconds > static_cast<std::uint64_t>(std::numeric_limits<std::time_t>::max())) return "-";
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  // Fails when the year does not fit the tm structure.
  if (!localtime_r(&t, &tm)) return "-";
  char buf[64];
  // A result of 0 means the text did not fit, and the buffer's contents are then not to be used.
  if (std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm) == 0) return "-";
  return buf;
}

namespace {

Row line(std::string text, render::Rgba colour, float size) {
  Row r;
  r.kind = Row::Kind::Line;
  r.text = std::move(text);
  r.colour = colour;
  r.size = size;
  return r;
}

// Colour and size keep their defaults, since the painting of titles does not read them from the
// row.
Row titled(Row::Kind kind, std::string_view text) {
  Row r;
  r.kind = kind;
  r.text = std::string(text);
  return r;
}

// The cells of each row must follow the order of the headings; nothing here checks it. Empty
// headings make a table without a heading line.
Row table(std::vector<std::string> headings, std::vector<std::vector<std::string>> cells) {
  Row r;
  r.kind = Row::Kind::Table;
  r.headings = std::move(headings);
  r.cells = std::move(cells);
  return r;
}

// The caller picks the order: the last runs put the character first, the high-score groups the
// difficulty.
std::string character_pair(UiLanguage lang, std::string_view first_key, std::uint32_t first, std::string_view second_key,
                           std::uint32_t second) {
  return choice_text(lang, first_key, first) + " · " + choice_text(lang, second_key, second);
}

// The reason is a plain byte from a run record, so values above 3 need a text as well and share
// the default.
std::string end_text(UiLanguage lang, std::uint8_t reason) {
  switch (reason) {
    case 0: return std::string(tr(lang, "st_end_menu"));
    case 1: return std::string(tr(lang, "st_end_ending"));
    case 2: return std::string(tr(lang, "st_end_retry"));
    case 3: return std::string(tr(lang, "st_end_quit"));
    default: return std::string(tr(lang, "st_end_none"));
  }
}

// Mode 0 and unknown values are both shown as story.
std::string mode_text(UiLanguage lang, std::uint8_t mode) {
  switch (mode) {
    case 1: return std::string(tr(lang, "st_mode_practice"));
    case 2: return std::string(tr(lang, "st_mode_spell"));
    default: return std::string(tr(lang, "st_mode_story"));
  }
}

std::string pair_text(std::uint32_t captures, std::uint32_t attempts) {
  return std::to_string(captures) + " / " + std::to_string(attempts);
}

}  // namespace

// Appends rows strictly from top to bottom and touches neither files nor the launcher. What is
// missing shortens the page instead of failing: no runs replaces the run sections with one note,
// and an unreadable score file ends the page after its heading.
std::vector<Row> stats_page_model(const StatsView& view, const StatsPageInput& in, UiLanguage lang) {
  std::vector<Row> rows;
  const StatsSummary& s = view.summary;
  {
    Row header;
    header.kind = Row::Kind::Header;
    header.text = tr_args(lang, "st_playtime",
                          {UiArg{"time", duration_text(s.total_frames)}, UiArg{"runs", std::to_string(s.runs)}});
    // This key makes the header focusable; activating that row is what reloads the files.
    header.target = LauncherTarget::action("rp_refresh");
    rows.push_back(std::move(header));
  }
  // The two notes are independent: both can appear, and the rest of the page still follows.
  if (!in.stats_on) rows.push_back(line(std::string(tr(lang, "st_off")), ss::OFF_COLOUR, ss::NOTE_SIZE));
  if (!in.save_folder) rows.push_back(line(std::string(tr(lang, "st_no_save")), ss::NOTE_COLOUR, ss::NOTE_SIZE));
  if (s.runs == 0) {
    rows.push_back(line(std::string(tr(lang, "st_none")), ss::NOTE_COLOUR, ss::NOTE_SIZE));
  } else {
    rows.push_back(titled(Row::Kind::Heading, tr(lang, "st_by_pair")));
    std::vector<std::vector<std::string>> pairs;
    // One table line per pair that has an entry; the stage table below instead lists each stage,
    // even with zero counts.
    for (const auto& [key, p] : s.pairs)
      pairs.push_back({choice_text(lang, "player", key.first), choice_text(lang, "rank", key.second),
                       std::to_string(p.runs), grouped_number(p.best_score)});
    rows.push_back(table(table_headers(lang, {"st_shot", "st_diff", "st_runs", "st_best"}), std::move(pairs)));

    rows.push_back(titled(Row::Kind::Heading, tr(lang, "st_per_stage")));
    std::vector<std::vector<std::string>> stages;
    for (std::uint32_t i = 0; i < STAGE_TALLIES; ++i)
      stages.push_back({choice_text(lang, "stage", i), std::to_string(s.stages[i].deaths), std::to_string(s.stages[i].bombs)});
    rows.push_back(table(table_headers(lang, {"st_stage", "st_deaths", "st_bombs"}), std::move(stages)));

    rows.push_back(titled(Row::Kind::Heading, tr(lang, "st_failed")));
    if (s.failed_cards.empty()) {
      rows.push_back(line(std::string(tr(lang, "st_empty")), ss::NOTE_COLOUR, ss::NOTE_SIZE));
    } else {
      std::vector<std::vector<std::string>> failed;
      for (const CardTally& c : s.failed_cards) {
        std::string name;
        // The name comes from the view's card names first, then from the tally itself, and last
        // from the card number. The size check comes first because a card number may lie beyond
        // the list, which may also hold empty names.
        if (c.card < view.card_names.size() && !view.card_names[c.card].empty()) name = view.card_names[c.card];
        else if (!c.name.empty()) name = c.name;
        else name = card_number_label(lang, c.card);
        // With 5 attempts and 2 captures the failures column shows 3 and the rate column "2 / 5".
        failed.push_back({card_number_text(c.card), std::move(name), std::to_string(c.attempts - c.captures),
                          pair_text(c.captures, c.attempts)});
      }
      rows.push_back(table(table_headers(lang, {"st_no", "st_card", "st_failures", "st_capture_rate"}), std::move(failed)));
    }

    rows.push_back(titled(Row::Kind::Heading, tr(lang, "st_last")));
    std::vector<std::vector<std::string>> last;
    for (const RunRecord& r : s.last_runs)
      last.push_back({local_date_text(r.start_time), mode_text(lang, r.mode),
                      character_pair(lang, "player", r.shot, "rank", r.difficulty), choice_text(lang, "stage", r.stage),
                      grouped_number(r.score), duration_text(r.frames), end_text(lang, r.end_reason)});
    rows.push_back(table(table_headers(lang, {"st_date", "st_mode", "st_shot", "st_stage", "st_score", "st_time", "st_end"}),
                         std::move(last)));
  }

  rows.push_back(titled(Row::Kind::Heading, tr(lang, "st_scoredat")));
  // A string in place of a score view means there is nothing to show. Its text becomes an error
  // line, but an empty one adds no line and leaves the heading alone.
  if (const std::string* err = std::get_if<std::string>(&view.score)) {
    if (!err->empty())
      rows.push_back(line(tr_args(lang, "st_sd_error", {UiArg{"err", *err}}), ss::ERROR_COLOUR, ss::NOTE_SIZE));
    return rows;
  }
  // std::get throws if the variant holds the string, which the return above has ruled out.
  const ScoreView& score = std::get<ScoreView>(view.score);

  rows.push_back(titled(Row::Kind::Subheading, tr(lang, "st_scores")));
  if (score.high_scores.empty()) rows.push_back(line(std::string(tr(lang, "st_empty")), ss::NOTE_COLOUR, ss::NOTE_SIZE));
  for (const HighScoreGroup& g : score.high_scores) {
    rows.push_back(line(character_pair(lang, "rank", g.difficulty, "player", g.shot), ss::GROUP_COLOUR, ss::GROUP_SIZE));
    std::vector<std::vector<std::string>> entries;
    // Restarts for each group, so each list counts from "1.".
    std::uint32_t place = 1;
    for (const HighScoreRow& h : g.rows)
      entries.push_back({std::to_string(place++) + ".", h.name.empty() ? "-" : h.name, grouped_number(h.score),
                         h.stage == STAGE_ALL_CLEAR ? std::string(tr(lang, "st_cleared")) : choice_text(lang, "stage", h.stage),
                         h.date});
    rows.push_back(table({}, std::move(entries)));
  }

  rows.push_back(titled(Row::Kind::Subheading, tr(lang, "st_clears")));
  rows.push_back(line(std::string(tr(lang, "st_clears_hint")), ss::NOTE_COLOUR, ss::NOTE_SIZE));
  // The blank first heading stands over the character names, which keeps the difficulty columns in
  // line with their cells.
  std::vector<std::string> clear_heads{""};
  for (std::uint32_t d = 0; d < formats::DIFFICULTY_COUNT; ++d) clear_heads.push_back(choice_text(lang, "rank", d));
  std::vector<std::vector<std::string>> clears;
  for (std::uint32_t shot = 0; shot < formats::SHOT_TYPE_COUNT; ++shot) {
    std::vector<std::string> r{choice_text(lang, "player", shot)};
    for (const ClearCell& c : score.clears[shot]) r.push_back(clear_flags_text(c.cleared, c.no_continue));
    clears.push_back(std::move(r));
  }
  rows.push_back(table(std::move(clear_heads), std::move(clears)));

  rows.push_back(titled(Row::Kind::Subheading, tr(lang, "st_cards")));
  {
    Row filter;
    filter.kind = Row::Kind::Choice;
    filter.text = std::string(tr(lang, "st_shot"));
    filter.choices.emplace_back(tr(lang, "st_all"));
    for (std::uint32_t shot = 0; shot < formats::SHOT_TYPE_COUNT; ++shot) filter.choices.push_back(choice_text(lang, "player", shot));
    // Entry 0 is "all", so each character sits one place later: filter 2 selects entry 3. The tab
    // undoes this shift when a choice is picked.
    filter.selected = in.card_filter >= CARD_FILTER_ALL ? 0u : in.card_filter + 1u;
    filter.target = LauncherTarget::choice("st_shot");
    rows.push_back(std::move(filter));
    Row toggle;
    toggle.kind = Row::Kind::Choice;
    toggle.text = std::string(tr(lang, "st_cards_all"));
    toggle.choices = {std::string(tr(lang, "word_off")), std::string(tr(lang, "word_on"))};
    // The order of the two choices matters: entry 1 must be "on", as the tab reads index 1 back as
    // true.
    toggle.selected = in.all_cards_shown ? 1 : 0;
    toggle.target = LauncherTarget::choice("st_cards_all");
    rows.push_back(std::move(toggle));
  }
  // The filter and the toggle are applied here, while the model is built, so the plain text obeys
  // them as well as the painted page.
  rows.push_back(table(table_headers(lang, {"st_no", "st_card", "st_story", "st_practice"}),
                       card_history_rows(score.card_rows, view.card_names, in.card_filter, in.all_cards_shown, lang)));
  return rows;
}

// Colours, sizes and focus targets are dropped. A heading gets a blank line before it, a
// subheading does not.
std::string stats_page_text(const std::vector<Row>& rows) {
  std::string out;
  auto cells = [&](const std::vector<std::string>& c) {
    // The tab goes before each cell but the first, so a line has none at its end.
    for (std::size_t i = 0; i < c.size(); ++i) out += (i ? "\t" : "") + c[i];
    out += '\n';
  };
  for (const Row& r : rows) {
    switch (r.kind) {
      case Row::Kind::Header:
      case Row::Kind::Line: out += r.text + "\n"; break;
      case Row::Kind::Heading: out += "\n== " + r.text + "\n"; break;
      case Row::Kind::Subheading: out += "-- " + r.text + "\n"; break;
      case Row::Kind::Choice:
        out += r.text + ":";
        // The selected entry stands in brackets, as in "Label: a [b] c".
        for (std::size_t i = 0; i < r.choices.size(); ++i)
          out += i == r.selected ? " [" + r.choices[i] + "]" : " " + r.choices[i];
        out += '\n';
        break;
      case Row::Kind::Table:
        // A table whose headings are absent or all blank prints no heading line; one filled
        // heading is enough to print them all.
        if (std::any_of(r.headings.begin(), r.headings.end(), [](const std::string& h) { return !h.empty(); }))
          cells(r.headings);
        for (const auto& c : r.cells) cells(c);
        break;
    }
  }
  return out;
}

namespace {

// The header's texts, over the row that `focus_row` registered.
void paint_header(Launcher& l, Painter& p, PointRect r, const Row& row, float x, float width, UiLanguage lang) {
  // The row must have a target, as it is read without a check; the model sets one for the header.
  const bool focused = is_nav_focused(l, *row.target);
  const Rgba colour = focused ? imui::colour::BRIGHT : imui::colour::TEXT;
  const GalleyRef g = p.layout(std::string(tr(lang, "rp_refresh")), {TextFont::Serif, ss::REFRESH_SIZE}, colour);
  // Refresh is aligned to the right edge and measured first, because the play time gets only the
  // space left of it, less the gap.
  const float rx = x + width - g->width;
  paint_galley_glow(p, g, colour, focused, rx, r.y0 + (r.height() - g->height) / 2);
  paint_label_in_rect(p, {x, r.y0, rx - ss::PLAYTIME_GAP, r.y1}, row.text, {TextFont::Serif, ss::PLAYTIME_SIZE},
                      imui::colour::BRIGHT, false);
}

// Looks at the settings afresh on each call, so the notes about statistics and the save folder
// follow an edit without reloading the files.
StatsPageInput page_input(const StatsTab& tab, const Settings& settings) {
  return StatsPageInput{settings.stats, save_folder(settings).has_value(), tab.card_filter, tab.all_cards_shown};
}

}  // namespace

StatsTab::StatsTab() : mount_pack_([](const Settings& s) { return mount_presentation_pack(s); }) {}

LauncherAction StatsTab::draw(Launcher& l, LauncherFrame& f, PointRect page) { return stats_tab_entry(*this, l, f, page); }

// Runs once per frame. The header is handled before the other rows, because activating it replaces
// the view from which they are all built.
LauncherAction stats_tab_entry(StatsTab& tab, Launcher& l, LauncherFrame& f, PointRect page) {
  PageArea area = begin_page_area(f, page);
  area.y += ss::TOP_SPACE;
  const float margin = page.width() >= ss::WIDE_PAGE ? ss::WIDE_MARGIN : ss::NARROW_MARGIN;
  const float x = page.x0 + margin, width = std::max(page.width() - 2 * margin, 1.0f);
  // Rebuilt from the launcher's rows, so edits made there count here at once.
  const Settings settings = Settings::rebuild(l.rows);
  // Reading the files in each frame would be wasteful, so the view is kept until forget() empties
  // it or the header reloads it.
  if (!tab.stats_view) tab.stats_view = load_stats(settings, tab.mount_pack());
  std::vector<Row> rows = stats_page_model(*tab.stats_view, page_input(tab, settings), f.language);
  const PointRect header = area.take_row(ss::HEADER_ROW);
  if (focus_row(l, area, *rows.front().target, header.y0, header.y1).activated) {
    // This frame already shows what the files hold now.
    tab.stats_view = load_stats(settings, tab.mount_pack());
    // The old rows still describe the previous view and have to be built again before anything is
    // painted.
    rows = stats_page_model(*tab.stats_view, page_input(tab, settings), f.language);
  }
  paint_header(l, f.painter, header, rows.front(), x, width, f.language);
  // Starts at 1, since the header has been painted above.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const Row& r = rows[i];
    switch (r.kind) {
      case Row::Kind::Header: break;
      case Row::Kind::Line: paint_text_line(area, r.text, r.colour, x, width, r.size); break;
      case Row::Kind::Heading: paint_section_heading(area, r.text, x, width); break;
      case Row::Kind::Subheading: paint_stats_title(area, r.text, x, width); break;
      case Row::Kind::Table: paint_table(area, r.headings, r.cells, x, width); break;
      case Row::Kind::Choice: {
        // The row spans the page's content width, between its margins.
        PageArea row_area{area.painter, x, x + width, area.y};
        // The row works on its own narrower area, and its y is copied back below; without that the
        // next row would be painted over it.
        const ChoiceRowResult picked = choice_row(l, row_area, r.target->key, f.language, r.choices, width, r.selected);
        area.y = row_area.y;
        if (!picked.changed) break;
        const std::size_t k = picked.index;
        // The reverse of the model's shift: entry 0 restores "all", and entry 3 stores filter 2.
        if (r.target->key == "st_shot") tab.card_filter = k == 0 ? CARD_FILTER_ALL : static_cast<std::uint8_t>(k - 1);
        else tab.all_cards_shown = k == 1;
        // The rows of this frame were built with the old choice, so the card table below is still
        // the old one and another frame is needed.
        l.frame.repaint = true;
        break;
      }
    }
  }
  // Added before the area is closed, so that the space counts as part of the page.
  area.y += ss::BOTTOM_SPACE;
  end_page_area(area);
  return LauncherAction::None;
}

}  // namespace velk
