// The game's LZSS codec. The decoder is the hot path of loading. It decodes
// straight into the output, which doubles as the history ring: a match's
// source lies a distance behind the write position, and ring bytes never
// written read as zero. Tokens are cut three at a time from one 64-bit load of
// the stream, the output's room checked once per three. A match is copied in
// three 8-byte pieces: straight from its source when that lies at least eight
// bytes behind, else as the repeated pattern of the bytes just behind.
#include "velk/formats/lzss.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace velk::formats {
namespace {

constexpr std::size_t RING_MASK = LZSS_RING_SIZE - 1;
// Tokens decoded from one load of the stream: 64 bits starting at the byte
// that holds the next bit give at least 57 bits, three tokens of up to 18.
constexpr std::size_t GROUP = 3;
// Room kept free past the write position, enough for a group: a token writes
// at most 24 bytes from where it starts (a match is copied in three 8-byte
// pieces) and the group's last token starts at most 36 bytes on. The bytes
// past a token's end are scratch, overwritten by the tokens that follow or
// cut off at the end.
constexpr std::size_t GROUP_ROOM = (GROUP - 1) * LZSS_MAX_MATCH + 24;

inline std::uint64_t load_be64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
  return w;
}

inline std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

inline void store_le64(std::uint8_t* p, std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(p, &w, 8);
}

// The 64 stream bits starting at byte `at`, first bit highest; bytes past the
// end read as zeros.
inline std::uint64_t window_at(const std::uint8_t* in, std::size_t n, std::size_t at) {
  if (at + 8 <= n) return load_be64(in + at);
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 8; ++i) w = (w << 8) | (at + i < n ? in[at + i] : 0u);
  return w;
}

// A source fewer than 8 bytes behind repeats its first `d` bytes. For each
// such distance: the mask of those bytes, the factor that repeats them over
// a word (the copies never overlap, so the product carries nothing), and
// 8 mod d, the pattern's step from one word to the next.
struct Period {
  std::uint64_t mask;
  std::uint64_t spread;
  unsigned step;
};
constexpr Period make_period(unsigned d) {
  Period p{(std::uint64_t{1} << (8 * d)) - 1, 0, 8 % d};
  for (unsigned s = 0; s < 64; s += 8 * d) p.spread |= std::uint64_t{1} << s;
  return p;
}
constexpr Period PERIODS[8] = {{},
                               make_period(1),
                               make_period(2),
                               make_period(3),
                               make_period(4),
                               make_period(5),
                               make_period(6),
                               make_period(7)};

// Copies a match whose whole source lies in the output already written:
// `distance` bytes back, 1 to the ring size. Writes 24 bytes, of which the
// match's `len` (at most 18) are its own.
inline void copy_match(std::uint8_t* dst, std::size_t distance) {
  const std::uint8_t* src = dst - distance;
  if (distance >= 8) {
    // Each piece reads only bytes already written, earlier pieces included.
    std::memcpy(dst, src, 8);
    std::memcpy(dst + 8, src + 8, 8);
    std::memcpy(dst + 16, src + 16, 8);
    return;
  }
  // The source overlaps the destination: the output repeats the d bytes
  // before it. The word read past them holds bytes written earlier or
  // scratch of the buffer; only the d bytes are kept.
  const Period& p = PERIODS[distance];
  std::uint64_t w = (load_le64(src) & p.mask) * p.spread;
  // Byte i of the next word is pattern byte (i + 8) mod d: byte i + step of
  // this word, or for the last bytes, byte i + 2 * step - 8 (8 - step is a
  // multiple of d). With a step of 0 the next word is this one.
  const unsigned right = 8 * p.step;
  const unsigned left = 32 - 8 * p.step;  // applied twice: 64 - 16 * step
  store_le64(dst, w);
  w = (w >> right) | ((w << left) << left);
  store_le64(dst + 8, w);
  w = (w >> right) | ((w << left) << left);
  store_le64(dst + 16, w);
}

}  // namespace

std::vector<std::uint8_t> lzss_decode(std::span<const std::uint8_t> input, std::size_t expected_size) {
  const std::uint8_t* in = input.data();
  const std::size_t n = input.size();
  // A token reads at most 18 bits, so 18 literal bits per 8 output bytes, or
  // 18 output bytes per 18 bits of a match: the output is at most ~8 bytes
  // per input byte, and the hint is never trusted beyond that.
  const std::size_t hint = std::min({expected_size, n > LZSS_MAX_RESERVE / 8 ? LZSS_MAX_RESERVE : n * 8, LZSS_MAX_RESERVE});

  std::vector<std::uint8_t> out(hint + GROUP_ROOM);
  std::uint8_t* base = out.data();
  std::size_t o = 0;

  // Bits consumed so far. A byte counts as fetched once its first bit is
  // taken, so the stream has run out when more than 8 * n bits are consumed.
  std::uint64_t bit = 0;
  const std::uint64_t end_bit = std::uint64_t{n} * 8;

  // One token from the top of `buf`; false at the end marker. Inlined, so
  // the decoder's state stays in registers.
  const auto token = [&](std::uint64_t& buf) __attribute__((always_inline)) {
    std::uint8_t* const dst = base + o;
    if (buf >> 63) {
      *dst = static_cast<std::uint8_t>(buf >> 55);
      ++o;
      buf <<= 9;
      bit += 9;
      return true;
    }
    const std::size_t off = (buf >> 50) & 0x1fff;
    if (off == 0) return false;
    const std::size_t len = ((buf >> 46) & 0xf) + LZSS_MIN_MATCH;
    buf <<= 18;
    bit += 18;
    // The write index is one ahead of the output position (index 0 is the
    // end marker); the slot about to be written holds the byte a whole ring
    // back.
    const std::size_t distance = ((o - off) & RING_MASK) + 1;
    if (distance <= o) [[likely]] {
      copy_match(dst, distance);
    } else {
      for (std::size_t k = 0; k < len; ++k) dst[k] = o + k >= distance ? base[o + k - distance] : 0;
    }
    o += len;
    return true;
  };

  while (true) {
    if (out.size() - o < GROUP_ROOM) {
      out.resize(out.size() * 2);
      base = out.data();
    }
    const std::size_t at = static_cast<std::size_t>(bit >> 3);
    const unsigned skip = static_cast<unsigned>(bit & 7);
    if (at + 8 <= n) [[likely]] {
      // The group's bits all lie inside the stream and its output inside the
      // room checked above.
      std::uint64_t buf = load_be64(in + at) << skip;
      if (!token(buf) || !token(buf) || !token(buf)) break;
    } else {
      // Near the end, one token at a time; bits past the end read as zeros.
      std::uint64_t buf = window_at(in, n, at) << skip;
      if (!token(buf) || bit > end_bit) break;
    }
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
