// The DRVA archive writer used by tests and the synthetic game folder.
#include "velk/testing/archive_writer.hpp"

#include <mutex>
#include <string>
#include <unordered_map>

#include "velk/formats/archive.hpp"
#include "velk/formats/lzss.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/base/panic.hpp"

namespace velk::testing {
namespace pc = velk::formats::port_choices;
using formats::ScrambleDirection;

namespace {

const formats::ScrambleParams& letter_params(char letter) {
  for (const auto& m : pc::DRVA_MEMBER_SCRAMBLES) {
    if (m.letter == letter) return m.params;
  }
  base::panic(std::string("archive writer: no scramble set for type letter ") + letter);
}

// Compressing is most of the cost of building a test World, and a test
// builds many Worlds on the same game files: each payload is compressed once
// per process, and the same payload gives the same bytes again. The cache
// stops growing at CACHE_LIMIT bytes of payloads; past it every payload is
// compressed anew.
constexpr std::size_t CACHE_LIMIT = std::size_t{64} << 20;

Bytes compress_member(const ArchiveMember& member) {
  Bytes payload = archive_member_payload(member);
  static std::mutex mutex;
  static std::unordered_map<std::string, Bytes> cache;
  static std::size_t cached = 0;
  std::string key(payload.begin(), payload.end());
  {
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  Bytes packed = formats::lzss_encode(payload);
  const std::size_t size = key.size();
  std::lock_guard lock(mutex);
  if (cached + size <= CACHE_LIMIT && cache.emplace(std::move(key), packed).second) cached += size;
  return packed;
}

}  // namespace

Bytes archive_member_payload(const ArchiveMember& member) {
  if (member.type == 0) return member.data;
  ByteWriter w;
  w.str("edz").u8(static_cast<std::uint8_t>(member.type));
  w.bytes(formats::archive_scramble(member.data, letter_params(member.type), ScrambleDirection::Scramble));
  return w.take();
}

namespace {

Bytes table_for(std::span<const ArchiveMember> members, std::span<const std::uint32_t> offsets) {
  ByteWriter t;
  for (std::size_t k = 0; k < members.size(); ++k) {
    t.cstr(members[k].name).u32(offsets[k]).u32(static_cast<std::uint32_t>(archive_member_payload(members[k]).size())).u32(0);
  }
  return t.take();
}

}  // namespace

Bytes archive_table(std::span<const ArchiveMember> members) {
  std::vector<std::uint32_t> offsets;
  std::uint32_t at = 16;
  for (const auto& m : members) {
    offsets.push_back(at);
    at += static_cast<std::uint32_t>(compress_member(m).size());
  }
  return table_for(members, offsets);
}

Bytes archive_head(std::int32_t count, std::uint32_t table_offset, std::uint32_t table_size) {
  ByteWriter h;
  h.u32(static_cast<std::uint32_t>(count) + pc::DRVA_COUNT_OFFSET)
      .u32(table_offset + pc::DRVA_TABLE_OFFSET_OFFSET)
      .u32(table_size + pc::DRVA_TABLE_SIZE_OFFSET);
  ByteWriter out;
  out.str("DRVA").bytes(formats::archive_scramble(h.data(), pc::DRVA_HEADER_SCRAMBLE, ScrambleDirection::Scramble));
  return out.take();
}

Bytes write_archive(std::span<const ArchiveMember> members, const ArchiveKnobs& knobs) {
  ByteWriter body;
  std::vector<std::uint32_t> offsets;
  for (const auto& m : members) {
    offsets.push_back(static_cast<std::uint32_t>(16 + body.size()));
    body.bytes(compress_member(m));
  }
  if (knobs.member_offsets) offsets = *knobs.member_offsets;
  if (offsets.size() < members.size()) base::panic("archive writer: fewer member offsets than members");

  const Bytes table = knobs.raw_table ? *knobs.raw_table : table_for(members, offsets);
  const auto table_offset = static_cast<std::uint32_t>(16 + body.size());
  ByteWriter out;
  out.bytes(archive_head(knobs.count.value_or(static_cast<std::int32_t>(members.size())),
                         knobs.table_offset.value_or(table_offset),
                         knobs.table_size.value_or(static_cast<std::uint32_t>(table.size()))));
  out.bytes(body.data());
  out.bytes(formats::archive_scramble(formats::lzss_encode(table), pc::DRVA_TABLE_SCRAMBLE, ScrambleDirection::Scramble));
  return out.take();
}

std::vector<ArchiveMember> sample_archive_members() {
  Bytes text;
  for (int i = 0; i < 40; ++i) {
    for (char c : std::string("stage ") + std::to_string(i % 7) + " enemy wave, bullets fan out\n") text.push_back(static_cast<std::uint8_t>(c));
  }
  Bytes sprite(4096);
  for (std::size_t i = 0; i < sprite.size(); ++i) sprite[i] = static_cast<std::uint8_t>((i / 64) % 5 == 0 ? 0 : (i * 7) ^ (i >> 5));
  Bytes wave(3000);
  for (std::size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<std::uint8_t>(128 + ((i * 13) % 61) - 30);

  return {
      {"velk_0100d.ver", bytes_of("0100d"), 0},
      {"text/stage1.msg", text, 'T'},
      {"Data/Title.anm", sprite, 'A'},
      {"se_shot.wav", wave, 'W'},
      {"music.jpg", sprite, 'J'},
      {"ecl/stage1.ecl", text, 'E'},
      {"tiny", bytes_of("ab"), 0},
  };
}

Bytes sample_archive() { return write_archive(sample_archive_members()); }

}  // namespace velk::testing
