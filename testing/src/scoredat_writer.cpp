/*
 * Builds score files in memory, from single chunks up to a scrambled file. score_chunk and
 * score_version_chunk make the pieces, and write_score_dat_chunks packs a run of them behind a
 * header whose fields the knobs can falsify. sample_score_dat instead fills a ScoreData and leaves
 * the layout to the format's encoder.
 */
#include "velk/testing/scoredat_writer.hpp"

#include <algorithm>

#include "velk/base/byte_reader.hpp"
#include "velk/formats/lzss.hpp"
#include "velk/formats/scoredat.hpp"
#include "velk/testing/version_list_writer.hpp"

namespace velk::testing {

Bytes score_chunk(std::string_view tag, std::uint8_t version, std::span<const std::uint8_t> payload,
                  std::optional<std::uint16_t> size) {
  // The recorded size counts header and payload together. An explicit size changes only that
  // field; the payload is still written in full.
  const auto real = static_cast<std::uint16_t>(formats::SCORE_CHUNK_HEADER_SIZE + payload.size());
  const auto header = formats::score_chunk_header(tag, size.value_or(real), version);
  Bytes out(header.size() + payload.size());
  std::copy(header.begin(), header.end(), out.begin());
  std::copy(payload.begin(), payload.end(), out.begin() + static_cast<std::ptrdiff_t>(header.size()));
  return out;
}

Bytes score_version_chunk(std::string_view name, std::uint32_t exe_size, std::uint32_t exe_checksum) {
  ByteWriter w;
  // The name takes exactly 8 bytes: "abc" is followed by 5 zeros, and a longer name is cut and
  // gets none.
  w.str(name.substr(0, 8)).zeros(8 - std::min<std::size_t>(name.size(), 8)).u32(exe_size).u32(exe_checksum);
  return score_chunk("VRSM", 1, w.data());
}

Bytes write_score_dat_chunks(std::span<const std::uint8_t> chunks, const ScoreDatKnobs& knobs) {
  // A stored_body goes in as it is, without packing. The decoded size still comes from `chunks`
  // unless its own knob is set.
  const Bytes body = knobs.stored_body ? *knobs.stored_body : formats::lzss_encode(chunks);
  const auto decoded = knobs.decoded_size.value_or(static_cast<std::uint32_t>(chunks.size()));
  ByteWriter w;
  // The zero u16 at byte 2 holds the place of the checksum, which is patched in below.
  w.u8(0).u8(knobs.random1).u16(0).u16(knobs.format_version.value_or(formats::SCORE_FORMAT_VERSION));
  w.u8(knobs.random2).u8(0).u32(knobs.header_size.value_or(formats::SCORE_HEADER_SIZE)).u32(0);
  // The first size includes the header and the second does not: 100 bytes of chunks give 100 +
  // SCORE_HEADER_SIZE, then 100. The header_size knob does not enter here.
  w.u32(decoded + static_cast<std::uint32_t>(formats::SCORE_HEADER_SIZE)).u32(decoded).u32(static_cast<std::uint32_t>(body.size()));
  w.bytes(body);
  Bytes plain = w.take();
  // Summed over the plain bytes with the checksum field still zero; scrambling has to come last.
  base::store_u16(&plain[2], knobs.checksum.value_or(formats::score_dat_checksum(plain)));
  return formats::scramble_score_dat(plain);
}

Bytes sample_score_dat() {
  formats::ScoreData d = formats::ScoreData::make_default(sample_version_list());
  formats::HighScoreRecord h{};
  const auto head = formats::score_chunk_header("HSCR", 360, 4);
  std::copy(head.begin(), head.end(), h.begin());
  base::store_u32(&h[12], 250000);
  h[20] = 1;
  h[21] = 1;
  // Fills bytes 23 to 30, and the next copy fills 32 to 36. The record starts zeroed, so the bytes
  // around them stay zero.
  std::copy_n("SAMPLE\0\0", 8, h.begin() + 23);
  std::copy_n("07/14", 5, h.begin() + 32);
  d.high_scores.push_back(h);
  formats::SpellCardRecord& card = d.spell_cards[3];
  std::copy_n("Sample Sign", 11, card.name.begin());
  card.counters[formats::SPELL_MODE_STORY][formats::SPELL_ATTEMPTS][formats::SPELL_VALUE_ALL] = 2;
  card.counters[formats::SPELL_MODE_STORY][formats::SPELL_CAPTURES][formats::SPELL_VALUE_ALL] = 1;
  card.difficulty = 1;
  // Computed from the card after its name, counters and difficulty are set; changes to those
  // belong above this line.
  card.name_sum = formats::spell_record_checksum(card);
  card.has_data = 1;
  d.practice[1].present = 1;
  d.practice[1].games[0][1] = 1;
  d.clears[1].no_continue[1] = 0x4001;
  d.last_name = {{'S', 'A', 'M', 'P', 'L', 'E', ' ', ' '}, 7};
  d.play_status.total_time = {0, 12, 30, 500};
  return formats::encode_score_dat(d, 0x3C, 0xC3);
}

}  // namespace velk::testing
