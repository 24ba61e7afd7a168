// Reading arbitrary bytes as a patch's "patch.js": the parse never throws
// and refuses deep nesting; the dependencies read from any object are valid
// pairs.
#include <cstdlib>
#include <string>

#include "fuzz.hpp"
#include "velk/sorpatcher/repo.hpp"
#include "velk/sorpatcher/stack.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  auto doc = velk::sorpatcher::parse_json_file(data, "patch.js");
  if (!doc) return;
  velk::sorpatcher::PatchRecord record;
  record.repo = "sorhub";
  record.patch_js = std::move(*doc);
  for (const auto& dep : velk::sorpatcher::read_dependencies(record)) {
    if (!velk::sorpatcher::is_valid_id(dep.repo) || !velk::sorpatcher::is_valid_id(dep.patch)) std::abort();
  }
  (void)velk::sorpatcher::patch_title(record.patch_js);
  (void)velk::sorpatcher::read_neighbours(record.patch_js);
  // The stored copy is written the same way.
  (void)record.patch_js.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  const std::string seeds[] = {
      R"({"title":"Deutsch","dependencies":["lang_base","other/shared","a/b/c","bad id",7],"fonts":{"Fancy Font.TTF":{}}})",
      R"({"id":"sorhub","neighbors":["https://a.example//","http://b.example/",3]})",
      "{\"a\":" + std::string(511, '[') + std::string(511, ']') + "}",
      "{\"a\":" + std::string(512, '[') + std::string(512, ']') + "}",
      "{\"t\":\"\\ud800\"}",
  };
  std::vector<std::vector<std::uint8_t>> out;
  for (const std::string& s : seeds) out.emplace_back(s.begin(), s.end());
  return out;
}
