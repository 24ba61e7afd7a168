/*
 * Runs the update check once, offers a found release in a framed dialog, and follows its
 * self-update while that runs. update_section is the entry point: it moves the phase from Pending
 * to Off or Started, then copies the release and the job's state out of shared slots each frame,
 * so drawing never holds on to data a worker may change. The dialog's buttons start or cancel the
 * worker through the handles in update_phase, and the Installing state travels back to the caller
 * as a Quit action. The crash report box and the notes follow below, whether or not there is a
 * release.
 */
#include "launcher/update_section.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>

#include "imui/context.hpp"
#include "launcher/key_capture.hpp"
#include "launcher/paint.hpp"
#include "launcher/strip_widgets.hpp"
#include "launcher/text_helpers.hpp"
#include "settings/settings_texts.hpp"
#include "update/update_http.hpp"
#include "velk/base/log.hpp"

namespace velk {

using render::TextFont;

namespace {

constexpr std::string_view UPDATE_LOG = "velk::launcher";
constexpr float GROUP_MARGIN = 6;  // inside the dialog's frame, every side
constexpr float SECTION_GAP = 6;   // below the dialog
constexpr Rgba GROUP_FILL{35, 19, 21, 255};
constexpr Rgba GROUP_STROKE{72, 51, 45, 255};
constexpr Rgba NOTE{236, 192, 195, 255};         // the developer line and the cheats notice
constexpr Rgba MUTED = imui::colour::MUTED;      // the note on the build's own game files
constexpr Rgba FAILURE = STRIP_ERROR;            // the self-update's failure line
constexpr TextStyle HEADING{TextFont::Serif, 19.5f};

// A label that takes part in the row's wrapping: laid out first, so the
// line knows its width.
// The room inside the dialog's frame: the item width its frame set.
float frame_room() { return std::max(std::min(ImGui::GetContentRegionAvail().x, ImGui::CalcItemWidth()), 10.0f); }

// The text wraps at the room's width, so even a long label fits on a line of its own. The cursor
// is read only after line.next, which settles where the label goes. Painting at a fixed position
// does not advance the toolkit's layout, hence the ItemSize call with the galley's size.
void flow_label(Painter& p, FlowLine& line, const std::string& text, TextStyle style, Rgba colour) {
  const float room = frame_room();
  const GalleyRef g = p.layout(text, style, colour, room);
  line.next(g->width);
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImGui::ItemSize(ImRect(pos, ImVec2(pos.x + g->width, pos.y + g->height)));
  p.text(pos.x, pos.y, g, colour);
}

// The width must be announced to the line before the button is drawn, since the button takes its
// place from the cursor.
bool flow_button(Painter& p, FlowLine& line, const char* id, const std::string& text) {
  line.next(strip_button_width(p, text));
  return strip_button(p, ImGui::GetID(id), text).clicked;
}

// Measures the same translated text that open_in_system draws, so the reserved width matches the
// button.
void flow_open_button(UiLanguage lang, Painter& p, FlowLine& line, std::string_view key, const std::string& target) {
  line.next(strip_button_width(p, std::string(tr(lang, key))));
  open_in_system(lang, p, key, target);
}

// Starts a self-update of the release; the handles of an earlier, finished
// job are dropped (its worker has ended).
void start_self_update(Launcher& l, const ReleaseInfo& release) {
  auto handles = std::make_unique<SelfUpdateHandles>();
  // The state starts as a download of unknown size, so the dialog has something to show before the
  // worker reports. Handles and job share this slot and the cancel flag; both sides keep them
  // alive.
  handles->state = std::make_shared<UpdateStateSlot>(Downloading{false, 0});
  handles->cancel = std::make_shared<std::atomic<bool>>(false);
  const UpdateHooks& h = l.update_hooks;
  SelfUpdateJob job{release, handles->state, h.repaint, handles->cancel, h.key,
                    h.transport ? h.transport() : update_transport(), h.start, h.temp_dir};
  handles->worker = std::jthread([job = std::move(job)](std::stop_token stop) mutable {
    run_self_update(std::move(job), stop);
  });
  // Replacing the handles destroys the earlier ones, and a jthread's destructor asks for a stop
  // and joins. With a worker still running, this line would block the frame until it ended.
  l.update_phase.job = std::move(handles);
}

// Step 1: the check starts at the first frame of the section, when the row
// (as edited on this screen) still allows it.
void start_check(Launcher& l) {
  // Both ways out leave the Pending stage, so update_section does not call this again. After Off,
  // switching the row back on starts nothing by itself.
  UpdatePhase& phase = l.update_phase;
  const SettingsRow* row = l.rows.row("update_check");
  // A missing row counts as switched off.
  if (!row || !row->value.flag) {
    phase.stage = UpdatePhase::Stage::Off;
    return;
  }
  phase.slot = std::make_shared<UpdateCheckSlot>();
  UpdateCheck check = l.update_hooks.check ? l.update_hooks.check() : update_check_for_process();
  const std::optional<std::filesystem::path>& config_dir = l.rows.paths.config_dir;
  // Only the variable's presence is tested. The slot is filled within this call, so the dialog can
  // appear in the same frame.
  if (std::getenv("VELK_UPDATE_JSON")) {
    // A local file stands in for the service: read here, no thread.
    if (auto release = check_for_update(config_dir, check)) phase.slot->put(std::move(*release));
  } else {
    UpdateCheckJob job{config_dir, phase.slot, l.update_hooks.repaint, std::move(check)};
    phase.check_worker = std::jthread([job = std::move(job)](std::stop_token stop) mutable {
      update_check_thread(std::move(job), stop);
    });
  }
  phase.stage = UpdatePhase::Stage::Started;
  // Taken over once, here; a later change of the hook does not reach the dialog through this
  // function.
  phase.self_update_enabled = l.update_hooks.self_update_enabled;
}

}  // namespace

void open_in_system(UiLanguage lang, Painter& p, std::string_view label_key, const std::string& target) {
  const std::string label(tr(lang, label_key));
  // The widget id comes from the label's key, not its translation, so it stays the same when the
  // language changes. Two buttons with one key in the same id scope would clash.
  const std::string id = "open " + std::string(label_key);
  if (!strip_button(p, ImGui::GetID(id.c_str()), label).clicked) return;
  // The addresses come from the release reply: nothing but a web page is opened.
  if (target.rfind("https://", 0) != 0) {
    base::log::warn(UPDATE_LOG, "{}: not an https address", target);
    return;
  }
  if (auto err = open_in_desktop(target)) base::log::warn(UPDATE_LOG, "{}: {}", target, *err);
}

std::optional<std::string> update_failure_line(UiLanguage lang, const UpdateState& state) {
  if (std::holds_alternative<UpdateCancelled>(state)) return std::string(tr(lang, "update_cancelled"));
  const auto* f = std::get_if<Failed>(&state);
  if (!f) return std::nullopt;
  using Kind = SelfUpdateError::Kind;
  // Only the network and install texts carry the error's own words; a bad list and a bad signature
  // share one text. There is no default, so a kind without a case ends at the nullopt below and
  // shows no line.
  switch (f->error.kind) {
    case Kind::Network: return tr_args(lang, "update_fail_network", {{"err", f->error.text}});
    case Kind::Sums:
    case Kind::Signature: return std::string(tr(lang, "update_fail_sums"));
    case Kind::Hash: return std::string(tr(lang, "update_fail_hash"));
    case Kind::Install: return tr_args(lang, "update_fail_install", {{"err", f->error.text}});
  }
  return std::nullopt;
}

LauncherAction update_dialog(Launcher& l, Painter& p, UiLanguage lang, const ReleaseInfo& release,
                             const std::optional<UpdateState>& state) {
  LauncherAction action = LauncherAction::None;
  // The line's limit is a screen position, not a width: the cursor's x plus the room.
  FlowLine line(ImGui::GetCursorScreenPos().x + frame_room());
  flow_label(p, line, tr_args(lang, "update_available", {{"version", release.version}}), HEADING,
             imui::colour::BRIGHT);
  if (state && std::holds_alternative<Downloading>(*state)) {
    const Downloading& d = std::get<Downloading>(*state);
    // An unknown fraction leaves the progress empty; 0.256 becomes "26%".
    const std::string progress =
        d.known ? std::to_string(static_cast<int>(std::lround(d.fraction * 100.0f))) + "%" : std::string();
    flow_label(p, line, tr_args(lang, "update_downloading", {{"version", release.version}, {"progress", progress}}),
               STRIP_TEXT, imui::colour::TEXT);
    // The button is drawn before the job is tested, so it shows even without one. A click only
    // raises the flag; the dialog stays in this branch until the job's state changes.
    if (flow_button(p, line, "update cancel", std::string(tr(lang, "update_cancel"))) && l.update_phase.job)
      l.update_phase.job->cancel->store(true);
  } else if (state && std::holds_alternative<Verifying>(*state)) {
    flow_label(p, line, std::string(tr(lang, "update_verifying")), STRIP_TEXT, imui::colour::TEXT);
  } else if (state && std::holds_alternative<Installing>(*state)) {
    flow_label(p, line, std::string(tr(lang, "update_installing")), STRIP_TEXT, imui::colour::TEXT);
    // Returned on each frame drawn in this state, not just the first.
    action = LauncherAction::Quit;
  } else {
    // Reached without a job, but also after a cancelled or failed one, so the buttons return and
    // the user can try again.
    flow_open_button(lang, p, line, "update_notes", release.html_url);
    // The self-update needs the installer, its checksum list and the list's signature.
    if (l.update_phase.self_update_enabled && release.installer_name && release.sums_url && release.sums_sig_url &&
        flow_button(p, line, "update install", std::string(tr(lang, "update_install"))))
      start_self_update(l, release);
    flow_open_button(lang, p, line, "update_download", release.download_url);
  }
  return action;
}

LauncherAction update_failure_text(Launcher& l, Painter& p, UiLanguage lang, const ReleaseInfo& release,
                                   const std::optional<UpdateState>& state) {
  // The group turns the flowed labels and buttons into one item, so the failure text starts below
  // all of them.
  ImGui::BeginGroup();
  const LauncherAction action = update_dialog(l, p, lang, release, state);
  ImGui::EndGroup();
  if (state) {
    if (auto text = update_failure_line(lang, *state)) rich_text(p, FAILURE, *text);
  }
  return action;
}

std::vector<std::string> active_developer_labels(const Launcher& l, UiLanguage lang) {
  std::vector<std::string> out;
  for (const SettingsRow& row : l.rows.rows) {
    if (!row.entry || !row.entry->developer) continue;
    // The default is parsed into the row's own kind, so values are compared rather than their
    // spelling. Rows without an entry have no default and are skipped.
    const Value def = Value::parse(row.entry->kind, row.entry->default_text);
    if (def.same_as(row.value)) continue;
    const std::string key = "entry." + std::string(row.entry->key) + ".label";
    out.emplace_back(lookup_ui_text(lang, key, row.entry->label));
  }
  return out;
}

LauncherAction update_section(Launcher& l, Painter& p, UiLanguage lang, const CrashReportServices& services,
                              std::optional<float> section_width) {
  LauncherAction action = LauncherAction::None;
  UpdatePhase& phase = l.update_phase;
  if (phase.stage == UpdatePhase::Stage::Pending) start_check(l);
  if (phase.stage == UpdatePhase::Stage::Started && phase.slot) {
    if (const std::optional<ReleaseInfo> release = phase.slot->copy()) {
      std::optional<UpdateState> state;
      // One copy serves the whole frame, so the dialog and the failure line below it cannot
      // disagree about the state.
      if (phase.job) state = phase.job->state->copy();
      // The dialog in its frame: the content first, then the frame behind it.
      const ImVec2 top = ImGui::GetCursorScreenPos();
      // At least 22 wide: two margins of 6 and the 10 that frame_room also keeps as its minimum.
      const float width = std::max(section_width.value_or(ImGui::GetContentRegionAvail().x), 2 * GROUP_MARGIN + 10);
      // The fill goes under the content, so it takes the frame's height of
      // the frame before (the toolkit keeps it); the outline is exact.
      ImGuiStorage* storage = ImGui::GetStateStorage();
      const ImGuiID height_id = ImGui::GetID("update dialog height");
      // On the first frame no height is stored and the fill is left out.
      if (const float h = storage->GetFloat(height_id, 0); h > 0) p.fill({top.x, top.y, top.x + width, top.y + h}, GROUP_FILL);
      ImGui::SetCursorScreenPos(ImVec2(top.x + GROUP_MARGIN, top.y + GROUP_MARGIN));
      ImGui::BeginGroup();
      // frame_room reads this width through CalcItemWidth; without it labels would wrap at the
      // window's edge instead of the frame's. A width of 300 leaves 288.
      ImGui::PushItemWidth(width - 2 * GROUP_MARGIN);
      ImGui::Dummy(ImVec2(width - 2 * GROUP_MARGIN, 0));
      action = update_failure_text(l, p, lang, *release, state);
      ImGui::PopItemWidth();
      ImGui::EndGroup();
      // Right after EndGroup the last item is the whole group, so its lower edge must be read
      // before anything else is drawn.
      const float bottom = ImGui::GetItemRectMax().y + GROUP_MARGIN;
      storage->SetFloat(height_id, bottom - top.y);
      p.stroke({top.x, top.y, top.x + width, bottom}, GROUP_STROKE, 1);
      // Back to the left edge outside the margin; the Dummy then claims the full width and the
      // gap, so what follows starts below the frame.
      ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
      ImGui::Dummy(ImVec2(width, SECTION_GAP));
    }
  }
  crash_report_box(l, p, lang, services);
  if (!l.developer_shown) {
    const std::vector<std::string> labels = active_developer_labels(l, lang);
    if (!labels.empty()) {
      std::string list;
      for (const std::string& s : labels) list += (list.empty() ? "" : ", ") + s;
      rich_text(p, NOTE, tr_args(lang, "dev_active", {{"list", list}}));
    }
  }
  const std::vector<std::string_view> cheats = active_cheat_keys(l);
  if (auto notice = cheats_notice_text(lang, cheats)) rich_text(p, NOTE, *notice);
  if (l.ignored_port_cfg_line) rich_text(p, NOTE, tr_args(lang, "port_cfg_ignored", {{"line", *l.ignored_port_cfg_line}}));
  if (l.rows.game_dir_bundled) rich_text(p, MUTED, std::string(tr(lang, "bundled_note")));
  // Only the dialog can set the action; without a release it is None.
  return action;
}

}  // namespace velk
