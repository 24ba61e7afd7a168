// Fixtures of the 60-byte configuration record "velk.cfg".
#pragma once

#include "velk/formats/config.hpp"
#include "velk/testing/bytes.hpp"

namespace velk::testing {

// The record as the game stores it (the library's own encoder).
Bytes write_config(const formats::GameConfig& config);

// A valid record that differs from the defaults in every kind of field:
// buttons, thresholds, options, volumes and the kept blocks.
formats::GameConfig sample_config();

}  // namespace velk::testing
