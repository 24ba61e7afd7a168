// The content source's open on an in-memory game folder (the first byte says
// whether the rest is the folder's "velk.pak" or its "velk.dat"), reads
// through it, and the text collection on the same bytes.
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
  for (std::size_t i = 0; i < names.size() && i < 64; ++i) (void)source.read(names[i]);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  auto with_tag = [](std::uint8_t tag, testing::Bytes file) {
    file.insert(file.begin(), tag);
    return file;
  };
  return {
      with_tag(1, testing::game_data_pack()),
      with_tag(0, testing::game_data_archive()),
      with_tag(0x41, testing::sample_pack()),
      with_tag(0x80, testing::sample_archive()),
  };
}
