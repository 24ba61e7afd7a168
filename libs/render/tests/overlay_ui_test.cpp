// Overlay UI contexts and their built-in fonts.
#include <imgui.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "velk/base/text.hpp"
#include "velk/render/fonts.hpp"
#include "velk/render/overlay_ui.hpp"
#include "velk/testing/build_paths.hpp"

namespace velk::render {
namespace {

bool has(const std::vector<std::string>& names, std::string_view n) {
  return std::find(names.begin(), names.end(), n) != names.end();
}

TEST(OverlayFonts, EveryUiTextCharacterHasAGlyphInBothSubsets) {
  // The character list is read from the build directory, so it has to be generated before this
  // test runs.
  std::ifstream in(std::string(velk::testing::build_dir()) + "/libs/render/overlay_fonts/ui_text_chars.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  // A file that can't be opened reads as empty text, and the loops below would then pass without
  // checking a character.
  ASSERT_GT(text.size(), 10000u);
  std::u32string missing;
  for (auto font : {builtin_font_ui_sans(), builtin_font_serif()}) {
    auto face = FontFace::parse(std::make_shared<const std::vector<std::uint8_t>>(font.begin(), font.end()));
    ASSERT_TRUE(face.has_value());
    for (std::size_t pos = 0; pos < text.size();) {
      // Moves pos past the character it decodes, which is why the loop has no step of its own.
      const char32_t c = base::utf8_next(text, pos);
      // Control characters such as newlines need no glyph. Index 0 is the font's "missing glyph",
      // and a character absent from both fonts is counted twice.
      if (c >= 0x20 && c != 0x7F && (*face)->glyph_index(c) == 0) missing.push_back(c);
    }
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " characters without a glyph";
  // The Latin faces cover Cyrillic, which ImGui's own font lacks.
  auto latin = FontFace::parse(std::make_shared<const std::vector<std::uint8_t>>(builtin_font_latin().begin(),
                                                                                builtin_font_latin().end()));
  ASSERT_TRUE(latin.has_value());
  for (char32_t c : std::u32string(U"AzéЖжЁёΩ")) EXPECT_NE((*latin)->glyph_index(c), 0u);
}

TEST(OverlayUi, OnlyAJapaneseContextHasTheProgramsFonts) {
  // Depends on the machine, so the cjk checks below compare with this result and hold with or
  // without such a font installed.
  const bool system_cjk = find_japanese_font(std::nullopt).has_value();
  for (auto lang : {UiLanguage::English, UiLanguage::Russian}) {
    OverlayUi ui = new_overlay_ui_context(lang, std::nullopt);
    EXPECT_EQ(ui.fonts, 0);
    EXPECT_FALSE(ui.painter);
    const auto names = overlay_font_names(*ui.context);
    EXPECT_EQ(names, (std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Mono"}));
  }
  // A font setting naming a missing file falls back to the system's candidates.
  OverlayUi ja = new_overlay_ui_context(UiLanguage::Japanese, "/nonexistent/font.ttf");
  EXPECT_EQ(ja.fonts, 1);
  EXPECT_EQ(ja.language, UiLanguage::Japanese);
  const auto names = overlay_font_names(*ja.context);
  EXPECT_TRUE(has(names, "ui_sans"));
  EXPECT_TRUE(has(names, "serif"));
  EXPECT_EQ(has(names, "cjk"), system_cjk);
  // Three families: proportional, monospace, serif; the proportional one has
  // kana, Cyrillic and Latin glyphs of its own.
  ImGuiContext* prev = ImGui::GetCurrentContext();
  // GetIO works on the current context, so ja's is made current for these checks and the previous
  // one is put back at the end.
  ImGui::SetCurrentContext(ja.context.get());
  ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  // Asking for the texture builds the atlas if that hasn't been done, and the glyph lookups need
  // it built. The pixels themselves aren't used.
  atlas.GetTexDataAsRGBA32(&px, &w, &h);
  ASSERT_EQ(atlas.Fonts.Size, 3);
  for (ImWchar c : {ImWchar(u'あ'), ImWchar(u'Ж'), ImWchar(u'A'), ImWchar(u'設')}) {
    // The plain FindGlyph would return the fallback glyph for a missing character and hide the
    // gap.
    EXPECT_NE(atlas.Fonts[0]->FindGlyphNoFallback(c), nullptr) << c;
    EXPECT_NE(atlas.Fonts[2]->FindGlyphNoFallback(c), nullptr) << c;
  }
  if (system_cjk) {
    EXPECT_NE(atlas.Fonts[1]->FindGlyphNoFallback(u'亜'), nullptr);  // Japanese ranges from cjk
  }
  ImGui::SetCurrentContext(prev);
}

}  // namespace
}  // namespace velk::render
