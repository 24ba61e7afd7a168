// The game's LZSS codec. The decoder is the hot path of loading, so it reads
// each token from one 32-bit window of the stream instead of bit by bit, and
// copies matches in one piece whenever source and destination do not wrap or
// overlap in the ring.
#include "velk/formats/lzss.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace velk::formats {
namespace {

constexpr std::size_t RING_MASK = LZSS_RING_SIZE - 1;

// The 32 stream bits starting at byte `at`, first bit highest; bytes past the
// end read as zeros.
inline std::uint32_t window_at(const std::uint8_t* in, std::size_t n, std::size_t at) {
  if (at + 4 <= n) {
    return (std::uint32_t(in[at]) << 24) | (std::uint32_t(in[at + 1]) << 16) | (std::uint32_t(in[at + 2]) << 8) |
           std::uint32_t(in[at + 3]);
  }
  std::uint32_t w = 0;
  for (std::size_t i = 0; i < 4; ++i) w = (w << 8) | (at + i < n ? in[at + i] : 0u);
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

  std::vector<std::uint8_t> out(hint + LZSS_MAX_MATCH);
  std::size_t o = 0;

  // The write index starts at 1, so offset 0 can mean the end of the stream.
  std::array<std::uint8_t, LZSS_RING_SIZE> ring{};
  std::size_t w = 1;

  // Bits consumed so far. A byte counts as fetched once its first bit is
  // taken, so the stream has run out when more than 8 * n bits are consumed.
  std::uint64_t bit = 0;
  const std::uint64_t end_bit = std::uint64_t{n} * 8;

  while (true) {
    if (out.size() - o < LZSS_MAX_MATCH) out.resize(out.size() * 2);
    std::uint8_t* dst = out.data() + o;

    const std::uint32_t win = window_at(in, n, static_cast<std::size_t>(bit >> 3)) << (bit & 7);
    if (win & 0x80000000u) {
      const auto c = static_cast<std::uint8_t>(win >> 23);
      *dst = c;
      ++o;
      ring[w] = c;
      w = (w + 1) & RING_MASK;
      bit += 9;
    } else {
      const std::size_t off = (win >> 18) & 0x1fff;
      if (off == 0) break;
      const std::size_t len = ((win >> 14) & 0xf) + LZSS_MIN_MATCH;
      bit += 18;
      const bool overlapping_run = off < w && w - off < len;
      if (off + len <= LZSS_RING_SIZE && w + len <= LZSS_RING_SIZE && !overlapping_run) {
        std::memcpy(dst, ring.data() + off, len);
        std::memcpy(ring.data() + w, dst, len);
        w = (w + len) & RING_MASK;
      } else {
        // Byte by byte: each byte lands in the ring before the next is read,
        // so a source just behind the write index repeats itself.
        for (std::size_t k = 0; k < len; ++k) {
          const std::uint8_t c = ring[(off + k) & RING_MASK];
          dst[k] = c;
          ring[w] = c;
          w = (w + 1) & RING_MASK;
        }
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
