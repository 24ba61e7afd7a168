#include "launcher/start_screen.hpp"

#include "settings.hpp"
#include "velk/base/text.hpp"

namespace velk {

std::string_view classify_start_error(std::string_view message) {
  struct Rule {
    std::string_view a, b, key;
  };
  // The closing bracket keeps error numbers 20-29 and 50-59 from matching.
  static constexpr Rule RULES[] = {
      {"os error 2)", "no such file", "err_missing"},
      {"cannot find", "not found", "err_missing"},
      {"os error 13", "os error 5)", "err_denied"},
      {"permission denied", "access is denied", "err_denied"},
      {"drva", "archive", "err_damaged"},
      {"truncated", "missing or short", "err_damaged"},
  };
  const std::string lower = base::ascii_lower(message);
  for (const Rule& r : RULES)
    if (lower.find(r.a) != std::string::npos || lower.find(r.b) != std::string::npos) return r.key;
  return "start_failed_body";
}

std::string shorten_home(std::string_view message, std::optional<std::string_view> home) {
  if (!home || home->size() <= 1 || !base::is_utf8(*home)) return std::string(message);
  std::string out;
  out.reserve(message.size());
  std::size_t i = 0;
  while (i < message.size()) {
    const std::size_t at = message.find(*home, i);
    if (at == std::string_view::npos) break;
    const std::size_t end = at + home->size();
    bool boundary = end == message.size();
    if (!boundary) {
      std::size_t pos = end;
      const char32_t c = base::utf8_next(message, pos);
      boundary = c == U'/' || c == U':' || c == U'"' || c == U'\'' || base::is_white_space(c);
    }
    out.append(message.substr(i, at - i));
    if (boundary) {
      out += '~';
      i = end;
    } else {
      out += message[at];
      i = at + 1;
    }
  }
  out.append(message.substr(i));
  return out;
}

std::optional<std::string> cheats_notice_text(UiLanguage language, std::span<const std::string_view> keys) {
  if (keys.empty()) return std::nullopt;
  std::string list;
  for (std::string_view key : keys) {
    const Entry* e = find_entry(key);
    if (!e) continue;
    if (!list.empty()) list += ", ";
    list += lookup_ui_text(language, "entry." + std::string(e->key) + ".label", e->label);
  }
  return tr_args(language, "cheats_nosave", {UiArg{"list", list}});
}

}  // namespace velk
