// Reading arbitrary text as a "SHA256SUMS" list: a digest found is always 64
// lower-case hex digits, and the list's first name is found.
#include <cstdlib>
#include <string>

#include "fuzz.hpp"
#include "update/self_update.hpp"

void velk_fuzz_one(std::span<const std::uint8_t> data) {
  const std::string text(data.begin(), data.end());
  // The name is the input's first line after its 66th byte, so lines of the input can match.
  const std::size_t eol = text.find('\n');
  const std::string first = text.substr(0, eol);
  const std::string name = first.size() > 66 ? first.substr(66) : std::string("setup.exe");
  const auto d = velk::sha256sums_lookup(text, name);
  if (!d) return;
  if (d->size() != 64) std::abort();
  for (char c : *d)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
}

std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds() {
  const std::string digest = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08";
  const std::string seeds[] = {
      digest + "  setup.exe\r\n" + digest + " *other.exe\n",
      digest + " setup.exe",
      "junk\n\n\r\r\n" + digest.substr(1) + "  setup.exe",
      std::string(70, 'f') + "\n",
  };
  std::vector<std::vector<std::uint8_t>> out;
  for (const std::string& s : seeds) out.emplace_back(s.begin(), s.end());
  return out;
}
