// The setters with their own rules and messages.
#include "settings_setters.hpp"

#include <fmt/format.h>

namespace velk::setters {
namespace {

// Each setter here turns one text into one field of Settings: it parses into a local value first
// and writes the field only on success, so a rejected text changes nothing. Fixed word lists go
// through index_of and set_code, lists and pairs through parse_list and parse_pair, and the rest
// through the shared parsers, whose messages are mostly passed on unchanged. The setters work on
// Settings alone, but the touch ones depend on order: set_touch_side may replace the layout, and
// set_touch_layout reads its text with the side in effect at that moment.
SetResult message(std::string_view text) { return fail(std::string(text)); }

// The index of the text in a list of accepted spellings, if any.
template <std::size_t N>
std::optional<std::size_t> index_of(std::string_view text, const std::string_view (&names)[N]) {
  // The comparison is exact, with no trimming or change of case, so "Sharp" does not match
  // "sharp".
  for (std::size_t i = 0; i < N; ++i)
    if (names[i] == text) return i;
  return std::nullopt;
}

// Splits at every separator; an empty text gives one empty piece.
std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The loop runs one step past the last character so that the end of the text closes the final
  // piece. "1,,2" gives "1", "" and "2", and a trailing comma adds an empty piece. The pieces are
  // views into text.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Parses every piece; the first failing piece's message ends the parse.
template <class T, class F>
Parsed<std::vector<T>> parse_list(std::string_view text, std::string_view separators, F element) {
  std::vector<T> out;
  for (std::string_view piece : split(text, separators)) {
    auto v = element(piece);
    // One bad piece discards the whole list. Empty pieces are handed to the element parser too, so
    // the number lists reject "1,2,".
    if (!v) return fail(std::move(v.error()));
    out.push_back(*v);
  }
  return out;
}

// Two elements around the first separator.
template <class T>
Parsed<std::pair<T, T>> parse_pair(std::string_view text, char separator) {
  // Only the first separator splits: "640x480" gives "640" and "480". With '-' as the separator, a
  // minus before the first number is taken for it and leaves an empty first half, which fails,
  // whereas "10--5" gives 10 and -5.
  const auto at = text.find(separator);
  if (at == std::string_view::npos) return fail(fmt::format("expected <a>{}<b>", separator));
  auto a = parse_setting_int<T>(text.substr(0, at));
  if (!a) return fail(std::move(a.error()));
  auto b = parse_setting_int<T>(text.substr(at + 1));
  if (!b) return fail(std::move(b.error()));
  return std::pair<T, T>{*a, *b};
}

// codes[i] is the stored value for the i-th name. The index is not checked against codes, so codes
// must be at least as long as the list of names.
SetResult set_code(std::uint8_t& field, std::optional<std::size_t> index, std::span<const std::uint8_t> codes,
                   std::string_view msg) {
  if (!index) return message(msg);
  field = codes[*index];
  return {};
}

// For settings whose stored code is the position of the name. The longest list using it, the
// colour filters, has five names; a sixth needs another number here. Reordering such a list
// changes the meaning of the stored codes.
constexpr std::uint8_t IN_ORDER[] = {0, 1, 2, 3, 4};

}  // namespace

SetResult set_slot_test(Settings& s, std::string_view text) {
  auto v = parse_setting_usize(text);
  if (!v) return fail(std::move(v.error()));
  s.slot_test = *v;
  return {};
}

SetResult set_pack(Settings& s, std::string_view text) {
  const auto t = trim(text);
  // A blank text is accepted and removes the pack instead of storing an empty name.
  if (t.empty()) {
    s.pack.reset();
  } else {
    s.pack = std::string(t);
  }
  return {};
}

SetResult set_language(Settings& s, std::string_view text) {
  static constexpr std::string_view NAMES[] = {"auto", "ja", "en", "ru"};
  // "auto" comes first in the list but is stored as 255, so the languages count from 0: "en" is at
  // position 2 and gives 1.
  static constexpr std::uint8_t CODES[] = {255, 0, 1, 2};
  return set_code(s.language, index_of(text, NAMES), CODES, "expected auto, ja, en or ru");
}

SetResult set_game_text(Settings& s, std::string_view text) {
  // Following is stored as an absent value, so the word itself never reaches the field.
  if (text == "follow") {
    s.game_text.reset();
    return {};
  }
  // Checks the form only: 1 to 32 characters, each a lower-case ASCII letter, a digit or '-'.
  // "pt-br" passes and "pt-BR" does not. Whether a text for that language exists is not looked up
  // here.
  bool ok = !text.empty() && text.size() <= 32;
  for (char c : text) ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-');
  if (!ok) return message("expected follow, ja or a language code (en, pt-br…)");
  s.game_text = std::string(text);
  return {};
}

SetResult set_scale(Settings& s, std::string_view text) {
  auto v = parse_setting_int<std::uint32_t>(text);
  if (!v) return fail(std::move(v.error()));
  // The two failures read differently: "x" gives "expected a u32" from the parser, and "5" gives
  // "expected 1-4".
  if (*v < 1 || *v > 4) return message("expected 1-4");
  s.scale = *v;
  return {};
}

SetResult set_audio_buffer(Settings& s, std::string_view text) {
  auto v = parse_setting_int<std::uint32_t>(text);
  if (!v) return fail(std::move(v.error()));
  // Zero is the way to write "no value": it clears the field, so a stored size is never 0.
  s.audio_buffer = *v == 0 ? std::nullopt : std::optional<std::uint32_t>(*v);
  return {};
}

SetResult set_scale_filter(Settings& s, std::string_view text) {
  static constexpr std::string_view NAMES[] = {"smooth", "sharp", "nearest"};
  return set_code(s.scale_filter, index_of(text, NAMES), IN_ORDER, "expected smooth, sharp or nearest");
}

SetResult set_render_scale(Settings& s, std::string_view text) {
  if (text == "auto") {
    // Switching to automatic keeps the last factor: "3" followed by "auto" leaves {true, 3}.
    s.render_scale = RenderScale{true, s.render_scale.factor};
    return {};
  }
  auto v = parse_setting_int<std::uint32_t>(text);
  // The parser's own message is dropped because it would not mention "auto"; a non-number and a
  // number out of range get the same text.
  if (!v || *v < 1 || *v > 3) return message("expected 1, 2, 3 or auto");
  s.render_scale = RenderScale{false, *v};
  return {};
}

SetResult set_color_filter(Settings& s, std::string_view text) {
  static constexpr std::string_view NAMES[] = {"off", "protan", "deutan", "tritan", "high_contrast"};
  return set_code(s.color_filter, index_of(text, NAMES), IN_ORDER,
                  "expected off, protan, deutan, tritan or high_contrast");
}

SetResult set_hitboxes(Settings& s, std::string_view text) {
  static constexpr std::string_view NAMES[] = {"off", "player", "all"};
  return set_code(s.hitboxes, index_of(text, NAMES), IN_ORDER, "expected off, player or all");
}

SetResult set_screenshot_size(Settings& s, std::string_view text) {
  static constexpr std::string_view NAMES[] = {"game", "window"};
  return set_code(s.screenshot_size, index_of(text, NAMES), IN_ORDER, "expected game or window");
}

SetResult set_input_display(Settings& s, std::string_view text) {
  static constexpr std::string_view NAMES[] = {"off", "top-left", "top-right", "bottom-left", "bottom-right"};
  // The corners are numbered from 0 and "off" is 255, so a position in NAMES is one more than its
  // corner's code: "bottom-left" is at position 3 and gives 2.
  static constexpr std::uint8_t CODES[] = {255, 0, 1, 2, 3};
  return set_code(s.input_display, index_of(text, NAMES), CODES,
                  "expected off, top-left, top-right, bottom-left or bottom-right");
}

SetResult set_touch(Settings& s, std::string_view text) {
  // "off" is code 2 here and "auto" is 0, unlike the filter and hitbox settings, where "off" is 0.
  static constexpr std::string_view NAMES[] = {"auto", "on", "off"};
  return set_code(s.touch, index_of(text, NAMES), IN_ORDER, "expected auto, on or off");
}

SetResult set_touch_move(Settings& s, std::string_view text) {
  static constexpr std::string_view NAMES[] = {"drag", "stick", "fixed"};
  return set_code(s.touch_move, index_of(text, NAMES), IN_ORDER, "expected drag, stick or fixed");
}

SetResult set_touch_focus(Settings& s, std::string_view text) {
  static constexpr std::string_view NAMES[] = {"hold", "toggle"};
  return set_code(s.touch_focus, index_of(text, NAMES), IN_ORDER, "expected hold or toggle");
}

// Switching sides moves the layout along only while it is the untouched
// default of the old side; an edited layout stays where the user put it.
SetResult set_touch_side(Settings& s, std::string_view text) {
  // Left unset on purpose of the branches below: both accepted words assign it, and any other text
  // returns before it is read.
  bool left;
  if (text == "right") {
    left = false;
  } else if (text == "left") {
    left = true;
  } else {
    return message("expected right or left");
  }
  if (touch_layout_eq(s.touch_layout, default_touch_layout(s.touch_side)))
    s.touch_layout = default_touch_layout(left);
  // Must come after the comparison above, which needs the old side. Written earlier, an untouched
  // layout would be compared with the new side's default and could be taken for an edited one.
  s.touch_side = left;
  return {};
}

SetResult set_touch_layout(Settings& s, std::string_view text) {
  // The current side is passed in, so when both settings are to be applied, the side has to be set
  // before the layout.
  auto v = parse_touch_layout(text, s.touch_side);
  if (!v) return fail(std::move(v.error()));
  s.touch_layout = std::move(*v);
  return {};
}

// Bounds are not tested here; for an entry of kind Range, Entry::set_from_text checks them before
// it calls the setter.
SetResult set_power(Settings& s, std::string_view text) {
  auto v = parse_setting_f32(text);
  if (!v) return fail(std::move(v.error()));
  s.power = *v;
  return {};
}

SetResult set_bomb(Settings& s, std::string_view text) {
  auto v = parse_setting_usize(text);
  if (!v) return fail(std::move(v.error()));
  // Zero is a real value and is stored, unlike in set_audio_buffer. "-1" never gets this far and
  // fails with the parser's "expected a usize".
  if (*v > 4) return message("expected 0-4");
  s.bomb = *v;
  return {};
}

SetResult set_stage(Settings& s, std::string_view text) {
  auto v = parse_stage(text);
  // parse_stage gives no reason for a failure, so the message is added here, as in the next two
  // setters. The stored value is the index, so "4b" stores 4.
  if (!v) return message("unknown stage");
  s.stage = *v;
  return {};
}

SetResult set_player(Settings& s, std::string_view text) {
  auto v = parse_shot_type(text);
  if (!v) return message("unknown shot type");
  s.player = *v;
  return {};
}

SetResult set_rank(Settings& s, std::string_view text) {
  auto v = parse_difficulty(text);
  if (!v) return message("unknown difficulty");
  // The field holds the enumerator's number, so "lunatic" is stored as 3.
  s.rank = static_cast<std::uint32_t>(*v);
  return {};
}

SetResult set_ending(Settings& s, std::string_view text) {
  auto v = parse_ending(text);
  if (!v) return fail(std::move(v.error()));
  s.ending = std::move(*v);
  return {};
}

SetResult set_replay_rate(Settings& s, std::string_view text) {
  // The row's position is the stored code, so the order must match the index described at
  // `replay_rate`.
  static constexpr std::pair<std::string_view, std::string_view> RATES[] = {
      {"1", "4"}, {"1", "2"}, {"3", "4"}, {"1", "1"}, {"2", "1"}, {"4", "1"}, {"8", "1"},
  };
  const auto slash = text.find('/');
  for (std::size_t i = 0; i < std::size(RATES); ++i) {
    const auto& [num, den] = RATES[i];
    // Without a slash only the whole rates can match: "2" is found at i = 4. With one, both halves
    // must equal the row's text, so "2/1" also gives 4, but "2/4" is not reduced to 1/2 and fails.
    const bool match = slash == std::string_view::npos
                           ? den == "1" && text == num
                           : text.substr(0, slash) == num && text.substr(slash + 1) == den;
    if (match) {
      s.replay_rate = static_cast<std::uint8_t>(i);
      return {};
    }
  }
  return message("expected 1/4, 1/2, 3/4, 1, 2, 4 or 8");
}

SetResult set_anm_int(Settings& s, std::string_view text) {
  using Pair = std::pair<std::uint64_t, std::uint16_t>;
  // Commas separate the pairs and a colon splits each one: "120:7,300:12" gives (120, 7) and (300,
  // 12). Order and duplicates are kept. An id above 65535 fails with "expected a u16".
  auto v = parse_list<Pair>(text, ",", [](std::string_view piece) -> Parsed<Pair> {
    const auto at = piece.find(':');
    if (at == std::string_view::npos) return fail(std::string("expected <a>:<b>"));
    auto frame = parse_setting_int<std::uint64_t>(piece.substr(0, at));
    if (!frame) return fail(std::move(frame.error()));
    auto id = parse_setting_int<std::uint16_t>(piece.substr(at + 1));
    if (!id) return fail(std::move(id.error()));
    return Pair{*frame, *id};
  });
  if (!v) return fail(std::move(v.error()));
  // The new list replaces the old one; repeated calls do not add up.
  s.anm_int = std::move(*v);
  return {};
}

SetResult set_anm_pos(Settings& s, std::string_view text) {
  // Any number of values is accepted, and blanks around a value do no harm because the parser
  // trims each piece: "1.5, -2" gives 1.5 and -2.
  auto v = parse_list<float>(text, ",", parse_setting_f32);
  if (!v) return fail(std::move(v.error()));
  s.anm_pos = std::move(*v);
  return {};
}

SetResult set_result_shots(Settings& s, std::string_view text) {
  auto v = parse_list<std::uint32_t>(text, ",", parse_setting_int<std::uint32_t>);
  if (!v) return fail(std::move(v.error()));
  s.result_shots = std::move(*v);
  return {};
}

SetResult set_clrd(Settings& s, std::string_view text) {
  auto v = parse_list<std::uint16_t>(text, ",", parse_clear_mask);
  if (!v) return fail(std::move(v.error()));
  // Checked after the parse, so a malformed mask is reported before a missing one. Two masks are
  // the minimum: "0x0F,255" stores 15 and 255.
  if (v->size() < 2) return message("expected <shot>,<any>[,<nc>]");
  s.clrd = std::move(*v);
  return {};
}

SetResult set_screen_fx(Settings& s, std::string_view text) {
  // Colon and comma are interchangeable here: "0:1:10,20,30,40" gives frame 0, type 1 and the
  // params 10, 20, 30 and 40.
  auto v = parse_list<std::int64_t>(text, ":,", parse_setting_int<std::int64_t>);
  if (!v) return fail(std::move(v.error()));
  // The exact count is what makes the fixed indices below valid.
  if (v->size() != 6) return message("expected 6 numbers");
  const auto& n = *v;
  s.screen_fx = ScreenFx{n[0], n[1], {n[2], n[3], n[4], n[5]}};
  return {};
}

SetResult set_shot_size(Settings& s, std::string_view text) {
  // The separator is a lower-case 'x'; "640X480" has none and fails with "expected <a>x<b>".
  auto v = parse_pair<std::uint32_t>(text, 'x');
  if (!v) return fail(std::move(v.error()));
  s.shot_size = *v;
  return {};
}

SetResult set_session_dump(Settings& s, std::string_view text) {
  // "100-200" is stored as (100, 200). The order of the two numbers is not compared.
  auto v = parse_pair<std::int64_t>(text, '-');
  if (!v) return fail(std::move(v.error()));
  s.session_dump = *v;
  return {};
}

}  // namespace velk::setters
