// The sound track of a video export: a RIFF WAVE file of 16-bit signed
// stereo samples, written as the frames come. Finalizing writes the RIFF and
// data sizes into the header; a writer dropped unfinalized finalizes itself
// and ignores what fails.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"

struct sf_private_tag;

namespace velk {

class WavWriter {
 public:
  // The most sample bytes a RIFF file's 32-bit sizes can describe.
  static constexpr std::uint64_t MAX_DATA_BYTES = 0xFFFF'FFFFull - 36;

  // Creates or truncates the file (0666 before the file-creation mask). The
  // error's text is the path, its cause the system's reason.
  static Expected<WavWriter, Error> create(const std::filesystem::path& path, std::uint32_t rate);

  WavWriter(WavWriter&& o) noexcept;
  WavWriter& operator=(WavWriter&& o) noexcept;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  // Interleaved left, right. A track that would pass the RIFF size limit is
  // refused whole, before anything of it is written.
  Expected<void, Error> write(std::span<const std::int16_t> samples);
  // Writes the header's sizes and closes the file; a second call does nothing.
  Expected<void, Error> finalize();

  std::uint64_t data_bytes() const { return data_bytes_; }
  // For tests: a writer that believes it holds this much already.
  void pretend_written(std::uint64_t bytes) { data_bytes_ = bytes; }

 private:
  WavWriter() = default;
  sf_private_tag* file_ = nullptr;
  std::filesystem::path path_;
  std::uint64_t data_bytes_ = 0;
};

// x × 32767 rounded to the nearest integer (halves away from zero), limited
// to -32768..32767; NaN gives 0.
std::int16_t sample_to_i16(float x);

}  // namespace velk
