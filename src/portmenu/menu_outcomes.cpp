// The end of a menu frame: its actions carried out, its page reported.
#include "platform/transition.hpp"
#include "portmenu/port_menu.hpp"
#include "velk/base/log.hpp"
#include "velk/render/hitbox_pass.hpp"

namespace velk {

namespace {

// Indexed by page number, 0 to 3, so the order is part of the meaning: note_page relies on 2 being
// the settings page. The bound of 4 in page_name has to change together with this list.
constexpr std::string_view PAGE_NAMES[] = {"card", "confirm", "settings", "layout"};

// Any number outside 0 to 3, including the -1 that note_page tests for, reads as "none" instead of
// indexing past the list.
std::string_view page_name(std::int64_t page) {
  return page >= 0 && page < 4 ? PAGE_NAMES[static_cast<std::size_t>(page)] : std::string_view("none");
}

// The ratio defaults to 1/1; of the commands built here, just Speed passes its own numerator and
// denominator.
UiAction command_of(std::uint8_t code, std::int32_t a = 1, std::int32_t b = 1) {
  UiAction c;
  c.type = code;
  c.num = static_cast<std::uint32_t>(a);
  c.den = static_cast<std::uint32_t>(b);
  return c;
}

}  // namespace

// At most one command leaves a frame: the slot is cleared first and a later action overwrites an
// earlier one, so Resume followed by Retry yields Retry. The result is true as soon as one action
// other than ScrollReset or HoverChanged was seen.
bool PortMenu::apply_actions(std::optional<UiAction>& command, std::vector<MenuAction> actions,
                             render::OverlayPass* hitbox_slot) {
  command.reset();
  bool redraw = false;
  for (const MenuAction& a : actions) {
    switch (a.kind) {
      case MenuAction::Kind::Resume: command = command_of(UiAction::Resume); redraw = true; break;
      case MenuAction::Kind::QuitTitle: command = command_of(UiAction::QuitToTitle); redraw = true; break;
      case MenuAction::Kind::Retry: command = command_of(UiAction::Retry); redraw = true; break;
      case MenuAction::Kind::Screenshot: command = command_of(UiAction::Screenshot); redraw = true; break;
      case MenuAction::Kind::Speed: command = command_of(UiAction::Speed, a.a, a.b); redraw = true; break;
      case MenuAction::Kind::HitboxMode:
        // Without a hitbox pass in the slot the mode stays as it was, though a redraw is still
        // asked for.
        if (auto* pass = hitbox_slot ? render::overlay_cast<render::HitboxPass>(*hitbox_slot) : nullptr) {
          // The next frame paints the new mode from fresh shapes.
          pass->mode = std::min<std::uint8_t>(a.value, 2);
          pass->shapes.clear();
          hitbox_mode = pass->mode;
        }
        redraw = true;
        break;
      case MenuAction::Kind::OpenTouchEditor:
        open_touch_editor();
        redraw = true;
        break;
      case MenuAction::Kind::SettingsChanged:
        settings_changed = true;
        redraw = true;
        break;
      case MenuAction::Kind::ScrollReset:
      case MenuAction::Kind::HoverChanged:
        break;
    }
  }
  return redraw;
}

std::optional<std::string> PortMenu::note_page(std::int64_t p, std::int64_t x) {
  const std::string_view word = draws_markup() ? transition::UI_MARKUP : transition::UI_IMMUI;
  // The old page and argument are saved before being overwritten, because the marks below compare
  // old with new.
  const std::int64_t prev = page, prev_arg = page_arg;
  page = p;
  page_arg = x;
  // A previous page of -1 leaves no mark, since there is no page to come from.
  if (prev != -1) {
    // Settings to settings with another argument is marked "tab"; otherwise a change of name is
    // marked, such as "card>settings" for 0 to 2. Comparing names rather than numbers means a move
    // between two unnamed pages leaves no mark.
    if (prev == 2 && p == 2 && x != prev_arg) {
      transition::transition_mark("tab", word);
    } else if (page_name(prev) != page_name(p)) {
      transition::transition_mark(std::string(page_name(prev)) + ">" + std::string(page_name(p)), word);
    }
  }
  return transition::transition_presented();
}

}  // namespace velk
