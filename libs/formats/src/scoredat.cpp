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

std::uint8_t next_key(std::uint8_t key, std::uint8_t previous_plain) {
  return std::rotl(static_cast<std::uint8_t>(key + previous_plain), port_choices::SCORE_DAT_KEY_ROTATION);
}

std::uint16_t body_sum(std::span<const std::uint8_t> file) {
  std::uint16_t sum = 0;
  for (std::size_t i = 4; i < file.size(); ++i) sum = static_cast<std::uint16_t>(sum + file[i]);
  return sum;
}

}  // namespace

Expected<std::vector<std::uint8_t>, ScoreDatError> open_score_dat(std::span<const std::uint8_t> file) {
  if (file.size() < SCORE_HEADER_SIZE) return fail(ScoreDatError::too_small());
  std::vector<std::uint8_t> plain =
      archive_scramble(file, port_choices::SCORE_DAT_SCRAMBLE, ScrambleDirection::Unscramble);

  // Each key depends on the plain byte before it, so unscramble upwards.
  std::uint8_t key = port_choices::SCORE_DAT_KEY_START;
  for (std::size_t i = 2; i < plain.size(); ++i) {
    key = next_key(key, plain[i - 1]);
    plain[i] ^= key;
  }

  if (body_sum(plain) != load_u16(&plain[2])) return fail(ScoreDatError::checksum());
  if (load_u32(&plain[8]) != SCORE_HEADER_SIZE || load_u16(&plain[4]) != SCORE_FORMAT_VERSION)
    return fail(ScoreDatError::header());
  const std::uint32_t decoded_size = load_u32(&plain[20]);
  if (decoded_size > SCORE_DAT_MAX_DECODED) return fail(ScoreDatError::header());

  std::vector<std::uint8_t> body =
      lzss_decode(std::span(plain).subspan(SCORE_HEADER_SIZE), decoded_size);
  // The decoder's output buffer is the declared size: nothing past it is kept.
  if (body.size() > decoded_size) body.resize(decoded_size);
  std::vector<std::uint8_t> buffer(plain.begin(), plain.begin() + SCORE_HEADER_SIZE);
  buffer.insert(buffer.end(), body.begin(), body.end());
  return buffer;
}

Expected<void, ScoreDatError> walk_score_chunks(
    std::span<const std::uint8_t> buffer, std::optional<std::string_view> version_list,
    const std::function<Expected<void, ScoreDatError>(const ScoreChunk&)>& visit) {
  if (buffer.size() < SCORE_HEADER_SIZE + SCORE_CHUNK_HEADER_SIZE) return fail(ScoreDatError::no_header_chunk());
  bool header_seen = false;
  std::uint64_t f = SCORE_HEADER_SIZE;
  while (f + SCORE_CHUNK_HEADER_SIZE <= buffer.size()) {
    ScoreChunk chunk;
    std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(f), 4, chunk.tag.begin());
    const std::uint16_t size = load_u16(&buffer[f + 4]);
    chunk.version = buffer[f + 8];

    // The version check reads its fields whatever the chunk's own size says.
    if (chunk.is("VRSM", 1)) {
      if (f + 28 > buffer.size()) return fail(ScoreDatError::exe_check());
      std::array<std::uint8_t, 8> name{};
      std::copy_n(buffer.begin() + static_cast<std::ptrdiff_t>(f + 12), 8, name.begin());
      if (!check_exe_version(version_list, name, load_u32(&buffer[f + 20]), load_u32(&buffer[f + 24])))
        return fail(ScoreDatError::exe_check());
    }
    if (size == 0) return fail(ScoreDatError::empty_chunk());
    if (f + size > buffer.size()) break;

    chunk.bytes = buffer.subspan(f, size);
    if (chunk.is("VKSK", 1)) header_seen = true;
    if (auto r = visit(chunk); !r) return fail(r.error());
    f += size;
  }
  if (!header_seen) return fail(ScoreDatError::no_header_chunk());
  return {};
}

std::vector<std::uint8_t> seal_score_dat(std::span<const std::uint8_t> chunks, std::uint8_t random1,
                                         std::uint8_t random2) {
  const std::vector<std::uint8_t> body = lzss_encode(chunks);
  std::vector<std::uint8_t> file(SCORE_HEADER_SIZE, 0);
  file[1] = random1;
  store_u16(&file[4], SCORE_FORMAT_VERSION);
  file[6] = random2;
  store_u32(&file[8], SCORE_HEADER_SIZE);
  store_u32(&file[16], static_cast<std::uint32_t>(chunks.size() + SCORE_HEADER_SIZE));
  store_u32(&file[20], static_cast<std::uint32_t>(chunks.size()));
  store_u32(&file[24], static_cast<std::uint32_t>(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  store_u16(&file[2], body_sum(file));
  return scramble_score_dat(file);
}

std::vector<std::uint8_t> scramble_score_dat(std::span<const std::uint8_t> plain) {
  // The keys run over the plain bytes, so read them from the input.
  std::vector<std::uint8_t> file(plain.begin(), plain.end());
  std::uint8_t key = port_choices::SCORE_DAT_KEY_START;
  for (std::size_t i = 2; i < file.size(); ++i) {
    key = next_key(key, plain[i - 1]);
    file[i] ^= key;
  }
  return archive_scramble(file, port_choices::SCORE_DAT_SCRAMBLE, ScrambleDirection::Scramble);
}

std::uint16_t score_dat_checksum(std::span<const std::uint8_t> plain) { return body_sum(plain); }

std::array<std::uint8_t, SCORE_CHUNK_HEADER_SIZE> score_chunk_header(std::string_view tag, std::uint16_t size,
                                                                     std::uint8_t version) {
  std::array<std::uint8_t, SCORE_CHUNK_HEADER_SIZE> h{};
  for (std::size_t i = 0; i < 4 && i < tag.size(); ++i) h[i] = static_cast<std::uint8_t>(tag[i]);
  store_u16(&h[4], size);
  store_u16(&h[6], size);
  h[8] = version;
  return h;
}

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
