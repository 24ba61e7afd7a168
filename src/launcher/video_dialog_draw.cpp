// The video export dialog's modal window.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include <fmt/format.h>

#include "imui/context.hpp"
#include "launcher/paint.hpp"
#include "launcher/replays_modal.hpp"
#include "launcher/video_dialog.hpp"
#include "velk/base/text.hpp"

namespace velk {

using render::TextFont;

namespace {

constexpr float DIALOG_PAD = 20;
// Between the two pads this leaves 420 points, the width of a chip row.
constexpr float DIALOG_WIDTH = 420 + 2 * DIALOG_PAD;
constexpr float TITLE_TEXT = 20;
constexpr float HINT_TEXT = 14;
constexpr float TITLE_GAP = 4;
constexpr float DIALOG_SECTION_GAP = 12;
constexpr float CHIP_ROW_WIDTH = 420;
constexpr float CHIP_ROW_HEIGHT = 40;
constexpr float CHIP_LABEL_COLUMN = 170;
constexpr float CHIP_LABEL_TEXT = 17;
constexpr float CHIP_TEXT = 16;
constexpr float BUTTON_LINE = 30.4f;

}  // namespace

RichText muted_rich_text(std::string text) { return {std::move(text), imui::colour::MUTED}; }

std::optional<std::size_t> video_scale_chips(Painter& p, const std::string& label, const std::vector<std::string>& choices,
                                             std::size_t current, float x, float y, bool focused) {
  const GalleyRef g = p.layout(label, {TextFont::Serif, CHIP_LABEL_TEXT}, imui::colour::TEXT, CHIP_LABEL_COLUMN);
  // The label is centred in the row's height: a text 20 points high starts 10 points down. A
  // longer label wraps inside its column and is centred as a block.
  paint_galley(p, g, focused ? imui::colour::BRIGHT : imui::colour::TEXT, x, y + (CHIP_ROW_HEIGHT - g->height) / 2);
  // The label is part of the id, so the dialog's rows need different labels to keep their chips
  // apart.
  const std::uint32_t id = ImHashStr(label.data(), label.size(), ImHashStr("video ask"));
  return chip_row(p, id, {x + CHIP_LABEL_COLUMN, y, x + CHIP_ROW_WIDTH, y + CHIP_ROW_HEIGHT}, choices, current, focused,
                  CHIP_TEXT);
}

// Measures its texts first, because the window needs its height when it begins, then applies the
// keys, then paints. Chips drawn later in the same frame therefore already show a choice made by
// key. The choices are edited in place through a reference into `video.dialog`, which must not be
// used once the dialog is closed at the end.
void video_export_dialog(Launcher& l, LauncherFrame& f, VideoExport& video, NativeDialogs* dialogs) {
  if (!video.dialog) return;
  const UiLanguage lang = f.language;
  Painter& p = f.painter;
  VideoDialogState& d = *video.dialog;
  const float wrap = DIALOG_WIDTH - 2 * DIALOG_PAD;
  const std::string file = base::utf8_lossy(d.replay.filename().string());
  const GalleyRef title = p.layout(tr_args(lang, "rp_video_title", {UiArg{"file", file}}), {TextFont::Serif, TITLE_TEXT},
                                   imui::colour::BRIGHT, wrap);
  const RichText hint = muted_rich_text(std::string(tr(lang, "rp_video_hint")));
  const GalleyRef hint_text = p.layout(hint.text, {TextFont::Proportional, HINT_TEXT}, hint.colour, wrap);
  const float height = DIALOG_PAD + title->height + TITLE_GAP + hint_text->height + DIALOG_SECTION_GAP +
                       3 * CHIP_ROW_HEIGHT + DIALOG_SECTION_GAP + BUTTON_LINE + DIALOG_PAD;
  ModalWindow modal = begin_modal(f, "video export", DIALOG_WIDTH, height);
  if (!modal.shown) return;

  // The keys: Up and Down choose a line, Left and Right change its chips.
  if (modal.topmost) {
    // The key is consumed before the row is compared, so Up on the first row and Down on the last
    // are swallowed without moving.
    if (f.input.consume(imui::Key::Up) && video.key_row > 0) --video.key_row;
    if (f.input.consume(imui::Key::Down) && video.key_row < 3) ++video.key_row;
    // On the button row Left and Right are left unconsumed here.
    if (video.key_row < 3) {
      const std::int32_t step = f.input.consume(imui::Key::Left) ? -1 : f.input.consume(imui::Key::Right) ? 1 : 0;
      if (step != 0) {
        // The size stops at its ends instead of wrapping round: Right at 3 stays at 3. The sum is
        // signed so that a step of -1 is an ordinary subtraction.
        if (video.key_row == 0) d.frame_scale = static_cast<std::uint32_t>(std::clamp<std::int32_t>(
                                    static_cast<std::int32_t>(d.frame_scale) + step, 1, 3));
        // The switches do not toggle: Right turns one on and Left turns it off, however often it
        // is pressed.
        if (video.key_row == 1) d.input_display = step > 0;
        if (video.key_row == 2) d.hitboxes = step > 0;
      }
    }
  }

  const float x = modal.rect.x0 + DIALOG_PAD;
  float y = modal.rect.y0 + DIALOG_PAD;
  paint_galley(p, title, imui::colour::BRIGHT, x, y);
  y += title->height + TITLE_GAP;
  paint_galley(p, hint_text, hint.colour, x, y);
  y += hint_text->height + DIALOG_SECTION_GAP;
  std::vector<std::string> sizes;
  // Gives 640×480, 1280×960 and 1920×1440.
  for (std::uint32_t s = 1; s <= 3; ++s) sizes.push_back(fmt::format("{}×{}", 640 * s, 480 * s));
  const std::vector<std::string> off_on{std::string(tr(lang, "word_off")), std::string(tr(lang, "word_on"))};
  // Chips count from 0 and the scale from 1, so the third chip sets 3. The scale must be at least
  // 1 here, or the index would wrap to a huge value.
  if (auto i = video_scale_chips(p, std::string(tr(lang, "rp_video_scale")), sizes, d.frame_scale - 1, x, y,
                                 video.key_row == 0))
    d.frame_scale = static_cast<std::uint32_t>(*i) + 1;
  y += CHIP_ROW_HEIGHT;
  if (auto i = video_scale_chips(p, std::string(tr(lang, "rp_video_inputs")), off_on, d.input_display ? 1 : 0, x, y,
                                 video.key_row == 1))
    d.input_display = *i == 1;
  y += CHIP_ROW_HEIGHT;
  if (auto i = video_scale_chips(p, std::string(tr(lang, "rp_video_hitboxes")), off_on, d.hitboxes ? 1 : 0, x, y,
                                 video.key_row == 2))
    d.hitboxes = *i == 1;
  y += CHIP_ROW_HEIGHT + DIALOG_SECTION_GAP;
  const std::vector<std::string> buttons{std::string(tr(lang, "rp_video_save")), std::string(tr(lang, "cancel"))};
  const ModalButtons pressed = modal_buttons(f, modal, video.key_button, buttons, {imui::colour::TEXT, imui::colour::TEXT},
                                             x, y, video.key_row == 3);
  // Escape is consumed only while this window is on top; otherwise the press is left for the
  // window above it.
  const bool escape = modal.topmost && f.input.consume(imui::Key::Escape);
  const bool cancel = pressed.index == 1 || escape || modal.clicked_outside;
  // The window is ended before video_save_as runs, since that closes the dialog state and may
  // bring up the save dialog in the middle of the frame. If Save as… and a cancel fall in the same
  // frame, saving wins.
  end_modal(f, pressed.index == 0 || cancel);
  if (pressed.index == 0) {
    video_save_as(l, video, dialogs, lang);
  } else if (cancel) {
    video.dialog.reset();
  }
  // Puts the keys back on the first button, Save as…, for the next time the dialog opens.
  if (!video.dialog) {
    video.key_row = 3;
    video.key_button = 0;
  }
}

}  // namespace velk
