/*
 * Checks each seek, skip and borrow against the data's size before moving the cursor, so a failed
 * one leaves it in place.
 */
#include "velk/base/byte_reader.hpp"

#include <bit>

#include <fmt/format.h>

namespace velk::base {

std::string Truncated::display() const { return fmt::format("read past end at {:#x}", at); }

std::string Truncated::diagnostic() const { return fmt::format("Truncated {{ at: {} }}", at); }

Expected<void, Truncated> ByteReader::seek(std::uint64_t pos) {
  // The error holds where the cursor stands, not the offset asked for.
  if (pos > data_.size()) return fail(Truncated{pos_});
  pos_ = static_cast<std::size_t>(pos);
  return {};
}

Expected<void, Truncated> ByteReader::skip(std::uint64_t n) {
  // Comparing with what is left avoids pos_ + n, which a huge n could wrap.
  if (n > remaining()) return fail(Truncated{pos_});
  pos_ += static_cast<std::size_t>(n);
  return {};
}

Expected<float, Truncated> ByteReader::f32() {
  auto v = u32();
  if (!v) return fail(v.error());
  // Keeps the bits: bytes 00 00 80 3F load as 0x3F800000, which is 1.0.
  return std::bit_cast<float>(*v);
}

Expected<double, Truncated> ByteReader::f64() {
  auto v = u64();
  if (!v) return fail(v.error());
  return std::bit_cast<double>(*v);
}

Expected<std::span<const std::uint8_t>, Truncated> ByteReader::bytes(std::uint64_t n) {
  // Asking for zero bytes at the end still succeeds, with an empty span.
  if (n > remaining()) return fail(Truncated{pos_});
  auto out = data_.subspan(pos_, static_cast<std::size_t>(n));
  pos_ += static_cast<std::size_t>(n);
  return out;
}

}  // namespace velk::base
