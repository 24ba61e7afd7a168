// Pack zips. The zip reader comes with the saves zip; until it is built in,
// a pack zip reads as no pack.
#include "packs/pack_zip.hpp"

namespace velk {

std::optional<std::string> read_zip_pack_toml_entry(const std::filesystem::path&) { return std::nullopt; }

Expected<std::vector<PackFileEntry>, Error> unpack_pack_zip(const std::filesystem::path&) {
  return fail(Error("not a zip file"));
}

}  // namespace velk
