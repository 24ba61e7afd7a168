// Reading, applying and rewriting port.cfg.
#include "portcfg.hpp"

#include <cerrno>

#include <fmt/format.h>

#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/base/text.hpp"

namespace velk {
namespace {

// Loads port.cfg into Settings at start-up and later writes edited settings back by changing
// single lines of its text. Loading goes from read_port_cfg to apply_port_cfg_lines, which looks
// up each key and passes accepted text to Settings::apply. Saving goes from persist_settings
// through changed_settings and save_setting to save_port_cfg, which reads the file again and runs
// set_port_cfg_line once per key. Nothing is cached between the two, so edits made to the file
// meanwhile survive a save. Failures travel as Expected messages until read_port_cfg or
// save_setting logs them.
constexpr std::string_view TARGET = "velk::settings";

// POSIX paths are arbitrary bytes, so they are converted before they go into a message.
std::string display(const std::filesystem::path& p) { return base::utf8_lossy(p.native()); }

// Lines split at LF with a CR before the LF dropped; a final LF ends the last
// line rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text) {
  // The views point into the caller's text, which must outlive them. "a\r\n\nb\n" gives "a", ""
  // and "b"; an empty text gives no lines.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // next differs from end only when an LF was found, so a CR at the very end of a text without a
    // final LF stays part of the line.
    if (next != end && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    start = next;
  }
  return out;
}

// The key of a setting line: the trimmed text before the first '=' of a line
// that is no comment; nothing for comments and lines without '='.
std::optional<std::string_view> line_key(std::string_view line) {
  // Trimming comes first so that an indented '#' still marks a comment.
  const auto t = trim(line);
  if (t.starts_with('#')) return std::nullopt;
  const auto eq = t.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return trim(t.substr(0, eq));
}

std::optional<std::string> current_dir_text() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  // With no known working directory, absolute_path_text leaves relative paths as they are.
  if (ec) return std::nullopt;
  return cwd.native();
}

}  // namespace

std::optional<std::filesystem::path> port_cfg_path(const StartupPaths& paths) {
  if (!paths.config_dir) return std::nullopt;
  return *paths.config_dir / PORT_CFG_NAME;
}

Expected<std::optional<PortCfgText>, std::string> read_port_cfg_text(const std::filesystem::path& path) {
  auto bytes = base::read_file(path);
  if (!bytes) {
    // A missing file is a success without text, so a first start logs no warning and a save can
    // begin from an empty text.
    if (bytes.error().not_found()) return std::optional<PortCfgText>();
    return fail(fmt::format("{}: {}", display(path), bytes.error().reason));
  }
  const std::string_view raw = base::as_chars(*bytes);
  if (base::is_utf8(raw)) return std::optional<PortCfgText>(PortCfgText{std::string(raw), true});
  // The false flag records that this text no longer equals the bytes on disk; save_port_cfg then
  // makes a backup before overwriting them.
  return std::optional<PortCfgText>(PortCfgText{base::utf8_lossy(raw), false});
}

std::vector<PortCfgLine> read_port_cfg(const StartupPaths& paths) {
  std::vector<PortCfgLine> out;
  const auto path = port_cfg_path(paths);
  if (!path) return out;
  auto text = read_port_cfg_text(*path);
  if (!text) {
    base::log::warn(TARGET, "{}; settings from port.cfg not applied", text.error());
    return out;
  }
  // text has two layers: the test above catches a failed read, this one a file that does not
  // exist.
  if (!*text) return out;
  if (!(*text)->utf8) base::log::warn(TARGET, "{}: not UTF-8; read with the bad bytes replaced", display(*path));
  for (std::string_view line : split_lines((*text)->text)) {
    const auto t = trim(line);
    if (t.empty() || t.starts_with('#')) continue;
    const auto eq = t.find('=');
    if (eq == std::string_view::npos) {
      out.push_back({std::string(), std::string(t), true});
      continue;
    }
    // The split is at the first '=', so a value may contain more of them: "a = b=c" gives key "a"
    // and value "b=c".
    out.push_back({std::string(trim(t.substr(0, eq))), std::string(trim(t.substr(eq + 1)))});
  }
  return out;
}

void apply_port_cfg_lines(Settings& settings, const std::vector<PortCfgLine>& lines) {
  // File order matters: when a key is repeated, a later accepted line replaces the earlier one.
  for (const PortCfgLine& line : lines) {
    if (line.malformed) {
      report_ignored_setting(fmt::format("port.cfg: line {} is not `key = value`; ignored", base::quoted(line.value)));
      settings.ignored_port_cfg_lines.push_back(line.value);
      continue;
    }
    const Entry* e = find_entry(line.key);
    if (!e) {
      report_ignored_setting(fmt::format("port.cfg: unknown key {} ignored", line.key));
      settings.ignored_port_cfg_lines.push_back(fmt::format("{} = {}", line.key, line.value));
      continue;
    }
    if (e->developer) {
      std::string option(e->key);
      for (char& c : option)
        if (c == '_') c = '-';
      report_ignored_setting(
          fmt::format("port.cfg: developer setting {} ignored (use --{} or {})", line.key, option, e->env));
      settings.ignored_port_cfg_lines.push_back(fmt::format("{} = {}", line.key, line.value));
      continue;
    }
    std::string value = line.value;
    // An empty value must not be joined with the folder, since that would name the config folder
    // itself, while Settings::apply skips an empty path. With the folder /cfg, "data/x" becomes
    // "/cfg/data/x".
    const bool path_kind = e->kind.tag == EntryTag::Dir || e->kind.tag == EntryTag::File;
    // Relative paths in the file are relative to the file's folder, not to
    // wherever the program happens to be started from.
    if (path_kind && !value.empty() && value[0] != '/' && settings.paths.config_dir)
      value = (*settings.paths.config_dir / value).native();
    settings.apply(SettingSource::PortCfg, line.key, *e, value);
  }
}

std::string set_port_cfg_line(std::string_view text, std::string_view key, const std::optional<std::string>& value) {
  std::vector<std::string> kept;
  bool written = false;
  for (std::string_view line : split_lines(text)) {
    const auto k = line_key(line);
    // The key is compared exactly as written in the file. Setting a to 3 in "a = 1", "# x", "a =
    // 2" gives "a = 3", "# x": the first match keeps its place and the second is dropped.
    if (k && *k == key) {
      if (value && !written) {
        kept.push_back(fmt::format("{} = {}", key, *value));
        written = true;
      }
      continue;
    }
    kept.emplace_back(line);
  }
  if (value && !written) kept.push_back(fmt::format("{} = {}", key, *value));
  std::string out;
  for (const std::string& line : kept) {
    out += line;
    // Every line is ended with LF, so CRLF endings are converted and a missing final newline is
    // added, even when the key was not found.
    out += '\n';
  }
  return out;
}

Expected<void, std::string> save_port_cfg(const StartupPaths& paths, const std::vector<SettingChange>& changes) {
  const auto path = port_cfg_path(paths);
  if (!path) return fail(std::string("no config directory; port.cfg not saved"));
  auto read = read_port_cfg_text(*path);
  // An existing file that cannot be read stops the save; going on would replace its content with
  // the changes alone.
  if (!read) return fail(std::move(read.error()));
  const bool utf8 = !*read || (*read)->utf8;
  const std::string original = *read ? std::move((*read)->text) : std::string();

  // Developer settings live only in the environment and on the command line;
  // a line put into the file by hand goes with the next save.
  std::vector<std::string> developer_keys;
  for (std::string_view line : split_lines(original)) {
    const auto k = line_key(line);
    if (!k) continue;
    const Entry* e = find_entry(*k);
    // The spelling from the file is kept rather than e->key, because find_entry also accepts other
    // spellings and set_port_cfg_line removes only exact matches.
    if (e && e->developer) developer_keys.emplace_back(*k);
  }
  std::string text = original;
  for (const std::string& k : developer_keys) text = set_port_cfg_line(text, k, std::nullopt);
  for (const SettingChange& change : changes) {
    const Entry* e = find_entry(change.key);
    if (!e) {
      base::log::error(TARGET, "port.cfg: unknown key {} not saved", change.key);
      continue;
    }
    text = set_port_cfg_line(text, e->key, change.value);
  }
  // Leaving here also avoids a backup when nothing changes. The comparison is textual, so
  // rewriting "a=5" as "a = 5" counts as a change.
  if (text == original) return {};

  if (!utf8) {
    // The replacement characters would overwrite what the user wrote: keep
    // the bytes as they were before rewriting.
    // "port.cfg.bak", then "port.cfg.bak-2" and on: an earlier copy is never
    // replaced (write_file_new refuses a name that is taken).
    const std::filesystem::path first = std::filesystem::path(*path).replace_extension("cfg.bak");
    // The bytes are read again because original already holds the replacement characters.
    auto bytes = base::read_file(*path);
    if (!bytes) return fail(fmt::format("{}: {}", display(*path), bytes.error().reason));
    std::filesystem::path backup = first;
    for (int n = 2;; ++n) {
      auto w = base::write_file_new(backup, *bytes);
      if (w) break;
      // Only a taken name leads to another try; any other error ends the save before port.cfg is
      // touched. The last name tried is "port.cfg.bak-1000", at n = 1001.
      if (w.error().code != EEXIST || n > 1000) return fail(fmt::format("{}: {}", display(backup), w.error().reason));
      backup = first.string() + "-" + std::to_string(n);
    }
    base::log::warn(TARGET, "{}: not UTF-8; the original is kept as {}", display(*path), display(backup));
  }
  if (auto w = base::write_file_synced(*path, std::string_view(text)); !w)
    return fail(fmt::format("{}: {}", display(*path), w.error().reason));
  return {};
}

void save_setting(const StartupPaths& paths, const std::vector<SettingChange>& changes, NoticeSink& notices) {
  auto r = save_port_cfg(paths, changes);
  // The caller gets no result: a failure ends here as a log line and perhaps a notice.
  if (r) return;
  base::log::error(TARGET, "{}", r.error());
  if (paths.config_dir) notices.push_notice("port.cfg", r.error());
}

std::string absolute_path_text(std::string_view path, const std::optional<std::string>& cwd) {
  std::string full;
  if (path.starts_with('/')) {
    full = path;
  } else if (cwd) {
    full = *cwd + "/" + std::string(path);
  } else {
    return std::string(path);
  }
  std::size_t slashes = 0;
  while (slashes < full.size() && full[slashes] == '/') ++slashes;
  // POSIX leaves the meaning of exactly two leading slashes to the system.
  std::string out = slashes == 2 ? "//" : "/";
  bool first = true;
  std::size_t start = slashes;
  while (start <= full.size()) {
    std::size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    const std::string_view part = std::string_view(full).substr(start, end - start);
    // Empty parts and "." vanish, but ".." stays, since after a symbolic link it may not lead to
    // the parent named in the text. "./a//b/" against "/home" becomes "/home/a/b/".
    if (!part.empty() && part != ".") {
      if (!first) out += '/';
      out += part;
      first = false;
    }
    start = end + 1;
  }
  // A trailing slash is restored only after at least one part, so the root does not gain a second
  // one.
  if (!first && full.ends_with('/')) out += '/';
  // A working directory with bytes that are not UTF-8 would be damaged when port.cfg is next read,
  // so the path is returned as given.
  if (!base::is_utf8(out)) return std::string(path);
  return out;
}

std::vector<SettingChange> changed_settings(const SettingsStore& store) {
  std::vector<SettingChange> out;
  const std::optional<std::string> cwd = current_dir_text();
  for (const SettingsRow& r : store.rows) {
    const Entry& e = *r.entry;
    if (!r.edited || !e.user) continue;
    if (e.key == "game_dir" && store.game_dir_bundled) continue;
    const Value& v = r.value;
    // A Bool has a value even when it is false; an Int needs a number and the other kinds need
    // text.
    const bool has_value = v.tag == ValueTag::Bool || (v.tag == ValueTag::Int ? v.number.has_value() : !v.text.empty());
    // The default text is parsed with the same kind, so numbers are compared as numbers. A match
    // removes the line, leaving the built-in default in force.
    if (!has_value || v.same_as(Value::parse(e.kind, e.default_text))) {
      out.push_back({std::string(e.key), std::nullopt});
      continue;
    }
    std::string text = v.to_text();
    // A relative path in a row is taken from the working directory, but one in the file is read
    // from the config folder, so it has to be made absolute before it is stored.
    if (e.kind.tag == EntryTag::Dir || e.kind.tag == EntryTag::File) text = absolute_path_text(text, cwd);
    out.push_back({std::string(e.key), std::move(text)});
  }
  return out;
}

void persist_settings(const SettingsStore& store, NoticeSink& notices) {
  auto changes = changed_settings(store);
  // save_port_cfg would still strip developer lines when given no changes; returning here leaves
  // the file alone.
  if (changes.empty()) return;
  save_setting(store.paths, changes, notices);
}

}  // namespace velk
