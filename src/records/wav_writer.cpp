/*
 * Writes 16-bit stereo samples to a WAV file through libsndfile. A writer owns its open handle
 * from create until finalize, a move or destruction, and a null handle marks it closed. Call
 * finalize to learn of a failed close, because the destructor and move assignment discard that
 * error.
 */
#include "wav_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include <sndfile.h>

#include "platform/child_process.hpp"

namespace velk {

Expected<WavWriter, Error> WavWriter::create(const std::filesystem::path& path, std::uint32_t rate) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(Error(path.string(), Error(os_error_text(errno))));
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
  if (file == nullptr) {
    const std::string reason = sf_strerror(nullptr);
    ::close(fd);
    return fail(Error(path.string(), Error(reason)));
  }
  WavWriter w;
  w.file_ = file;
  w.path_ = path;
  return w;
}

WavWriter::WavWriter(WavWriter&& o) noexcept : file_(o.file_), path_(std::move(o.path_)), data_bytes_(o.data_bytes_) {
  // Leaves one owner; otherwise both destructors would close the same handle.
  o.file_ = nullptr;
}

WavWriter& WavWriter::operator=(WavWriter&& o) noexcept {
  if (this != &o) {
    (void)finalize();
    file_ = o.file_;
    path_ = std::move(o.path_);
    data_bytes_ = o.data_bytes_;
    o.file_ = nullptr;
  }
  return *this;
}

WavWriter::~WavWriter() { (void)finalize(); }

Expected<void, Error> WavWriter::write(std::span<const std::int16_t> samples) {
  if (file_ == nullptr) return fail(Error(path_.string(), Error("the WAV file is closed")));
  const std::uint64_t bytes = std::uint64_t{samples.size()} * 2;
  // Compares with the room left, so no sum can overflow; data_bytes_ grows only after a full write
  // within the limit.
  if (bytes > MAX_DATA_BYTES - data_bytes_) {
    return fail(Error(path_.string(), Error("the sound track is longer than a WAV file can hold")));
  }
  const sf_count_t n = sf_write_short(file_, samples.data(), static_cast<sf_count_t>(samples.size()));
  if (n != static_cast<sf_count_t>(samples.size())) return fail(Error(path_.string(), Error(sf_strerror(file_))));
  data_bytes_ += bytes;
  return {};
}

Expected<void, Error> WavWriter::finalize() {
  if (file_ == nullptr) return {};
  SNDFILE* file = file_;
  // Cleared before closing, so a second finalize or the destructor does nothing, even after a
  // failed close.
  file_ = nullptr;
  const int rc = sf_close(file);
  if (rc != 0) return fail(Error(path_.string(), Error(sf_error_number(rc))));
  return {};
}

std::int16_t sample_to_i16(float x) {
  if (std::isnan(x)) return 0;
  // Full scale is 32767 both ways: -1.0 gives -32767, and 0.5 gives 16383.5, rounded away from
  // zero to 16384. Clamping before the cast keeps infinities and loud samples in range.
  const double v = std::round(static_cast<double>(x) * 32767.0);
  if (v <= -32768.0) return -32768;
  if (v >= 32767.0) return 32767;
  return static_cast<std::int16_t>(v);
}

}  // namespace velk
