#include "velk/audio/wav.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include <sndfile.h>

#include <fmt/format.h>

namespace velk::audio {

namespace {

struct Memory {
  std::span<const std::uint8_t> bytes;
  sf_count_t at = 0;
};

sf_count_t vio_length(void* user) { return static_cast<sf_count_t>(static_cast<Memory*>(user)->bytes.size()); }

sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
  auto* m = static_cast<Memory*>(user);
  const auto size = static_cast<sf_count_t>(m->bytes.size());
  sf_count_t base = 0;
  if (whence == SEEK_CUR) base = m->at;
  if (whence == SEEK_END) base = size;
  // Offsets come from the file: keep the sum inside the buffer without overflowing.
  if (offset < -base || offset > size - base) return -1;
  m->at = base + offset;
  return m->at;
}

sf_count_t vio_read(void* ptr, sf_count_t count, void* user) {
  auto* m = static_cast<Memory*>(user);
  const sf_count_t n = std::clamp<sf_count_t>(count, 0, static_cast<sf_count_t>(m->bytes.size()) - m->at);
  std::memcpy(ptr, m->bytes.data() + m->at, static_cast<std::size_t>(n));
  m->at += n;
  return n;
}

sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t vio_tell(void* user) { return static_cast<Memory*>(user)->at; }

struct Closer {
  SNDFILE* f;
  ~Closer() {
    if (f) sf_close(f);
  }
};

// The sample kind and bits of a subformat, for the refusal text.
std::pair<const char*, int> describe(int subformat) {
  switch (subformat) {
    case SF_FORMAT_PCM_S8: return {"Int", 8};
    case SF_FORMAT_PCM_U8: return {"Int", 8};
    case SF_FORMAT_PCM_16: return {"Int", 16};
    case SF_FORMAT_PCM_24: return {"Int", 24};
    case SF_FORMAT_PCM_32: return {"Int", 32};
    case SF_FORMAT_FLOAT: return {"Float", 32};
    case SF_FORMAT_DOUBLE: return {"Float", 64};
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return {"Int", 8};
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM: return {"Int", 4};
    default: return {"Int", 0};
  }
}

}  // namespace

Expected<SampleBuffer, Error> decode_wav(std::span<const std::uint8_t> bytes) {
  Memory mem{bytes, 0};
  SF_VIRTUAL_IO vio{vio_length, vio_seek, vio_read, vio_write, vio_tell};
  SF_INFO info{};
  SNDFILE* file = sf_open_virtual(&vio, SFM_READ, &info, &mem);
  if (file == nullptr) return fail(Error(sf_strerror(nullptr)));
  Closer closer{file};
  const int major = info.format & SF_FORMAT_TYPEMASK;
  if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) return fail(Error("not a RIFF WAVE file"));
  const int sub = info.format & SF_FORMAT_SUBMASK;
  const bool accepted = sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_16;
  if (!accepted || info.channels < 1 || info.channels > 2) {
    const auto [kind, bits] = describe(sub);
    return fail(Error(fmt::format("unsupported wav format {}/{}/{}", kind, info.channels, bits)));
  }
  if (info.samplerate <= 0) return fail(Error(fmt::format("sample rate {}", info.samplerate)));
  SampleBuffer out;
  out.rate = static_cast<double>(info.samplerate);
  const auto ch = static_cast<std::size_t>(info.channels);
  // The header's frame count sizes the buffer (every frame holds at least one
  // byte of the file, so no more than its size are taken on its word); the
  // buffer is cut to what was decoded at the end. Grown frame by frame it
  // would keep up to half again as much unused.
  if (info.frames > 0) out.frames.reserve(std::min<std::uint64_t>(static_cast<std::uint64_t>(info.frames), bytes.size()));
  std::vector<short> block(4096 * ch);
  // Every frame holds at least one byte of the file, so the loop is bounded by its size.
  for (;;) {
    const sf_count_t got = sf_readf_short(file, block.data(), 4096);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; ++i) {
      const short* f = block.data() + static_cast<std::size_t>(i) * ch;
      out.frames.push_back({static_cast<float>(f[0]) / 32768.0f, static_cast<float>(f[ch - 1]) / 32768.0f});
    }
    if (out.frames.size() > bytes.size()) break;
  }
  if (const int err = sf_error(file); err != SF_ERR_NO_ERROR) return fail(Error(sf_error_number(err)));
  out.frames.shrink_to_fit();
  return out;
}

}  // namespace velk::audio
