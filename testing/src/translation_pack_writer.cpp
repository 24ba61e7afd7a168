// Presentation pack fixtures, folder and zip.
#include "velk/testing/translation_pack_writer.hpp"

#include <zip.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

namespace velk::testing {

namespace {

// Puts a backslash before quotes and backslashes, so a"b becomes "a\"b". Other characters, line
// breaks included, pass through unchanged.
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Owns the open archive. Unless close() succeeds, the destructor discards it, so an exception
// between the adds leaves no pending changes written.
struct ZipHandle {
  zip_t* z = nullptr;
  explicit ZipHandle(const std::filesystem::path& file) {
    int err = 0;
    // ZIP_TRUNCATE drops the contents of an existing archive, so entries of an earlier run cannot
    // remain.
    z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw std::runtime_error("zip_open failed");
  }
  void add(const std::string& name, const Bytes& bytes, ZipEntryOptions o) {
    // The source copies nothing: the tree outlives the close.
    zip_source_t* src = zip_source_buffer(z, bytes.empty() ? nullptr : bytes.data(), bytes.size(), 0);
    if (!src) throw std::runtime_error("zip_source_buffer failed");
    // The raw flag stores the name bytes without interpreting them; otherwise libzip guesses the
    // encoding. An entry of the same name is replaced.
    const zip_int64_t i = zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE | (o.raw_name ? ZIP_FL_ENC_RAW : ZIP_FL_ENC_GUESS));
    if (i < 0) {
      // On failure the source still belongs to the caller; after a successful add the archive owns
      // it.
      zip_source_free(src);
      throw std::runtime_error("zip_file_add failed");
    }
    zip_set_file_compression(z, static_cast<zip_uint64_t>(i), o.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 1);
  }
  void close() {
    // A failed close leaves z set, so the error text can be read from it and the destructor still
    // discards the archive.
    if (zip_close(z) != 0) throw std::runtime_error(std::string("zip_close failed: ") + zip_strerror(z));
    z = nullptr;
  }
  ~ZipHandle() {
    if (z) zip_discard(z);
  }
};

// A source of `size` zero bytes, made as it is read.
struct Zeros {
  std::uint64_t size = 0;
  std::uint64_t at = 0;
};

// libzip drives this source through commands, with the Zeros object as the state between them.
zip_int64_t zeros_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* z = static_cast<Zeros*>(state);
  switch (cmd) {
    // Rewinds, so the source can be opened and read again from the start.
    case ZIP_SOURCE_OPEN: z->at = 0; return 0;
    case ZIP_SOURCE_READ: {
      // Never hands out more than is left, and 0 marks the end. With size 10 and reads of 4, the
      // results are 4, 4, 2 and 0.
      const zip_uint64_t n = std::min<zip_uint64_t>(len, z->size - z->at);
      std::memset(data, 0, n);
      z->at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      // Reports the length ahead of reading.
      st->size = z->size;
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
    // The Zeros object is made with new by write_pack_zip_with_zeros and ends its life here.
    case ZIP_SOURCE_FREE: delete z; return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
  }
}

}  // namespace

// A key without a value is left out altogether, which allows manifests that lack a field.
std::string pack_manifest_text(const PackManifest& m) {
  std::string out;
  const auto line = [&](const char* key, const std::optional<std::string>& v) {
    if (v) out += fmt::format("{} = {}\n", key, quoted(*v));
  };
  line("id", m.id);
  line("language", m.language);
  line("title", m.title);
  line("source", m.source);
  line("revision", m.revision);
  if (m.coverage) out += fmt::format("coverage = {}\n", *m.coverage);
  // Added last and unquoted, so it can hold further keys, tables or deliberately malformed text.
  out += m.extra;
  return out;
}

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The manifest goes first. If the tree has its own pack.toml, both writers let that later one
// replace it. The tree is taken by value, so the caller's copy stays unchanged.
PackTree pack_tree(const PackManifest& manifest, PackTree files) {
  files.insert(files.begin(), PackTreeFile{"pack.toml", text_bytes(pack_manifest_text(manifest))});
  return files;
}

void write_pack_folder(const std::filesystem::path& dir, const PackTree& files) {
  std::filesystem::create_directories(dir);
  for (const PackTreeFile& f : files) {
    const std::filesystem::path path = dir / f.path;
    // Paths in the tree may contain subfolders, which have to exist before the file is opened.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(f.bytes.data()), static_cast<std::streamsize>(f.bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
  }
}

void write_pack_zip(const std::filesystem::path& file, const PackTree& files, ZipEntryOptions options) {
  ZipHandle z(file);
  for (const PackTreeFile& f : files) z.add(f.path, f.bytes, options);
  z.close();
}

// Adds `count` empty entries, f0.png, f1.png and so on, after the given files, for packs with very
// many members.
void write_pack_zip_with_entries(const std::filesystem::path& file, const PackTree& files, std::uint64_t count) {
  ZipHandle z(file);
  for (const PackTreeFile& f : files) z.add(f.path, f.bytes, {});
  const Bytes empty;
  for (std::uint64_t n = 0; n < count; ++n) z.add(fmt::format("f{}.png", n), empty, {});
  z.close();
}

// Adds one entry of `size` zero bytes without holding them in memory, so a small file on disk can
// unpack to a very large one.
void write_pack_zip_with_zeros(const std::filesystem::path& file, const PackTree& files, const std::string& name,
                               std::uint64_t size) {
  ZipHandle z(file);
  for (const PackTreeFile& f : files) z.add(f.path, f.bytes, {});
  zip_source_t* src = zip_source_function(z.z, zeros_callback, new Zeros{size, 0});
  const zip_int64_t i = zip_file_add(z.z, name.c_str(), src, ZIP_FL_OVERWRITE);
  if (i < 0) throw std::runtime_error("zip_file_add failed");
  zip_set_file_compression(z.z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 1);
  // The zeros are produced and compressed during this call, as libzip reads its sources when
  // closing.
  z.close();
}

}  // namespace velk::testing
