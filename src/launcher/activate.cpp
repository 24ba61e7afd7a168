// The launcher's one activate operation, shared by the keys and the pointer.
#include "launcher/launcher.hpp"
#include "launcher/setting_rows.hpp"
#include "settings/settings_parsers.hpp"

namespace velk {

using Kind = LauncherTarget::Kind;

// Gives the parser's message for the row's value, or nothing when it is accepted or not examined.
// A Bool is examined unconditionally, an Int when it holds a number, and other kinds when their
// text is not empty.
std::optional<std::string> row_value_error(const SettingsRow& row) {
  const Value& v = row.value;
  bool examined = false;
  switch (v.tag) {
    case ValueTag::Bool: examined = true; break;
    case ValueTag::Int: examined = v.number.has_value(); break;
    default: examined = !v.text.empty(); break;
  }
  if (!examined) return std::nullopt;
  // Against fresh defaults, so that no other setting sways the parser.
  Settings fresh = Settings::built_in();
  const std::string text = v.to_text();
  // The entry's own parser does the check by setting the value into the throwaway settings; the
  // row itself stays unchanged.
  SetResult r = row.entry->set_from_text(fresh, trim(text));
  if (r) return std::nullopt;
  return r.error();
}

namespace {

bool rows_valid(const Launcher& l) {
  for (const SettingsRow& row : l.rows.rows)
    if (row_value_error(row)) return false;
  return true;
}

// Only the rows the Settings tab lists, with the developer toggle as it
// stands: "every setting on this screen". Rows it does not show keep theirs.
void reset_rows(Launcher& l) {
  for (SettingsRow& row : l.rows.rows) {
    // The game folder keeps its value through a reset even while its row is listed.
    if (row.entry->key == "game_dir" || !settings_row_listed(l, row)) continue;
    row.set_value(Value::parse(row.entry->kind, row.entry->default_text));
  }
}

}  // namespace

// Runs the focused target. Most targets change the launcher and give None; Play, Back and Exit
// hand an action to the caller.
LauncherAction activate_launcher_target(Launcher& l) {
  if (!l.focus) return LauncherAction::None;
  // A copy, so the target stays the same even if a callback given the launcher moves the focus.
  const LauncherTarget target = *l.focus;
  switch (target.kind) {
    case Kind::Play:
      // Play needs both the game data and a clean check of the rows; otherwise the press has no
      // effect.
      return has_game_data(l) && rows_valid(l) ? LauncherAction::Play : LauncherAction::None;
    case Kind::Folder:
      if (l.pick_game_folder) l.pick_game_folder(l);
      break;
    case Kind::Row: {
      SettingsRow* row = l.rows.row(target.key);
      // The focus holds a key, not a row, so the lookup can come back empty.
      if (!row) break;
      const EntryTag tag = row->entry->kind.tag;
      if (tag == EntryTag::Dir || tag == EntryTag::File) {
        if (l.path_dialog) l.rows.pick_path(target.key, *l.path_dialog);
      } else {
        SettingsStore::set(*row, +1, true);
      }
      break;
    }
    case Kind::Developer:
      l.developer_shown = !l.developer_shown;
      break;
    case Kind::Reset:
      // Reset takes two activations: the first arms it, the second disarms it and resets the rows.
      if (l.reset_armed) {
        l.reset_armed = false;
        reset_rows(l);
      } else {
        l.reset_armed = true;
      }
      break;
    case Kind::SavesExport:
      if (l.saves) l.saves->export_saves(l.saves_status);
      break;
    case Kind::SavesImport:
      if (l.saves) l.saves->import_saves(l.saves_import_cfg, l.saves_status);
      break;
    case Kind::SavesCfg:
      l.saves_import_cfg = !l.saves_import_cfg;
      break;
    case Kind::Action:
    case Kind::Choice:
    case Kind::Replay:
      // Queued for the target's own row to take when it is drawn. Step 0 means a plain activation,
      // which choice_row turns into the next choice; a newer request replaces one still waiting.
      l.pending_request = PendingRequest{target, 0};
      break;
    case Kind::Back:
      return LauncherAction::Back;
    case Kind::Exit:
      return LauncherAction::Quit;
  }
  return LauncherAction::None;
}

}  // namespace velk
