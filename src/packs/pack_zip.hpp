// The zip form of a pack, read through the program's zip reader.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "packs/packs.hpp"

namespace velk {

// The text of the entry named exactly "pack.toml" (its first MiB); nothing
// when the file is no zip or has no such entry.
std::optional<std::string> read_zip_pack_toml_entry(const std::filesystem::path& path);

// Every file entry of a pack zip in the stored order, within the pack limits.
Expected<std::vector<PackFileEntry>, Error> unpack_pack_zip(const std::filesystem::path& path);
// The same over a zip in memory; `budget` is the unpacked total allowed (the
// pack limit, smaller in the fuzz target) and only shapes the check, not
// the message.
Expected<std::vector<PackFileEntry>, Error> unpack_pack_zip_bytes(std::span<const std::uint8_t> zip_bytes,
                                                                  std::uint64_t budget);
std::optional<std::string> zip_pack_toml_entry(std::span<const std::uint8_t> zip_bytes);

// "pack.toml" text as a table: UTF-8 and TOML, or nothing.
std::optional<toml::table> parse_pack_toml_text(std::string_view text);

}  // namespace velk
