#include "screenshot.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <spng.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include <fmt/format.h>

namespace velk {
namespace {

std::string system_text(int err) { return std::generic_category().message(err); }

// Writes all bytes to the descriptor; the system's error text on failure.
std::optional<std::string> write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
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
  if (width == 0 || height == 0 || pixels > (std::uint64_t{1} << 28) || rgba.size() < pixels * 4) {
    return fail(std::string("bad frame size"));
  }
  std::vector<std::uint8_t> image;
  const bool rgb = color == PngColor::Rgb;
  if (rgb) {
    image.resize(pixels * 3);
    for (std::uint64_t i = 0; i < pixels; ++i) std::memcpy(&image[i * 3], &rgba[i * 4], 3);
  } else {
    image.assign(rgba.begin(), rgba.begin() + static_cast<std::ptrdiff_t>(pixels * 4));
  }
  std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(SPNG_CTX_ENCODER), &spng_ctx_free);
  if (!ctx) return fail(std::string("no PNG encoder"));
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  if (rgb) {
    spng_set_option(ctx.get(), SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_set_option(ctx.get(), SPNG_FILTER_CHOICE, SPNG_FILTER_CHOICE_ALL);
  }
  spng_ihdr ihdr{};
  ihdr.width = width;
  ihdr.height = height;
  ihdr.bit_depth = 8;
  ihdr.color_type = rgb ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int e = spng_set_ihdr(ctx.get(), &ihdr); e != 0) return fail(std::string(spng_strerror(e)));
  if (int e = spng_encode_image(ctx.get(), image.data(), image.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE); e != 0) {
    return fail(std::string(spng_strerror(e)));
  }
  std::size_t size = 0;
  int error = 0;
  void* buf = spng_get_png_buffer(ctx.get(), &size, &error);
  if (buf == nullptr) return fail(std::string(spng_strerror(error)));
  std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(buf), static_cast<std::uint8_t*>(buf) + size);
  std::free(buf);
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
  const std::string stem = name.substr(0, name.size() - 4);
  for (unsigned n = 1; n <= 1000; ++n) {
    const std::filesystem::path path = folder / (n == 1 ? name : fmt::format("{}-{}.png", stem, n));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(fmt::format("{}: {}", path.string(), system_text(errno)));
    }
    auto err = write_all(fd, *png);
    if (::close(fd) != 0 && !err) err = system_text(errno);
    if (err) {
      std::filesystem::remove(path, ec);
      return fail(fmt::format("{}: {}", path.string(), *err));
    }
    return path.string();
  }
  return fail(fmt::format("{}: every name of this second is taken", (folder / name).string()));
}

std::filesystem::path tool_shot_path(const char* chosen) {
  return chosen && *chosen ? std::filesystem::path(chosen) : std::filesystem::path(TOOL_SHOT_PATH);
}

Expected<void, std::string> write_tool_shot(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                            std::uint32_t height, const std::filesystem::path& target) {
  auto png = encode_png(rgba, width, height, PngColor::Rgba);
  if (!png) return fail(png.error());
  std::string temp = (target.parent_path() / ".velk_shot.XXXXXX").string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return fail(fmt::format("{}: {}", temp, system_text(errno)));
  ::fchmod(fd, 0644);
  auto err = write_all(fd, *png);
  if (::close(fd) != 0 && !err) err = system_text(errno);
  if (!err && ::rename(temp.c_str(), target.c_str()) != 0) err = system_text(errno);
  if (err) {
    ::unlink(temp.c_str());
    return fail(fmt::format("{}: {}", target.string(), *err));
  }
  return {};
}

}  // namespace velk
