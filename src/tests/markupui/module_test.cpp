/*
 * Covers how the program gets its declarative UI module: from a table already linked into the
 * program, or from a shared library opened by path. A table is accepted only when
 * markup_module_mismatch gives no reason against it, and the tests pair each kind of refusal with
 * the words its message must contain. The last test covers the step before opening, where the
 * program's own path is turned into the list of files to try.
 */
#include "markupui/module.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "velk/testing/bytes.hpp"

// The C linkage makes this name match the symbol a module exports.
extern "C" const velk::markupui::MarkupModule* velk_markupui_module();

namespace velk::markupui {
namespace {

TEST(MarkupModule, ATestLinkingTheQtSideUsesItWithoutOpeningAFile) {
  // The comparison below is between table addresses, so a second copy of the module, even with
  // equal contents, would fail it.
  const auto& found = markup_module();
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, velk_markupui_module());
  EXPECT_EQ(markup_module_mismatch(*found), std::nullopt);
}

TEST(MarkupModule, ATableOfAnotherBuildIsRefusedWithItsReason) {
  const MarkupModule& linked = *velk_markupui_module();
  // Each copy differs from the linked table in one field, so the reason given can only come from
  // that field.
  MarkupModule other_seam = linked;
  other_seam.abi = MARKUP_MODULE_ABI + 1;
  MarkupModule other_stamp = linked;
  other_stamp.stamp = "0123456789abcdef";
  // A null stamp must give the same reason as a different one, so it has to be handled before any
  // text comparison.
  MarkupModule no_stamp = linked;
  no_stamp.stamp = nullptr;
  const struct {
    const MarkupModule* table;
    std::string reason;
  } cases[] = {
      {nullptr, "answers no table"},
      {&other_seam, "has seam " + std::to_string(MARKUP_MODULE_ABI + 1)},
      {&other_stamp, "built from other sources"},
      {&no_stamp, "built from other sources"},
  };
  for (const auto& c : cases) {
    const auto why = markup_module_mismatch(c.table);
    ASSERT_TRUE(why) << c.reason;
    EXPECT_NE(why->find(c.reason), std::string::npos) << *why;
  }
}

// A missing, broken or foreign file is an error naming the file, not a crash.
TEST(MarkupModule, AFileThatIsNotThisProgramsModuleIsAnErrorNamingIt) {
  testing::TempDir dir;
  const std::filesystem::path missing = dir.path() / "velk-markupui.so";
  const std::filesystem::path garbage = dir.path() / "garbage.so";
  std::ofstream(garbage) << "not a shared object";
  // The cases fail at successive steps: two files do not load, libz loads but lacks the entry
  // function, and the stub has the entry and the current seam number but another stamp.
  const struct {
    std::filesystem::path path;
    std::string reason;
  } cases[] = {
      {missing, "does not load"},
      {garbage, "does not load"},
      {"libz.so.1", "has no velk_markupui_module"},
      {VELK_MARKUP_STUB_MODULE, "built from other sources"},
  };
  for (const auto& c : cases) {
    const auto opened = open_markup_module(c.path);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_NE(opened.error().find("the declarative UI module " + c.path.string()), std::string::npos)
        << opened.error();
    EXPECT_NE(opened.error().find(c.reason), std::string::npos) << opened.error();
  }
}

// Beside the program first (a build tree), then the installed library folder
// outside the program's own; only absolute paths, so dlopen never searches
// the library path or the current folder.
TEST(MarkupModule, IsLookedForBesideTheProgramThenInTheInstalledLibraryFolder) {
  const auto found = markup_module_candidates("/opt/velk/bin/velk");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], std::filesystem::path("/opt/velk/bin/velk-markupui.so"));
  EXPECT_EQ(found[1].filename(), MARKUP_MODULE_FILE);
  EXPECT_TRUE(found[1].is_absolute()) << found[1];
  EXPECT_EQ(found[1], found[1].lexically_normal()) << found[1];
  EXPECT_NE(found[1].parent_path(), found[0].parent_path()) << found[1];
  // A program path that is not absolute gives an empty list, not relative candidates.
  for (const char* program : {"velk", "bin/velk", ""}) EXPECT_TRUE(markup_module_candidates(program).empty()) << program;
}

}  // namespace
}  // namespace velk::markupui
