// The content source's open on an in-memory game folder (the first byte says
// whether the rest is the folder's "velk.pak" or its "velk.dat"), reads of
// the first members it names and of one fixed name, and the text collection
// on the same bytes.
#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "fuzz.hpp"

#include "velk/base/byte_reader.hpp"
#include "velk/base/panic.hpp"
#include "velk/formats/archive.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/formats/text_sources.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/pack_writer.hpp"

using namespace velk;

namespace {

// A mounted pack whose only picture stands in for the fixed name read below;
// content reads never change it.
const formats::MountedPack& mounted_pack() {
  static const formats::MountedPack mounted = [] {
    formats::MountedPack m;
    auto images = std::make_shared<formats::PackImages>();
    images->by_name["velk_0100d.ver"] = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
    m.images = std::move(images);
    return m;
  }();
  return mounted;
}

// Archives claiming more members than this are left out. The open walks the
// table record by record until the claimed count or the table runs out:
// thousands of rounds of one loop for a broken count (most of the time of
// the slowest inputs), where libFuzzer's counters tell no round past the
// 128th from another. A table that runs out before its count is reached by
// small counts too.
constexpr std::int32_t ARCHIVE_MEMBERS_MAX = 1024;

// The member count an archive's header claims, read as the open reads it;
// none for bytes that are no archive.
std::optional<std::int32_t> claimed_members(std::span<const std::uint8_t> file) {
  constexpr std::uint8_t magic[4] = {'D', 'R', 'V', 'A'};
  if (file.size() < 16 || !std::equal(magic, magic + 4, file.begin())) return std::nullopt;
  const auto header = formats::archive_scramble(file.subspan(4, 12), formats::port_choices::DRVA_HEADER_SCRAMBLE,
                                                formats::ScrambleDirection::Unscramble);
  return static_cast<std::int32_t>(base::load_u32(header.data()) - formats::port_choices::DRVA_COUNT_OFFSET);
}

}  // namespace

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  const bool pack = (data[0] & 1) != 0;
  if (!pack) {
    if (auto count = claimed_members(data.subspan(1)); count && *count > ARCHIVE_MEMBERS_MAX) return;
  }
  auto storage = std::make_shared<testing::MemoryStorage>();
  storage->files[std::string(pack ? formats::PACK_FILE_NAME : formats::ARCHIVE_FILE_NAME)] = {data.begin() + 1, data.end()};
  storage->pending_polls = data[0] >> 6;
  formats::OpenGameData open(storage);
  std::optional<Expected<formats::ContentSource, Error>> done;
  for (int polls = 0; !done; ++polls) {
    if (polls > 8) base::panic("the open did not finish");
    done = open.poll();
  }
  if (!*done) return;
  // The translation tools' collection of texts from the same bytes.
  (void)formats::load_text_sources(pack ? "Velk.PAK" : "velk.dat", {data.begin() + 1, data.end()});
  const formats::ContentSource& source = **done;
  (void)formats::read_asset_with_override(source, &mounted_pack(), "VELK_0100D.VER");
  const auto& names = source.pack() ? source.pack()->names() : source.archive()->names();
  // Each read decodes its member; a few of them walk every kind of member a
  // folder can hold (the fixed name above is another). A name read already
  // would decode the same member again (a broken table often repeats one,
  // empty names most of all).
  std::array<std::string_view, 8> read;
  std::size_t reads = 0;
  for (std::size_t i = 0; i < names.size() && reads < read.size(); ++i) {
    if (std::find(read.begin(), read.begin() + reads, names[i]) != read.begin() + reads) continue;
    read[reads++] = names[i];
    (void)source.read(names[i]);
  }
}

namespace {

// The game folder's kinds of member, one or two of each, with the texts the
// collection reads: the whole folder is megabytes, and each input's open,
// copy and hash grows with its length.
std::vector<testing::GameFile> small_folder() {
  std::vector<testing::GameFile> out;
  for (const testing::GameFile& f : testing::game_data_files()) {
    const bool kept = f.name == "velk_0100d.ver" || f.name == "musiccmt.txt" || f.name == "msg1a.dat" ||
                      f.name == "msg2a.dat" || f.name == "end00a.end" || f.name == "staff00.end" ||
                      f.name == "ply00a.sht" || f.name == "sorbgm.fmt";
    if (kept) out.push_back(f);
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  auto with_tag = [](std::uint8_t tag, testing::Bytes file) {
    file.insert(file.begin(), tag);
    return file;
  };
  const std::vector<testing::GameFile> files = small_folder();
  std::vector<testing::ArchiveMember> members;
  for (const testing::GameFile& f : files) members.push_back({f.name, f.bytes});
  // Scripts and texts in one zstd frame, the shot type in a stored one.
  testing::PackWriter w;
  w.frame(formats::FrameCodec::Zstd);
  for (const testing::GameFile& f : files) {
    if (!f.name.ends_with(".sht")) w.add(f.name, f.bytes);
  }
  w.frame(formats::FrameCodec::Stored);
  for (const testing::GameFile& f : files) {
    if (f.name.ends_with(".sht")) w.add(f.name, f.bytes);
  }
  // Members that only look scrambled (an "edz" head cut short, or with a
  // letter no scramble has), the letters the sample archive lacks, and music
  // comments with CR LF breaks and no break at the end.
  const std::vector<testing::ArchiveMember> odd = {
      {"a.bin", testing::bytes_of("e"), 0},
      {"b.bin", testing::bytes_of("ed!"), 0},
      {"c.bin", testing::bytes_of("edzQ plain"), 0},
      {"d.bin", testing::bytes_of("starred member, starred member"), '*'},
      {"e.bin", testing::bytes_of("dashed member, dashed member"), '-'},
      {"f.bin", testing::bytes_of("midi member, midi member"), 'M'},
      {"musiccmt.txt", testing::bytes_of("@bgm/th_01.mid\r\nTitle\r\nA line\r\n@bgm/th_02.mid\r\nLast"), 0},
  };
  // Packs whose manifest a mutation rarely gets past its digest with: no
  // frames and no members, and the same with a byte after it.
  testing::Bytes trailing = testing::encode_manifest(formats::PackHeader{});
  trailing.push_back(0);
  return {
      with_tag(1, w.finish()),
      with_tag(0, testing::write_archive(members)),
      with_tag(0x41, testing::sample_pack()),
      with_tag(0x80, testing::sample_archive()),
      with_tag(0, testing::write_archive(odd)),
      with_tag(1, testing::PackWriter().finish()),
      with_tag(1, testing::wrap_pack({}, trailing)),
  };
}
