/*
 * Builds and checks the zip that carries a player's saves. Writer and reader share entry_limit,
 * which decides both which entry names are permitted and how large each may be, so a change there
 * affects export and import alike. The reader works in two stages: it first unpacks the entries
 * under count, name and size limits, then checks the manifest's format and parses the score file
 * and the replays. It returns an archive only when every check has passed, so callers never get a
 * partly filled one.
 */
#include "saves_zip.hpp"

#include <set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/version.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/replay.hpp"
#include "velk/formats/scoredat.hpp"
#include "zip_archive.hpp"

namespace velk {

namespace {

constexpr std::string_view ZIP_REPLAY_PREFIX = "replay/";

std::string larger_than(std::string_view name, std::uint64_t limit) {
  return fmt::format("{}: larger than {} bytes", name, limit);
}

// The size limit of an entry name, none for a name a saves zip may not hold.
std::optional<std::uint64_t> entry_limit(std::string_view name) {
  if (name == "manifest.json") return SAVES_MANIFEST_MAX;
  if (name == "velk.cfg") return SAVES_CONFIG_MAX;
  if (name == "port.cfg") return SAVES_PORT_CFG_MAX;
  if (name == "score.dat") return SAVES_SCORE_MAX;
  // What follows the prefix must pass as a plain file name, so "replay/a/b.rpy" is refused because
  // "/" is not among the permitted characters.
  if (name.starts_with(ZIP_REPLAY_PREFIX) && valid_replay_name(name.substr(ZIP_REPLAY_PREFIX.size())))
    return SAVES_REPLAY_MAX;
  return std::nullopt;
}

std::string two_digits(std::int32_t v) { return fmt::format("{:02}", v); }

std::string manifest_text(const core::LocalTime& t) {
  // nlohmann's object keeps its keys in byte order, which is the order the
  // manifest is written in.
  nlohmann::json m = nlohmann::json::object();
  m["channel"] = "";
  m["date"] = fmt::format("{:04}-{}-{} {}:{}:{}", t.year, two_digits(t.month), two_digits(t.day), two_digits(t.hour),
                          two_digits(t.minute), two_digits(t.second));
  // read_saves_zip accepts only the integer 1 here; raising it makes new zips unreadable to a
  // reader with that check.
  m["format"] = 1;
  m["platform"] = "desktop";
  m["port"] = std::string(program_version());
  return m.dump();
}

// The view shares the bytes' memory and must not outlive them.
std::string_view as_text(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

}  // namespace

// Replays from any build are taken, so no version list applies.
Expected<void, formats::ReplayError> check_saved_replay(std::span<const std::uint8_t> bytes) {
  auto parsed = formats::parse_replay(bytes, std::nullopt);
  // Slow mode is reported as a parse error of its own kind, yet such a replay still belongs to the
  // player's saves, so it passes.
  if (parsed || parsed.error().kind == formats::ReplayError::Kind::SlowMode) return {};
  return fail(parsed.error());
}

bool valid_replay_name(std::string_view name) {
  // At least 5 bytes means a stem of one character or more plus ".rpy", and at most 64 leaves 60
  // for the stem. This must come first: the subtractions of 4 below would wrap on a shorter name.
  if (name.size() > 64 || name.size() < 5) return false;
  const std::string_view stem = name.substr(0, name.size() - 4);
  if (base::ascii_lower(name.substr(name.size() - 4)) != ".rpy") return false;
  // Refuses hidden files and names such as "..rpy", whose stem is a single full stop.
  if (stem.front() == '.') return false;
  return std::all_of(stem.begin(), stem.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
  });
}

// ---- the saves zip ----

Expected<std::vector<std::uint8_t>, std::string> write_saves_zip(std::span<const SaveFile> files,
                                                                 const core::LocalTime& time) {
  // What the reader would refuse is refused here, so that an export never
  // ends in a zip that no import takes.
  const std::uint64_t entries = files.size() + 1;
  // The one extra entry is the manifest, which is added below and is not part of files.
  if (entries > SAVES_ZIP_MAX_ENTRIES) return fail(fmt::format("{} entries", entries));
  // The set holds views into the names in files, which stay in place for the whole call.
  std::set<std::string_view> seen;
  std::uint64_t unpacked = 0;
  for (const SaveFile& f : files) {
    const auto limit = entry_limit(f.name);
    // entry_limit knows "manifest.json", but a caller may not supply it, because this function
    // writes its own.
    if (!limit || f.name == "manifest.json") return fail("unexpected file " + f.name);
    if (!seen.insert(f.name).second) return fail(f.name + " twice");
    if (f.data.size() > *limit) return fail(larger_than(f.name, *limit));
    if (f.name == "port.cfg" && !base::is_utf8(as_text(f.data))) return fail(std::string("port.cfg: not UTF-8"));
    unpacked += f.data.size();
    if (unpacked > SAVES_MAX_UNPACKED) return fail(std::string("more than 256 MiB unpacked"));
  }

  auto writer = ZipWriter::create();
  if (!writer) return fail(std::move(writer.error()));
  const std::string manifest = manifest_text(time);
  const auto manifest_bytes = std::span(reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size());
  // The manifest and the files outlive the writer, so it reads them in place.
  if (auto added = writer->add_view("manifest.json", manifest_bytes, time); !added) return fail(std::move(added.error()));
  for (const SaveFile& f : files) {
    if (auto added = writer->add_view(f.name, f.data, time); !added) return fail(std::move(added.error()));
  }
  auto zip = writer->finish();
  if (!zip) return fail(std::move(zip.error()));
  if (zip->size() > SAVES_ZIP_MAX_BYTES) return fail(std::string("larger than 256 MiB"));
  return std::move(*zip);
}

Expected<SaveArchive, std::string> read_saves_zip(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > SAVES_ZIP_MAX_BYTES) return fail(std::string("larger than 256 MiB"));
  auto zip = ZipReader::open(bytes);
  if (!zip) return fail("not a zip: " + zip.error());
  const std::uint64_t count = zip->entry_count();
  if (count > SAVES_ZIP_MAX_ENTRIES) return fail(fmt::format("{} entries", count));
  if (count == 0) return fail(std::string("no velk save manifest"));

  SaveArchive archive;
  std::optional<std::vector<std::uint8_t>> manifest;
  std::set<std::string> seen;
  std::uint64_t unpacked = 0;
  for (std::uint64_t i = 0; i < count; ++i) {
    auto entry = zip->open_entry(i);
    if (!entry) return fail(fmt::format("entry {}: {}", i, entry.error()));
    const std::string name = zip->name(i);
    if (zip->is_folder(i)) {
      // Some zip tools store an entry for the folder itself; "replay/" carries no data and is
      // passed over, while any other folder is refused.
      if (name == ZIP_REPLAY_PREFIX) continue;
      return fail("unexpected folder " + name);
    }
    const auto limit = entry_limit(name);
    if (!limit) return fail("unexpected file " + name);
    if (zip->is_link(i)) return fail(name + ": a link");
    if (!seen.insert(name).second) return fail(name + " twice");
    // The recorded size turns away an oversized entry before any of it is unpacked.
    if (zip->recorded_size(i) > *limit) return fail(larger_than(name, *limit));
    auto data = entry->read(*limit);
    if (!data) return fail(name + ": " + data.error());
    // The recorded size is only what the zip states, so the limit is applied again to the bytes
    // really unpacked.
    if (data->size() > *limit) return fail(larger_than(name, *limit));
    unpacked += data->size();
    if (unpacked > SAVES_MAX_UNPACKED) return fail(std::string("more than 256 MiB unpacked"));

    if (name == "manifest.json") {
      manifest = std::move(*data);
    } else if (name == "score.dat") {
      archive.score = std::move(*data);
    } else if (name == "velk.cfg") {
      archive.config = std::move(*data);
    } else if (name == "port.cfg") {
      if (!base::is_utf8(as_text(*data))) return fail(std::string("port.cfg: not UTF-8"));
      archive.port_cfg = std::string(as_text(*data));
    } else {
      // Only replays get this far, as entry_limit has refused every other name. "replay/a.rpy" is
      // stored as "a.rpy".
      archive.replays.emplace_back(name.substr(ZIP_REPLAY_PREFIX.size()), std::move(*data));
    }
  }

  if (!manifest) return fail(std::string("no velk save manifest"));
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next line
  // tests.
  const nlohmann::json m = nlohmann::json::parse(manifest->begin(), manifest->end(), nullptr, false);
  if (m.is_discarded()) return fail(std::string("no velk save manifest"));
  nlohmann::json format;  // null when missing or when the manifest is no object
  if (m.is_object()) {
    if (auto it = m.find("format"); it != m.end()) format = *it;
  }
  // The type test is needed because nlohmann compares numbers across types, so 1.0 == 1 would
  // hold; only an integer 1 passes. A missing field stays null and is reported as "unknown save
  // format null".
  const bool format_one = (format.is_number_integer() || format.is_number_unsigned()) && format == 1;
  if (!format_one) {
    return fail("unknown save format " + format.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }
  if (archive.score) {
    // The contents are parsed only to prove that they are readable; the archive keeps the original
    // bytes, and those are what gets restored.
    if (auto parsed = formats::parse_score_dat(*archive.score, std::nullopt); !parsed) {
      return fail("score.dat: " + parsed.error().display());
    }
  }
  for (const auto& [stem, data] : archive.replays) {
    if (auto ok = check_saved_replay(data); !ok)
      return fail(std::string(ZIP_REPLAY_PREFIX) + stem + ": " + ok.error().display());
  }
  return archive;
}

}  // namespace velk
