// Reading an arbitrary file as a saves zip, and writing back what was read.
#include "fuzz.hpp"
#include "records/saves_zip.hpp"
#include "velk/testing/raw_zip.hpp"
#include "velk/testing/replay_writer.hpp"
#include "velk/testing/scoredat_writer.hpp"

namespace {

// Reads each input as a saves zip, lays the parts it finds out as a list of named files and writes
// a new zip from that list. An input the reader refuses ends there. The seeds come from the same
// writer, except for one put together entry by entry. The fixed time keeps the written zip
// dependent on the input alone, so a failure can be replayed.
const velk::core::LocalTime WHEN{2024, 3, 9, 17, 45, 31};

velk::testing::Bytes text(std::string_view s) { return velk::testing::bytes_of(s); }

}  // namespace

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  auto archive = velk::read_saves_zip(data);
  if (!archive) return;
  std::vector<velk::SaveFile> files;
  if (archive->score) files.push_back({"score.dat", *archive->score});
  if (archive->config) files.push_back({"velk.cfg", *archive->config});
  // The replay's key goes back under the folder, the layout the seed's "replay/a.rpy" uses.
  for (const auto& [stem, bytes] : archive->replays) files.push_back({"replay/" + stem, bytes});
  if (archive->port_cfg) files.push_back({"port.cfg", text(*archive->port_cfg)});
  (void)velk::write_saves_zip(files, WHEN);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  std::vector<std::vector<std::uint8_t>> seeds;
  const std::vector<velk::SaveFile> full{{"score.dat", sample_score_dat()},
                                         {"velk.cfg", text("cfg")},
                                         {"replay/a.rpy", sample_replay_file()},
                                         {"port.cfg", text("language = ja\n")}};
  seeds.push_back(velk::write_saves_zip(full, WHEN).value());
  // An empty list has to be writable too: value() throws if the writer returns none.
  seeds.push_back(velk::write_saves_zip({}, WHEN).value());
  // What our writer will not make: a size that lies, a stored replay, a folder.
  RawZipEntry cfg{.name = "velk.cfg", .data = text("cfg"), .recorded_size = 1};
  RawZipEntry replay{.name = "replay/b.rpy", .data = sample_replay_file(), .deflate = false};
  // Octal 040755 is the Unix directory type, 040000, with permissions 0755.
  RawZipEntry folder{.name = "replay/", .data = {}, .unix_mode = 040755};
  RawZipEntry manifest{.name = "manifest.json", .data = text("{\"format\":1}")};
  const RawZipEntry raw[] = {folder, cfg, replay, manifest};
  seeds.push_back(raw_zip(raw));
  return seeds;
}
