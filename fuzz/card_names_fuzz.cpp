// The spell-card name walk over arbitrary enemy-script bytes: it always ends
// and only ever names cards inside the table.
#include "fuzz.hpp"
#include "records/card_names.hpp"
#include "velk/testing/ecl_writer.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  velk::CardNameTable table;
  velk::collect_card_names(std::vector<std::uint8_t>(data.begin(), data.end()), table);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  using namespace velk::testing;
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.push_back(write_ecl(sample_ecl_spec()));
  EclSpec spec;
  velk::formats::SpellCardText text;
  text.card_number = 5;
  text.name = "Seed";
  EclAssembler a;
  a.spell_card(0, text).end();
  spec.subs.push_back(a.take());
  spec.subs.push_back(spec.subs.back());
  seeds.push_back(write_ecl(spec));
  return seeds;
}
