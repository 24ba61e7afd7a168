#pragma once

#include <filesystem>

namespace velk::testing {

// Writes a "stats.jsonl" with a few runs into the file.
void write_sample_stats(const std::filesystem::path& file);

}  // namespace velk::testing
