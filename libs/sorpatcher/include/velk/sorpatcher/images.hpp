// The patch's replacement pictures: found in the patch folders, checked to
// be pictures and given their path inside the pack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "velk/sorpatcher/records.hpp"

namespace velk::sorpatcher {

// An image file is read only up to this size (a file of exactly it is read).
inline constexpr std::uint64_t IMAGE_SIZE_LIMIT = std::uint64_t(32) << 20;
// Wider or taller pictures are refused before their pixels are decoded.
inline constexpr std::uint32_t IMAGE_SIDE_LIMIT = 16384;

// Pack path ("images/…", "files/…") → the file's bytes; for a path found in
// several patch folders the later folder's file wins.
using PatchImages = std::map<std::string, std::vector<std::uint8_t>>;

// Walks "velk" of each patch folder in chain order; every rejected picture is
// noted under "image".
PatchImages collect_patch_images(std::span<const std::filesystem::path> patch_dirs, ImportNotes& notes);

// The pack path of a picture's name below "velk", or nothing with the note
// text that refuses it; names not ending ".png" or ".jpg" give neither.
struct ImagePlace {
  std::string pack_path;  // empty: refused or ignored
  std::string note;       // the refusal, when refused
};
ImagePlace place_patch_image(std::string_view name);

}  // namespace velk::sorpatcher
