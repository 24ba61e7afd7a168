#include "velk/formats/lzss.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "velk/testing/bytes.hpp"

namespace velk::formats::lzss_tests {
namespace {

using testing::Bytes;
using testing::bytes_of;
using testing::hex;

// A stream written as '0'/'1' characters (spaces ignored), padded with zero bits.
Bytes bits(std::string_view text) {
  Bytes out;
  int n = 0;
  for (char c : text) {
    if (c == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() = static_cast<std::uint8_t>(out.back() | (0x80 >> (n % 8)));
    ++n;
  }
  return out;
}

// The tokens of an encoded stream, read independently of the decoder: for
// each match, the distance back from the output position to its source.
struct Parsed {
  std::size_t output = 0;           // bytes the tokens produce
  bool ended = false;               // reached an end marker
  std::vector<std::size_t> distances;
  std::size_t max_distance = 0;
  bool zero_distance = false;       // a match naming the slot about to be written
};

// The stream's bits, most significant first; past the end it reads zeros.
struct BitReader {
  const Bytes& stream;
  std::size_t bit = 0;
  std::uint32_t take(int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i, ++bit) {
      const std::uint8_t byte = bit / 8 < stream.size() ? stream[bit / 8] : 0;
      v = (v << 1) | ((byte >> (7 - bit % 8)) & 1u);
    }
    return v;
  }
  bool at_end() const { return bit / 8 >= stream.size(); }
};

Parsed parse(const Bytes& stream) {
  Parsed p;
  BitReader in{stream};
  auto take = [&](int count) { return in.take(count); };
  while (!in.at_end()) {
    if (take(1)) {
      take(8);
      ++p.output;
      continue;
    }
    const std::uint32_t off = take(13);
    if (off == 0) {
      p.ended = true;
      break;
    }
    const std::size_t len = take(4) + 3;
    const std::size_t write_index = (p.output + 1) % LZSS_RING_SIZE;
    const std::size_t d = (write_index + LZSS_RING_SIZE - off) % LZSS_RING_SIZE;
    if (d == 0) p.zero_distance = true;
    p.distances.push_back(d);
    p.max_distance = std::max(p.max_distance, d);
    p.output += len;
  }
  return p;
}

TEST(Lzss, EncoderGoldens) {
  struct Case {
    const char* rule;
    Bytes input;
    const char* stream;
  };
  const Case cases[] = {
      {"empty input is the end marker alone", {}, "00 00"},
      {"short inputs are literals", bytes_of("ab"), "b0 d8 80 00"},
      // One literal, then runs whose sources overlap their destinations: the
      // first starts one byte back (offset 1), the next at the nearest copy.
      {"a run of 40 equal bytes", Bytes(40, 0x41), "a0 80 03 e0 09 f8 04 a0 00 00"},
      {"equal lengths prefer the nearest", bytes_of("abcXabcYabc"), "b0 d8 ac 75 80 00 42 b2 00 28 00 00"},
  };
  for (const auto& c : cases) {
    const Bytes encoded = lzss_encode(c.input);
    EXPECT_EQ(hex(encoded), c.stream) << c.rule;
    EXPECT_EQ(lzss_decode(encoded, c.input.size()), c.input) << c.rule;
  }
}

TEST(Lzss, DecoderReadsStreamsAsGiven) {
  struct Case {
    const char* rule;
    Bytes stream;
    Bytes output;
  };
  const Case cases[] = {
      {"empty input is an empty output", {}, {}},
      // The literal's last bit lies past the end: it reads as 0 and the
      // literal still lands, then decoding stops.
      {"a truncated literal is completed with zero bits", {0xC1}, {0x82}},
      {"a match cut short is completed with zero bits (offset 128, length 3)", bits("1 01100001 0 000001"),
       {'a', 0, 0, 0}},
      {"ring bytes never written read as zero", bits("1 01111000 0 0000001100100 0010 0 0000000000000"),
       {'x', 0, 0, 0, 0, 0}},
      // Offset 1 right after one literal starts one byte behind the write
      // index: the copy repeats the bytes it writes.
      {"a source just behind the write index repeats", bits("1 01111000 0 0000000000001 0001 0 0000000000000"),
       bytes_of("xxxxx")},
      {"bits after the end marker are never read", bits("1 01111001 0 0000000000000 1111111"), bytes_of("y")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lzss_decode(c.stream, 100), c.output) << c.rule;
  }
}

TEST(Lzss, SizeHintNeitherCutsNorLimitsTheOutput) {
  const Bytes input(1000, 7);
  const Bytes encoded = lzss_encode(input);
  for (std::size_t hint : {std::size_t{0}, std::size_t{10}, std::size_t{1000}, std::size_t{5000}}) {
    EXPECT_EQ(lzss_decode(encoded, hint), input) << hint;
  }
  // A header claiming a huge size reserves no more than the input can give.
  EXPECT_LT(lzss_decode(bits("1 00000000"), SIZE_MAX).capacity(), 1024u);
}

Bytes random_bytes(std::size_t n, std::uint32_t seed, int alphabet) {
  std::mt19937 rng(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng() % static_cast<std::uint32_t>(alphabet));
  return out;
}

TEST(Lzss, RoundTripsPastTheRing) {
  std::vector<std::pair<std::string, Bytes>> inputs;
  for (std::size_t n : {1, 2, 3, 4, 19, 8191, 8192, 8193, 8194, 20000, 70000}) {
    inputs.emplace_back("random " + std::to_string(n), random_bytes(n, static_cast<std::uint32_t>(n), 256));
    inputs.emplace_back("four-letter " + std::to_string(n), random_bytes(n, static_cast<std::uint32_t>(n) + 1, 4));
  }
  inputs.emplace_back("zeros", Bytes(30000, 0));
  Bytes periodic(40000);
  for (std::size_t i = 0; i < periodic.size(); ++i) periodic[i] = static_cast<std::uint8_t>(i % 8190 % 251);
  inputs.emplace_back("period just under the ring", periodic);
  // The only earlier copy of a sequence starts at position 8191, whose ring
  // index is 0: it must not be named.
  Bytes at_index_zero = random_bytes(8300, 5, 256);
  std::copy_n(at_index_zero.begin() + 8191, 3, at_index_zero.begin() + 8250);
  inputs.emplace_back("repeat of the bytes at ring index 0", at_index_zero);

  for (const auto& [what, input] : inputs) {
    const Bytes encoded = lzss_encode(input);
    EXPECT_EQ(lzss_decode(encoded, input.size()), input) << what;
    const Parsed p = parse(encoded);
    EXPECT_TRUE(p.ended) << what;
    EXPECT_EQ(p.output, input.size()) << what << ": an end marker came early";
    EXPECT_FALSE(p.zero_distance) << what;
    EXPECT_LE(p.max_distance, LZSS_MAX_DISTANCE) << what;
  }
}

// The decoder as the stream defines it, one bit and one ring byte at a time.
Bytes decode_bit_by_bit(const Bytes& stream) {
  Bytes out;
  std::vector<std::uint8_t> ring(LZSS_RING_SIZE, 0);
  std::size_t w = 1;
  BitReader in{stream};
  auto take = [&](int count) { return in.take(count); };
  while (!in.at_end()) {
    if (take(1)) {
      const auto c = static_cast<std::uint8_t>(take(8));
      out.push_back(c);
      ring[w] = c;
      w = (w + 1) % LZSS_RING_SIZE;
      continue;
    }
    const std::uint32_t off = take(13);
    if (off == 0) break;
    const std::size_t len = take(4) + 3;
    for (std::size_t k = 0; k < len; ++k) {
      const std::uint8_t c = ring[(off + k) % LZSS_RING_SIZE];
      out.push_back(c);
      ring[w] = c;
      w = (w + 1) % LZSS_RING_SIZE;
    }
  }
  return out;
}

// Streams no encoder writes: sources at every distance, the slot about to be
// written, ring bytes not yet written, runs repeating their last bytes, and
// streams cut off mid-token.
TEST(Lzss, DecodesArbitraryStreamsAsTheRingDefinesThem) {
  std::mt19937 rng(49);
  const std::uint32_t near[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 24, 8191, 8192};
  for (int round = 0; round < 100; ++round) {
    const std::size_t tokens = std::size_t{1} << (round % 13);  // 1 … 4096 tokens
    std::string text;
    std::size_t produced = 0;
    for (std::size_t t = 0; t < tokens; ++t) {
      const std::uint32_t kind = rng() % 8;
      std::uint32_t value = 0x100u | (rng() & 0xffu);  // a literal
      int width = 9;
      std::size_t len = 1;
      if (kind >= 3) {
        // A match whose source lies a chosen distance behind the write index
        // (8192: the slot about to be written), or anywhere.
        const std::uint32_t d = kind < 6 ? near[rng() % std::size(near)] : rng() % LZSS_RING_SIZE;
        std::uint32_t off = static_cast<std::uint32_t>((produced + 1 + LZSS_RING_SIZE * 2 - d) % LZSS_RING_SIZE);
        if (off == 0) off = 1;  // not the end marker
        const std::uint32_t len_bits = rng() & 0xfu;
        value = (off << 4) | len_bits;
        width = 18;
        len = len_bits + 3;
      }
      for (int b = width - 1; b >= 0; --b) text.push_back(((value >> b) & 1u) ? '1' : '0');
      produced += len;
    }
    Bytes stream = bits(text);
    if (round % 3 == 0) stream.resize(stream.size() - stream.size() / 3);  // cut mid-token
    const std::size_t hint = round % 2 ? 0 : produced;
    ASSERT_EQ(lzss_decode(stream, hint), decode_bit_by_bit(stream)) << "round " << round;
  }
}

TEST(Lzss, ReachesBackExactlyTheLimit) {
  Bytes input = random_bytes(9000, 11, 256);
  std::copy_n(input.begin() + 100, 18, input.begin() + 100 + 8174);  // just within reach
  std::copy_n(input.begin() + 300, 18, input.begin() + 300 + 8175);  // one byte too far
  const Bytes encoded = lzss_encode(input);
  const Parsed p = parse(encoded);
  EXPECT_EQ(std::count(p.distances.begin(), p.distances.end(), LZSS_MAX_DISTANCE), 1);
  EXPECT_LE(p.max_distance, LZSS_MAX_DISTANCE);
  EXPECT_EQ(lzss_decode(encoded, 0), input);
}

}  // namespace
}  // namespace velk::formats::lzss_tests
