// The MSG reader and a full walk of every entry: instructions, operands, texts.
#include "fuzz.hpp"

#include <variant>

#include "velk/formats/msg.hpp"
#include "velk/testing/msg_writer.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  auto file = velk::formats::parse_msg_file({data.begin(), data.end()});
  if (!file) return;
  std::size_t sink = 0;
  for (std::uint32_t entry : file->offsets) {
    // Each instruction is at least its 4-byte header, so the walk ends.
    for (auto instr = velk::formats::read_msg_instr(file->data, entry); instr;
         instr = velk::formats::read_msg_instr(file->data, instr->next())) {
      const auto op = velk::formats::decode_msg_op(*instr);
      sink += op.index();
      sink += velk::formats::decode_msg_text(instr->operands, 4).size();
    }
  }
  volatile std::size_t keep = sink;
  (void)keep;
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  velk::testing::MsgAssembler short_operands;
  const std::uint8_t two[] = {1, 2};
  short_operands.entry().raw(0, 15, two).raw(0, 3, two).ins(0, 200).ins(1, "end");
  return {velk::testing::sample_msg(), short_operands.bytes(), velk::testing::assemble_msg("entry\nentry\n0 end\n")};
}
