/*
 * Builds three patch trees in a temporary folder and runs collect_patch_images over them in order,
 * then checks the keys and bytes that come back and the refusals written into ImportNotes. Refused
 * pictures get an image note, while the text file and the symlink drop out without one.
 */
#include "velk/sorpatcher/images.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>
#include <unistd.h>

#include "velk/base/file.hpp"
#include "velk/testing/game_folder_front_end.hpp"

namespace velk::sorpatcher {
namespace {

namespace fs = std::filesystem;

TEST(PatchImages, CollectsPicturesUnderTheirPackPaths) {
  const fs::path tmp = fs::temp_directory_path() / fmt::format("velk-images-{}", getpid());
  fs::remove_all(tmp);
  const auto red = testing::flat_png(2, 2, 255, 0, 0), blue = testing::flat_png(2, 2, 0, 0, 255);
  auto put = [&](const fs::path& p, const std::vector<std::uint8_t>& b) {
    ASSERT_TRUE(base::write_file_synced(tmp / p, b));
  };
  put("one/velk/data/title/logo.v1.00a.png", red);
  put("two/velk/data/title/logo.png", blue);  // the later patch wins
  // Shows how a key is made: the version part .v1 is cut from a.v1.png, giving images/a.png, while
  // the upper-case A.V1.PNG keeps its full name, so the two do not collide.
  put("two/velk/data/a.v1.png", red);
  put("two/velk/data/A.V1.PNG", red);
  put("two/velk/cover.jpg", red);  // told by content, not by name
  put("two/velk/other/x.png", red);
  put("two/velk/data/\xC3\xA4.png", red);
  put("two/velk/data/readme.txt", red);
  put("two/velk/data/fake.png", {'t', 'e', 'x', 't'});
  put("two/velk/data/wide.png", testing::flat_png(IMAGE_SIDE_LIMIT + 1, 1, 0, 0, 0));
  put("two/velk/data/huge.png", red);
  // Grows the file after a valid PNG was written, so its header is still good and its size, one
  // byte past IMAGE_SIZE_LIMIT, is what gets it refused.
  fs::resize_file(tmp / "two/velk/data/huge.png", IMAGE_SIZE_LIMIT + 1);
  fs::create_symlink(tmp / "two/velk/cover.jpg", tmp / "two/velk/data/link.png");
  // A patch folder without a velk folder adds no picture and no image note.
  fs::create_directories(tmp / "three");

  const std::vector<fs::path> dirs = {tmp / "one", tmp / "two", tmp / "three"};
  ImportNotes notes;
  const PatchImages images = collect_patch_images(dirs, notes);
  std::vector<std::string> paths;
  for (const auto& [p, b] : images) paths.push_back(p);
  EXPECT_EQ(paths, (std::vector<std::string>{"files/cover.jpg", "images/A.V1.PNG", "images/a.png",
                                             "images/title/logo.png"}));
  EXPECT_EQ(images.at("images/title/logo.png"), blue);
  EXPECT_EQ(notes.kinds["image"],
            (std::vector<std::string>{"data/fake.png: not a decodable image, skipped",
                                      "data/huge.png: not a decodable image, skipped",
                                      "data/wide.png: not a decodable image, skipped",
                                      "data/\xC3\xA4.png: odd name, skipped",
                                      "other/x.png: outside data/, skipped"}));
  fs::remove_all(tmp);
}

}  // namespace
}  // namespace velk::sorpatcher
