// Game-data verification: the differences between a pack and the manifest,
// folded into one digest.
#include "velk/formats/verify.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include "velk/base/text.hpp"

namespace velk::formats {
namespace {

struct Difference {
  std::string name;
  std::optional<Sha256> digest;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<Sha256> parse_digest(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  Sha256 out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hex_value(hex[2 * i]);
    const int lo = hex_value(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return out;
}

// By name bytes (a prefix first), then no digest before a digest, then by digest.
bool before(const Difference& a, const Difference& b) {
  if (int c = a.name.compare(b.name); c != 0) return c < 0;
  return a.digest < b.digest;  // an empty optional orders first
}

}  // namespace

std::vector<std::uint8_t> verify_game_data(const Pack& pack, std::span<const ManifestRow> manifest) {
  std::vector<Difference> diffs;
  std::unordered_set<std::string_view> manifest_names;
  manifest_names.reserve(manifest.size());
  for (const ManifestRow& row : manifest) {
    manifest_names.insert(row.name);
    const PackEntry* entry = pack.find(row.name);
    if (entry != nullptr && entry->layer == 0 && parse_digest(row.sha256_hex) == entry->digest) continue;
    diffs.push_back({std::string(row.name), entry ? std::optional(entry->digest) : std::nullopt});
  }
  // Layer-1 entries are the port's additions and only count where they stand in for a game file.
  for (const PackEntry& e : pack.entries()) {
    if (e.layer == 0 && !manifest_names.contains(e.name)) diffs.push_back({e.name, e.digest});
  }
  if (diffs.empty()) return {};

  std::sort(diffs.begin(), diffs.end(), before);
  std::vector<std::uint8_t> joined;
  for (const Difference& d : diffs) {
    joined.insert(joined.end(), d.name.begin(), d.name.end());
    joined.push_back(0);
    if (d.digest) joined.insert(joined.end(), d.digest->begin(), d.digest->end());
  }
  const Sha256 digest = sha256(joined);
  return {digest.begin(), digest.end()};
}

}  // namespace velk::formats
