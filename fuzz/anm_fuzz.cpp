// ANM files: the chain, every entry, its texture, and operand reads over
// every script.
#include "fuzz.hpp"
#include "velk/formats/anm.hpp"
#include "velk/testing/anm_writer.hpp"

// Runs the input through the separate entry and texture parsers first, then through the whole-file
// loader, whose scripts are walked instruction by instruction. The first pass discards its
// results, so entries are still tried one by one in a file the loader refuses.
void velk_fuzz_one(std::span<const std::uint8_t> data) {
  using namespace velk::formats;
  if (auto offsets = parse_anm_file(data)) {
    for (std::uint64_t at : *offsets) {
      (void)parse_anm_entry(data, at);
      (void)parse_vktx_texture(data, at);
    }
  }
  auto file = load_anm_file(data);
  if (!file) return;
  for (const AnmEntry& e : file->entries) {
    for (const AnmScript& s : e.scripts) {
      const auto code = s.code();
      for (std::size_t at = 0; at + 4 <= code.size();) {
        // The size is little-endian in bytes 2 and 3, so 0C 00 gives 12; the loop condition keeps
        // both bytes in range.
        const std::uint16_t size = static_cast<std::uint16_t>(code[at + 2] | (code[at + 3] << 8));
        (void)anm_instr_args3(code, at, size, 0);
        (void)anm_instr_arg(code, at, size, 5);
        // A zero size would leave the offset where it is and loop forever.
        if (size == 0) break;
        at += size;
      }
    }
  }
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  std::vector<std::vector<std::uint8_t>> seeds = {sample_anm()};
  for (std::uint16_t format = 1; format <= 5; ++format) {
    AnmEntrySpec e = sample_anm_entry();
    Bytes rgba(4 * 4 * 4, 0x80);
    e.texture = AnmTextureSpec{format, 4, 4, encode_vktx_pixels(format, rgba)};
    AnmEntrySpec plain;
    plain.name = "plain";
    plain.scripts = {{0, AnmAssembler().op(1, 0, {0}).end().take()}};
    seeds.push_back(write_anm({e, plain}));
  }
  return seeds;
}
