// The VKPK pack: the port's own container for the game's data ("velk.pak") and
// music ("sorbgm.pak"). Frames of bytes, stored or zstd-compressed (music
// frames hold Vorbis streams left encoded), and a manifest naming every member
// with its frame, place and SHA-256 digest; the header guards the manifest.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velk/base/expected.hpp"
#include "velk/formats/errors.hpp"

namespace velk::formats {

using Sha256 = std::array<std::uint8_t, 32>;

// The standard SHA-256 digest (FIPS 180-4).
Sha256 sha256(std::span<const std::uint8_t> bytes);

// An owned copy of the bytes with A-Z mapped to a-z.
std::string ascii_lowercase_name(std::span<const std::uint8_t> bytes);

inline constexpr std::size_t PACK_HEADER_SIZE = 32;
inline constexpr std::uint32_t PACK_KIND_DATA = 1;
inline constexpr std::uint32_t PACK_KIND_BGM = 2;

enum class FrameCodec : std::uint8_t { Stored = 0, Zstd = 1, Vorbis = 2 };

struct PackFrame {
  std::uint64_t offset = 0;       // from the start of the file
  std::uint64_t stored_size = 0;
  std::uint64_t raw_size = 0;
  FrameCodec codec = FrameCodec::Stored;
};

struct PackEntry {
  std::string name;               // decoded as UTF-8 (lossy) and lower-cased in ASCII
  std::uint64_t offset = 0;       // from the start of the decoded frame
  std::uint64_t length = 0;
  Sha256 digest{};
  std::uint32_t frame_index = 0;
  std::uint8_t layer = 0;         // 0 or 1; read by the game-data verification
};

// The music pack's stand-in for the head of the game's own music file, with
// two fields carried unchanged for the music player.
struct BgmPackInfo {
  std::array<std::uint8_t, 16> head{};
  std::uint64_t value = 0;
  std::array<std::uint8_t, 32> block{};
};

struct PackHeader {
  std::optional<BgmPackInfo> bgm;  // present exactly when kind is 2
  std::vector<PackFrame> frames;
  std::vector<PackEntry> entries;
  std::uint8_t kind = PACK_KIND_DATA;
};

// Parses the header (at least the file's first 32 bytes) and the manifest
// slice the header names, checking every value in the manifest's own order.
Expected<PackHeader, PackError> parse_pack_header(std::span<const std::uint8_t> head,
                                                  std::span<const std::uint8_t> manifest);

// A member's bytes as a view that keeps what it points into alive: the
// decoded frame in the pack's cache (which may evict it meanwhile), or the
// pack's file for a stored frame. Valid while the view lives and, for a
// stored frame, while the pack does.
struct PackBytes {
  std::shared_ptr<const void> owner;
  std::span<const std::uint8_t> bytes;
};

// An opened pack. It never changes its bytes, frames or entries; reads share
// a cache of the two most recently decoded frames behind one lock, so `read`
// may be called from any number of threads at once.
class Pack {
 public:
  // Takes the whole file. The kind is not checked: a music pack opens too.
  static Expected<Pack, PackError> open(std::vector<std::uint8_t> file);

  Pack(Pack&&) noexcept;
  Pack& operator=(Pack&&) noexcept;
  ~Pack();

  // The member's bytes, by name in any ASCII case. The first successful read
  // of each member checks its SHA-256 against the manifest.
  Expected<std::vector<std::uint8_t>, PackError> read(std::string_view name) const;
  // The same bytes without a copy: a view into the decoded frame.
  Expected<PackBytes, PackError> read_shared(std::string_view name) const;

  const PackHeader& header() const { return header_; }
  const std::vector<PackEntry>& entries() const { return header_.entries; }
  const std::vector<std::string>& names() const { return names_; }
  // Entry number under a lower-cased name; a later entry of the same name wins.
  const std::unordered_map<std::string, std::uint32_t>& index() const { return index_; }
  const PackEntry* find(std::string_view name) const;

  // How many frames have been decompressed so far (stored frames are read in
  // place and never counted); lets tests and benchmarks see the cache work.
  std::uint64_t decode_count() const;

 private:
  Pack();
  struct Shared;
  struct DecodedFrame;
  using FrameBytes = std::shared_ptr<const DecodedFrame>;
  Expected<FrameBytes, PackError> decoded_frame(std::uint32_t f) const;

  PackHeader header_;
  std::vector<std::uint8_t> file_;
  std::vector<std::string> names_;
  std::unordered_map<std::string, std::uint32_t> index_;
  // The frame cache and the verified flags: the only state reads change.
  std::unique_ptr<Shared> shared_;
};

}  // namespace velk::formats
