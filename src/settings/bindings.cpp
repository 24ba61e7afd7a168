// Key-list and pad-button parsing, and the default bindings.
#include "bindings.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "settings_parsers.hpp"
#include "velk/base/panic.hpp"

namespace velk {

// Codes are USB HID keyboard usages (SDL scancodes): letters 4..29, digits
// 1..9 at 30..38 and 0 at 39, the keypad from 84, the modifiers from 224.
const std::array<KeyName, 83> KEY_NAMES = {{
    {"KeyA", 4}, {"KeyB", 5}, {"KeyC", 6}, {"KeyD", 7}, {"KeyE", 8}, {"KeyF", 9}, {"KeyG", 10},
    {"KeyH", 11}, {"KeyI", 12}, {"KeyJ", 13}, {"KeyK", 14}, {"KeyL", 15}, {"KeyM", 16}, {"KeyN", 17},
    {"KeyO", 18}, {"KeyP", 19}, {"KeyQ", 20}, {"KeyR", 21}, {"KeyS", 22}, {"KeyT", 23}, {"KeyU", 24},
    {"KeyV", 25}, {"KeyW", 26}, {"KeyX", 27}, {"KeyY", 28}, {"KeyZ", 29},
    {"Digit0", 39}, {"Digit1", 30}, {"Digit2", 31}, {"Digit3", 32}, {"Digit4", 33}, {"Digit5", 34},
    {"Digit6", 35}, {"Digit7", 36}, {"Digit8", 37}, {"Digit9", 38},
    {"ArrowUp", 82}, {"ArrowDown", 81}, {"ArrowLeft", 80}, {"ArrowRight", 79},
    {"Numpad0", 98}, {"Numpad1", 89}, {"Numpad2", 90}, {"Numpad3", 91}, {"Numpad4", 92}, {"Numpad5", 93},
    {"Numpad6", 94}, {"Numpad7", 95}, {"Numpad8", 96}, {"Numpad9", 97}, {"NumpadAdd", 87},
    {"NumpadSubtract", 86}, {"NumpadMultiply", 85}, {"NumpadDivide", 84}, {"NumpadDecimal", 99},
    {"NumpadEnter", 88},
    {"ShiftLeft", 225}, {"ShiftRight", 229}, {"ControlLeft", 224}, {"ControlRight", 228},
    {"Escape", 41}, {"Enter", 40}, {"Space", 44}, {"Tab", 43}, {"Backspace", 42}, {"Insert", 73},
    {"Delete", 76}, {"Home", 74}, {"End", 77}, {"PageUp", 75}, {"PageDown", 78}, {"Minus", 45},
    {"Equal", 46}, {"BracketLeft", 47}, {"BracketRight", 48}, {"Backslash", 49}, {"Semicolon", 51},
    {"Quote", 52}, {"Backquote", 53}, {"Comma", 54}, {"Period", 55}, {"Slash", 56}, {"CapsLock", 57},
}};

// A button's index here is its PadButton value, because parse_pad_buttons casts the index it
// finds: "West" at index 2 becomes PadButton::West. Inserting or reordering a name needs the same
// change in the enum.
const std::array<std::string_view, 17> PAD_BUTTON_NAMES = {
    "South", "East", "West", "North", "LeftTrigger", "RightTrigger", "LeftTrigger2", "RightTrigger2",
    "Start", "LeftThumb", "RightThumb", "LeftZ", "RightZ", "RightStickUp", "RightStickDown",
    "RightStickLeft", "RightStickRight",
};

namespace {

// The shared shape of key lists and button lists: "none" or empty, else
// names split at ','; the first bad piece decides the message, and a list too
// long is only reported once every name was valid.
template <class Code, class Lookup>
Expected<std::vector<Code>, std::string> parse_bound_list(std::string_view text, Lookup lookup,
                                                          std::string_view unknown, std::string_view noun) {
  const auto t = trim(text);
  std::vector<Code> out;
  // An empty result means the input is unbound, not that parsing failed. Only the whole text may
  // be "none": in "KeyZ,none" the second piece goes to the lookup and is refused as an unknown
  // name.
  if (t.empty() || t == "none") return out;
  std::size_t start = 0;
  // The loop runs one step past the last character so that the end of the text closes the last
  // piece just as a comma does. "KeyZ, KeyX" has ten characters, and its pieces close at i = 4 and
  // i = 10.
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (i < t.size() && t[i] != ',') continue;
    // Spaces around a comma are dropped here. A doubled or trailing comma yields an empty piece,
    // which matches no name and fails the whole list.
    const auto piece = trim(t.substr(start, i - start));
    start = i + 1;
    const std::optional<Code> code = lookup(piece);
    if (!code) return fail(fmt::format("{}: {}", piece, unknown));
    if (std::find(out.begin(), out.end(), *code) != out.end()) return fail(fmt::format("{} is listed twice", piece));
    out.push_back(*code);
  }
  // Four codes pass and a fifth fails. Since out is local, a refused text hands the caller a
  // message and no partial list.
  if (out.size() > MAX_BOUND) return fail(fmt::format("at most {} {}", MAX_BOUND, noun));
  return out;
}

}  // namespace

Expected<KeyList, std::string> parse_key_list(std::string_view text) {
  // Names must match exactly, letter case included, so "keyz" finds nothing and the parser reports
  // it.
  auto lookup = [](std::string_view name) -> std::optional<KeyCode> {
    for (const KeyName& k : KEY_NAMES)
      if (k.name == name) return k.code;
    return std::nullopt;
  };
  // KeyCode has to be spelled out: Code appears only in the return type of parse_bound_list, so it
  // cannot be deduced from the arguments.
  return parse_bound_list<KeyCode>(text, lookup, "not a bindable key name (KeyZ, ArrowUp, ShiftLeft…)", "keys");
}

KeyMap default_key_map() {
  auto p = [](std::string_view text) {
    auto v = parse_key_list(text);
    // The defaults pass through the same parser as the user's text, so a misspelled or repeated
    // name in them stops the program instead of leaving an input unbound unnoticed.
    if (!v) base::panic(fmt::format("default keys: {}", v.error()));
    // The lambda returns a KeyList by value, so the list is moved out of v before v goes away.
    return std::move(*v);
  };
  // The lists fill KeyMap by position, in the order of its members: "KeyZ" lands in shot and
  // "KeyR" in retry. All members share one type, so swapped entries would still compile.
  return KeyMap{p("ArrowUp,Numpad8"), p("ArrowDown,Numpad2"), p("ArrowLeft,Numpad4"), p("ArrowRight,Numpad6"),
                p("KeyZ"), p("KeyX"), p("ShiftLeft,ShiftRight"), p("Escape"), p("ControlLeft,ControlRight"),
                p("Enter"), p("KeyQ"), p("KeyR")};
}

Expected<PadList, std::string> parse_pad_buttons(std::string_view text) {
  auto lookup = [](std::string_view name) -> std::optional<PadButton> {
    for (std::size_t i = 0; i < PAD_BUTTON_NAMES.size(); ++i)
      if (PAD_BUTTON_NAMES[i] == name) return static_cast<PadButton>(i);
    return std::nullopt;
  };
  return parse_bound_list<PadButton>(text, lookup, "not a bindable pad button (South, East, LeftTrigger2, RightZ…)",
                                     "buttons");
}

PadMap default_pad_map() {
  auto p = [](std::string_view text) {
    auto v = parse_pad_buttons(text);
    if (!v) base::panic(fmt::format("default buttons: {}", v.error()));
    return std::move(*v);
  };
  // Filled by position like the key map: North goes to skip, and the three "none" texts leave
  // enter, quit and retry without a button.
  return PadMap{p("South"), p("East"), p("West"), p("LeftTrigger"), p("North"), p("none"), p("none"), p("none")};
}

}  // namespace velk
