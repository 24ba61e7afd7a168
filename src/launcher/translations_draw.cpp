// Drawing the Translations section: the installed packs, the languages on
// offer with their filter, the progress of the running job and the result of
// the last one. The shared record is copied once per frame; the lock is never
// held while drawing.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "imui/temp_data.hpp"
#include "launcher/frame.hpp"
#include "launcher/paint.hpp"
#include "launcher/strip_widgets.hpp"
#include "launcher/text_helpers.hpp"
#include "launcher/translations_section.hpp"
#include "translations/pack_source.hpp"

namespace velk {

namespace {

using render::PointXY;
using render::TextFont;

// Label colours.
constexpr Rgba NORMAL{196, 188, 203, 255};
constexpr Rgba INSTALLED_LINE{182, 174, 191, 255};  // the result of a finished build
constexpr Rgba WEAK = STRIP_WEAK;
constexpr Rgba STRONG{252, 252, 252, 255};
// Every second row of the language grid lies on this band (premultiplied).
constexpr Rgba STRIPE{14, 12, 14, 14};
// The progress bar: its track, the part done, the sheen that runs over the
// done part while the pack is built (premultiplied), and its text.
constexpr Rgba BAR_TRACK{36, 20, 23, 255};
constexpr Rgba BAR_DONE{96, 66, 110, 255};
constexpr Rgba BAR_SHEEN{64, 60, 66, 72};
constexpr Rgba CLEAR{0, 0, 0, 0};
constexpr Rgba BAR_TEXT{232, 226, 238, 255};
constexpr Rgba SPINNER_COLOUR{196, 188, 203, 255};

// Language codes are set in the monospace family; small labels in the small size.
constexpr TextStyle CODE_TEXT{TextFont::Monospace, 14.0f};
constexpr TextStyle BODY_TEXT = STRIP_TEXT;
constexpr TextStyle SMALL_TEXT = STRIP_SMALL;

// Measures, in points.
constexpr float TOP_GAP = 6;
constexpr float INSTALLED_COLUMN_GAP = 12, INSTALLED_ROW_GAP = 4;
constexpr float SERVER_GAP = 4;
constexpr float LANGUAGE_COLUMN_GAP = 12, LANGUAGE_ROW_GAP = 3;
constexpr float FILTER_WIDTH = 140;
constexpr float LANGUAGE_AREA_MAX = 220;
constexpr float CELL_GAP = 6;        // between the items of one cell or header
constexpr float TITLE_SHARE = 0.45f;  // at most this share of the width for a title column
constexpr float BAR_PAD_X = 8, BAR_PAD_Y = 3, BAR_ROUNDING = 3;
constexpr float SHEEN_WIDTH = 48;
constexpr double SHEEN_SPEED = 160;  // points per second
constexpr double SPINNER_TURNS = 1.0;  // per second
constexpr float SPINNER_ARC = 0.75f;   // of a full turn
constexpr int SPINNER_SEGMENTS = 18;
constexpr float SPINNER_STROKE = 2;

// Repaints, in seconds: at least this often while a job runs, and this
// often while the spinner turns or the bar's sheen runs.
constexpr float REPAINT_WHILE_BUSY = 0.150f;
constexpr float REPAINT_ANIMATED = 1.0f / 30.0f;

void repaint_within(Launcher& l, float seconds) {
  l.frame.repaint_after = l.frame.repaint_after ? std::min(*l.frame.repaint_after, seconds) : seconds;
}

// A label at the cursor in the style, wrapped at `wrap` (0: the room left on the line).
void label(Painter& p, TextStyle style, Rgba colour, const std::string& text, float wrap = 0) {
  const float avail = wrap > 0 ? wrap : std::max(ImGui::GetContentRegionAvail().x, 10.0f);
  const GalleyRef g = p.layout(text, style, colour, avail);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + g->width, pos.y + g->height));
  ImGui::ItemSize(bb);
  ImGui::ItemAdd(bb, 0);
  paint_galley(p, g, colour, pos.x, pos.y);
}

float line_height(const Painter& p, TextStyle style) { return p.layout("Ag", style, {})->height; }
float text_width(const Painter& p, TextStyle style, const std::string& text) {
  return p.layout(text, style, {})->width;
}

// A button that takes no press while disabled, and looks it.
bool section_button(Painter& p, const char* id, const std::string& text, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const StripButton b = strip_button(p, ImGui::GetID(id), text);
  ImGui::EndDisabled();
  return enabled && b.clicked;
}

// One grid row: items placed at column offsets or after the previous item,
// each centred on the row's height; the row grows to its tallest item.
class CellRow {
 public:
  CellRow(float height) : x_(ImGui::GetCursorScreenPos().x), y_(ImGui::GetCursorScreenPos().y), height_(height) {
    bottom_ = y_ + height;
  }
  float top() const { return y_; }
  // The cursor where an item `h` tall starts, `dx` from the row's left.
  void column(float dx, float h) { ImGui::SetCursorScreenPos(ImVec2(x_ + dx, centred(h))); }
  // The cursor `gap` after the item just placed.
  void after(float gap, float h) { ImGui::SetCursorScreenPos(ImVec2(ImGui::GetItemRectMax().x + gap, centred(h))); }
  // Counts the item just placed into the row's height.
  void took() { bottom_ = std::max(bottom_, ImGui::GetItemRectMax().y); }
  // The cursor at the next row's left, `gap` below this one.
  void end(float gap) { ImGui::SetCursorScreenPos(ImVec2(x_, bottom_ + gap)); }

 private:
  float centred(float h) const { return y_ + std::max(0.0f, (height_ - h) / 2); }
  float x_, y_, height_, bottom_;
};

// A turning arc as tall as `size`.
void spinner(Painter& p, float size, double time) {
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + size, pos.y + size));
  ImGui::ItemSize(bb);
  ImGui::ItemAdd(bb, 0);
  const float radius = std::max(size / 2 - SPINNER_STROKE, 1.0f);
  const PointXY centre{pos.x + size / 2, pos.y + size / 2};
  const double turn = std::fmod(time * SPINNER_TURNS, 1.0);
  const float start = static_cast<float>(turn * 2 * std::numbers::pi);
  std::array<PointXY, SPINNER_SEGMENTS + 1> points;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const float a = start + SPINNER_ARC * 2 * std::numbers::pi_v<float> * static_cast<float>(i) / SPINNER_SEGMENTS;
    points[i] = {centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)};
  }
  p.path(points, SPINNER_COLOUR, SPINNER_STROKE, false);
}

// A bar `width` wide filled to the fraction with the text inside; while
// `animate` a sheen runs over the part done (over the track when none is).
void progress_bar(Painter& p, float width, float fraction, const std::string& text, bool animate, double time) {
  const GalleyRef g = p.layout(text, BODY_TEXT, BAR_TEXT);
  const float h = std::max(imui::min_interact_height(), g->height + 2 * BAR_PAD_Y);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  const ImRect bb(pos, ImVec2(pos.x + width, pos.y + h));
  ImGui::ItemSize(bb);
  ImGui::ItemAdd(bb, 0);
  const PointRect track{bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y};
  p.fill(track, BAR_TRACK, BAR_ROUNDING);
  const PointRect done{track.x0, track.y0, track.x0 + std::clamp(fraction, 0.0f, 1.0f) * width, track.y1};
  if (done.width() > 0) p.fill(done, BAR_DONE, BAR_ROUNDING);
  if (animate) {
    const PointRect lane = done.width() > 0 ? done : track;
    const double span = static_cast<double>(lane.width() + SHEEN_WIDTH);
    const float at = lane.x0 - SHEEN_WIDTH + static_cast<float>(std::fmod(time * SHEEN_SPEED, span));
    const float half = SHEEN_WIDTH / 2;
    p.push_clip(lane);
    p.gradient({at, lane.y0, at + half, lane.y1}, CLEAR, BAR_SHEEN, BAR_SHEEN, CLEAR);
    p.gradient({at + half, lane.y0, at + SHEEN_WIDTH, lane.y1}, BAR_SHEEN, CLEAR, CLEAR, BAR_SHEEN);
    p.pop_clip();
  }
  p.push_clip(track);
  paint_galley(p, g, BAR_TEXT, track.x0 + BAR_PAD_X, track.y0 + (h - g->height) / 2);
  p.pop_clip();
}

}  // namespace

std::vector<SectionPack> section_packs(const Launcher& l) {
  std::vector<SectionPack> out;
  for (const InstalledPack& p : l.installed_packs) {
    out.push_back(SectionPack{p.language, p.title, p.revision,
                              p.has_coverage ? std::optional<double>(p.coverage) : std::nullopt, p.path,
                              p.local_folder});
  }
  return out;
}

std::optional<std::string> section_game_folder(const Launcher& l) {
  if (!has_game_data(l)) return std::nullopt;
  for (const SettingsRow& r : l.rows.rows) {
    if (r.entry->key == "game_dir") return r.value.text;
  }
  return std::nullopt;
}

void translations_section(Launcher& l, LauncherFrame& f, float width, float spacing) {
  // 1-2: the game folder, the copy of the shared record.
  const std::optional<std::string> game_folder = section_game_folder(l);
  if (!l.translations) return;
  TranslationsContext& ctx = *l.translations;
  const TranslationsState snap = pack_list_snapshot(*ctx.shared());
  // Progress written by a worker shows up at least this often.
  if (snap.busy) repaint_within(l, REPAINT_WHILE_BUSY);
  const bool can_start = !snap.busy && game_folder.has_value();
  const bool busy_now = snap.busy.has_value();
  const UiLanguage lang = f.language;
  Painter& p = f.painter;
  const double time = ImGui::GetTime();
  const std::vector<SectionPack> packs = section_packs(l);

  // 3-5: the frame's measures, the title and the installed packs.
  imui::set_min_interact_height(spacing);
  const float body_h = line_height(p, BODY_TEXT);
  const float button_h = strip_button_height(p);
  const float row_h = std::max(body_h, button_h);
  ImGui::Dummy(ImVec2(width, TOP_GAP));
  label(p, BODY_TEXT, STRONG, std::string(tr(lang, "tr_title")));
  rich_text(p, NORMAL, std::string(tr(lang, "tr_installed")));
  if (packs.empty()) rich_text(p, WEAK, std::string(tr(lang, "tr_none")));

  // 6: the installed-pack grid: code, title, then the path or the buttons.
  std::optional<TranslationRequest> installed_request;
  {
    float code_w = 0, title_w = 0;
    for (const SectionPack& pack : packs) {
      code_w = std::max(code_w, text_width(p, CODE_TEXT, pack.language));
      title_w = std::max(title_w, text_width(p, BODY_TEXT, installed_title_text(lang, pack)));
    }
    title_w = std::min(title_w, width * TITLE_SHARE);
    const float title_x = code_w + INSTALLED_COLUMN_GAP;
    const float cell_x = title_x + title_w + INSTALLED_COLUMN_GAP;
    for (std::size_t i = 0; i < packs.size(); ++i) {
      const SectionPack& pack = packs[i];
      ImGui::PushID(static_cast<int>(i));
      CellRow row(row_h);
      row.column(0, body_h);
      label(p, CODE_TEXT, NORMAL, pack.language);
      row.column(title_x, body_h);
      label(p, BODY_TEXT, NORMAL, installed_title_text(lang, pack), std::max(title_w, 10.0f));
      row.took();
      if (!pack.managed) {
        row.column(cell_x, line_height(p, SMALL_TEXT));
        label(p, SMALL_TEXT, WEAK, pack.path.string(), std::max(width - cell_x, 10.0f));
        row.took();
      } else {
        if (pack_up_to_date(pack, snap.languages)) {
          row.column(cell_x, body_h);
          label(p, BODY_TEXT, WEAK, std::string(tr(lang, "tr_up_to_date")));
        } else {
          row.column(cell_x, button_h);
          if (section_button(p, "update", std::string(tr(lang, "tr_update")), can_start)) {
            installed_request = TranslationRequest{true, pack.language};
          }
        }
        row.after(CELL_GAP, button_h);
        if (section_button(p, "remove", std::string(tr(lang, "tr_remove")), !busy_now)) {
          installed_request = TranslationRequest{false, pack.language};
        }
      }
      row.end(INSTALLED_ROW_GAP);
      ImGui::PopID();
    }
  }

  // 7-8: the server header.
  ImGui::Dummy(ImVec2(1, SERVER_GAP));
  std::optional<TranslationRequest> language_request;
  {
    const float header_h = std::max(row_h, ImGui::GetFrameHeight());
    CellRow row(header_h);
    row.column(0, body_h);
    rich_text(p, NORMAL, std::string(tr(lang, "tr_server")));
    if (snap.busy && snap.busy->empty()) {
      const float size = spacing > 0 ? spacing : body_h;
      row.after(CELL_GAP, size);
      spinner(p, size, time);
      repaint_within(l, REPAINT_ANIMATED);
      row.after(CELL_GAP, body_h);
      rich_text(p, NORMAL, std::string(tr(lang, "tr_loading")));
    } else if (!snap.languages) {
      row.after(CELL_GAP, button_h);
      if (section_button(p, "load", std::string(tr(lang, "tr_load")), !snap.busy)) ctx.start_language_list();
    }
    if (snap.languages) {
      row.after(CELL_GAP, ImGui::GetFrameHeight());
      ImGui::SetNextItemWidth(FILTER_WIDTH);
      char buf[256] = {};
      const std::size_t n = std::min(sizeof buf - 1, l.language_filter.size());
      std::copy_n(l.language_filter.begin(), n, buf);
      if (ImGui::InputTextWithHint("##filter", std::string(tr(lang, "tr_filter")).c_str(), buf, sizeof buf)) {
        l.language_filter = buf;
      }
    }
    row.took();
    row.end(0);
  }

  // 9: the language grid, four columns, striped, in a scroll area of its own.
  if (snap.languages) {
    const std::string filter = lower_filter(l.language_filter);
    const std::vector<std::size_t> listed = listed_languages(*snap.languages, filter);
    const std::string update = std::string(tr(lang, "tr_update")), install = std::string(tr(lang, "tr_install"));
    float code_w = 0, title_w = 0;
    for (std::size_t k : listed) {
      const LanguageEntry& e = (*snap.languages)[k];
      code_w = std::max(code_w, text_width(p, CODE_TEXT, e.patch_id.substr(std::min<std::size_t>(5, e.patch_id.size()))));
      title_w = std::max(title_w, text_width(p, BODY_TEXT, e.display_title));
    }
    title_w = std::min(title_w, width * TITLE_SHARE);
    const float code_x = std::max(strip_button_width(p, update), strip_button_width(p, install)) + LANGUAGE_COLUMN_GAP;
    const float title_x = code_x + code_w + LANGUAGE_COLUMN_GAP;
    const float estimate_x = title_x + title_w + LANGUAGE_COLUMN_GAP;
    const float rows = static_cast<float>(listed.size());
    const float height = std::clamp(rows * (row_h + LANGUAGE_ROW_GAP), 1.0f, LANGUAGE_AREA_MAX);
    f.flush();
    ImGui::BeginChild("tr languages", ImVec2(width, height), false);
    const float inner = ImGui::GetContentRegionAvail().x;
    for (std::size_t k = 0; k < listed.size(); ++k) {
      const LanguageEntry& e = (*snap.languages)[listed[k]];
      const std::string code = e.patch_id.starts_with("lang_") ? e.patch_id.substr(5) : e.patch_id;
      ImGui::PushID(e.patch_id.c_str());
      CellRow row(row_h);
      if (k % 2 == 1) {
        const float y = row.top();
        p.fill({ImGui::GetCursorScreenPos().x, y - LANGUAGE_ROW_GAP / 2, ImGui::GetCursorScreenPos().x + inner,
                y + row_h + LANGUAGE_ROW_GAP / 2},
               STRIPE);
      }
      const bool installed = std::any_of(packs.begin(), packs.end(),
                                         [&](const SectionPack& s) { return s.managed && s.language == code; });
      row.column(0, button_h);
      if (section_button(p, "get", installed ? update : install, can_start)) {
        language_request = TranslationRequest{true, code};
      }
      row.column(code_x, body_h);
      label(p, CODE_TEXT, NORMAL, code);
      row.column(title_x, body_h);
      label(p, BODY_TEXT, NORMAL, e.display_title, std::max(title_w, 10.0f));
      row.took();
      row.column(estimate_x, line_height(p, SMALL_TEXT));
      label(p, SMALL_TEXT, NORMAL, estimate_text(lang, e), std::max(inner - estimate_x, 10.0f));
      row.took();
      row.end(LANGUAGE_ROW_GAP);
      ImGui::PopID();
    }
    f.flush();
    ImGui::EndChild();
  }

  // 10-11: the game folder note and the status area.
  if (!game_folder) rich_text(p, STRIP_WARNING, std::string(tr(lang, "tr_needs_data")));
  if (snap.busy && !snap.busy->empty()) {
    progress_bar(p, width, bar_fraction(snap.done, snap.total), progress_text(lang, snap), snap.all_fetched, time);
    if (snap.all_fetched) repaint_within(l, REPAINT_ANIMATED);
    if (!snap.status.empty()) label(p, SMALL_TEXT, WEAK, snap.status);
  } else if (snap.result) {
    Rgba colour = NORMAL;
    if (std::holds_alternative<JobInstalled>(*snap.result)) colour = INSTALLED_LINE;
    if (std::holds_alternative<JobFailed>(*snap.result)) colour = STRIP_ERROR;
    rich_text(p, colour, result_text(lang, *snap.result));
  }

  // 12: the credits.
  label(p, SMALL_TEXT, WEAK,
        tr_args(lang, "tr_attribution", {{"dir", ctx.packs_dir().string()}, {"host", std::string(SITE_DOMAIN)}}));

  // 13: at most one job, after everything is drawn.
  if (auto request = arbitrate_requests(installed_request, language_request)) {
    start_translation_request(ctx, *request, game_folder);
  }
}

}  // namespace velk
