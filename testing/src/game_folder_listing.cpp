// What a written game folder's data file holds, read back through the
// engine's own readers: each member's name and the size of its bytes.
#include <stdexcept>

#include "velk/formats/archive.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/pack.hpp"
#include "velk/testing/game_folder.hpp"

namespace velk::testing {

namespace {

// Every member of an opened archive or pack, read back.
template <typename Source>
std::vector<GameMember> members_of(const Source& source) {
  std::vector<GameMember> out;
  for (const std::string& name : source.names()) {
    auto bytes = source.read(name);
    if (!bytes) throw std::runtime_error(name + ": " + bytes.error().display());
    out.push_back({name, bytes->size()});
  }
  return out;
}

}  // namespace

std::vector<GameMember> list_game_data(const std::filesystem::path& dir) {
  const auto pack_path = dir / formats::PACK_FILE_NAME;
  if (std::filesystem::exists(pack_path)) {
    auto pack = formats::Pack::open(read_file(pack_path));
    if (!pack) throw std::runtime_error(pack_path.string() + ": " + pack.error().display());
    return members_of(*pack);
  }
  const auto archive_path = dir / formats::ARCHIVE_FILE_NAME;
  auto archive = formats::Archive::open(read_file(archive_path));
  if (!archive) throw std::runtime_error(archive_path.string() + ": " + archive.error().display());
  return members_of(*archive);
}

}  // namespace velk::testing
