/*
 * Turns the JSON reply that describes a release into a ReleaseInfo, or into nothing when the reply
 * cannot be used. The text goes through a flat nesting scan before the JSON parser sees it; after
 * that the tag and the page address are required, while the assets may be absent. Assets are
 * chosen by name, the installer by the ending for the package kind and the checksum list and its
 * signature by exact match. No state is kept between calls.
 */
#include <nlohmann/json.hpp>

#include "update/json_capped.hpp"
#include "update/semver.hpp"
#include "update/update_check.hpp"

namespace velk {

namespace {

using nlohmann::json;

constexpr std::size_t JSON_DEPTH_CAP = 512;

// The pointer leads into the object itself, so it holds only while that JSON value lives
// unchanged. Null stands for a missing field and for one of another type.
const std::string* string_field(const json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

bool is_true(const json& object, const char* name) {
  const auto it = object.find(name);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::string_view without_leading_v(std::string_view s) {
  while (!s.empty() && s[0] == 'v') s.remove_prefix(1);
  return s;
}

struct Asset {
  std::string name, url;
};

// The first asset whose name is accepted and whose address is a string.
template <class Accept>
std::optional<Asset> find_asset(const json& assets, Accept accept) {
  for (const json& a : assets) {
    if (!a.is_object()) continue;
    const std::string* name = string_field(a, "name");
    if (!name || !accept(*name)) continue;
    const std::string* url = string_field(a, "browser_download_url");
    if (!url) continue;
    return Asset{*name, *url};
  }
  return std::nullopt;
}

}  // namespace

std::optional<nlohmann::json> parse_json_capped(std::string_view text) {
  if (!json_nesting_within(text, JSON_DEPTH_CAP)) return std::nullopt;
  // With exceptions turned off by the last argument, a syntax error comes back as a discarded
  // value.
  json v = json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return std::nullopt;
  return v;
}

// Tracks strings and escapes so that brackets inside text do not count. It measures depth and not
// syntax: with a cap of 2, [[1]] passes and [[[ fails at the third bracket.
bool json_nesting_within(std::string_view text, std::size_t cap) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      if (++depth > cap) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

bool is_sums_asset(std::string_view name) { return name == "SHA256SUMS"; }
bool is_sums_sig_asset(std::string_view name) { return name == "SHA256SUMS.sig"; }

bool is_installer_asset(PackageKind kind, std::string_view name) {
  const std::string_view ending = installer_ending(kind);
  // The length test comes first because the subtraction would wrap for a name shorter than the
  // ending.
  return name.size() >= ending.size() && name.substr(name.size() - ending.size()) == ending;
}

std::optional<ReleaseInfo> parse_release(std::string_view text, PackageKind kind) {
  const auto v = parse_json_capped(text);
  if (!v || !v->is_object()) return std::nullopt;
  if (is_true(*v, "draft") || is_true(*v, "prerelease")) return std::nullopt;
  const std::string* tag = string_field(*v, "tag_name");
  if (!tag) return std::nullopt;
  ReleaseInfo r;
  r.version = std::string(without_leading_v(*tag));
  if (!parse_semver(trim_version_text(r.version))) return std::nullopt;
  const std::string* html = string_field(*v, "html_url");
  if (!html) return std::nullopt;
  r.html_url = *html;
  std::optional<Asset> installer, sums, sig;
  if (const auto it = v->find("assets"); it != v->end() && it->is_array()) {
    installer = find_asset(*it, [&](const std::string& n) { return is_installer_asset(kind, n); });
    sums = find_asset(*it, [](const std::string& n) { return is_sums_asset(n); });
    sig = find_asset(*it, [](const std::string& n) { return is_sums_sig_asset(n); });
  }
  // Without a matching installer the release page is the address to open, and installer_name stays
  // unset, which run_self_update refuses as Sums.
  r.download_url = installer ? installer->url : r.html_url;
  if (installer) r.installer_name = installer->name;
  if (sums) r.sums_url = sums->url;
  if (sig) r.sums_sig_url = sig->url;
  return r;
}

}  // namespace velk
