#include "velk/testing/game_folder.hpp"

#include "velk/formats/content.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/pack_writer.hpp"

namespace velk::testing {
namespace {

// The version list the game data carries: one line naming this data's
// version, with the executable size and checksum a replay check compares.
constexpr std::string_view VERSION_LIST = "0100d 0 0\r\n";

}  // namespace

std::vector<GameFile> game_data_files() {
  std::vector<GameFile> files;
  files.push_back({"velk_0100d.ver", bytes_of(VERSION_LIST)});
  return files;
}

Bytes game_data_archive() {
  std::vector<ArchiveMember> members;
  for (const GameFile& f : game_data_files()) members.push_back({f.name, f.bytes});
  return write_archive(members);
}

Bytes game_data_pack() {
  // Scripts and texts share one zstd frame; larger binary files get frames of their own.
  PackWriter w;
  w.frame(formats::FrameCodec::Zstd);
  for (const GameFile& f : game_data_files()) w.add(f.name, f.bytes);
  return w.finish();
}

std::vector<std::string> write_game_folder(const std::filesystem::path& dir, const GameFolderOptions& options) {
  std::filesystem::create_directories(dir);
  std::vector<std::string> names;
  const std::string data_name(options.pack ? formats::PACK_FILE_NAME : formats::ARCHIVE_FILE_NAME);
  // A pack left from an earlier run would be preferred to a new archive.
  std::filesystem::remove(dir / (options.pack ? formats::ARCHIVE_FILE_NAME : formats::PACK_FILE_NAME));
  write_file(dir / data_name, options.pack ? game_data_pack() : game_data_archive());
  names.push_back(data_name);
  return names;
}

}  // namespace velk::testing
