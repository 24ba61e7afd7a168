// velk-install-data OUT_DIR ICON_NAME: writes the files an installation ships
// that the program's own tables make, so that they never differ from what the
// program does: OUT_DIR/velk.6, the manual page (the options of --help), and
// the window's icon images as OUT_DIR/icons/hicolor/<N>x<N>/apps/ICON_NAME.png.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "app/cli.hpp"
#include "app/screenshot.hpp"
#include "platform/icon.hpp"
#include "platform/version.hpp"

namespace {

namespace fs = std::filesystem;

bool write_file(const fs::path& path, std::span<const char> bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::fprintf(stderr, "velk-install-data: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

// The icon name becomes a file name: a plain name only.
bool plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\0') return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || !plain_name(argv[2])) {
    std::fprintf(stderr, "usage: velk-install-data OUT_DIR ICON_NAME\n");
    return 2;
  }
  const fs::path out = argv[1];
  const std::string page = velk::manual_page(velk::program_version());
  if (!write_file(out / "velk.6", page)) return 1;
  const auto images = velk::icon_images(velk::builtin_icon());
  if (images.empty()) {
    std::fprintf(stderr, "velk-install-data: the built-in icon holds no image\n");
    return 1;
  }
  for (const velk::IconImage& image : images) {
    auto png = velk::encode_png(image.rgba, image.size, image.size, velk::PngColor::Rgba);
    if (!png) {
      std::fprintf(stderr, "velk-install-data: icon %u: %s\n", image.size, png.error().c_str());
      return 1;
    }
    const fs::path file =
        out / "icons/hicolor" / fmt::format("{0}x{0}", image.size) / "apps" / (std::string(argv[2]) + ".png");
    const std::span<const char> bytes(reinterpret_cast<const char*>(png->data()), png->size());
    if (!write_file(file, bytes)) return 1;
  }
  return 0;
}
