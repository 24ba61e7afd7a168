// The content source's open on an in-memory game folder (the first byte says
// whether the rest is the folder's "velk.pak" or its "velk.dat"), reads of
// the first members it names and of one fixed name, and the text collection
// on the same bytes.
#include "fuzz.hpp"

#include "velk/base/panic.hpp"
#include "velk/formats/content.hpp"
#include "velk/formats/text_sources.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/game_folder.hpp"
#include "velk/testing/memory_storage.hpp"
#include "velk/testing/pack_writer.hpp"

using namespace velk;

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  auto storage = std::make_shared<testing::MemoryStorage>();
  const bool pack = (data[0] & 1) != 0;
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
  formats::MountedPack mounted;
  {
    auto images = std::make_shared<formats::PackImages>();
    images->by_name["velk_0100d.ver"] = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
    mounted.images = images;
  }
  (void)formats::read_asset_with_override(source, &mounted, "VELK_0100D.VER");
  const auto& names = source.pack() ? source.pack()->names() : source.archive()->names();
  // Each read decodes its member; a few of them walk every kind of member a
  // folder can hold (the fixed name above is another).
  for (std::size_t i = 0; i < names.size() && i < 8; ++i) (void)source.read(names[i]);
}

namespace {

// The game folder's kinds of member, one or two of each, with the texts the
// collection reads: the whole folder is megabytes, and each input's open,
// copy and hash grows with its length.
std::vector<testing::GameFile> small_folder() {
  std::vector<testing::GameFile> out;
  for (testing::GameFile& f : testing::game_data_files()) {
    const bool kept = f.name == "velk_0100d.ver" || f.name == "musiccmt.txt" || f.name == "msg1a.dat" ||
                      f.name == "msg2a.dat" || f.name == "end00a.end" || f.name == "staff00.end" ||
                      f.name == "ply00a.sht" || f.name == "sorbgm.fmt";
    if (kept) out.push_back(std::move(f));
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
  return {
      with_tag(1, w.finish()),
      with_tag(0, testing::write_archive(members)),
      with_tag(0x41, testing::sample_pack()),
      with_tag(0x80, testing::sample_archive()),
  };
}
