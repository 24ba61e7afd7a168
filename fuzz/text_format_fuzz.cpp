// Text expansion with a pack translation that is arbitrary text: the format
// of a built-in row comes from the pack, its arguments are fixed. Also runs
// the Shift-JIS codec both ways over the same bytes.
#include <string>

#include "fuzz.hpp"
#include "velk/base/sjis.hpp"
#include "velk/output/text_ref.hpp"

using velk::output::TextNode;
using velk::output::TextRef;

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  const std::string text(reinterpret_cast<const char*>(data.data()), data.size());
  const std::string decoded = velk::base::sjis_decode(text);
  (void)velk::base::sjis_encode(text);
  (void)velk::base::sjis_encode(decoded);

  const TextNode name = TextNode::with_origin(text, velk::output::SpellOrigin{0, 0, 1});
  const TextNode row = velk::output::resolve(
      TextRef::make(26), {name, TextNode::number(-1), TextNode::number(INT64_MIN), TextNode::plain("x")});
  const velk::output::PackTexts pack{{"builtin/stats.row", text}, {"spell/1/name", text}};
  (void)velk::output::expand(pack, row);
  (void)velk::output::format_text(text, {}, [](const TextNode&) { return std::string(); });
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  const auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  return {bytes("%s %6d %6d %6d %6d %6d %6d"), bytes("%-05.3d|%5%|%s%x%"), bytes("%99999999d%.70000d"),
          bytes(velk::base::sjis_encode("起動してからの時間　%.2d:%.2d:%.2d")), bytes("\x82\xa0\x82\x41\xf0\x40\xff")};
}
