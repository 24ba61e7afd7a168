// Opening an arbitrary file as a DRVA archive and reading every listed member.
#include "fuzz.hpp"
#include "velk/formats/archive.hpp"
#include "velk/testing/archive_writer.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  auto opened = velk::formats::Archive::open(std::vector<std::uint8_t>(data.begin(), data.end()));
  if (!opened) return;
  for (const auto& name : opened->names()) (void)opened->read(name);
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
