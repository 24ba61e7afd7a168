// Little helpers for writing byte fixtures by hand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velk::testing {

using Bytes = std::vector<std::uint8_t>;

// Appends little-endian values to a byte buffer: `ByteWriter w; w.u32(7).str("DRVA");`
class ByteWriter {
 public:
  ByteWriter& u8(std::uint8_t v);
  ByteWriter& u16(std::uint16_t v);
  ByteWriter& u32(std::uint32_t v);
  ByteWriter& u64(std::uint64_t v);
  ByteWriter& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
  ByteWriter& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  ByteWriter& f32(float v);
  ByteWriter& bytes(std::span<const std::uint8_t> b);
  ByteWriter& str(std::string_view s);   // the bytes of s, no terminator
  ByteWriter& cstr(std::string_view s);  // the bytes of s and a 0 byte
  ByteWriter& zeros(std::size_t n);
  // Overwrites 4 bytes at an earlier offset (for sizes and offsets known later).
  ByteWriter& patch_u32(std::size_t at, std::uint32_t v);

  std::size_t size() const { return out_.size(); }
  const Bytes& data() const { return out_; }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

Bytes bytes_of(std::string_view s);
std::string hex(std::span<const std::uint8_t> b);  // "00 1c ff"

// A fresh, empty folder under the system's temporary folder, removed when the
// object goes away.
class TempDir {
 public:
  explicit TempDir(std::string_view tag = "velk");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Bytes read_file(const std::filesystem::path& path);

}  // namespace velk::testing
