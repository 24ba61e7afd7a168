// Opening an arbitrary file as a DRVA archive and reading every listed member,
// from the whole file in memory and from the same file read in place: both
// must give the same answers.
#include "fuzz.hpp"
#include "velk/base/panic.hpp"
#include "velk/formats/archive.hpp"
#include "velk/testing/archive_writer.hpp"
#include "velk/testing/memory_storage.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  using velk::formats::Archive;
  auto whole = Archive::open(std::vector<std::uint8_t>(data.begin(), data.end()));
  auto in_place =
      Archive::open(std::make_shared<const velk::testing::MemoryFile>(velk::testing::Bytes(data.begin(), data.end())));
  if (whole.has_value() != in_place.has_value()) velk::base::panic("the two opens disagree");
  if (!whole) {
    if (!(whole.error() == in_place.error())) velk::base::panic("the two opens fail differently");
    return;
  }
  if (whole->names() != in_place->names()) velk::base::panic("the two opens list different names");
  for (const auto& name : whole->names()) {
    const auto a = whole->read(name);
    const auto b = in_place->read(name);
    if (a.has_value() != b.has_value() || (a && *a != *b) || (!a && !(a.error() == b.error()))) {
      velk::base::panic("the two reads of " + name + " disagree");
    }
  }
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.push_back(sample_archive());
  seeds.push_back(write_archive(std::vector<ArchiveMember>{{"a", bytes_of("edzAxyz"), 0}, {"A", bytes_of("dup"), 0}}));
  ArchiveKnobs broken;
  broken.member_offsets = std::vector<std::uint32_t>{16, 0xffff'fff0};
  seeds.push_back(write_archive(std::vector<ArchiveMember>{{"x", bytes_of("1234"), 0}, {"y", bytes_of("5678"), 0}}, broken));
  return seeds;
}
