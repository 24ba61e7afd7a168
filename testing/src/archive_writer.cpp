// The DRVA archive writer used by tests and the synthetic game folder.
#include "velk/testing/archive_writer.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "velk/formats/archive.hpp"
#include "velk/formats/lzss.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/base/panic.hpp"
#include "velk/testing/fixture_cache.hpp"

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
// compressed anew. Each case of a test program runs in a process of its own,
// so a payload of DISK_CACHE_MIN bytes or more is also looked up in the
// fixture cache shared by the program's processes (the game's sprite sheets
// and scripts); a smaller one compresses faster than a file is read. Both
// are keyed by the payload's digest, and the payloads themselves are not
// copied: under the address sanitizer a copy of the game's files costs as
// much as reading them.
constexpr std::size_t CACHE_LIMIT = std::size_t{64} << 20;
constexpr std::size_t DISK_CACHE_MIN = std::size_t{4} << 10;

std::shared_ptr<const Bytes> compress_payload(std::span<const std::uint8_t> payload) {
  static std::mutex mutex;
  static std::unordered_map<std::string, std::shared_ptr<const Bytes>> cache;
  static std::size_t cached = 0;
  std::string key = fixture_cache_key("lzss", payload);
  {
    std::lock_guard lock(mutex);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
  }
  std::optional<Bytes> found;
  if (payload.size() >= DISK_CACHE_MIN) found = fixture_cache_find(key);
  auto packed = std::make_shared<const Bytes>(found ? std::move(*found) : formats::lzss_encode(payload));
  if (!found && payload.size() >= DISK_CACHE_MIN) fixture_cache_put(key, *packed);
  std::lock_guard lock(mutex);
  if (cached + payload.size() <= CACHE_LIMIT && cache.emplace(std::move(key), packed).second) cached += payload.size();
  return packed;
}

// A member as the archive stores it.
struct PackedMember {
  std::uint32_t payload_size = 0;
  std::shared_ptr<const Bytes> packed;
};

PackedMember pack_member(const ArchiveMember& member) {
  if (member.type == 0) return {static_cast<std::uint32_t>(member.data.size()), compress_payload(member.data)};
  const Bytes payload = archive_member_payload(member);
  return {static_cast<std::uint32_t>(payload.size()), compress_payload(payload)};
}

std::vector<PackedMember> pack_members(std::span<const ArchiveMember> members) {
  std::vector<PackedMember> packed;
  packed.reserve(members.size());
  for (const ArchiveMember& m : members) packed.push_back(pack_member(m));
  return packed;
}

// Offsets of members stored back to back from offset 16.
std::vector<std::uint32_t> member_offsets(std::span<const PackedMember> packed) {
  std::vector<std::uint32_t> offsets;
  std::uint32_t at = 16;
  for (const PackedMember& p : packed) {
    offsets.push_back(at);
    at += static_cast<std::uint32_t>(p.packed->size());
  }
  return offsets;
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

Bytes table_for(std::span<const ArchiveMember> members, std::span<const std::uint32_t> offsets,
                std::span<const PackedMember> packed) {
  ByteWriter t;
  for (std::size_t k = 0; k < members.size(); ++k) {
    t.cstr(members[k].name).u32(offsets[k]).u32(packed[k].payload_size).u32(0);
  }
  return t.take();
}

}  // namespace

Bytes archive_table(std::span<const ArchiveMember> members) {
  const std::vector<PackedMember> packed = pack_members(members);
  return table_for(members, member_offsets(packed), packed);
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
  const std::vector<PackedMember> packed = pack_members(members);
  std::vector<std::uint32_t> offsets = member_offsets(packed);
  std::size_t body_size = 0;
  for (const PackedMember& p : packed) body_size += p.packed->size();
  if (knobs.member_offsets) offsets = *knobs.member_offsets;
  if (offsets.size() < members.size()) base::panic("archive writer: fewer member offsets than members");

  const Bytes table = knobs.raw_table ? *knobs.raw_table : table_for(members, offsets, packed);
  const auto table_offset = static_cast<std::uint32_t>(16 + body_size);
  const Bytes head = archive_head(knobs.count.value_or(static_cast<std::int32_t>(members.size())),
                                  knobs.table_offset.value_or(table_offset),
                                  knobs.table_size.value_or(static_cast<std::uint32_t>(table.size())));
  const Bytes packed_table =
      formats::archive_scramble(formats::lzss_encode(table), pc::DRVA_TABLE_SCRAMBLE, ScrambleDirection::Scramble);
  Bytes out;
  out.reserve(head.size() + body_size + packed_table.size());
  out.insert(out.end(), head.begin(), head.end());
  for (const PackedMember& p : packed) out.insert(out.end(), p.packed->begin(), p.packed->end());
  out.insert(out.end(), packed_table.begin(), packed_table.end());
  return out;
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
