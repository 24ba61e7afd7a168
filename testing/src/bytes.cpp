/*
 * Helpers for building, showing and storing byte strings in tests. ByteWriter appends fields to
 * one growing buffer, least significant byte first, and returns itself so that calls chain in file
 * order; fields whose value is known later are written as zeros and patched. The rest turns bytes
 * into hex text and moves them to and from disk, with TempDir giving a test its own folder for as
 * long as the object lives.
 */
#include "velk/testing/bytes.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include <fmt/format.h>

namespace velk::testing {

ByteWriter& ByteWriter::u8(std::uint8_t v) {
  out_.push_back(v);
  return *this;
}
ByteWriter& ByteWriter::u16(std::uint16_t v) {
  for (int i = 0; i < 2; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
ByteWriter& ByteWriter::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
ByteWriter& ByteWriter::u64(std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
// Keeps the exact bit pattern, so NaN payloads and negative zero survive.
ByteWriter& ByteWriter::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
ByteWriter& ByteWriter::bytes(std::span<const std::uint8_t> b) {
  out_.insert(out_.end(), b.begin(), b.end());
  return *this;
}
ByteWriter& ByteWriter::str(std::string_view s) {
  out_.insert(out_.end(), s.begin(), s.end());
  return *this;
}
// The terminator is added after the whole view, whatever zero bytes the view already holds.
ByteWriter& ByteWriter::cstr(std::string_view s) {
  str(s);
  out_.push_back(0);
  return *this;
}
ByteWriter& ByteWriter::zeros(std::size_t n) {
  out_.insert(out_.end(), n, 0);
  return *this;
}
// Overwrites four bytes already in the buffer and leaves its length alone. A position past the end
// makes at() throw instead of growing the buffer.
ByteWriter& ByteWriter::patch_u32(std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out_.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
  return *this;
}

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Bytes 0x0a and 0xff give "0a ff"; empty input gives an empty string.
std::string hex(std::span<const std::uint8_t> b) {
  std::string out;
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i) out += ' ';
    out += fmt::format("{:02x}", b[i]);
  }
  return out;
}

TempDir::TempDir(std::string_view tag) {
  std::random_device rd;
  // Two random words in the name keep concurrent test runs from sharing a folder.
  path_ = std::filesystem::temp_directory_path() / fmt::format("{}-{:08x}{:08x}", tag, rd(), rd());
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Also catches a failed open, since the write leaves such a stream in its failed state.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  // In blocks, not a byte at a time through a stream iterator: tests read
  // whole game folders, and under the address sanitizer each byte's append
  // was checked on its own.
  Bytes out;
  std::error_code ec;
  // The size is just a hint for reserving; if it can't be had, the loop below still reads to the
  // end.
  if (const auto size = std::filesystem::file_size(path, ec); !ec) out.reserve(static_cast<std::size_t>(size));
  std::array<char, 64 * 1024> block;
  // The last short block makes read() fail with gcount() above zero. A 70000-byte file gives 65536
  // bytes, then 4464, then a read of none that ends the loop.
  while (in.read(block.data(), block.size()) || in.gcount() > 0) {
    out.insert(out.end(), block.data(), block.data() + in.gcount());
  }
  return out;
}

}  // namespace velk::testing
