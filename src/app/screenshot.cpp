/*
 * Turns RGBA pixels into a PNG in memory and puts it on disk in one of two ways: under a fresh
 * timestamped name, or through a temporary file renamed over a given target. Both ways start with
 * encode_png, which checks the frame, has compress_rows filter and deflate the rows, and wraps the
 * result in chunks, so the disk is untouched until encoding has succeeded. Failures come back as
 * text, led by the path where a file was involved. PendingToolShot runs the second way on its own
 * thread, and its outcome may be read only once wait has joined that thread.
 */
#include "screenshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <fmt/format.h>

namespace velk {
namespace {

std::string system_text(int err) { return std::generic_category().message(err); }

// The PNG encoding both kinds of shot use: every row gets the filter whose
// bytes, read as signed numbers, have the smallest sum of magnitudes (the
// lower filter type on a tie), and zlib compresses the rows with its strategy
// for filtered data, zlib's default window and memory, written in IDAT chunks
// of 8 KiB. The rows are filtered on a few threads; each row depends only on
// itself and the unfiltered row above it.
constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr int PNG_FAST_LEVEL = 1;
constexpr std::size_t IDAT_CHUNK = 8192;
constexpr std::size_t FILTER_THREADS = 3;
constexpr std::size_t MAX_BANDS = 16;
constexpr std::uint32_t ROWS_PER_BAND = 32;

// PNG stores its integers with the high byte first, whatever the machine's order: 640 becomes 00
// 00 02 80.
void put_u32(std::uint8_t* at, std::uint32_t v) {
  at[0] = static_cast<std::uint8_t>(v >> 24);
  at[1] = static_cast<std::uint8_t>(v >> 16);
  at[2] = static_cast<std::uint8_t>(v >> 8);
  at[3] = static_cast<std::uint8_t>(v);
}

// Lays out length, type, data and CRC. The CRC covers the type and the data but not the length.
// The array reference admits a four-letter literal, whose closing NUL is not copied.
void append_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 8> head{};
  put_u32(head.data(), static_cast<std::uint32_t>(data.size()));
  std::memcpy(head.data() + 4, type, 4);
  out.insert(out.end(), head.begin(), head.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, head.data() + 4, 4);
  // zlib's crc32 answers its initial value for a null pointer, which an empty span may hold, so
  // calling it for IEND could lose the CRC of the type.
  if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  std::array<std::uint8_t, 4> tail{};
  put_u32(tail.data(), static_cast<std::uint32_t>(crc));
  out.insert(out.end(), tail.begin(), tail.end());
}

// Picks whichever of left (a), above (b) and above-left (c) lies nearest to a + b - c. For 10, 20
// and 12 the estimate is 18, the distances are 8, 2 and 6, and b wins. Ties must go in the order
// a, b, c, because the decoder repeats the same choice.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

// The filtered byte's weight in the choice: its magnitude read as signed.
std::uint32_t weight(int filtered) {
  // A difference of -2 is stored as 254 and weighs 2 here, so small steps down cost as little as
  // small steps up.
  const int x = static_cast<std::int8_t>(static_cast<std::uint8_t>(filtered & 0xff));
  return static_cast<std::uint32_t>(x < 0 ? -x : x);
}

// One row's filter type byte and filtered bytes into `out` (1 + n bytes).
void filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t n, std::size_t bpp,
                std::uint8_t* out) {
  // The index is the PNG filter type: none, left, above, average, Paeth. One pass tries all five.
  std::array<std::uint32_t, 5> sums{};
  for (std::size_t i = 0; i < n; ++i) {
    // Going back bpp bytes reaches the same channel of the pixel to the left. The first pixel has
    // none, so a and c count as 0 there.
    const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0, x = row[i];
    sums[0] += weight(x);
    sums[1] += weight(x - a);
    sums[2] += weight(x - b);
    sums[3] += weight(x - ((a + b) >> 1));
    sums[4] += weight(x - paeth(a, b, c));
  }
  const std::size_t type = static_cast<std::size_t>(std::min_element(sums.begin(), sums.end()) - sums.begin());
  out[0] = static_cast<std::uint8_t>(type);
  // Only the winner is written. The difference wraps at 256 and the decoder's addition wraps back:
  // 3 predicted as 5 gives 254, and 254 + 5 is 3 again.
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= bpp ? row[i - bpp] : 0, b = above[i], c = i >= bpp ? above[i - bpp] : 0;
    const int predicted = type == 1 ? a : type == 2 ? b : type == 3 ? (a + b) >> 1 : type == 4 ? paeth(a, b, c) : 0;
    out[1 + i] = static_cast<std::uint8_t>((row[i] - predicted) & 0xff);
  }
}

// The image's rows, each behind its filter type byte, filtered a band at a
// time by helper threads (in band order) while the calling thread compresses
// each band as soon as it is done: zlib's output does not depend on how its
// input is handed in.
Expected<std::vector<std::uint8_t>, std::string> compress_rows(std::span<const std::uint8_t> image,
                                                                std::size_t row_bytes, std::uint32_t height,
                                                                std::size_t bpp, int level) {
  const std::size_t line = row_bytes + 1;
  // Sized once, before the helpers start: each band writes only its own rows here, so the buffer
  // needs no lock but must not be resized while they run.
  std::vector<std::uint8_t> rows(line * height);
  const std::vector<std::uint8_t> blank(row_bytes, 0);
  // 20 rows make one band and 480 make 15. 1080 would make 33, is held to 16, and band_start then
  // spreads the rows as bands of 67 or 68, with the last one ending exactly at the height.
  const std::size_t bands = std::clamp<std::size_t>(height / ROWS_PER_BAND, 1, MAX_BANDS);
  auto band_start = [&](std::size_t k) { return static_cast<std::uint32_t>(height * k / bands); };
  std::vector<std::atomic<bool>> done(bands);
  std::atomic<std::size_t> next{0};
  auto filter_bands = [&] {
    // The atomic increment gives each band to exactly one helper.
    for (std::size_t k = next++; k < bands; k = next++) {
      for (std::uint32_t y = band_start(k); y < band_start(k + 1); ++y) {
        const std::uint8_t* above = y == 0 ? blank.data() : &image[(y - 1) * row_bytes];
        filter_row(&image[y * row_bytes], above, row_bytes, bpp, &rows[y * line]);
      }
      // The release pairs with the acquire in the wait below, so the compressing thread sees the
      // band's finished rows once it sees the flag.
      done[k].store(true, std::memory_order_release);
      done[k].notify_one();
    }
  };

  z_stream z{};
  // Set up before any helper exists, so a failure can return with no thread to join.
  if (deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK) return fail(std::string("no PNG encoder"));
  // Room for the worst case of the whole input lets each deflate call take its full band, so the
  // output pointer never needs refilling.
  std::vector<std::uint8_t> out(deflateBound(&z, static_cast<uLong>(rows.size())));
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int r = Z_OK;
  {
    // The inner block joins the helpers at its end. They use rows, done and next by reference, so
    // they must not outlive them.
    std::vector<std::jthread> helpers;
    for (std::size_t t = 0; t < std::min(bands, FILTER_THREADS); ++t) helpers.emplace_back(filter_bands);
    // Z_BUF_ERROR only says that a call made no progress, which zlib does not count as fatal. The
    // check for Z_STREAM_END below has the final word.
    for (std::size_t k = 0; k < bands && (r == Z_OK || r == Z_BUF_ERROR); ++k) {
      done[k].wait(false, std::memory_order_acquire);
      const std::size_t first = band_start(k) * line, end = band_start(k + 1) * line;
      z.next_in = &rows[first];
      z.avail_in = static_cast<uInt>(end - first);
      r = deflate(&z, k + 1 == bands ? Z_FINISH : Z_NO_FLUSH);
    }
    // A failed stream leaves bands unwaited: the helpers finish them before they are joined here.
  }
  const std::size_t written = z.total_out;
  deflateEnd(&z);
  if (r != Z_STREAM_END) return fail(std::string("PNG compression failed"));
  out.resize(written);
  return out;
}

// Writes all bytes to the descriptor; the system's error text on failure.
std::optional<std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes, so the loop goes on from what was accepted. A
    // signal that interrupts it before any byte is no failure.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_text(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

}  // namespace

std::string screenshot_file_name(const core::LocalTime& t) {
  return fmt::format("velk_{:04}-{:02}-{:02}_{:02}{:02}{:02}.png", t.year, t.month, t.day, t.hour, t.minute,
                     t.second);
}

Expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                            std::uint32_t height, PngColor color) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  // The cap of 2^28 pixels keeps the image within 2^30 bytes, so the sizes handed to zlib fit its
  // 32-bit counts. A longer buffer is accepted and its tail ignored.
  if (width == 0 || height == 0 || pixels > (std::uint64_t{1} << 28) || rgba.size() < pixels * 4) {
    return fail(std::string("bad frame size"));
  }
  const bool rgb = color == PngColor::Rgb;
  const std::size_t channels = rgb ? 3 : 4;
  // Must live as long as image, which views it for Rgb. For Rgba the caller's pixels are used
  // without a copy.
  std::vector<std::uint8_t> packed;
  std::span<const std::uint8_t> image = rgba.first(static_cast<std::size_t>(pixels * 4));
  if (rgb) {
    packed.resize(static_cast<std::size_t>(pixels * 3));
    for (std::uint64_t i = 0; i < pixels; ++i) std::memcpy(&packed[i * 3], &rgba[i * 4], 3);
    image = packed;
  }
  const std::size_t row_bytes = std::size_t{width} * channels;
  auto data = compress_rows(image, row_bytes, height, channels, rgb ? PNG_FAST_LEVEL : Z_DEFAULT_COMPRESSION);
  if (!data) return fail(data.error());

  std::vector<std::uint8_t> out(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end());
  // Each chunk adds 12 bytes of length, type and CRC: 20000 bytes of data take three IDAT chunks,
  // so 36 bytes. The 64 covers IHDR and IEND.
  out.reserve(out.size() + data->size() + 64 + (data->size() / IDAT_CHUNK + 1) * 12);
  // The last three bytes stay 0: deflate, the standard filter set, no interlacing.
  std::array<std::uint8_t, 13> ihdr{};
  put_u32(ihdr.data(), width);
  put_u32(ihdr.data() + 4, height);
  ihdr[8] = 8;                // bit depth
  ihdr[9] = rgb ? 2 : 6;      // truecolour, with alpha for Rgba
  append_chunk(out, "IHDR", ihdr);
  for (std::size_t at = 0; at < data->size(); at += IDAT_CHUNK) {
    append_chunk(out, "IDAT", std::span<const std::uint8_t>(*data).subspan(at, std::min(IDAT_CHUNK, data->size() - at)));
  }
  append_chunk(out, "IEND", {});
  return out;
}

Expected<std::string, std::string> save_screenshot_png(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                       std::uint32_t height,
                                                       const std::optional<std::filesystem::path>& save_folder,
                                                       const core::LocalTime& now) {
  auto png = encode_png(rgba, width, height, PngColor::Rgb);
  if (!png) return fail(png.error());
  const std::string name = screenshot_file_name(now);
  if (!save_folder) return fail(std::string("no save folder"));
  const std::filesystem::path folder = *save_folder / "screenshots";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(fmt::format("{}: {}", folder.string(), ec.message()));
  // Relies on screenshot_file_name ending in the four characters ".png".
  const std::string stem = name.substr(0, name.size() - 4);
  for (unsigned n = 1; n <= 1000; ++n) {
    const std::filesystem::path path = folder / (n == 1 ? name : fmt::format("{}-{}.png", stem, n));
    // O_EXCL checks and creates in one step, so another process cannot take the name in between.
    // Only a taken name moves on to the next number; other errors end the save.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(fmt::format("{}: {}", path.string(), system_text(errno)));
    }
    auto err = write_all(fd, *png);
    // Close can report a write error late. An earlier error is kept, since it came first.
    if (::close(fd) != 0 && !err) err = system_text(errno);
    if (err) {
      // Removes the partial file, so a failed save leaves no broken picture under the name.
      std::filesystem::remove(path, ec);
      return fail(fmt::format("{}: {}", path.string(), *err));
    }
    return path.string();
  }
  return fail(fmt::format("{}: every name of this second is taken", (folder / name).string()));
}

// The thread starts last, when target_ and outcome_ already exist. It owns the pixels but reaches
// the members through this, so the object must stay where it was built.
PendingToolShot::PendingToolShot(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                 std::filesystem::path target)
    : target_(std::move(target)),
      writer_([this, rgba = std::move(rgba), width, height] {
        outcome_ = write_tool_shot(rgba, width, height, target_);
      }) {}

// The join makes outcome_ readable without a lock. Later calls find nothing to join and answer the
// same reference, valid as long as the object.
const Expected<void, std::string>& PendingToolShot::wait() {
  if (writer_.joinable()) writer_.join();
  return outcome_;
}

std::filesystem::path tool_shot_path(const char* chosen) {
  return chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::path(TOOL_SHOT_PATH);
}

Expected<void, std::string> write_tool_shot(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                            std::uint32_t height, const std::filesystem::path& target) {
  auto png = encode_png(rgba, width, height, PngColor::Rgba);
  if (!png) return fail(png.error());
  // Rename works only within one file system, so the temporary file goes into the target's own
  // folder.
  std::string temp = (target.parent_path() / ".velk_shot.XXXXXX").string();
  // Replaces the X's in temp itself, so the later calls use the real name. The file starts out
  // private to its owner, hence the change of mode that follows.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(fmt::format("{}: {}", temp, system_text(errno)));
  ::fchmod(fd, 0644);
  auto err = write_all(fd, *png);
  if (::close(fd) != 0 && !err) err = system_text(errno);
  // Reached only after a complete write and close, so the target holds either its old content or
  // the whole new picture.
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = system_text(errno);
  if (err) {
    ::unlink(temp.c_str());
    return fail(fmt::format("{}: {}", target.string(), *err));
  }
  return {};
}

}  // namespace velk
