/*
 * Writes pack archives for tests, laid out as a header, the stored frames and then the manifest.
 * The writer only collects raw bytes per frame and one record per member; compression waits until
 * header(), stored_frames() or finish() is called. Those calls change nothing in the writer, so
 * more can be added afterwards. The lower-level functions also take hand-built bodies and
 * manifests.
 */
#include "velk/testing/pack_writer.hpp"

#include <stdexcept>

#include <zstd.h>

namespace velk::testing {

using formats::FrameCodec;

Bytes wrap_pack(std::span<const std::uint8_t> body, std::span<const std::uint8_t> manifest, std::uint32_t kind,
                std::uint32_t version) {
  ByteWriter w;
  w.str("VKPK").u32(version).u32(kind).u32(static_cast<std::uint32_t>(manifest.size()));
  // The manifest follows the body, so its position is the header size plus the body size.
  w.u64(formats::PACK_HEADER_SIZE + body.size());
  const formats::Sha256 digest = formats::sha256(manifest);
  // Only the first 8 bytes of the SHA-256 go into the header, and they cover the manifest alone;
  // members carry their own digests there.
  w.bytes(std::span(digest).first(8));
  w.bytes(body).bytes(manifest);
  return w.take();
}

// Writes the frames before the entries and takes the figures as given, without checking them
// against a body. A name's length has 16 bits, so names must stay within 65535 bytes.
Bytes encode_manifest(const formats::PackHeader& header) {
  ByteWriter w;
  w.u32(static_cast<std::uint32_t>(header.frames.size()));
  for (const formats::PackFrame& f : header.frames) {
    w.u8(static_cast<std::uint8_t>(f.codec)).u64(f.offset).u64(f.stored_size).u64(f.raw_size);
  }
  w.u32(static_cast<std::uint32_t>(header.entries.size()));
  for (const formats::PackEntry& e : header.entries) {
    w.u16(static_cast<std::uint16_t>(e.name.size())).str(e.name).u8(e.layer).u32(e.frame_index);
    w.u64(e.offset).u64(e.length).bytes(e.digest);
  }
  // This tail has no flag or count before it; without bgm data the manifest simply ends after the
  // entries.
  if (header.bgm) w.bytes(header.bgm->head).u64(header.bgm->value).bytes(header.bgm->block);
  return w.take();
}

Bytes zstd_compress(std::span<const std::uint8_t> bytes, int level, bool declare_size) {
  // The bound is zstd's worst case for one pass, so the output cannot run out of room.
  Bytes out(ZSTD_compressBound(bytes.size()));
  ZSTD_CCtx* cctx = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level);
  // When off, the frame does not state its decompressed size, and a reader has to learn it
  // elsewhere.
  ZSTD_CCtx_setParameter(cctx, ZSTD_c_contentSizeFlag, declare_size ? 1 : 0);
  const std::size_t n = ZSTD_compress2(cctx, out.data(), out.size(), bytes.data(), bytes.size());
  // Freed before the error check so that the throw leaks nothing.
  ZSTD_freeCCtx(cctx);
  if (ZSTD_isError(n)) throw std::runtime_error(ZSTD_getErrorName(n));
  out.resize(n);
  return out;
}

// Later add() calls go into this frame until the next one is opened; a frame left empty still gets
// its manifest record.
PackWriter& PackWriter::frame(FrameCodec codec) {
  frames_.push_back({codec, {}});
  return *this;
}

PackWriter& PackWriter::add(std::string_view name, std::span<const std::uint8_t> bytes, std::uint8_t layer) {
  if (frames_.empty()) frame(FrameCodec::Zstd);
  Frame& f = frames_.back();
  // The offset is a position in the uncompressed frame, so it must be read before the bytes are
  // appended: after a 600-byte member the next one starts at 600. The digest covers the
  // uncompressed member.
  members_.push_back({std::string(name), layer, static_cast<std::uint32_t>(frames_.size() - 1), f.raw.size(),
                      bytes.size(), formats::sha256(bytes)});
  f.raw.insert(f.raw.end(), bytes.begin(), bytes.end());
  return *this;
}

PackWriter& PackWriter::bgm(const formats::BgmPackInfo& info) {
  bgm_ = info;
  return *this;
}

// Applies to every Zstd frame, those added earlier included, since compression happens later.
PackWriter& PackWriter::level(int zstd_level) {
  level_ = zstd_level;
  return *this;
}

std::vector<Bytes> PackWriter::stored_frames() const {
  std::vector<Bytes> out;
  // Only Zstd frames are transformed; Stored and Vorbis bytes pass through as given.
  for (const Frame& f : frames_) out.push_back(f.codec == FrameCodec::Zstd ? zstd_compress(f.raw, level_) : f.raw);
  return out;
}

formats::PackHeader PackWriter::header() const {
  formats::PackHeader h;
  h.kind = static_cast<std::uint8_t>(kind_);
  h.bgm = bgm_;
  // Frame offsets count from the start of the file, so the first frame sits right after the
  // header.
  std::uint64_t at = formats::PACK_HEADER_SIZE;
  const std::vector<Bytes> stored = stored_frames();
  for (std::size_t i = 0; i < frames_.size(); ++i) {
    h.frames.push_back({at, stored[i].size(), frames_[i].raw.size(), frames_[i].codec});
    at += stored[i].size();
  }
  for (const Member& m : members_) {
    formats::PackEntry e;
    e.name = m.name;
    e.offset = m.offset;
    e.length = m.length;
    e.digest = m.digest;
    e.frame_index = m.frame;
    e.layer = m.layer;
    h.entries.push_back(std::move(e));
  }
  return h;
}

Bytes PackWriter::finish() const {
  Bytes body;
  // header() below compresses the frames a second time; its offsets fit this body because zstd
  // gives equal output for equal input and settings.
  for (const Bytes& s : stored_frames()) body.insert(body.end(), s.begin(), s.end());
  return wrap_pack(body, encode_manifest(header()), kind_);
}

// Covers mixed-case names, an empty member, both a compressed and a stored frame, and a member on
// layer 1.
Bytes sample_pack() {
  PackWriter w;
  w.frame(FrameCodec::Zstd).add("ascii.anm", std::string(600, 'a')).add("Title01.ANM", "title script");
  w.frame(FrameCodec::Stored).add("velk_0100d.ver", "0100d").add("empty.txt", "");
  w.frame(FrameCodec::Zstd).add("musiccmt.txt", "@bgm/th_01.mid\ntitle\n").add("patch.anm", "layer one", 1);
  return w.finish();
}

Bytes sample_bgm_pack() {
  formats::BgmPackInfo info;
  for (std::size_t i = 0; i < info.head.size(); ++i) info.head[i] = static_cast<std::uint8_t>(i);
  info.value = 0x0102030405060708;
  info.block.fill(0xb5);
  PackWriter w(formats::PACK_KIND_BGM);
  // Vorbis frames are not encoded here, so any bytes will do.
  w.frame(FrameCodec::Vorbis).add("th_01.ogg", "OggS not really a stream");
  w.frame(FrameCodec::Stored).add("sorbgm.fmt", std::string(52, '\x01'));
  w.bgm(info);
  return w.finish();
}

}  // namespace velk::testing
