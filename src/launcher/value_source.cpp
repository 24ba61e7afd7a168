/*
 * Turns the recorded source of a settings row into a short coloured note and paints it when there
 * is one. A change made on the settings screen is tested first, so it hides the source the value
 * was loaded from.
 */
#include "launcher/value_source.hpp"

#include "launcher/text_helpers.hpp"

namespace velk {

std::optional<SourceNote> value_source_note(const SettingsRow& row, UiLanguage lang) {
  if (row.edited || row.source == SettingSource::SettingsScreen)
    return SourceNote{std::string(tr(lang, "changed")), NOTE_CHANGED};
  switch (row.source) {
    case SettingSource::Default: return std::nullopt;
    case SettingSource::Bundled: return SourceNote{std::string(tr(lang, "bundled")), NOTE_WEAK};
    case SettingSource::PortCfg: return SourceNote{"port.cfg", NOTE_WEAK};
    case SettingSource::Env:
      return SourceNote{tr_args(lang, "set_by", {UiArg{"source", row.entry->env}}), NOTE_OVERRIDE};
    case SettingSource::CommandLine: {
      // The option is spelled from the row's key with dashes for underscores: "game_dir" is shown
      // as "--game-dir".
      std::string option = "--" + std::string(row.entry->key);
      for (char& c : option)
        if (c == '_') c = '-';
      return SourceNote{tr_args(lang, "set_by", {UiArg{"source", option}}), NOTE_OVERRIDE};
    }
    // Answered before the switch.
    case SettingSource::SettingsScreen: break;
  }
  return std::nullopt;
}

void value_source_row(render::Painter& painter, const SettingsRow& row, UiLanguage lang) {
  if (auto note = value_source_note(row, lang)) rich_text(painter, note->colour, std::move(note->text));
}

}  // namespace velk
