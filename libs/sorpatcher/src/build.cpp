// The pack build driver.
#include "velk/sorpatcher/build.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include <fmt/format.h>

#include "velk/base/file.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/content.hpp"
#include "velk/sorpatcher/coverage.hpp"
#include "velk/sorpatcher/documents.hpp"
#include "velk/sorpatcher/fontchain.hpp"
#include "velk/sorpatcher/images.hpp"
#include "velk/sorpatcher/repo.hpp"
#include "velk/sorpatcher/site.hpp"

namespace velk::sorpatcher {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Turns a stack of downloaded patch folders into a pack folder of text tables, pictures, fonts and
// documents. import_patch_stack drives the work: the same-named JSON files of all layers are
// merged into one document each, then converted into tables, and the coverage, font chain and
// notes are worked out from the results. This happens in memory, before the target folder is
// touched, so a patch file that cannot be read or parsed leaves the disk as it was. Output then
// goes through write_pack_file, which needs prepare_target to have accepted the folder first. The
// other functions supply the source stamp, dates, escaping and path names.
constexpr std::uint64_t SOURCE_TXT_LIMIT = std::uint64_t(1) << 20;
constexpr std::uint64_t FILES_JS_LIMIT = std::uint64_t(32) << 20;
constexpr std::int64_t EARLIEST_DATE = -377'705'023'201;
constexpr std::int64_t LATEST_DATE = 253'402'207'200;

// Merges key by key, descending only where both sides hold an object; otherwise the later value
// replaces the earlier one whole, arrays and nulls included. {"a":{"x":1,"y":2}} with
// {"a":{"y":3}} gives {"a":{"x":1,"y":3}}. The recursion goes as deep as the documents nest, which
// parse_json_file caps.
void merge_into(json& base, const json& later) {
  for (const auto& [key, value] : later.items()) {
    auto it = base.find(key);
    if (it != base.end() && it->is_object() && value.is_object()) {
      merge_into(*it, value);
    } else {
      base[key] = value;
    }
  }
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view ws = " \t\r\n\f\v";
  const std::size_t a = s.find_first_not_of(ws);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

Error errno_error(int e) { return Error(fmt::format("{} (os error {})", std::strerror(e), e)); }

void append_json_string(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          out += fmt::format("\\u{:04x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

bool safe_relative(std::string_view rel) {
  if (rel.empty() || rel.front() == '/') return false;
  // The "<=" lets the loop see the empty piece after a trailing slash: for "a/" the second round
  // starts at 2, the size, finds an empty piece and refuses the path. For "a" the position jumps
  // to 2, past the size of 1, and the loop ends.
  for (std::size_t p = 0; p <= rel.size();) {
    std::size_t slash = rel.find('/', p);
    if (slash == std::string_view::npos) slash = rel.size();
    const std::string_view piece = rel.substr(p, slash - p);
    if (piece.empty() || piece == "." || piece == "..") return false;
    p = slash + 1;
  }
  return true;
}

SourceStamp source_stamp(const ImportInput& in, const fs::path& last) {
  SourceStamp stamp;
  stamp.patch = in.id;
  auto files_js = base::read_regular_file(last / "files.js", FILES_JS_LIMIT);
  // The revision is the digest of the stored file list, so it changes when a listed path or
  // checksum does.
  stamp.revision = files_js ? sha256_hex(*files_js) : "unknown";
  auto source = base::read_regular_file(last / "SOURCE.txt", SOURCE_TXT_LIMIT);
  // An unreadable, oversized or non-UTF-8 SOURCE.txt falls back to the server address plus the
  // local folder, dated by its newest file. A readable one that lacks a line leaves that value
  // empty instead.
  if (source && base::is_utf8(base::as_chars(*source))) {
    const std::string_view text = base::as_chars(*source);
    stamp.url = source_line_value(text, "url ");
    stamp.date = fmt::format("retrieved {}", source_line_value(text, "retrieved "));
  } else {
    stamp.url = fmt::format("{}{}/ (local sorpatcher copy {})", DEFAULT_SERVER_BASE, in.id, last.string());
    stamp.date = fmt::format("files dated up to {}", newest_file_date(last));
  }
  return stamp;
}

std::string today_utc() {
  const auto now = std::chrono::system_clock::now();
  return utc_date(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
}

Expected<void, Error> prepare_target(const fs::path& target) {
  std::error_code ec;
  const fs::file_status st = fs::symlink_status(target, ec);
  // symlink_status does not follow links, so a dangling link counts as existing and fails at the
  // listing below, as does a plain file. An existing empty folder is accepted.
  if (!ec && fs::exists(st)) {
    fs::directory_iterator it(target, ec);
    if (ec) return fail(Error(ec.message()).context(fmt::format("list {}", target.string())));
    if (it != fs::directory_iterator()) {
      return fail(Error(fmt::format("{}: not empty (a pack is built only into an empty folder: remove the old pack first)",
                                    target.string())));
    }
  }
  fs::create_directories(target, ec);
  if (ec) return fail(Error(ec.message()).context(fmt::format("create {}", target.string())));
  return {};
}

}  // namespace

std::string utc_date(std::int64_t seconds) {
  // Days to civil date (proleptic Gregorian), exact for the whole range.
  std::int64_t days = seconds / 86400;
  // Division truncates towards zero, so times before 1970 need rounding down: -1 second gives day
  // 0 with remainder -1, corrected to day -1, which is 1969-12-31.
  if (seconds % 86400 < 0) --days;
  // Moves day 0 to 1 March of year 0. With years starting in March the leap day falls at a year's
  // end and does not shift the months before it.
  days += 719468;
  // An era is 400 years or 146097 days, after which the calendar repeats. Subtracting 146096 first
  // makes the division round down for negative days.
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  // Year of the era, 0 to 399, with the leap days taken out before dividing by 365. For second 0,
  // days is 719468, era 4 and doe 135080, so yoe is 134991 / 365 = 369 and y is 1969.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five of them span 153 days. Continuing from second 0, doy is
  // 306, mp 10, d 1 and m 1.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so the example's 1969 becomes
  // 1970.
  if (m <= 2) ++y;
  if (y < 0) return fmt::format("-{:04}-{:02}-{:02}", -y, m, d);
  return fmt::format("{:04}-{:02}-{:02}", y, m, d);
}

// Walks the tree with a queue rather than recursion. Linked folders are not entered, so a link
// cycle cannot trap it, but stat follows links and counts the time of their target. Entries or
// folders that cannot be read are passed over; with no file found the result is 1970-01-01.
std::string newest_file_date(const fs::path& dir) {
  std::int64_t newest = 0;
  std::deque<fs::path> folders{dir};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.front());
    folders.pop_front();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code sec;
      if (fs::is_directory(fs::symlink_status(it->path(), sec)) && !sec) {
        folders.push_back(it->path());
        continue;
      }
      struct stat st {};
      if (::stat(it->path().c_str(), &st) != 0) continue;
      newest = std::max<std::int64_t>(newest, st.st_mtim.tv_sec);
    }
  }
  if (newest < EARLIEST_DATE || newest > LATEST_DATE) return "unknown";
  return utc_date(newest);
}

// The first line starting with the prefix wins, and its value is trimmed: "url abc \r\n" with
// prefix "url " gives "abc". No such line gives an empty string.
std::string source_line_value(std::string_view text, std::string_view prefix) {
  while (true) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with(prefix)) return std::string(trim(line.substr(prefix.size())));
    if (lf == std::string_view::npos) return {};
    text.remove_prefix(lf + 1);
  }
}

// Goes through the folders in chain order, so later layers override earlier ones. A layer without
// the file is skipped, and if none has it the result is an empty optional, not an error. One
// oversized, unreadable or malformed copy fails the whole load.
Expected<std::optional<json>, Error> load_stack_json(std::span<const fs::path> dirs, std::string_view relative) {
  std::optional<json> result;
  for (const fs::path& dir : dirs) {
    const fs::path path = dir / relative;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) continue;
    if (size > PATCH_JSON_LIMIT) return fail(Error(fmt::format("{}: too large", path.string())));
    auto bytes = base::read_regular_file(path, PATCH_JSON_LIMIT);
    if (!bytes) return fail(Error(bytes.error().system_text()).context(fmt::format("read {}", path.string())));
    auto doc = parse_json_file(*bytes, path.string());
    if (!doc) return fail(doc.error());
    if (!result) {
      result = std::move(*doc);
    } else {
      merge_into(*result, *doc);
    }
  }
  return result;
}

Expected<void, Error> write_pack_file(const fs::path& folder, std::string_view relative,
                                      std::span<const std::uint8_t> bytes) {
  const fs::path path = folder / relative;
  // Must come before any disk access: joining an absolute path would discard the folder, and ".."
  // would climb out of it.
  if (!safe_relative(relative)) {
    return fail(Error("not a path inside the pack").context(fmt::format("write {}", path.string())));
  }
  std::error_code ec;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
  if (ec) return fail(Error(ec.message()).context(fmt::format("create {}", path.parent_path().string())));
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link; links in
  // parent folders are still followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return fail(errno_error(errno).context(fmt::format("write {}", path.string())));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write may take only part of the bytes, hence the loop. A return of 0 is treated as EIO, as
    // retrying it could loop forever.
    if (n <= 0) {
      // Saved before close, which may overwrite errno.
      const int e = n < 0 ? errno : EIO;
      ::close(fd);
      return fail(errno_error(e).context(fmt::format("write {}", path.string())));
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only at close, so its result counts too.
  if (::close(fd) != 0) return fail(errno_error(errno).context(fmt::format("write {}", path.string())));
  return {};
}

// The map is ordered, so equal tables give byte-identical text. Commas go before every entry but
// the first, as JSON allows none after the last.
std::string json_table_text(const TextTable& table) {
  if (table.empty()) return "{}\n";
  std::string out = "{\n";
  bool first = true;
  for (const auto& [key, value] : table) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    append_json_string(out, key);
    out += ": ";
    append_json_string(out, value);
  }
  out += "\n}\n";
  return out;
}

// Keeps the file name alone and turns each character outside ASCII letters, digits, "-", "." and
// "_" into one "_": 0 with "fonts/My Font.ttf" gives "fonts/0-My_Font.ttf". The number keeps apart
// fonts whose cleaned names coincide.
std::string pack_font_path(std::size_t n, std::string_view declared_file) {
  const std::string_view base = declared_file.substr(declared_file.rfind('/') + 1);
  std::string clean;
  for (std::size_t pos = 0; pos < base.size();) {
    const std::size_t begin = pos;
    const char32_t c = base::utf8_next(base, pos);
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '_';
    if (keep) {
      clean.append(base.substr(begin, pos - begin));
    } else {
      clean.push_back('_');
    }
  }
  return fmt::format("fonts/{}-{}", n, clean);
}

Expected<PatchTables, Error> load_patch_tables(std::span<const fs::path> patch_dirs) {
  PatchTables patch;
  for (std::string_view stem : formats::DIALOGUE_STEMS) {
    auto doc = load_stack_json(patch_dirs, fmt::format("velk/{}.dat.jdiff", stem));
    if (!doc) return fail(doc.error());
    // A file no layer has gets no map entry, and the single tables below stay null, which is how
    // PatchTables marks a missing file.
    if (*doc) patch.msg[std::string(stem)] = std::move(**doc);
  }
  for (std::string_view name : formats::ENDING_FILES) {
    auto doc = load_stack_json(patch_dirs, fmt::format("velk/{}.jdiff", name));
    if (!doc) return fail(doc.error());
    if (*doc) patch.end[std::string(name)] = std::move(**doc);
  }
  const std::pair<std::string_view, json*> singles[] = {
      {"stringdefs.js", &patch.string_defs},      {"themes.js", &patch.themes},
      {"velk/spells.js", &patch.spells},          {"velk/spellcomments.js", &patch.spell_comments},
      {"velk/musiccmt.js", &patch.music_comments},
  };
  for (const auto& [file, member] : singles) {
    auto doc = load_stack_json(patch_dirs, file);
    if (!doc) return fail(doc.error());
    if (*doc) *member = std::move(**doc);
  }
  return patch;
}

Expected<ImportSummary, Error> import_patch_stack(const ImportInput& in) {
  // 1-4: the stamp and the status lines.
  if (in.patch_dirs.empty()) return fail(Error("no text layer"));
  const fs::path& last = in.patch_dirs.back();
  const SourceStamp stamp = source_stamp(in, last);
  auto status = [&](std::string line) {
    if (in.status) in.status(line);
  };
  status(fmt::format("source {} ({}, revision {}); {}, {}", stamp.url, stamp.date, stamp.revision,
                     TRANSLATION_LICENCE, TRANSLATION_LICENCE_URL));
  if (in.patch_dirs.size() >= 2) {
    std::string below;
    for (std::size_t i = 0; i + 1 < in.patch_dirs.size(); ++i) {
      if (i > 0) below += ", ";
      below += base::utf8_lossy(in.patch_dirs[i].filename().native());
    }
    status(fmt::format("on top of {}", below));
  }

  // 5-7: the patch files.
  auto loaded = load_patch_tables(in.patch_dirs);
  if (!loaded) return fail(loaded.error());
  const PatchTables& patch = *loaded;

  // 8-12: tables, coverage, images, fonts, documents.
  static const formats::TextSources no_sources;
  const formats::TextSources& sources = in.sources ? *in.sources : no_sources;
  ImportNotes notes;
  const PackTables tables = convert_patch_tables(patch, sources, notes);
  const SlotCoverage coverage = slot_coverage(slot_keys(sources), tables);
  const PatchImages images = collect_patch_images(in.patch_dirs, notes);
  FontFindings fonts;
  fonts.declared = in.fonts;
  fonts.face = in.face;
  fonts.loaded = load_declared_fonts(in.fonts);
  const std::set<char32_t> needed = needed_chars(tables);
  fonts.chain = build_pack_chain(fonts.loaded.fonts, in.face, needed);
  fonts.scripts = script_coverage(needed, fonts.chain, in.system_has);
  const std::string font_report = font_report_text(fonts);
  const std::string fonts_section = attribution_fonts_section(fonts);

  PackDescription description;
  // "lang_en" gives "en"; an id without the prefix is used whole.
  description.code = in.id.size() >= 5 && in.id.starts_with("lang_") ? in.id.substr(5) : in.id;
  description.title = in.title;
  description.stamp = stamp;
  description.coverage = coverage.overall;
  // Chain entries are indexes into the loaded fonts. The paths are built in chain order, and the
  // write loop below looks them up by the same n, so both must walk the chain alike.
  for (std::size_t n = 0; n < fonts.chain.entries.size(); ++n) {
    description.font_paths.push_back(pack_font_path(n, fonts.loaded.fonts[fonts.chain.entries[n]].file));
  }
  description.personal = personal_font_files(description.font_paths, fonts);

  // 13-14: the target folder, then every file.
  if (auto r = prepare_target(in.target); !r) return fail(r.error());
  ImportSummary summary;
  summary.pack_dir = in.target;
  for (const auto& [name, table] : tables) {
    const std::string text = json_table_text(table);
    if (auto r = write_pack_file(in.target, "text/" + name, base::as_bytes(text)); !r) return fail(r.error());
    summary.text_count += table.size();
  }
  for (const auto& [path, bytes] : images) {
    if (auto r = write_pack_file(in.target, path, bytes); !r) return fail(r.error());
    ++summary.image_count;
  }
  for (std::size_t n = 0; n < fonts.chain.entries.size(); ++n) {
    const FontInfo& font = fonts.loaded.fonts[fonts.chain.entries[n]];
    if (auto r = write_pack_file(in.target, description.font_paths[n], *font.bytes); !r) return fail(r.error());
    ++summary.font_count;
  }
  const std::string toml = pack_toml_text(description);
  const std::string attribution = attribution_text(stamp, today_utc(), fonts_section);
  // Renders the notes while they are still whole; they are moved into the summary at the end.
  const std::string readme = readme_text(coverage.text, font_report, render_notes(notes));
  for (const auto& [name, text] : {std::pair<std::string_view, const std::string*>{"pack.toml", &toml},
                                   {"ATTRIBUTION.md", &attribution},
                                   {"README.import.txt", &readme}}) {
    if (auto r = write_pack_file(in.target, name, base::as_bytes(*text)); !r) return fail(r.error());
  }

  // 15.
  summary.coverage_text = coverage.text;
  summary.font_report = font_report;
  summary.coverage = coverage.overall;
  summary.notes = std::move(notes);
  return summary;
}

}  // namespace velk::sorpatcher
