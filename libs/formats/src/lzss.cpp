// The game's LZSS codec. The decoder is the hot path of loading. It decodes
// straight into the output, which doubles as the history ring: a match's
// source lies a distance behind the write position, and ring bytes never
// written read as zero. Tokens are cut from a 64-bit buffer refilled with one
// load every three tokens or so, and a match whose source lies at least eight
// bytes behind is copied in 8-byte pieces, bounds checked once per match.
#include "velk/formats/lzss.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velk::formats {
namespace {

constexpr std::size_t RING_MASK = LZSS_RING_SIZE - 1;
// Room kept free past the write position: a match copied in 8-byte pieces
// writes at most 24 bytes; the bytes past its end are scratch, overwritten
// by the tokens that follow or cut off at the end.
constexpr std::size_t SLACK = 32;

// The 64 stream bits starting at byte `at`, first bit highest; bytes past the
// end read as zeros.
inline std::uint64_t window_at(const std::uint8_t* in, std::size_t n, std::size_t at) {
  if (at + 8 <= n) {
    std::uint64_t w;
    std::memcpy(&w, in + at, 8);
    if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
    return w;
  }
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 8; ++i) w = (w << 8) | (at + i < n ? in[at + i] : 0u);
  return w;
}

}  // namespace

std::vector<std::uint8_t> lzss_decode(std::span<const std::uint8_t> input, std::size_t expected_size) {
  const std::uint8_t* in = input.data();
  const std::size_t n = input.size();
  // A token reads at most 18 bits, so 18 literal bits per 8 output bytes, or
  // 18 output bytes per 18 bits of a match: the output is at most ~8 bytes
  // per input byte, and the hint is never trusted beyond that.
  const std::size_t hint = std::min({expected_size, n > LZSS_MAX_RESERVE / 8 ? LZSS_MAX_RESERVE : n * 8, LZSS_MAX_RESERVE});

  std::vector<std::uint8_t> out(hint + SLACK);
  std::uint8_t* base = out.data();
  std::size_t o = 0;

  // Bits consumed so far. A byte counts as fetched once its first bit is
  // taken, so the stream has run out when more than 8 * n bits are consumed.
  std::uint64_t bit = 0;
  const std::uint64_t end_bit = std::uint64_t{n} * 8;
  // The next `avail` stream bits, first bit highest.
  std::uint64_t buf = 0;
  unsigned avail = 0;

  while (true) {
    if (out.size() - o < SLACK) {
      out.resize(out.size() * 2);
      base = out.data();
    }
    if (avail < 18) {
      const unsigned skip = static_cast<unsigned>(bit & 7);
      buf = window_at(in, n, static_cast<std::size_t>(bit >> 3)) << skip;
      avail = 64 - skip;
    }
    std::uint8_t* const dst = base + o;
    if (buf >> 63) {
      *dst = static_cast<std::uint8_t>(buf >> 55);
      ++o;
      buf <<= 9;
      avail -= 9;
      bit += 9;
    } else {
      const std::size_t off = (buf >> 50) & 0x1fff;
      if (off == 0) break;
      const std::size_t len = ((buf >> 46) & 0xf) + LZSS_MIN_MATCH;
      buf <<= 18;
      avail -= 18;
      bit += 18;
      // The write index is one ahead of the output position (index 0 is the
      // end marker); the slot about to be written holds the byte a whole
      // ring back.
      const std::size_t distance = ((o + 1 - off - 1) & RING_MASK) + 1;
      if (distance <= o) {
        const std::uint8_t* src = dst - distance;
        // Each piece reads only bytes already written, earlier pieces of this
        // match included; a match is at most 18 bytes, so three pieces cover it.
        if (distance >= 16) {
          std::memcpy(dst, src, 16);
          std::memcpy(dst + 16, src + 16, 8);
        } else if (distance >= 8) {
          std::memcpy(dst, src, 8);
          std::memcpy(dst + 8, src + 8, 8);
          std::memcpy(dst + 16, src + 16, 8);
        } else {
          for (std::size_t k = 0; k < len; ++k) dst[k] = src[k];
        }
      } else {
        for (std::size_t k = 0; k < len; ++k) dst[k] = o + k >= distance ? base[o + k - distance] : 0;
      }
      o += len;
    }
    if (bit > end_bit) break;
  }
  out.resize(o);
  return out;
}

namespace {

// Appends bits most significant first; a byte is emitted once full.
class BitWriter {
 public:
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  void put(std::uint32_t value, unsigned count) {
    acc_ = (acc_ << count) | value;
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      out_.push_back(static_cast<std::uint8_t>(acc_ >> pending_));
    }
    acc_ &= (std::uint64_t{1} << pending_) - 1;
  }

  // The last partial byte, padded with zero bits, when it holds any bits.
  void finish() {
    if (pending_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - pending_)));
    pending_ = 0;
    acc_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t acc_ = 0;
  unsigned pending_ = 0;
};

inline std::uint32_t key_at(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | std::uint32_t(p[2]);
}

}  // namespace

std::vector<std::uint8_t> lzss_encode(std::span<const std::uint8_t> input) {
  const std::uint8_t* in = input.data();
  const std::size_t n = input.size();
  std::vector<std::uint8_t> out;
  out.reserve(n + n / 8 + 4);
  BitWriter bits(out);

  // The chain of a 3-byte sequence is walked newest first and never further
  // back than LZSS_MAX_DISTANCE, so one link per ring slot suffices: a slot is
  // reused only by a position 8192 later, beyond any walk that could reach the
  // old one. Chains are per hash, not per key; a position whose three bytes
  // differ can never reach the 3-byte minimum, so it never wins.
  // The table grows with the input up to 2^16 heads; small inputs stay cheap.
  unsigned hash_bits = 8;
  while (hash_bits < 16 && (std::size_t{1} << hash_bits) < n) ++hash_bits;
  const auto hash_key = [hash_bits](std::uint32_t key) { return (key * 2654435761u) >> (32 - hash_bits); };
  std::vector<std::int64_t> head(std::size_t{1} << hash_bits, -1);
  std::vector<std::int64_t> prev(LZSS_RING_SIZE, -1);
  auto insert = [&](std::size_t i) {
    const std::uint32_t h = hash_key(key_at(in + i));
    prev[i & RING_MASK] = head[h];
    head[h] = static_cast<std::int64_t>(i);
  };

  std::size_t a = 0;
  while (a < n) {
    std::size_t best_len = 0;
    std::size_t best_pos = 0;
    if (a + LZSS_MIN_MATCH <= n) {
      const std::size_t max_len = std::min(LZSS_MAX_MATCH, n - a);
      const std::uint8_t* cur = in + a;
      for (std::int64_t q = head[hash_key(key_at(cur))]; q >= 0; q = prev[static_cast<std::size_t>(q) & RING_MASK]) {
        const auto p = static_cast<std::size_t>(q);
        if (a - p > LZSS_MAX_DISTANCE) break;
        // Ring index 0 is the end marker; a match can never start there.
        if (((p + 1) & RING_MASK) == 0) continue;
        const std::uint8_t* cand = in + p;
        std::size_t len = 0;
        while (len < max_len && cand[len] == cur[len]) ++len;
        if (len > best_len) {
          best_len = len;
          best_pos = p;
          if (len == LZSS_MAX_MATCH) break;
        }
      }
    }
    std::size_t step = 1;
    if (best_len >= LZSS_MIN_MATCH) {
      bits.put(0, 1);
      bits.put(static_cast<std::uint32_t>((best_pos + 1) & RING_MASK), 13);
      bits.put(static_cast<std::uint32_t>(best_len - LZSS_MIN_MATCH), 4);
      step = best_len;
    } else {
      bits.put(0x100u | in[a], 9);
    }
    for (std::size_t i = a; i < a + step && i + LZSS_MIN_MATCH <= n; ++i) insert(i);
    a += step;
  }
  bits.put(0, 14);
  bits.finish();
  return out;
}

}  // namespace velk::formats
