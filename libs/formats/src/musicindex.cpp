// The music index reader.
#include "velk/formats/musicindex.hpp"

#include "velk/base/byte_reader.hpp"
#include "velk/base/text.hpp"

namespace velk::formats {

// Walks fixed-size records until one starts with a 0 byte or too few bytes remain, and from then
// on stays ended; read_bgm_index drains it into a vector.
std::optional<BgmIndexEntry> BgmIndexReader::next() {
  if (ended_ || bytes_.size() - at_ < BGM_INDEX_RECORD_SIZE || bytes_[at_] == 0) {
    ended_ = true;
    return std::nullopt;
  }
  const std::uint8_t* p = bytes_.data() + at_;
  at_ += BGM_INDEX_RECORD_SIZE;

  BgmIndexEntry e;
  e.name = base::utf8_lossy(bytes_.subspan(at_ - BGM_INDEX_RECORD_SIZE, BGM_INDEX_NAME_SIZE));
  // Only the padding goes: a NUL with other characters after it stays.
  while (!e.name.empty() && e.name.back() == '\0') e.name.pop_back();
  e.data_offset = base::load_u32(p + 16);
  // The stored values are divided down to whole frames, dropping any remainder. Bytes 20 to 23 of
  // the record are not read.
  e.loop_start = base::load_u32(p + 24) / BGM_FRAME_SIZE;
  e.length = base::load_u32(p + 28) / BGM_FRAME_SIZE;
  return e;
}

std::vector<BgmIndexEntry> read_bgm_index(std::span<const std::uint8_t> bytes) {
  std::vector<BgmIndexEntry> out;
  BgmIndexReader reader(bytes);
  while (auto e = reader.next()) out.push_back(std::move(*e));
  return out;
}

}  // namespace velk::formats
