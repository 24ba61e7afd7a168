// velk-scoretxt GAME_DIR SCORE_DAT OUT [--date TEXT]: reads a score file
// against the game folder's version list and writes its "score.txt" dump.
// The date line defaults to the local time now, as the game writes it.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "velk/core/session/content_loader.hpp"
#include "velk/core/session/score_txt.hpp"
#include "velk/formats/archive.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/pack.hpp"
#include "velk/formats/scoredat.hpp"

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives nullopt, while an empty one gives an empty vector, so callers
// test the optional and not the size.
std::optional<std::vector<std::uint8_t>> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Folds only ASCII A to Z, whatever the locale; other bytes, such as those of UTF-8 names, pass
// through unchanged.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// The folder's data file: the pack when the folder has one, else the archive.
std::optional<fs::path> data_file(const fs::path& dir) {
  // An archive is remembered rather than returned at once: directory order is unspecified, so a
  // pack may still follow it.
  std::optional<fs::path> archive;
  std::error_code ec;
  // With the error_code overloads, a folder that cannot be listed ends the loop instead of
  // throwing, and main then reports that there is no data file.
  for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = lower(it->path().filename().string());
    if (name == lower(std::string(velk::formats::PACK_FILE_NAME))) return it->path();
    if (name == lower(std::string(velk::formats::ARCHIVE_FILE_NAME))) archive = it->path();
  }
  return archive;
}

std::string date_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 2 print as 2024/03.
  const std::string full = fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                       tm.tm_hour, tm.tm_min, tm.tm_sec);
  // Drops the century: "2024/03/05 07:08:09" becomes "24/03/05 07:08:09".
  return full.size() < 3 ? full : full.substr(2);
}

int fail(const std::string& message) {
  std::fprintf(stderr, "velk-scoretxt: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  std::optional<std::string> date;
  for (int i = 1; i < argc; ++i) {
    // A trailing --date without a value falls through to the positional arguments; after three
    // paths it makes a fourth, which ends in the usage message.
    if (std::strcmp(argv[i], "--date") == 0 && i + 1 < argc) {
      date = argv[++i];
    } else {
      args.emplace_back(argv[i]);
    }
  }
  if (args.size() != 3) {
    std::fprintf(stderr, "usage: velk-scoretxt GAME_DIR SCORE_DAT OUT [--date TEXT]\n");
    return 2;
  }
  const auto data_path = data_file(args[0]);
  if (!data_path) return fail(fmt::format("{}: no game data file", args[0]));
  auto data = read_all(*data_path);
  if (!data) return fail(fmt::format("cannot read {}", data_path->string()));
  std::optional<velk::formats::ContentSource> source;
  // The format is chosen by file name, with the same case folding as data_file, so both agree on
  // which file is the pack.
  if (lower(data_path->filename().string()) == lower(std::string(velk::formats::PACK_FILE_NAME))) {
    auto pack = velk::formats::Pack::open(std::move(*data));
    if (!pack) return fail(fmt::format("{}: {}", data_path->string(), pack.error().display()));
    source.emplace(std::move(*pack));
  } else {
    auto archive = velk::formats::Archive::open(std::move(*data));
    if (!archive) return fail(fmt::format("{}: {}", data_path->string(), archive.error().display()));
    source.emplace(std::move(*archive));
  }
  auto versions = source->read(velk::core::VERSION_MARKER_FILE);
  if (!versions) return fail(fmt::format("{}: {}", velk::core::VERSION_MARKER_FILE, versions.error().display()));
  auto score_bytes = read_all(args[1]);
  if (!score_bytes) return fail(fmt::format("cannot read {}", args[1]));
  // This view borrows the bytes of versions, which must stay alive and unchanged while the score
  // file is parsed against it.
  const std::string_view list(reinterpret_cast<const char*>(versions->data()), versions->size());
  auto score = velk::formats::parse_score_dat(*score_bytes, list);
  if (!score) return fail(fmt::format("{}: {}", args[1], score.error().display()));
  std::vector<std::uint8_t> text;
  velk::core::write_score_txt(text, *score, date ? *date : date_now());
  // Opening truncates OUT, so it comes after all loading and parsing; an earlier failure leaves an
  // existing dump untouched.
  std::ofstream out(args[2], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
  // This also catches a failed open, since writing to such a stream leaves it in the failed state.
  if (!out) return fail(fmt::format("cannot write {}", args[2]));
  return 0;
}
