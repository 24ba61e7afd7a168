// Drawing the Translations section: the installed packs, the languages on
// offer with their filter, the progress of the running job and the result of
// the last one. The shared record is copied once per frame; the lock is never
// held while drawing.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "launcher/frame.hpp"
#include "launcher/replays_modal.hpp"
#include "launcher/strip_widgets.hpp"
#include "launcher/text_helpers.hpp"
#include "launcher/translations_section.hpp"

namespace velk {

namespace {

constexpr Rgba NORMAL{196, 188, 203, 255};
constexpr Rgba SECONDARY{182, 174, 191, 255};
constexpr Rgba MUTED{154, 147, 166, 255};
constexpr Rgba INFO{140, 134, 152, 255};
constexpr Rgba TITLE{252, 252, 252, 255};
constexpr float REPAINT_WHILE_BUSY = 0.150f;  // seconds

// A button that takes no press while disabled.
bool section_button(Painter& p, const char* id, const std::string& text, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  const StripButton b = strip_button(p, ImGui::GetID(id), text);
  ImGui::EndDisabled();
  return enabled && b.clicked;
}

void column(float x) {
  ImGui::SameLine();
  ImGui::SetCursorScreenPos(ImVec2(x, ImGui::GetCursorScreenPos().y));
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
  if (snap.busy) {
    // Progress written by a worker shows up at least this often.
    l.frame.repaint_after = l.frame.repaint_after ? std::min(*l.frame.repaint_after, REPAINT_WHILE_BUSY) : REPAINT_WHILE_BUSY;
  }
  const bool can_start = !snap.busy && game_folder.has_value();
  const bool busy_now = snap.busy.has_value();
  const UiLanguage lang = f.language;
  Painter& p = f.painter;
  const std::vector<SectionPack> packs = section_packs(l);

  // 3-5: the frame's measures, the title and the installed packs.
  ImGuiStyle& style = ImGui::GetStyle();
  (void)spacing;
  const float left = ImGui::GetCursorScreenPos().x;
  ImGui::Dummy(ImVec2(width, 6));
  rich_text(p, TITLE, std::string(tr(lang, "tr_title")));
  rich_text(p, NORMAL, std::string(tr(lang, "tr_installed")));
  if (packs.empty()) rich_text(p, INFO, std::string(tr(lang, "tr_none")));

  // 6: the installed-pack grid, three columns.
  std::optional<TranslationRequest> installed_request;
  const float col2 = left + std::min(80.0f, width * 0.15f);
  const float col3 = left + width * 0.55f;
  for (std::size_t i = 0; i < packs.size(); ++i) {
    const SectionPack& pack = packs[i];
    ImGui::PushID(static_cast<int>(i));
    rich_text(p, NORMAL, pack.language);
    column(col2);
    rich_text(p, NORMAL, installed_title_text(lang, pack));
    column(col3);
    if (!pack.managed) {
      rich_text(p, INFO, pack.path.string());
    } else {
      if (pack_up_to_date(pack, snap.languages)) {
        rich_text(p, INFO, std::string(tr(lang, "tr_up_to_date")));
      } else if (section_button(p, "update", std::string(tr(lang, "tr_update")), can_start)) {
        installed_request = TranslationRequest{true, pack.language};
      }
      ImGui::SameLine();
      if (section_button(p, "remove", std::string(tr(lang, "tr_remove")), !busy_now)) {
        installed_request = TranslationRequest{false, pack.language};
      }
    }
    ImGui::PopID();
    ImGui::Dummy(ImVec2(1, 4 - style.ItemSpacing.y));
  }

  // 7-8: the server header.
  ImGui::Dummy(ImVec2(1, 4));
  rich_text(p, NORMAL, std::string(tr(lang, "tr_server")));
  if (snap.busy && snap.busy->empty()) {
    ImGui::SameLine();
    rich_text(p, MUTED, std::string(tr(lang, "tr_loading")));
  } else if (!snap.languages) {
    ImGui::SameLine();
    if (section_button(p, "load", std::string(tr(lang, "tr_load")), !snap.busy)) ctx.start_language_list();
  }
  std::optional<TranslationRequest> language_request;
  if (snap.languages) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(140);
    char buf[256] = {};
    const std::size_t n = std::min(sizeof buf - 1, l.language_filter.size());
    std::copy_n(l.language_filter.begin(), n, buf);
    if (ImGui::InputTextWithHint("##filter", std::string(tr(lang, "tr_filter")).c_str(), buf, sizeof buf)) {
      l.language_filter = buf;
    }

    // 9: the language grid, four columns, in a scroll area of its own.
    const std::string filter = lower_filter(l.language_filter);
    const std::vector<std::size_t> listed = listed_languages(*snap.languages, filter);
    f.flush();
    ImGui::BeginChild("tr languages", ImVec2(width, std::min(220.0f, 30.0f * static_cast<float>(listed.size()) + 8)),
                      false);
    const float gl = ImGui::GetCursorScreenPos().x;
    for (std::size_t k = 0; k < listed.size(); ++k) {
      const LanguageEntry& e = (*snap.languages)[listed[k]];
      const std::string code = e.patch_id.starts_with("lang_") ? e.patch_id.substr(5) : e.patch_id;
      ImGui::PushID(e.patch_id.c_str());
      const bool installed = std::any_of(packs.begin(), packs.end(),
                                         [&](const SectionPack& s) { return s.managed && s.language == code; });
      if (section_button(p, "get", std::string(tr(lang, installed ? "tr_update" : "tr_install")), can_start)) {
        language_request = TranslationRequest{true, code};
      }
      column(gl + 110);
      rich_text(p, NORMAL, code);
      column(gl + 190);
      rich_text(p, NORMAL, e.display_title);
      column(gl + width * 0.55f);
      rich_text(p, INFO, estimate_text(lang, e));
      ImGui::PopID();
    }
    f.flush();
    ImGui::EndChild();
  }

  // 10-11: the game folder note and the status area.
  if (!game_folder) rich_text(p, STRIP_WARNING, std::string(tr(lang, "tr_needs_data")));
  if (snap.busy && !snap.busy->empty()) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 18));
    paint_progress_bar(p, at.x, at.x + width, at.y + 9, bar_fraction(snap.done, snap.total));
    rich_text(p, NORMAL, progress_text(lang, snap));
    if (!snap.status.empty()) rich_text(p, INFO, snap.status);
  } else if (snap.result) {
    Rgba colour = NORMAL;
    if (std::holds_alternative<JobInstalled>(*snap.result)) colour = SECONDARY;
    if (std::holds_alternative<JobFailed>(*snap.result)) colour = STRIP_ERROR;
    rich_text(p, colour, result_text(lang, *snap.result));
  }

  // 12: the credits.
  rich_text(p, INFO, tr_args(lang, "tr_attribution", {{"dir", ctx.packs_dir().string()}}));

  // 13: at most one job, after everything is drawn.
  if (auto request = arbitrate_requests(installed_request, language_request)) {
    start_translation_request(ctx, *request, game_folder);
  }
}

}  // namespace velk
