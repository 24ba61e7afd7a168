// ECL files: the header, then every sub walked instruction by instruction
// with the enemy group's decoder and the spell-card texts.
#include <algorithm>

#include "fuzz.hpp"
#include "velk/formats/ecl.hpp"
#include "velk/testing/ecl_writer.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  using namespace velk::formats;
  auto file = parse_ecl_file(std::vector<std::uint8_t>(data.begin(), data.end()));
  if (!file) return;
  const std::span<const std::uint8_t> script = file->data;
  for (std::uint32_t sub : file->subs) {
    std::uint64_t pos = sub;
    for (int steps = 0; steps < 4096; ++steps) {
      auto in = read_ecl_instr_header(script, pos);
      if (!in || in->opcode == ECL_END_OPCODE) break;
      (void)decode_ecl_args(in->opcode, script, *in);
      (void)ecl_operand(script, *in, 20);
      if (in->opcode == ECL_SPELL_CARD_OPCODE) {
        const std::size_t end = std::min<std::uint64_t>(script.size(), pos + in->size);
        (void)decode_spell_card_text(script.subspan(static_cast<std::size_t>(pos), end - static_cast<std::size_t>(pos)));
      }
      pos += in->size;
    }
  }
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  std::vector<std::vector<std::uint8_t>> seeds = {sample_ecl()};
  // One sub holding every opcode of the enemy group.
  EclAssembler all;
  for (std::uint16_t op : velk::formats::enemy_group_opcodes()) all.op(op, 0, {1, EclReg{-10001}, 2.0f, 3, 4, 5, 6});
  seeds.push_back(write_ecl({{all.end().take()}, {}}));
  return seeds;
}
