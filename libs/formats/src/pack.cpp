// The VKPK pack reader: header and manifest checks, frame decoding with a
// two-frame cache, and the per-member digest check on first read.
#include "velk/formats/pack.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include <fmt/format.h>
#include <openssl/evp.h>
#include <zstd.h>

#include "velk/base/byte_reader.hpp"
#include "velk/base/panic.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::formats {
namespace {

constexpr std::uint8_t MAGIC[4] = {'V', 'K', 'P', 'K'};
// A hostile count cannot reserve memory before its records are read.
constexpr std::uint32_t RESERVE_CAP = 65536;
constexpr std::size_t ENTRY_FIXED_SIZE = 1 + 4 + 8 + 8 + 32;
constexpr std::size_t BGM_BLOCK_SIZE = 16 + 8 + 32;

// The common start of `parse_pack_header` and `Pack::open`.
Expected<void, PackError> check_magic_and_version(std::span<const std::uint8_t> head) {
  if (head.size() < PACK_HEADER_SIZE || std::memcmp(head.data(), MAGIC, 4) != 0) return fail(PackError::not_pack());
  const std::uint32_t version = base::load_u32(head.data() + 4);
  if (version != 1) return fail(PackError::unsupported_version(version));
  return {};
}

std::uint64_t load_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v |= std::uint64_t(p[i]) << (8 * i);
  return v;
}

// Adds without wrapping; false when the sum does not fit.
bool checked_add(std::uint64_t a, std::uint64_t b, std::uint64_t& sum) {
  sum = a + b;
  return sum >= a;
}

// Bytes whose resize leaves new elements uninitialised: a frame's buffer is
// written whole by the decoder or thrown away, so it is never zero-filled,
// and pages that a failing decode never reaches are never touched.
template <class T>
struct UninitAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitAllocator<U>;
  };
  UninitAllocator() = default;
  template <class U>
  UninitAllocator(const UninitAllocator<U>&) {}
  template <class U>
  void construct(U* p) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
};
using FrameBuffer = std::vector<std::uint8_t, UninitAllocator<std::uint8_t>>;

struct DctxDeleter {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

// Decodes a frame whose header does not say how large it is. The output grows
// with what the decoder actually produces, never past the manifest's size, so
// no allocation follows a number read from the file.
Expected<FrameBuffer, std::string> decode_unsized(ZSTD_DCtx* dctx, std::span<const std::uint8_t> src,
                                                       std::uint64_t raw_size) {
  FrameBuffer out;
  ZSTD_inBuffer in{src.data(), src.size(), 0};
  std::size_t produced = 0;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() == raw_size) {
        // Full: the frame must end here, without another byte of output.
        std::uint8_t probe = 0;
        ZSTD_outBuffer o{&probe, 1, 0};
        const std::size_t r = ZSTD_decompressStream(dctx, &o, &in);
        if (ZSTD_isError(r)) return fail(std::string(ZSTD_getErrorName(r)));
        if (o.pos != 0) return fail(fmt::format("frame decodes to more than the manifest's {} bytes", raw_size));
        if (r == 0) break;
        if (in.pos == in.size) return fail(std::string("incomplete zstd frame"));
        continue;
      }
      const std::uint64_t grown = std::max<std::uint64_t>(out.size() * 2, 1 << 16);
      out.resize(static_cast<std::size_t>(std::min<std::uint64_t>(grown, raw_size)));
    }
    ZSTD_outBuffer o{out.data(), out.size(), produced};
    const std::size_t r = ZSTD_decompressStream(dctx, &o, &in);
    if (ZSTD_isError(r)) return fail(std::string(ZSTD_getErrorName(r)));
    produced = o.pos;
    if (r == 0) break;
    if (in.pos == in.size && o.pos < o.size) return fail(std::string("incomplete zstd frame"));
  }
  if (in.pos != in.size) return fail(std::string("bytes after the zstd frame"));
  out.resize(produced);
  return out;
}

}  // namespace

Sha256 sha256(std::span<const std::uint8_t> bytes) {
  Sha256 out{};
  unsigned int len = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 || len != out.size()) {
    base::panic("SHA-256 digest failed");
  }
  return out;
}

std::string ascii_lowercase_name(std::span<const std::uint8_t> bytes) { return base::ascii_lower(base::as_chars(bytes)); }

Expected<PackHeader, PackError> parse_pack_header(std::span<const std::uint8_t> head,
                                                  std::span<const std::uint8_t> manifest) {
  if (auto ok = check_magic_and_version(head); !ok) return fail(ok.error());
  const std::uint32_t kind = base::load_u32(head.data() + 8);
  const std::uint32_t manifest_len = base::load_u32(head.data() + 12);
  const std::uint64_t manifest_off = load_u64(head.data() + 16);
  if (manifest.size() != manifest_len) return fail(PackError::bad_manifest("manifest range"));
  if (kind != PACK_KIND_DATA && kind != PACK_KIND_BGM) return fail(PackError::bad_manifest("kind"));
  if (std::memcmp(sha256(manifest).data(), head.data() + 24, 8) != 0) return fail(PackError::manifest_hash());

  PackHeader out;
  out.kind = static_cast<std::uint8_t>(kind);
  base::ByteReader r(manifest);
  auto frame_count = r.u32();
  if (!frame_count) return fail(PackError::from(frame_count.error()));
  out.frames.reserve(std::min(*frame_count, RESERVE_CAP));
  for (std::uint32_t i = 0; i < *frame_count; ++i) {
    auto codec = r.u8();
    if (!codec) return fail(PackError::from(codec.error()));
    if (*codec > 2) return fail(PackError::bad_manifest("codec"));
    auto offset = r.u64();
    if (!offset) return fail(PackError::from(offset.error()));
    auto stored = r.u64();
    if (!stored) return fail(PackError::from(stored.error()));
    auto raw = r.u64();
    if (!raw) return fail(PackError::from(raw.error()));
    std::uint64_t end = 0;
    if (!checked_add(*offset, *stored, end) || *offset < PACK_HEADER_SIZE || end > manifest_off) {
      return fail(PackError::bad_manifest("frame range"));
    }
    const auto c = static_cast<FrameCodec>(*codec);
    if (c == FrameCodec::Stored && *raw != *stored) return fail(PackError::bad_manifest("stored frame size"));
    out.frames.push_back({*offset, *stored, *raw, c});
  }

  auto entry_count = r.u32();
  if (!entry_count) return fail(PackError::from(entry_count.error()));
  out.entries.reserve(std::min(*entry_count, RESERVE_CAP));
  for (std::uint32_t i = 0; i < *entry_count; ++i) {
    auto name_len = r.u16();
    if (!name_len) return fail(PackError::from(name_len.error()));
    auto name = r.bytes(*name_len);
    if (!name) return fail(PackError::from(name.error()));
    PackEntry e;
    e.name = base::ascii_lower(base::utf8_lossy(*name));
    auto layer = r.u8();
    if (!layer) return fail(PackError::from(layer.error()));
    if (*layer > 1) return fail(PackError::bad_manifest("layer"));
    e.layer = *layer;
    auto frame = r.u32();
    if (!frame) return fail(PackError::from(frame.error()));
    auto offset = r.u64();
    if (!offset) return fail(PackError::from(offset.error()));
    auto length = r.u64();
    if (!length) return fail(PackError::from(length.error()));
    auto digest = r.array<32>();
    if (!digest) return fail(PackError::from(digest.error()));
    if (*frame >= out.frames.size()) return fail(PackError::bad_manifest("frame index"));
    const PackFrame& f = out.frames[*frame];
    // A Vorbis frame is never decoded here, so its entries have no size to be held against.
    std::uint64_t end = 0;
    if (f.codec != FrameCodec::Vorbis && (!checked_add(*offset, *length, end) || end > f.raw_size)) {
      return fail(PackError::bad_manifest("entry range"));
    }
    e.frame_index = *frame;
    e.offset = *offset;
    e.length = *length;
    e.digest = *digest;
    out.entries.push_back(std::move(e));
  }

  if (kind == PACK_KIND_BGM) {
    BgmPackInfo bgm;
    auto h = r.array<16>();
    if (!h) return fail(PackError::from(h.error()));
    auto value = r.u64();
    if (!value) return fail(PackError::from(value.error()));
    auto block = r.array<32>();
    if (!block) return fail(PackError::from(block.error()));
    bgm.head = *h;
    bgm.value = *value;
    bgm.block = *block;
    out.bgm = bgm;
  }
  static_assert(BGM_BLOCK_SIZE == 56 && ENTRY_FIXED_SIZE == 53);

  if (r.pos() != manifest.size()) return fail(PackError::bad_manifest("trailing bytes"));
  return out;
}

struct Pack::DecodedFrame {
  FrameBuffer bytes;
};

// What reads change: the frame cache (most recently used first, at most two)
// under its lock, with the one decoder context it serialises, and one
// independent flag per entry.
struct Pack::Shared {
  std::mutex lock;
  std::vector<std::pair<std::uint32_t, FrameBytes>> frame_cache;
  std::unique_ptr<ZSTD_DCtx, DctxDeleter> dctx;
  std::unique_ptr<std::atomic<bool>[]> verified;
  std::atomic<std::uint64_t> decodes{0};
};

Pack::Pack() = default;
Pack::Pack(Pack&&) noexcept = default;
Pack& Pack::operator=(Pack&&) noexcept = default;
Pack::~Pack() = default;

Expected<Pack, PackError> Pack::open(std::vector<std::uint8_t> file) {
  if (auto ok = check_magic_and_version(file); !ok) return fail(ok.error());
  const std::uint32_t manifest_len = base::load_u32(file.data() + 12);
  const std::uint64_t manifest_off = load_u64(file.data() + 16);
  std::uint64_t manifest_end = 0;
  if (!checked_add(manifest_off, manifest_len, manifest_end) || manifest_end > file.size()) {
    return fail(PackError::bad_manifest("manifest range"));
  }
  auto header = parse_pack_header(file, std::span(file).subspan(static_cast<std::size_t>(manifest_off), manifest_len));
  if (!header) return fail(header.error());

  Pack pack;
  pack.header_ = std::move(*header);
  pack.file_ = std::move(file);
  const auto& entries = pack.header_.entries;
  pack.names_.reserve(entries.size());
  pack.index_.reserve(entries.size());
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    pack.names_.push_back(entries[i].name);
    pack.index_.insert_or_assign(entries[i].name, i);
  }
  pack.shared_ = std::make_unique<Shared>();
  pack.shared_->verified = std::make_unique<std::atomic<bool>[]>(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) pack.shared_->verified[i].store(false);
  return pack;
}

const PackEntry* Pack::find(std::string_view name) const {
  if (index_.empty()) return nullptr;
  auto it = index_.find(base::ascii_lower(name));
  return it == index_.end() ? nullptr : &header_.entries[it->second];
}

std::uint64_t Pack::decode_count() const { return shared_ ? shared_->decodes.load() : 0; }

Expected<Pack::FrameBytes, PackError> Pack::decoded_frame(std::uint32_t f) const {
  const PackFrame& frame = header_.frames[f];
  auto& cache = shared_->frame_cache;
  std::lock_guard guard(shared_->lock);
  for (std::size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].first == f) {
      std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i), cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return cache.front().second;
    }
  }

  if (frame.codec == FrameCodec::Vorbis) {
    return fail(PackError::decode(f, "a Vorbis frame is decoded by the audio engine"));
  }
  if (frame.raw_size > port_choices::PACK_FRAME_RAW_MAX) {
    return fail(PackError::decode(f, fmt::format("{} bytes exceed the limit of {} bytes for a frame", frame.raw_size,
                                                 port_choices::PACK_FRAME_RAW_MAX)));
  }
  // The manifest checked the frame lies inside the file before the manifest.
  const auto src = std::span(file_).subspan(static_cast<std::size_t>(frame.offset), static_cast<std::size_t>(frame.stored_size));
  if (!shared_->dctx) shared_->dctx.reset(ZSTD_createDCtx());
  if (!shared_->dctx) base::panic("cannot create a zstd decoder");
  ZSTD_DCtx* dctx = shared_->dctx.get();
  ZSTD_DCtx_reset(dctx, ZSTD_reset_session_and_parameters);
  shared_->decodes.fetch_add(1);

  FrameBuffer out;
  // The frame's own header must agree with the manifest before its size is
  // allocated: both numbers come from the file, and only their agreement (under
  // the absolute cap) lets a buffer of that size be made up front. A frame
  // declaring another size is refused with the text a frame without a
  // declared size gets once it has decoded to that size.
  const unsigned long long declared = ZSTD_getFrameContentSize(src.data(), src.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) {
    return fail(PackError::decode(f, "not a zstd frame"));
  } else if (declared == ZSTD_CONTENTSIZE_UNKNOWN) {
    auto d = decode_unsized(dctx, src, frame.raw_size);
    if (!d) return fail(PackError::decode(f, d.error()));
    out = std::move(*d);
  } else if (declared != frame.raw_size) {
    return fail(PackError::decode(f, fmt::format("decoded {} bytes, manifest says {}", declared, frame.raw_size)));
  } else {
    // The frame about to leave the cache lends its buffer to the decode when
    // no read still holds it (no one can take a new hold without the lock):
    // its pages are mapped already, where a fresh frame's worth of memory
    // faults in page by page. Only a buffer that fits without growing, and
    // without holding on to much more than the frame, is taken. A decode that
    // fails has used up that frame.
    const auto fits = [&](const FrameBuffer& b) {
      return b.capacity() >= frame.raw_size && b.capacity() / 2 <= frame.raw_size;
    };
    if (cache.size() >= 2 && cache.back().second.use_count() == 1 && fits(cache.back().second->bytes)) {
      // The count is read relaxed; the fence orders the last holder's reads
      // of the buffer (before its release) ahead of the decode's writes.
      std::atomic_thread_fence(std::memory_order_acquire);
      out = std::move(const_cast<DecodedFrame&>(*cache.back().second).bytes);
      cache.pop_back();
    }
    out.resize(static_cast<std::size_t>(frame.raw_size));
    const std::size_t r = ZSTD_decompressDCtx(dctx, out.data(), out.size(), src.data(), src.size());
    if (ZSTD_isError(r)) return fail(PackError::decode(f, ZSTD_getErrorName(r)));
    out.resize(std::min<std::size_t>(r, out.size()));
  }
  if (out.size() != frame.raw_size) {
    return fail(PackError::decode(f, fmt::format("decoded {} bytes, manifest says {}", out.size(), frame.raw_size)));
  }

  // Made non-const, so that its buffer can be lent out once it is evicted.
  cache.insert(cache.begin(), {f, std::make_shared<DecodedFrame>(DecodedFrame{std::move(out)})});
  if (cache.size() > 2) cache.resize(2);
  return cache.front().second;
}

Expected<PackBytes, PackError> Pack::read_shared(std::string_view name) const {
  const PackEntry* found = find(name);
  if (found == nullptr) return fail(PackError::not_found(std::string(name)));
  const PackEntry& e = *found;
  const PackFrame& frame = header_.frames[e.frame_index];

  // A stored frame is its own decoded form: read in place, no copy of the
  // whole frame and no cache slot taken from the compressed ones.
  PackBytes out;
  std::span<const std::uint8_t> decoded;
  if (frame.codec == FrameCodec::Stored) {
    decoded = std::span(file_).subspan(static_cast<std::size_t>(frame.offset), static_cast<std::size_t>(frame.raw_size));
  } else {
    auto d = decoded_frame(e.frame_index);
    if (!d) return fail(d.error());
    decoded = (*d)->bytes;
    out.owner = std::move(*d);  // keeps the frame alive should another read evict it
  }
  out.bytes = decoded.subspan(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.length));

  const std::size_t number = static_cast<std::size_t>(&e - header_.entries.data());
  std::atomic<bool>& verified = shared_->verified[number];
  if (verified.load(std::memory_order_acquire)) return out;
  if (sha256(out.bytes) != e.digest) return fail(PackError::hash(e.name));
  verified.store(true, std::memory_order_release);
  return out;
}

Expected<std::vector<std::uint8_t>, PackError> Pack::read(std::string_view name) const {
  auto view = read_shared(name);
  if (!view) return fail(std::move(view.error()));
  return std::vector<std::uint8_t>(view->bytes.begin(), view->bytes.end());
}

}  // namespace velk::formats
