// Writes VKPK packs for tests, fuzz seeds and the synthetic game folder:
// members grouped into stored, zstd or Vorbis frames, data or music kind, with
// the real manifest digests; and the raw pieces for building broken packs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velk/formats/pack.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

// The 32-byte header (magic, version, kind, manifest length and offset, the
// manifest's digest prefix) followed by `body` (the frames) and the manifest.
Bytes wrap_pack(std::span<const std::uint8_t> body, std::span<const std::uint8_t> manifest,
                std::uint32_t kind = formats::PACK_KIND_DATA, std::uint32_t version = 1);

// The manifest of the records exactly as given, unchecked: entry names are
// written as their bytes, and the music block whenever `bgm` is present.
Bytes encode_manifest(const formats::PackHeader& header);

// One zstd frame of the bytes; with `declare_size` false the frame header
// leaves the content size out, as a streaming compressor does.
Bytes zstd_compress(std::span<const std::uint8_t> bytes, int level = 3, bool declare_size = true);

class PackWriter {
 public:
  explicit PackWriter(std::uint32_t kind = formats::PACK_KIND_DATA) : kind_(kind) {}

  // Members added after this go into a new frame of that codec (a Vorbis
  // frame keeps its members' bytes as they are, like a stored one).
  PackWriter& frame(formats::FrameCodec codec);
  // Adds a member to the current frame (a zstd frame is opened if none is).
  PackWriter& add(std::string_view name, std::span<const std::uint8_t> bytes, std::uint8_t layer = 0);
  PackWriter& add(std::string_view name, std::string_view text, std::uint8_t layer = 0) {
    return add(name, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), layer);
  }
  PackWriter& bgm(const formats::BgmPackInfo& info);
  PackWriter& level(int zstd_level);

  // The records as they will be written, frame offsets included.
  formats::PackHeader header() const;
  Bytes finish() const;

 private:
  struct Frame {
    formats::FrameCodec codec = formats::FrameCodec::Zstd;
    Bytes raw;
  };
  struct Member {
    std::string name;
    std::uint8_t layer = 0;
    std::uint32_t frame = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    formats::Sha256 digest{};
  };
  std::vector<Bytes> stored_frames() const;

  std::uint32_t kind_;
  int level_ = 3;
  std::vector<Frame> frames_;
  std::vector<Member> members_;
  std::optional<formats::BgmPackInfo> bgm_;
};

// A small representative game-data pack: two zstd frames and a stored one,
// a mixed-case name and a layer-1 member.
Bytes sample_pack();
// A small music pack: a Vorbis frame (its bytes are not a real stream) and the music block.
Bytes sample_bgm_pack();

}  // namespace velk::testing
