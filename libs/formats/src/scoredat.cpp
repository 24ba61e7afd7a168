// The score file's container: outer block scramble, header with checksum and
// running key, LZSS body, chunk walk.
#include "velk/formats/scoredat.hpp"

#include <algorithm>
#include <bit>

#include "velk/formats/archive.hpp"
#include "velk/formats/lzss.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::formats {
namespace {

using base::load_u16;
using base::load_u32;
using base::store_u16;
using base::store_u32;

// The sum wraps at 8 bits before it is rotated, so a key of 200 after a plain byte of 100 rotates
// 44. Sealing and opening share this step, so both sides derive the same key stream.
std::uint8_t next_key(std::uint8_t key, std::uint8_t previous_plain) {
  return std::rotl(static_cast<std::uint8_t>(key + previous_plain), port_choices::SCORE_DAT_KEY_ROTATION);
}

// Bytes 0 to 3 are left out: 2 and 3 hold the sum itself, which could not otherwise be stored
// without changing its own value. The total wraps modulo 65536.
std::uint16_t body_sum(std::span<const std::uint8_t> file) {
  std::uint16_t sum = 0;
  for (std::size_t i = 4; i < file.size(); ++i) sum = static_cast<std::uint16_t>(sum + file[i]);
  return sum;
}

}  // namespace

// Undoes seal_score_dat in reverse order: the outer scramble, then the running key, then the LZSS
// body. The result is the plain header followed by the decoded chunks, the form walk_score_chunks
// expects.
Expected<std::vector<std::uint8_t>, ScoreDatError> open_score_dat(std::span<const std::uint8_t> file) {
  if (file.size() < SCORE_HEADER_SIZE) return fail(ScoreDatError::too_small());
  std::vector<std::uint8_t> plain =
      archive_scramble(file, port_choices::SCORE_DAT_SCRAMBLE, ScrambleDirection::Unscramble);

  // Each key depends on the plain byte before it, so unscramble upwards.
  std::uint8_t key = port_choices::SCORE_DAT_KEY_START;
  // Bytes 0 and 1 carry no running key. Byte 1 is therefore already plain here and feeds the first
  // key, the one used on byte 2.
  for (std::size_t i = 2; i < plain.size(); ++i) {
    key = next_key(key, plain[i - 1]);
    plain[i] ^= key;
  }

  // The sum is compared before any other header field is read, since those fields mean nothing if
  // the keys went wrong.
  if (body_sum(plain) != load_u16(&plain[2])) return fail(ScoreDatError::checksum());
  if (load_u32(&plain[8]) != SCORE_HEADER_SIZE || load_u16(&plain[4]) != SCORE_FORMAT_VERSION)
    return fail(ScoreDatError::header());
  // The size comes from the file, so it is capped before the decoder is asked for that much
  // output.
  const std::uint32_t decoded_size = load_u32(&plain[20]);
  if (decoded_size > SCORE_DAT_MAX_DECODED) return fail(ScoreDatError::header());

  std::vector<std::uint8_t> body =
      lzss_decode(std::span(plain).subspan(SCORE_HEADER_SIZE), decoded_size);
  // The decoder's output buffer is the declared size: nothing past it is kept.
  if (body.size() > decoded_size) body.resize(decoded_size);
  // The header stays in front so that chunk offsets count from the start of the buffer and the
  // first chunk sits at SCORE_HEADER_SIZE.
  std::vector<std::uint8_t> buffer(plain.begin(), plain.begin() + SCORE_HEADER_SIZE);
  buffer.insert(buffer.end(), body.begin(), body.end());
  return buffer;
}

// Visits chunks in buffer order and stops at the first error, whether its own or one returned by
// visit. Chunks visited before the error have already taken effect, so the caller must discard
// what it gathered.
Expected<void, ScoreDatError> walk_score_chunks(
    std::span<const std::uint8_t> buffer, std::optional<std::string_view> version_list,
    const std::function<Expected<void, ScoreDatError>(const ScoreChunk&)>& visit) {
  if (buffer.size() < SCORE_HEADER_SIZE + SCORE_CHUNK_HEADER_SIZE) return fail(ScoreDatError::no_header_chunk());
  bool header_seen = false;
  // A 64-bit offset keeps the additions below from wrapping, whatever size a chunk claims.
  std::uint64_t f = SCORE_HEADER_SIZE;
  while (f + SCORE_CHUNK_HEADER_SIZE <= buffer.size()) {
    ScoreChunk chunk;
    std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(f), 4, chunk.tag.begin());
    // The size counts the chunk's own header too. Its second copy at offset 6 is not consulted.
    const std::uint16_t size = load_u16(&buffer[f + 4]);
    chunk.version = buffer[f + 8];

    // The version check reads its fields whatever the chunk's own size says.
    if (chunk.is("VRSM", 1)) {
      // The fields read here end at byte 28 of the chunk: the name at 12 to 19, then two 32-bit
      // values at 20 and 24.
      if (f + 28 > buffer.size()) return fail(ScoreDatError::exe_check());
      std::array<std::uint8_t, 8> name{};
      std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(f + 12), 8, name.begin());
      if (!check_exe_version(version_list, name, load_u32(&buffer[f + 20]), load_u32(&buffer[f + 24])))
        return fail(ScoreDatError::exe_check());
    }
    // A size of zero would leave f where it is and the loop would never end.
    if (size == 0) return fail(ScoreDatError::empty_chunk());
    // A chunk that runs past the end closes the walk without an error of its own. The chunks
    // before it stand, provided a VKSK chunk was among them.
    if (f + size > buffer.size()) break;

    // The span points into the caller's buffer, so a visitor must copy whatever it wants to keep
    // beyond the buffer's life.
    chunk.bytes = buffer.subspan(f, size);
    // The VKSK chunk may come anywhere in the buffer, and it is passed to visit like the others.
    if (chunk.is("VKSK", 1)) header_seen = true;
    if (auto r = visit(chunk); !r) return fail(r.error());
    f += size;
  }
  if (!header_seen) return fail(ScoreDatError::no_header_chunk());
  return {};
}

// Compresses the chunks, fills in the header, sums the result and scrambles it last. The same
// chunks give different file bytes when random1 changes, because byte 1 feeds the first running
// key.
std::vector<std::uint8_t> seal_score_dat(std::span<const std::uint8_t> chunks, std::uint8_t random1,
                                         std::uint8_t random2) {
  const std::vector<std::uint8_t> body = lzss_encode(chunks);
  std::vector<std::uint8_t> file(SCORE_HEADER_SIZE, 0);
  file[1] = random1;
  store_u16(&file[4], SCORE_FORMAT_VERSION);
  // Unlike random1 in byte 1, this byte lies inside the summed range, so it also changes the
  // checksum.
  file[6] = random2;
  store_u32(&file[8], SCORE_HEADER_SIZE);
  // Three sizes follow: header plus decoded chunks, decoded chunks alone, and compressed body.
  // Opening relies on the middle one, at offset 20, to bound the decoder's output.
  store_u32(&file[16], static_cast<std::uint32_t>(chunks.size() + SCORE_HEADER_SIZE));
  store_u32(&file[20], static_cast<std::uint32_t>(chunks.size()));
  store_u32(&file[24], static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  // This has to come after the body and every field from byte 4 onwards are in place, and before
  // scrambling, because the reader sums plain bytes.
  store_u16(&file[2], body_sum(file));
  return scramble_score_dat(file);
}

// Applies the two layers in the opposite order to open_score_dat: running key first, outer
// scramble second.
std::vector<std::uint8_t> scramble_score_dat(std::span<const std::uint8_t> plain) {
  // The keys run over the plain bytes, so read them from the input.
  std::vector<std::uint8_t> file(plain.begin(), plain.end());
  std::uint8_t key = port_choices::SCORE_DAT_KEY_START;
  for (std::size_t i = 2; i < file.size(); ++i) {
    // Taking file[i - 1] here would feed an already scrambled byte into the key, and the reader,
    // which works from plain bytes, would lose step.
    key = next_key(key, plain[i - 1]);
    file[i] ^= key;
  }
  return archive_scramble(file, port_choices::SCORE_DAT_SCRAMBLE, ScrambleDirection::Scramble);
}

// Expects the plain file, header included, as it stands before scramble_score_dat.
std::uint16_t score_dat_checksum(std::span<const std::uint8_t> plain) { return body_sum(plain); }

// A tag shorter than four characters is padded with zeros and a longer one is cut. The size, which
// includes this header, is written twice, and the bytes after the version stay zero.
std::array<std::uint8_t, SCORE_CHUNK_HEADER_SIZE> score_chunk_header(std::string_view tag, std::uint16_t size,
                                                                     std::uint8_t version) {
  std::array<std::uint8_t, SCORE_CHUNK_HEADER_SIZE> h{};
  for (std::size_t i = 0; i < 4 && i < tag.size(); ++i) h[i] = static_cast<std::uint8_t>(tag[i]);
  store_u16(&h[4], size);
  store_u16(&h[6], size);
  h[8] = version;
  return h;
}

// Gives back either all thirteen values or the first read error; no partial array reaches the
// caller.
Expected<std::array<std::int32_t, 13>, Truncated> read_i32x13(base::ByteReader& r) {
  std::array<std::int32_t, 13> out{};
  for (auto& v : out) {
    auto x = r.i32();
    if (!x) return fail(x.error());
    v = *x;
  }
  return out;
}

Expected<std::array<std::int32_t, 3>, Truncated> read_i32x3(base::ByteReader& r) {
  std::array<std::int32_t, 3> out{};
  for (auto& v : out) {
    auto x = r.i32();
    if (!x) return fail(x.error());
    v = *x;
  }
  return out;
}

}  // namespace velk::formats

// ---- The record's chunks -------------------------------------------------

namespace velk::formats {
namespace {

// These sizes cover the whole chunk, its header included. The writer stores them exactly, while
// the parser takes them as minimums.
constexpr std::uint16_t CLRD_SIZE = 36;
constexpr std::uint16_t CATK_SIZE = 556;
constexpr std::uint16_t PSCR_SIZE = 376;
constexpr std::uint16_t LSNM_SIZE = 24;
constexpr std::uint16_t FLSP_SIZE = 32;
constexpr std::uint16_t PLST_SIZE = 552;
constexpr std::uint16_t VRSM_SIZE = 28;

// Appends one zero-filled chunk to a shared output buffer and lets the caller fill it in by offset
// from the chunk's start.
class ChunkOut {
 public:
  // The start offset is taken before the header is appended. The resize then zeroes the rest of
  // the chunk, so bytes nobody sets are written as zero; size must not be below the header's size
  // or the header would be cut.
  explicit ChunkOut(std::vector<std::uint8_t>& out, std::string_view tag, std::uint16_t size, std::uint8_t version)
      : out_(out), at_(out.size()) {
    const auto h = score_chunk_header(tag, size, version);
    out_.insert(out_.end(), h.begin(), h.end());
    out_.resize(at_ + size, 0);
  }
  // The pointer is good only until the output grows again, so finish one chunk before starting the
  // next. Offsets are not checked against the chunk's size.
  std::uint8_t* at(std::size_t offset) { return out_.data() + at_ + offset; }

 private:
  std::vector<std::uint8_t>& out_;
  // An offset rather than a pointer, because growing the vector can move its storage.
  std::size_t at_;
};

template <std::size_t N>
void put_bytes(std::uint8_t* p, const std::array<std::uint8_t, N>& a) {
  std::copy(a.begin(), a.end(), p);
}
template <std::size_t N>
void get_bytes(std::array<std::uint8_t, N>& a, const std::uint8_t* p) {
  std::copy_n(p, N, a.begin());
}

// Writes the whole games table and then the whole best_scores table with no gap. decode_practice
// has to keep the same nesting.
void encode_practice(std::uint8_t* p, const PracticeRecord& r) {
  for (const auto* table : {&r.games, &r.best_scores})
    for (const auto& stage : *table)
      for (const std::int32_t v : stage) {
        store_u32(p, static_cast<std::uint32_t>(v));
        p += 4;
      }
}
void decode_practice(PracticeRecord& r, const std::uint8_t* p) {
  for (auto* table : {&r.games, &r.best_scores})
    for (auto& stage : *table)
      for (std::int32_t& v : stage) {
        v = static_cast<std::int32_t>(load_u32(p));
        p += 4;
      }
}

// Here p points past the 12-byte chunk header. For difficulty 1, no_continue lands at chunk byte
// 14 and cleared at 24; ending_skippable is chunk byte 32, just before the slot index at 33.
void encode_clear(std::uint8_t* p, const ClearRecord& r) {
  for (std::size_t d = 0; d < DIFFICULTY_COUNT; ++d) store_u16(p + 2 * d, r.no_continue[d]);
  for (std::size_t d = 0; d < DIFFICULTY_COUNT; ++d) store_u16(p + 10 + 2 * d, r.cleared[d]);
  p[20] = r.ending_skippable;
}
void decode_clear(ClearRecord& r, const std::uint8_t* p) {
  for (std::size_t d = 0; d < DIFFICULTY_COUNT; ++d) r.no_continue[d] = load_u16(p + 2 * d);
  for (std::size_t d = 0; d < DIFFICULTY_COUNT; ++d) r.cleared[d] = load_u16(p + 10 + 2 * d);
  r.ending_skippable = p[20];
}

// CATK keeps the record's fields in an order of its own.
void encode_catk(std::uint8_t* p, std::uint16_t card, const SpellCardRecord& r) {
  // Here p is the start of the chunk, unlike in encode_clear, so the offsets already include the
  // chunk header.
  store_u16(p + 12, card);
  p[14] = r.name_sum;
  p[15] = r.difficulty;
  put_bytes(p + 16, r.name);
  put_bytes(p + 64, r.second_name);
  put_bytes(p + 112, r.practice_name);
  put_bytes(p + 176, r.practice_second_name);
  std::uint8_t* q = p + 240;
  for (const auto& mode : r.counters)
    for (const auto& group : mode)
      for (const std::int32_t v : group) {
        store_u32(q, static_cast<std::uint32_t>(v));
        q += 4;
      }
}
// The fixed fields are read without a bounds check, so the caller must first make sure the chunk
// has at least CATK_SIZE bytes. The counters go through a checked reader.
Expected<void, ScoreDatError> decode_catk(SpellCardRecord& r, std::span<const std::uint8_t> chunk) {
  const std::uint8_t* p = chunk.data();
  r.name_sum = p[14];
  r.difficulty = p[15];
  get_bytes(r.name, p + 16);
  get_bytes(r.second_name, p + 64);
  get_bytes(r.practice_name, p + 112);
  get_bytes(r.practice_second_name, p + 176);
  base::ByteReader reader(chunk, 240);
  for (auto& mode : r.counters)
    for (auto& group : mode) {
      auto values = read_i32x13(reader);
      if (!values) return fail(ScoreDatError::from(values.error()));
      group = *values;
    }
  // The chunk has no field for this flag; its presence is what marks the card as having data, and
  // score_dat_chunks writes only cards with the value 1.
  r.has_data = 1;
  return {};
}

}  // namespace

// Packs the two time tables, the counters and the flags back to back. The result is the PLST
// chunk's content from byte 12.
std::array<std::uint8_t, PLAY_STATUS_SIZE> encode_play_status(const PlayStatus& s) {
  std::array<std::uint8_t, PLAY_STATUS_SIZE> b{};
  std::uint8_t* p = b.data();
  for (const auto* t : {&s.total_time, &s.game_time})
    for (const std::uint32_t v : *t) {
      store_u32(p, v);
      p += 4;
    }
  for (const auto& block : s.counters)
    for (const std::int32_t v : block) {
      store_u32(p, static_cast<std::uint32_t>(v));
      p += 4;
    }
  put_bytes(p, s.flags);
  return b;
}

// The fixed-extent span makes the length part of the type, so the reads need no checks as long as
// they follow the encoder's order.
PlayStatus decode_play_status(std::span<const std::uint8_t, PLAY_STATUS_SIZE> bytes) {
  PlayStatus s;
  const std::uint8_t* p = bytes.data();
  for (auto* t : {&s.total_time, &s.game_time})
    for (std::uint32_t& v : *t) {
      v = load_u32(p);
      p += 4;
    }
  for (auto& block : s.counters)
    for (std::int32_t& v : block) {
      v = static_cast<std::int32_t>(load_u32(p));
      p += 4;
    }
  get_bytes(s.flags, p);
  return s;
}

ScoreData ScoreData::make_default(std::optional<std::string_view> version_list) {
  ScoreData d;
  d.version = current_version_record(version_list);
  return d;
}

// Starts from the defaults and lets each recognised chunk overwrite its part, so a missing chunk
// leaves its default. Chunks with an unknown tag, another version, too few bytes or an index out
// of range are skipped without an error.
Expected<ScoreData, ScoreDatError> parse_score_dat(std::span<const std::uint8_t> file,
                                                   std::optional<std::string_view> version_list) {
  auto buffer = open_score_dat(file);
  if (!buffer) return fail(buffer.error());
  ScoreData data = ScoreData::make_default(version_list);
  auto walked = walk_score_chunks(*buffer, version_list, [&](const ScoreChunk& c) -> Expected<void, ScoreDatError> {
    const std::uint8_t* p = c.bytes.data();
    const std::size_t size = c.bytes.size();
    if (c.is("FLSP", 1) && size >= FLSP_SIZE) {
      std::copy_n(p + 12, LAST_WORD_COUNT, data.last_word_unlocks.begin());
    } else if (c.is("LSNM", 1) && size >= LSNM_SIZE) {
      get_bytes(data.last_name.name, p + 12);
      data.last_name.value = static_cast<std::int32_t>(load_u32(p + 20));
    } else if (c.is("VRSM", 1) && size >= VRSM_SIZE) {
      get_bytes(data.version.name, p + 12);
      data.version.exe_size = load_u32(p + 20);
      data.version.exe_checksum = load_u32(p + 24);
    } else if (c.is("PLST", 2) && size >= PLST_SIZE) {
      data.play_status = decode_play_status(c.bytes.subspan(12).first<PLAY_STATUS_SIZE>());
    } else if (c.is("PSCR", 2) && size >= PSCR_SIZE && p[372] < SHOT_TYPE_COUNT) {
      // The index was range-checked in the condition, after the size test that makes byte 372
      // readable. A second chunk for the same shot overwrites the first.
      PracticeRecord& r = data.practice[p[372]];
      decode_practice(r, p + 12);
      r.present = p[373];
    } else if (c.is("CATK", 3) && size >= CATK_SIZE && load_u16(p + 12) < data.spell_cards.size()) {
      return decode_catk(data.spell_cards[load_u16(p + 12)], c.bytes);
    } else if (c.is("CLRD", 4) && size >= CLRD_SIZE && p[33] < CLEAR_RECORD_COUNT) {
      decode_clear(data.clears[p[33]], p + 12);
    } else if (c.is("HSCR", 4) && size >= HIGH_SCORE_RECORD_SIZE) {
      // These records accumulate in file order instead of filling numbered slots. The whole chunk
      // is kept, header included, up to the record size.
      HighScoreRecord& r = data.high_scores.emplace_back();
      std::copy_n(p, HIGH_SCORE_RECORD_SIZE, r.begin());
    }
    return {};
  });
  if (!walked) return fail(walked.error());
  return data;
}

// Writes the chunks that parse_score_dat reads back. All clear slots are written, but only the
// spell cards and practice records that are marked as present.
std::vector<std::uint8_t> score_dat_chunks(const ScoreData& data) {
  std::vector<std::uint8_t> out;
  // A bare header with no content, yet required: walk_score_chunks fails on a buffer without it.
  ChunkOut vksk(out, "VKSK", SCORE_CHUNK_HEADER_SIZE, 1);
  for (const HighScoreRecord& r : data.high_scores) {
    const std::size_t at = out.size();
    out.insert(out.end(), r.begin(), r.end());
    // Only 360 bytes are kept of a longer chunk read from a file, so its size
    // fields must say 360 or the chunks after it would be misread.
    store_u16(&out[at + 4], HIGH_SCORE_RECORD_SIZE);
    store_u16(&out[at + 6], HIGH_SCORE_RECORD_SIZE);
  }
  for (std::size_t i = 0; i < CLEAR_RECORD_COUNT; ++i) {
    ChunkOut c(out, "CLRD", CLRD_SIZE, 4);
    encode_clear(c.at(12), data.clears[i]);
    *c.at(33) = static_cast<std::uint8_t>(i);
  }
  for (std::size_t card = 0; card < data.spell_cards.size(); ++card) {
    // The test is for exactly 1, so any other value of the flag drops the card from the file.
    if (data.spell_cards[card].has_data != 1) continue;
    ChunkOut c(out, "CATK", CATK_SIZE, 3);
    encode_catk(c.at(0), static_cast<std::uint16_t>(card), data.spell_cards[card]);
  }
  for (std::size_t shot = 0; shot < SHOT_TYPE_COUNT; ++shot) {
    if (data.practice[shot].present == 0) continue;
    ChunkOut c(out, "PSCR", PSCR_SIZE, 2);
    encode_practice(c.at(12), data.practice[shot]);
    *c.at(372) = static_cast<std::uint8_t>(shot);
    *c.at(373) = data.practice[shot].present;
  }
  {
    ChunkOut c(out, "LSNM", LSNM_SIZE, 1);
    put_bytes(c.at(12), data.last_name.name);
    store_u32(c.at(20), static_cast<std::uint32_t>(data.last_name.value));
  }
  {
    ChunkOut c(out, "FLSP", FLSP_SIZE, 1);
    put_bytes(c.at(12), data.last_word_unlocks);
  }
  {
    ChunkOut c(out, "PLST", PLST_SIZE, 2);
    put_bytes(c.at(12), encode_play_status(data.play_status));
  }
  {
    ChunkOut c(out, "VRSM", VRSM_SIZE, 1);
    put_bytes(c.at(12), data.version.name);
    store_u32(c.at(20), data.version.exe_size);
    store_u32(c.at(24), data.version.exe_checksum);
  }
  return out;
}

std::vector<std::uint8_t> encode_score_dat(const ScoreData& data, std::uint8_t random1, std::uint8_t random2) {
  return seal_score_dat(score_dat_chunks(data), random1, random2);
}

}  // namespace velk::formats
