// Game-data verification: compares an opened "velk.pak" with the manifest of
// the game's own files and gives a fingerprint of the differences (empty when
// the pack holds exactly the game's data). It never stops the game.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "velk/formats/pack.hpp"

namespace velk::formats {

// One expected member: its lower-case name and its SHA-256 as 64 hex digits.
struct ManifestRow {
  std::string_view name;
  std::string_view sha256_hex;
};

// The 217 members of the game's data, in the game's own order.
std::span<const ManifestRow> game_data_manifest();

// Empty when every manifest member is a layer-0 entry with the expected
// digest and no other layer-0 entry exists; otherwise the SHA-256 of the
// sorted list of differences, so equal alterations give equal fingerprints.
// A row whose digest text is not 64 hex digits is never satisfied.
std::vector<std::uint8_t> verify_game_data(const Pack& pack,
                                           std::span<const ManifestRow> manifest = game_data_manifest());

}  // namespace velk::formats
