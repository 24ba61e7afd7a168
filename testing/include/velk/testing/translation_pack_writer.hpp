// Presentation packs for tests: a "pack.toml" from its fields and a tree of
// files, written as a folder or as a zip.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "velk/testing/bytes.hpp"

namespace velk::testing {

struct PackManifest {
  std::optional<std::string> id;
  std::optional<std::string> language;
  std::optional<std::string> title;
  std::optional<std::string> source;
  std::optional<std::string> revision;
  std::optional<double> coverage;
  std::string extra;  // more TOML, appended as written
};

// The manifest as TOML text; absent fields are left out.
std::string pack_manifest_text(const PackManifest& manifest);

struct PackTreeFile {
  std::string path;  // as stored: any case, "/" or "\\"
  Bytes bytes;
};
using PackTree = std::vector<PackTreeFile>;

// The tree with a "pack.toml" of the manifest in front.
PackTree pack_tree(const PackManifest& manifest, PackTree files = {});
Bytes text_bytes(std::string_view text);

// Writes the files below `dir` (folders made as needed).
void write_pack_folder(const std::filesystem::path& dir, const PackTree& files);

struct ZipEntryOptions {
  bool deflate = false;
  bool raw_name = false;  // the name's bytes as stored, without the UTF-8 mark
};
// Writes a zip holding the files in order; `options` applies to every entry.
void write_pack_zip(const std::filesystem::path& file, const PackTree& files, ZipEntryOptions options = {});
// A zip with `count` empty entries named "f{n}.png" after the given files.
void write_pack_zip_with_entries(const std::filesystem::path& file, const PackTree& files, std::uint64_t count);
// A zip whose entry `name` unpacks to `size` zero bytes (deflated).
void write_pack_zip_with_zeros(const std::filesystem::path& file, const PackTree& files, const std::string& name,
                               std::uint64_t size);

}  // namespace velk::testing
