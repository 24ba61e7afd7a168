// The launcher's Stats tab: play time and runs, runs per character and
// difficulty, deaths and bombs per stage, the most failed spell cards and
// the last runs from the play statistics, then the score file's high scores,
// clear flags and spell-card history. The page is first built as a model of
// rows (texts, colours, sizes, focus targets), which the tab paints and the
// records tool prints.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imui/context.hpp"
#include "launcher/launcher.hpp"
#include "records/scoreview.hpp"

namespace velk {

struct LauncherFrame;

namespace stats_style {
inline constexpr float HEADER_ROW = 47;
inline constexpr float REFRESH_SIZE = 19.5f;
inline constexpr float PLAYTIME_SIZE = 18;
inline constexpr float PLAYTIME_GAP = 20;      // between the play time and Refresh
inline constexpr float NOTE_SIZE = 14;
inline constexpr float GROUP_SIZE = 16;        // a high-score group's title line
inline constexpr render::Rgba OFF_COLOUR{232, 207, 180, 255};
inline constexpr render::Rgba NOTE_COLOUR = imui::colour::MUTED;
inline constexpr render::Rgba ERROR_COLOUR{236, 192, 195, 255};
inline constexpr render::Rgba GROUP_COLOUR = imui::colour::ACCENT;
inline constexpr float TOP_SPACE = 4, BOTTOM_SPACE = 12;
inline constexpr float WIDE_PAGE = 700;        // pages at least this wide get the wide margins
inline constexpr float WIDE_MARGIN = 38, NARROW_MARGIN = 20;
}  // namespace stats_style

// One row of the page.
struct StatsPageRow {
  enum class Kind : std::uint8_t { Header, Line, Heading, Subheading, Table, Choice };
  Kind kind = Kind::Line;
  std::string text;  // Header: the play time; Choice: the label
  render::Rgba colour{};
  float size = 0;
  std::vector<std::string> headings;                // Table
  std::vector<std::vector<std::string>> cells;      // Table
  std::vector<std::string> choices;                 // Choice
  std::uint32_t selected = 0;                       // Choice
  std::optional<LauncherTarget> target;             // Header, Choice
};

struct StatsPageInput {
  bool stats_on = true;     // the `stats` setting
  bool save_folder = true;  // the settings give a save folder
  std::uint8_t card_filter = CARD_FILTER_ALL;
  bool all_cards_shown = false;
};

// "H:MM:SS" of a frame count at 60 frames per second.
std::string duration_text(std::uint64_t frames);
// "%Y-%m-%d %H:%M" in local time; "-" when the time cannot be shown.
std::string local_date_text(std::uint64_t seconds);

// The page, top to bottom.
std::vector<StatsPageRow> stats_page_model(const StatsView& view, const StatsPageInput& input, UiLanguage language);
// The page as plain text: one line per text row, tables as tab-separated cells.
std::string stats_page_text(const std::vector<StatsPageRow>& rows);

class StatsTab final : public LauncherTab {
 public:
  // The card names of the translation pack the settings choose, by default.
  StatsTab();
  explicit StatsTab(PackMounter mount_pack) : mount_pack_(std::move(mount_pack)) {}

  std::optional<StatsView> stats_view;
  std::uint8_t card_filter = CARD_FILTER_ALL;
  bool all_cards_shown = false;

  void forget() override { stats_view.reset(); }
  const PackMounter& mount_pack() const { return mount_pack_; }
  LauncherAction draw(Launcher& launcher, LauncherFrame& frame, render::PointRect page) override;

 private:
  PackMounter mount_pack_;
};

// The page callback: the page's top space, the tab, its bottom space.
LauncherAction stats_tab_entry(StatsTab& tab, Launcher& launcher, LauncherFrame& frame, render::PointRect page);

}  // namespace velk
