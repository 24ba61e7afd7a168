/*
 * Lists the installed language packs found in the "packs" folders of the config directory and the
 * game folder. refresh_pack_list builds a key from the shared pack list's generation and the
 * game_dir text, and rescans through add_packs_of only when it differs from the stored key. A
 * change on disk without a new generation therefore causes no rescan.
 */
#include "launcher/installed_packs.hpp"

#include <system_error>

#include "launcher/launcher.hpp"
#include "packs/packs.hpp"
#include "translations/translations.hpp"
#include "velk/base/panic.hpp"
#include "velk/base/text.hpp"

namespace velk {

namespace {

void add_packs_of(std::vector<InstalledPack>& out, const std::filesystem::path& base, bool config_base) {
  for (const std::filesystem::path& entry : scan_pack_files(base / "packs")) {
    const std::optional<toml::table> toml = read_zip_pack_toml(entry);
    if (!toml) continue;
    const std::optional<std::string> language = (*toml)["language"].value<std::string>();
    // The language is the one required field; a pack without it is left out, while the other
    // fields have fallbacks.
    if (!language) continue;
    InstalledPack p;
    p.language = *language;
    if (auto id = (*toml)["id"].value<std::string>()) p.id = *id;
    else p.id = base::utf8_lossy(entry.stem().string());
    p.title = (*toml)["title"].value<std::string>().value_or("");
    p.revision = (*toml)["revision"].value<std::string>().value_or("");
    const toml::node_view<const toml::node> coverage = (*toml)["coverage"];
    // TOML keeps integers and floats apart, so a coverage of 1 needs the second branch and 1.0 the
    // first.
    if (auto f = coverage.as_floating_point()) {
      p.has_coverage = true;
      p.coverage = f->get();
    } else if (auto i = coverage.as_integer()) {
      p.has_coverage = true;
      p.coverage = static_cast<double>(i->get());
    }
    p.path = entry;
    std::error_code ec;
    p.local_folder = config_base && std::filesystem::is_directory(entry, ec);
    out.push_back(std::move(p));
  }
}

}  // namespace

void refresh_pack_list(Launcher& l) {
  PackListKey key;
  if (l.translations) key.counter = pack_list_snapshot(*l.translations->shared()).generation;
  const SettingsRow* game_dir = l.rows.row("game_dir");
  if (!game_dir) base::panic("settings store without a game_dir row");
  key.game_dir = game_dir->value.to_text();
  if (l.pack_list_key && *l.pack_list_key == key) return;
  std::vector<InstalledPack> list;
  if (l.rows.paths.config_dir) add_packs_of(list, *l.rows.paths.config_dir, true);
  if (!key.game_dir.empty()) add_packs_of(list, key.game_dir, false);
  // Config packs precede game-folder packs, and a pack present in both is listed twice.
  l.installed_packs = std::move(list);
  l.pack_list_key = std::move(key);
}

}  // namespace velk
