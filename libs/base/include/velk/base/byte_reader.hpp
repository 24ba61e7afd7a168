// A little-endian cursor over borrowed bytes, shared by every format reader.
// Every read either succeeds whole or fails with the offset at which it
// started; the cursor never moves past the end.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "velk/base/expected.hpp"

namespace velk::base {

// The error of every ByteReader read: the read that ran past the end started at `at`.
struct Truncated {
  std::uint64_t at = 0;

  std::string display() const;     // "read past end at 0x1c"
  std::string diagnostic() const;  // "Truncated { at: 28 }"
  friend bool operator==(const Truncated&, const Truncated&) = default;
};

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data, std::size_t pos = 0) : data_(data), pos_(pos) {}

  std::size_t pos() const { return pos_; }
  std::size_t size() const { return data_.size(); }
  std::size_t remaining() const { return pos_ < data_.size() ? data_.size() - pos_ : 0; }
  bool at_end() const { return pos_ >= data_.size(); }
  std::span<const std::uint8_t> data() const { return data_; }

  // Moves to an absolute offset; one past the end is allowed (nothing left).
  Expected<void, Truncated> seek(std::uint64_t pos);
  Expected<void, Truncated> skip(std::uint64_t n);

  Expected<std::uint8_t, Truncated> u8() { return read_le<std::uint8_t>(); }
  Expected<std::uint16_t, Truncated> u16() { return read_le<std::uint16_t>(); }
  Expected<std::uint32_t, Truncated> u32() { return read_le<std::uint32_t>(); }
  Expected<std::uint64_t, Truncated> u64() { return read_le<std::uint64_t>(); }
  Expected<std::int8_t, Truncated> i8() { return read_le<std::int8_t>(); }
  Expected<std::int16_t, Truncated> i16() { return read_le<std::int16_t>(); }
  Expected<std::int32_t, Truncated> i32() { return read_le<std::int32_t>(); }
  Expected<std::int64_t, Truncated> i64() { return read_le<std::int64_t>(); }
  Expected<float, Truncated> f32();
  Expected<double, Truncated> f64();

  // The next n bytes, borrowed from the underlying data.
  Expected<std::span<const std::uint8_t>, Truncated> bytes(std::uint64_t n);

  template <std::size_t N>
  Expected<std::array<std::uint8_t, N>, Truncated> array() {
    auto b = bytes(N);
    if (!b) return fail(b.error());
    std::array<std::uint8_t, N> out{};
    std::memcpy(out.data(), b->data(), N);
    return out;
  }

 private:
  template <class T>
  Expected<T, Truncated> read_le() {
    if (remaining() < sizeof(T)) return fail(Truncated{pos_});
    using U = std::make_unsigned_t<T>;
    U v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<U>(v | static_cast<U>(U(data_[pos_ + i]) << (8 * i)));
    pos_ += sizeof(T);
    return static_cast<T>(v);
  }

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// Plain little-endian loads and stores at an offset the caller has checked.
inline std::uint16_t load_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline std::uint32_t load_u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline void store_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void store_u32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace velk::base
