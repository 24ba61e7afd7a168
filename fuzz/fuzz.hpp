// The two functions every fuzz target defines; driver.cpp turns them into a
// libFuzzer program or a seed-replay test.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Runs one input through the reader under test. Must never crash, hang or
// allocate without bound, whatever the bytes.
void velk_fuzz_one(std::span<const std::uint8_t> data);

// Well-formed (and a few deliberately broken) inputs written by the project's
// own fixture writers, used as the starting corpus.
std::vector<std::vector<std::uint8_t>> velk_fuzz_seeds();
