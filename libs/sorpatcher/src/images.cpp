// The walk through the patch folders' pictures.
#include "velk/sorpatcher/images.hpp"

#include <algorithm>
#include <deque>

#include <fmt/format.h>

#include "velk/base/file.hpp"
#include "velk/base/text.hpp"
#include "velk/output/image_decode.hpp"

namespace velk::sorpatcher {

namespace fs = std::filesystem;

// Maps a picture's path below the velk folder to its place in the pack. Both fields empty means
// the name is no picture; a note without a path means it was skipped for a stated reason. The
// extension is matched in any case, but the result keeps the original spelling.
ImagePlace place_patch_image(std::string_view name) {
  const std::string lower = base::ascii_lower(name);
  if (!lower.ends_with(".png") && !lower.ends_with(".jpg")) return {};
  const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '/' || c == '_';
  });
  if (!plain) return {"", fmt::format("{}: odd name, skipped", name)};
  if (name.starts_with("data/")) {
    std::string_view rest = name.substr(5);
    // The version part is dropped: "data/mon/a.v1.3.png" gives "images/mon/a.png".
    const std::size_t marker = rest.find(".v1.");
    if (marker == std::string_view::npos) return {fmt::format("images/{}", rest), ""};
    return {fmt::format("images/{}.{}", rest.substr(0, marker), rest.substr(rest.rfind('.') + 1)), ""};
  }
  if (name.find('/') == std::string_view::npos) return {fmt::format("files/{}", name), ""};
  return {"", fmt::format("{}: outside data/, skipped", name)};
}

PatchImages collect_patch_images(std::span<const fs::path> patch_dirs, ImportNotes& notes) {
  PatchImages images;
  for (const fs::path& dir : patch_dirs) {
    const fs::path root = dir / "velk";
    // Folders are walked breadth first. One that cannot be opened, such as a patch without a velk
    // folder, just yields no entries.
    std::deque<fs::path> folders{root};
    while (!folders.empty()) {
      const fs::path folder = std::move(folders.front());
      folders.pop_front();
      std::error_code ec;
      std::vector<fs::path> entries;
      for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        entries.push_back(it->path());
      }
      // Directory order is unspecified; sorting makes it repeatable which file wins when two map
      // to one pack path.
      std::sort(entries.begin(), entries.end());
      for (const fs::path& entry : entries) {
        // Does not follow symbolic links, so they count as neither folder nor file and cannot lead
        // the walk into a loop.
        const fs::file_status st = fs::symlink_status(entry, ec);
        if (ec) continue;
        if (fs::is_directory(st)) {
          folders.push_back(entry);
          continue;
        }
        if (!fs::is_regular_file(st)) continue;
        std::string name = base::utf8_lossy(entry.lexically_relative(root).native());
        std::replace(name.begin(), name.end(), '\\', '/');
        const ImagePlace place = place_patch_image(name);
        if (!place.note.empty()) add_note(notes, "image", place.note);
        if (place.pack_path.empty()) continue;
        auto bytes = base::read_regular_file(entry, IMAGE_SIZE_LIMIT);
        // Decoding is only a test; the pack gets the original bytes. A later patch folder
        // overwrites an earlier one's picture.
        if (bytes && output::decode_image(*bytes, IMAGE_SIDE_LIMIT)) {
          images[place.pack_path] = std::move(*bytes);
        } else {
          add_note(notes, "image", fmt::format("{}: not a decodable image, skipped", name));
        }
      }
    }
  }
  return images;
}

}  // namespace velk::sorpatcher
