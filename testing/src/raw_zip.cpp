/*
 * Writes a zip archive field by field, so that a test can record a CRC, size, host or mode that
 * disagrees with the data. Each entry goes into the output as a local header and its bytes, while
 * its directory record gathers in a second writer. That directory and the end record follow after
 * the last entry. zlib supplies only the compression and the CRC.
 */
#include "velk/testing/raw_zip.hpp"

#include <array>
#include <stdexcept>

#include <zlib.h>

namespace velk::testing {
namespace {

// Window bits of -15 make zlib leave out its own header and trailer, which is the bare stream that
// zip method 8 stores.
Bytes raw_deflate(std::span<const std::uint8_t> in) {
  z_stream z{};
  if (deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  // Sized by deflateBound so that one Z_FINISH call can complete the stream; any result but
  // Z_STREAM_END throws. deflateEnd runs before that check, so the zlib state is released on both
  // paths.
  Bytes out(deflateBound(&z, static_cast<uLong>(in.size())) + 16);
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  return out;
}

}  // namespace

std::uint32_t crc32_of(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

Bytes raw_zip(std::span<const RawZipEntry> entries) {
  ByteWriter out;
  ByteWriter central;
  for (const RawZipEntry& e : entries) {
    const Bytes packed = e.deflate ? raw_deflate(e.data) : e.data;
    // CRC and size describe the uncompressed data unless the entry brings its own. The packed size
    // has no such override and is the true one.
    const std::uint32_t crc = e.crc.value_or(crc32_of(e.data));
    const std::uint32_t size = e.recorded_size.value_or(static_cast<std::uint32_t>(e.data.size()));
    // The encrypted option only sets bit 0; the data itself is written unencrypted. Bit 11 marks
    // the name as UTF-8.
    const std::uint16_t flags = static_cast<std::uint16_t>((e.encrypted ? 1u : 0u) | (e.utf8 ? 0x800u : 0u));
    const std::uint16_t method = e.deflate ? 8 : 0;
    // Taken before the local header is written, because the directory record must point at that
    // header's first byte.
    const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
    // 1 January 2020, 12:00:00
    const std::uint16_t dtime = 12 << 11, ddate = (40 << 9) | (1 << 5) | 1;
    out.u32(0x04034b50).u16(20).u16(flags).u16(method).u16(dtime).u16(ddate).u32(crc);
    out.u32(static_cast<std::uint32_t>(packed.size())).u32(size);
    out.u16(static_cast<std::uint16_t>(e.name.size())).u16(0).str(e.name).bytes(packed);
    central.u32(0x02014b50).u16(static_cast<std::uint16_t>((e.host << 8) | 20)).u16(20).u16(flags).u16(method);
    central.u16(dtime).u16(ddate).u32(crc).u32(static_cast<std::uint32_t>(packed.size())).u32(size);
    central.u16(static_cast<std::uint16_t>(e.name.size())).u16(0).u16(0).u16(0).u16(0);
    // Unix mode bits belong in the upper half of the external attributes.
    central.u32(e.unix_mode << 16).u32(offset).str(e.name);
  }
  const std::uint32_t cd_offset = static_cast<std::uint32_t>(out.size());
  const std::uint32_t cd_size = static_cast<std::uint32_t>(central.size());
  out.bytes(central.data());
  const auto n = static_cast<std::uint16_t>(entries.size());
  out.u32(0x06054b50).u16(0).u16(0).u16(n).u16(n).u32(cd_size).u32(cd_offset).u16(0);
  return out.take();
}

}  // namespace velk::testing
