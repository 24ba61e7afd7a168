// Pack::open and Pack::read on arbitrary bytes, with the verification pass.
#include "fuzz.hpp"

#include "velk/formats/pack.hpp"
#include "velk/formats/verify.hpp"
#include "velk/testing/pack_writer.hpp"

using namespace velk;

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  auto pack = formats::Pack::open({data.begin(), data.end()});
  if (!pack) return;
  (void)formats::verify_game_data(*pack);
  // Each member twice: the second read takes the cached frame and the verified flag.
  for (int pass = 0; pass < 2; ++pass) {
    for (const std::string& name : pack->names()) (void)pack->read(name);
  }
  (void)pack->read("not-there");
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using formats::FrameCodec;
  std::vector<std::vector<std::uint8_t>> seeds = {testing::sample_pack(), testing::sample_bgm_pack()};
  testing::PackWriter many;
  for (int f = 0; f < 4; ++f) {
    many.frame(f % 2 ? FrameCodec::Stored : FrameCodec::Zstd);
    for (int m = 0; m < 3; ++m) many.add("f" + std::to_string(f) + "m" + std::to_string(m), std::string(40 + m, char('a' + f)));
  }
  seeds.push_back(many.finish());
  // A frame without its size in the zstd header goes through the growing decoder.
  const testing::Bytes raw(3000, 'u');
  const testing::Bytes unsized = testing::zstd_compress(raw, 3, false);
  formats::PackHeader h;
  h.frames.push_back({32, unsized.size(), raw.size(), FrameCodec::Zstd});
  formats::PackEntry e;
  e.name = "Unsized.Bin";
  e.length = raw.size();
  e.digest = formats::sha256(raw);
  h.entries.push_back(e);
  seeds.push_back(testing::wrap_pack(unsized, testing::encode_manifest(h)));
  return seeds;
}
