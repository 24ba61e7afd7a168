#include "velk/testing/scoredat_writer.hpp"

#include <algorithm>

#include "velk/base/byte_reader.hpp"
#include "velk/formats/lzss.hpp"
#include "velk/formats/scoredat.hpp"

namespace velk::testing {

Bytes score_chunk(std::string_view tag, std::uint8_t version, std::span<const std::uint8_t> payload,
                  std::optional<std::uint16_t> size) {
  const auto real = static_cast<std::uint16_t>(formats::SCORE_CHUNK_HEADER_SIZE + payload.size());
  const auto header = formats::score_chunk_header(tag, size.value_or(real), version);
  Bytes out(header.size() + payload.size());
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(payload.begin(), payload.end(), out.begin() + static_cast<std::ptrdiff_t>(header.size()));
  return out;
}

Bytes score_version_chunk(std::string_view name, std::uint32_t exe_size, std::uint32_t exe_checksum) {
  ByteWriter w;
  w.str(name.substr(0, 8)).zeros(8 - std::min<std::size_t>(name.size(), 8)).u32(exe_size).u32(exe_checksum);
  return score_chunk("VRSM", 1, w.data());
}

Bytes write_score_dat_chunks(std::span<const std::uint8_t> chunks, const ScoreDatKnobs& knobs) {
  const Bytes body = knobs.stored_body ? *knobs.stored_body : formats::lzss_encode(chunks);
  const auto decoded = knobs.decoded_size.value_or(static_cast<std::uint32_t>(chunks.size()));
  ByteWriter w;
  w.u8(0).u8(knobs.random1).u16(0).u16(knobs.format_version.value_or(formats::SCORE_FORMAT_VERSION));
  w.u8(knobs.random2).u8(0).u32(knobs.header_size.value_or(formats::SCORE_HEADER_SIZE)).u32(0);
  w.u32(decoded + static_cast<std::uint32_t>(formats::SCORE_HEADER_SIZE)).u32(decoded).u32(static_cast<std::uint32_t>(body.size()));
  w.bytes(body);
  Bytes plain = w.take();
  base::store_u16(&plain[2], knobs.checksum.value_or(formats::score_dat_checksum(plain)));
  return formats::scramble_score_dat(plain);
}

Bytes sample_score_dat() {
  Bytes chunks = score_chunk("VKSK", 1, {});
  const Bytes name = bytes_of("PLAYER  ");
  ByteWriter lsnm;
  lsnm.bytes(name).i32(7);
  for (const Bytes& c : {score_chunk("LSNM", 1, lsnm.data()), score_chunk("FLSP", 1, Bytes(20, 0)),
                         score_chunk("PLST", 2, Bytes(540, 1)), score_version_chunk("debug", 1, 2)})
    chunks.insert(chunks.end(), c.begin(), c.end());
  return write_score_dat_chunks(chunks);
}

}  // namespace velk::testing
