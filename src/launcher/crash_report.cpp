/*
 * Shows the last crash report and carries out its buttons. crash_report_box is the host: while the
 * launcher holds a report it lays out crash_report_view inside a border, and on Dismiss it removes
 * the file and drops the text. The view paints the excerpt and buttons, calls the supplied
 * services for Copy and Open folder, and passes Dismiss back as its result. The default folder
 * service ends in open_in_desktop, which starts xdg-open and waits for it to finish, so the
 * calling thread is held until then.
 */
#include "launcher/crash_report.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "imui/context.hpp"
#include "launcher/launcher.hpp"
#include "launcher/paint.hpp"
#include "launcher/strip_widgets.hpp"
#include "launcher/text_helpers.hpp"
#include "velk/base/log.hpp"

// POSIX leaves this declaration to the program; passing it on gives xdg-open the launcher's own
// environment.
extern char** environ;

namespace velk {

using render::TextFont;

namespace {

constexpr std::string_view CRASH_LOG = "velk::launcher";
constexpr float BOX_MARGIN = 6;
constexpr Rgba BOX_BORDER{72, 51, 45, 255};

// The result is a view into `s`, so it lasts no longer than that text.
std::string_view trim_space(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  const std::size_t a = s.find_first_not_of(ws);
  // Blank input ends here; npos as a start would make substr throw.
  if (a == std::string_view::npos) return {};
  const std::size_t b = s.find_last_not_of(ws);
  return s.substr(a, b - a + 1);
}

}  // namespace

// Takes the text after the first ":\n" that follows the first blank line. "run 1\n\nerror:\nbad
// file\nbacktrace:\n#0" gives "bad file".
std::string crash_excerpt(std::string_view report) {
  const std::size_t header = report.find("\n\n");
  if (header == std::string_view::npos) return std::string(trim_space(report));
  const std::size_t context = report.find(":\n", header + 2);
  if (context == std::string_view::npos) return std::string(trim_space(report));
  const std::size_t start = context + 2;
  std::size_t end = report.size();
  // The earlier of the two marks ends the excerpt, whichever order they come in. The newlines
  // around a mark keep the same word inside a line from cutting the message short.
  for (std::string_view mark : {std::string_view("\nbacktrace:\n"), std::string_view("\nlast warnings:\n")})
    if (const std::size_t at = report.find(mark, start); at != std::string_view::npos) end = std::min(end, at);
  return std::string(trim_space(report.substr(start, end - start)));
}

void copy_to_toolkit_clipboard(const std::string& text) {
  // ImGui's clipboard call needs a current context; without one the copy is skipped.
  if (ImGui::GetCurrentContext()) ImGui::SetClipboardText(text.c_str());
}

std::optional<std::string> open_folder_in_desktop(const std::filesystem::path& folder) {
  return open_in_desktop(folder.string());
}

// No value means xdg-open ran and exited with 0. A failed start, a failed wait, another exit
// status and an end by signal each give a text.
std::optional<std::string> open_in_desktop(std::string_view target) {
  // The target goes to the opener as one argument; no shell reads it.
  std::string program = "xdg-open";
  // An owned copy, because argv needs writable, zero-terminated strings and a string_view promises
  // neither.
  std::string arg(target);
  char* argv[] = {program.data(), arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  // posix_spawnp returns the error number itself, so errno is not consulted here.
  if (rc != 0) return std::string(std::strerror(rc));
  int status = 0;
  // A signal can interrupt the wait, which is then repeated. Waiting also reaps the child, so no
  // zombie process is left behind.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::string(std::strerror(errno));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
  if (WIFEXITED(status)) return "xdg-open exited with status " + std::to_string(WEXITSTATUS(status));
  return std::string("xdg-open ended by a signal");
}

bool crash_report_view(Painter& p, UiLanguage lang, const std::string& report,
                       const std::optional<std::filesystem::path>& config_dir, const CrashReportServices& s) {
  const GalleyRef heading = p.layout(std::string(tr(lang, "last_failed")), {TextFont::Serif, 19.5f},
                                     imui::colour::BRIGHT);
  {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Reserves the heading's space and moves the cursor on; the glow is then painted at the
    // position saved before.
    ImGui::ItemSize(ImRect(pos, ImVec2(pos.x + heading->width, pos.y + heading->height)));
    paint_galley_glow(p, heading, imui::colour::BRIGHT, false, pos.x, pos.y);
  }
  rich_text(p, imui::colour::TEXT, crash_excerpt(report));
  if (config_dir) rich_text(p, STRIP_WEAK, (*config_dir / "last_error.txt").string());
  const float right = ImGui::GetCursorScreenPos().x + std::max(ImGui::GetContentRegionAvail().x, 10.0f);
  FlowLine line(right);
  const std::string copy(tr(lang, "copy_report")), open(tr(lang, "open_folder")), dismiss(tr(lang, "dismiss"));
  line.next(strip_button_width(p, copy));
  // The id comes from a fixed string, so it does not change with the translated caption.
  if (strip_button(p, ImGui::GetID("crash copy"), copy).clicked) {
    // Copies the full report, not the excerpt shown above.
    if (s.copy) s.copy(report);
  }
  if (config_dir) {
    line.next(strip_button_width(p, open));
    if (strip_button(p, ImGui::GetID("crash open"), open).clicked && s.open_folder) {
      // A failure to open the folder goes to the log and does not change the view.
      if (auto err = s.open_folder(*config_dir)) base::log::warn(CRASH_LOG, "{}: {}", config_dir->string(), *err);
    }
  }
  line.next(strip_button_width(p, dismiss));
  return strip_button(p, ImGui::GetID("crash dismiss"), dismiss).clicked;
}

void crash_report_box(Launcher& l, Painter& p, UiLanguage lang, const CrashReportServices& s) {
  if (!l.last_error_text) return;
  const std::optional<std::filesystem::path>& config_dir = l.rows.paths.config_dir;
  const ImVec2 top = ImGui::GetCursorScreenPos();
  // At least 22 points, which leaves 10 inside the two margins.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 2 * BOX_MARGIN + 10);
  ImGui::SetCursorScreenPos(ImVec2(top.x + BOX_MARGIN, top.y + BOX_MARGIN));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width - 2 * BOX_MARGIN);
  // An empty item of full inner width makes the group span the box even when its contents are
  // narrower.
  ImGui::Dummy(ImVec2(width - 2 * BOX_MARGIN, 0));
  const bool dismissed = crash_report_view(p, lang, *l.last_error_text, config_dir, s);
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // The height is known once the group is closed, so the border is drawn after the contents.
  const float bottom = ImGui::GetItemRectMax().y + BOX_MARGIN;
  p.stroke({top.x, top.y, top.x + width, bottom}, BOX_BORDER, 1);
  ImGui::SetCursorScreenPos(ImVec2(top.x, bottom));
  ImGui::Dummy(ImVec2(width, 6));
  // Handled after the drawing, because the view works on a reference to the text that is reset
  // here. Without a config folder the text is dropped and no file is touched.
  if (dismissed) {
    if (config_dir) {
      std::error_code ec;
      std::filesystem::remove(*config_dir / "last_error.txt", ec);
    }
    l.last_error_text.reset();
  }
}

}  // namespace velk
