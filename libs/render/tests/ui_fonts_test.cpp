#include "velk/render/ui_fonts.hpp"
#include "velk/render/ui_fonts_ahead.hpp"

#include <imgui.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <vector>

#include "velk/render/fonts.hpp"
#include "velk/render/galley_layout.hpp"
#include "velk/render/overlay_ui.hpp"

namespace velk::render {
namespace {

struct Atlas {
  std::unique_ptr<ImFontAtlas> atlas = std::make_unique<ImFontAtlas>();
};

TEST(UiFonts, BakesSizesAndGlyphsOnlyWhenAskedAndBetweenFrames) {
  Atlas a;
  UiFonts fonts(std::string("/nonexistent/font.ttf"));
  EXPECT_EQ(fonts.font_for(TextFont::Serif, 28, "Play"), nullptr);  // nothing baked yet
  ASSERT_TRUE(fonts.rebuild(*a.atlas));
  EXPECT_FALSE(fonts.needs_rebuild());

  // Serif 28 px is baked now, to a quarter pixel.
  ImFont* serif = fonts.font_for(TextFont::Serif, 28.05f, "Play");
  ASSERT_NE(serif, nullptr);
  EXPECT_FLOAT_EQ(serif->FontSize, 28.0f);
  EXPECT_FALSE(fonts.needs_rebuild());
  EXPECT_FALSE(fonts.rebuild(*a.atlas));

  // A new size stands in with the nearest baked one of the family until the rebuild.
  ImFont* stand_in = fonts.font_for(TextFont::Serif, 31.5f, "Play");
  EXPECT_EQ(stand_in, serif);
  EXPECT_TRUE(fonts.needs_rebuild());
  // A character not baked yet is noted too, and is there after the rebuild.
  fonts.font_for(TextFont::Serif, 28, "Игра");
  ASSERT_TRUE(fonts.rebuild(*a.atlas));
  ImFont* big = fonts.font_for(TextFont::Serif, 31.5f, "Игра");
  ASSERT_NE(big, nullptr);
  EXPECT_FLOAT_EQ(big->FontSize, 31.5f);
  EXPECT_NE(big->FindGlyphNoFallback(U'И'), nullptr);
  EXPECT_NE(fonts.font_for(TextFont::Serif, 28, "")->FindGlyphNoFallback(U'И'), nullptr);

  // A size nobody asked for since the last rebuild is dropped by the next one.
  EXPECT_EQ(fonts.baked_fonts(), 3u);  // serif 28 and 31.5, the base proportional 14
  fonts.font_for(TextFont::Monospace, 12, "x");
  ASSERT_TRUE(fonts.rebuild(*a.atlas));
  EXPECT_EQ(fonts.baked_fonts(), 4u);  // the serif sizes were asked for since the last rebuild
  fonts.font_for(TextFont::Monospace, 12, "ё");
  ASSERT_TRUE(fonts.rebuild(*a.atlas));
  EXPECT_EQ(fonts.baked_fonts(), 2u);  // monospace 12 and the base
  EXPECT_FALSE(fonts.rebuild(*a.atlas));
}

bool has_source(const ImFontAtlas& atlas, std::string_view name) {
  for (const ImFontConfig& c : atlas.ConfigData) {
    if (name == c.Name) return true;
  }
  return false;
}

// The system's Japanese font joins the atlas only while a text needs a
// character the built-in fonts lack; menu texts they cover open without it.
TEST(UiFonts, OpensTheJapaneseFontOnlyForCharactersBeyondTheBuiltInOnes) {
  if (!find_japanese_font(std::nullopt)) GTEST_SKIP() << "no Japanese system font";
  Atlas a;
  UiFonts fonts(std::nullopt);
  fonts.font_for(TextFont::Proportional, 18, "ゲームに戻る Play");
  fonts.font_for(TextFont::Monospace, 13, "設定");
  ASSERT_TRUE(fonts.rebuild(*a.atlas));
  EXPECT_FALSE(has_source(*a.atlas, FONT_CJK));
  // Monospace texts draw Japanese from the built-in UI font.
  EXPECT_NE(fonts.font_for(TextFont::Monospace, 13, "")->FindGlyphNoFallback(U'設'), nullptr);

  fonts.font_for(TextFont::Proportional, 18, "鬱");  // no UI text has it
  ASSERT_TRUE(fonts.rebuild(*a.atlas));
  EXPECT_TRUE(has_source(*a.atlas, FONT_CJK));
  EXPECT_NE(fonts.font_for(TextFont::Proportional, 18, "")->FindGlyphNoFallback(U'鬱'), nullptr);
  // Another size that meets the character draws it after the next rebuild.
  fonts.font_for(TextFont::Monospace, 13, "鬱");
  ASSERT_TRUE(fonts.rebuild(*a.atlas));
  EXPECT_NE(fonts.font_for(TextFont::Monospace, 13, "")->FindGlyphNoFallback(U'鬱'), nullptr);
  EXPECT_NE(fonts.font_for(TextFont::Proportional, 18, "")->FindGlyphNoFallback(U'鬱'), nullptr);
}

// A Japanese font the glyph builder rejects fails the whole atlas build; the
// fonts are baked again without it (and do not try it again), while one it
// accepts joins the atlas.
TEST(UiFonts, AJapaneseFontTheGlyphBuilderRejectsLeavesTheBuiltInFontsDrawing) {
  const std::span<const std::uint8_t> sans = builtin_font_ui_sans();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool rejected;
  } cases[] = {
      {"not a font", std::vector<std::uint8_t>(256, 0x5a), true},
      {"a usable face", std::vector<std::uint8_t>(sans.begin(), sans.end()), false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Atlas a;
    int asked = 0;
    const FontBytes bytes = std::make_shared<const FontData>(std::move(c.bytes));
    UiFonts fonts(std::nullopt, [&] {
      ++asked;
      return std::optional<FontBytes>(bytes);
    });
    fonts.font_for(TextFont::Proportional, 18, "Play \u9b31");  // beyond the built-in glyphs
    ASSERT_TRUE(fonts.rebuild(*a.atlas));
    EXPECT_EQ(fonts.japanese_font_rejected(), c.rejected);
    EXPECT_EQ(has_source(*a.atlas, FONT_CJK), !c.rejected);
    ImFont* font = fonts.font_for(TextFont::Proportional, 18, "");
    ASSERT_NE(font, nullptr);
    EXPECT_TRUE(font->IsLoaded());
    EXPECT_NE(font->FindGlyphNoFallback(U'P'), nullptr);
    EXPECT_NE(a.atlas->TexPixelsAlpha8, nullptr);

    fonts.font_for(TextFont::Serif, 24, "\u9f49");  // another character beyond them
    ASSERT_TRUE(fonts.rebuild(*a.atlas));
    EXPECT_TRUE(fonts.font_for(TextFont::Serif, 24, "")->IsLoaded());
    EXPECT_EQ(asked, c.rejected ? 1 : 2);
  }
}

// Kana and kanji are baked into the sizes whose texts asked for them only,
// and every other character into every size: a size without them keeps a
// glyph index below the CJK blocks.
TEST(UiFonts, CjkCharactersAreBakedOnlyIntoTheSizesThatDrawThem) {
  Atlas a;
  UiFonts fonts(std::string("/nonexistent/font.ttf"));
  fonts.font_for(TextFont::Proportional, 18, "\u8a2d\u5b9a Play");  // in the built-in UI font
  fonts.font_for(TextFont::Serif, 30, "\u0418\u0433\u0440\u0430");
  ASSERT_TRUE(fonts.rebuild(*a.atlas));
  ImFont* small = fonts.font_for(TextFont::Proportional, 18, "");
  ImFont* large = fonts.font_for(TextFont::Serif, 30, "");
  EXPECT_NE(small->FindGlyphNoFallback(U'\u8a2d'), nullptr);
  EXPECT_EQ(large->FindGlyphNoFallback(U'\u8a2d'), nullptr);
  EXPECT_LT(large->IndexLookup.Size, 0x2E80);
  // Characters below those blocks are in every size, asked there or not.
  EXPECT_NE(small->FindGlyphNoFallback(U'\u0418'), nullptr);
  EXPECT_NE(large->FindGlyphNoFallback(U'P'), nullptr);
  EXPECT_FALSE(fonts.needs_rebuild());

  // The kanji at the other size asks for a rebuild that bakes it there too.
  fonts.font_for(TextFont::Proportional, 18, "\u8a2d\u5b9a Play");
  fonts.font_for(TextFont::Serif, 30, "\u8a2d");
  EXPECT_TRUE(fonts.needs_rebuild());
  ASSERT_TRUE(fonts.rebuild(*a.atlas));
  EXPECT_NE(fonts.font_for(TextFont::Serif, 30, "")->FindGlyphNoFallback(U'\u8a2d'), nullptr);
  EXPECT_NE(fonts.font_for(TextFont::Proportional, 18, "")->FindGlyphNoFallback(U'\u5b9a'), nullptr);
}

// The glyph builder opens every source once per size it joins, so the
// Japanese font joins only the sizes whose texts asked for a character the
// built-in fonts lack, in this frame or an earlier one.
TEST(UiFonts, TheJapaneseFontJoinsOnlyTheSizesWhoseTextsNeedIt) {
  const std::span<const std::uint8_t> sans = builtin_font_ui_sans();
  const FontBytes bytes = std::make_shared<const FontData>(std::vector<std::uint8_t>(sans.begin(), sans.end()));
  Atlas a;
  UiFonts fonts(std::nullopt, [&] { return std::optional<FontBytes>(bytes); });
  auto japanese_sizes = [&] {
    std::vector<float> out;
    for (const ImFontConfig& c : a.atlas->ConfigData)
      if (FONT_CJK == c.Name) out.push_back(c.SizePixels);
    std::sort(out.begin(), out.end());
    return out;
  };
  fonts.font_for(TextFont::Proportional, 18, "Play \u9b31");
  fonts.font_for(TextFont::Serif, 30, "Play \u0418\u0433\u0440\u0430");
  fonts.font_for(TextFont::Monospace, 12, "x");
  ASSERT_TRUE(fonts.rebuild(*a.atlas));
  EXPECT_EQ(japanese_sizes(), std::vector<float>{18});
  for (float px : {12.0f, 14.0f, 18.0f, 30.0f}) {
    ImFont* font = fonts.font_for(px == 12 ? TextFont::Monospace : px == 30 ? TextFont::Serif : TextFont::Proportional,
                                  px, "");
    ASSERT_NE(font, nullptr);
    EXPECT_FLOAT_EQ(font->FontSize, px);
    EXPECT_NE(font->FindGlyphNoFallback(U'P'), nullptr) << px;
  }
  EXPECT_FALSE(fonts.needs_rebuild());

  // The same character at another size asks for a rebuild that brings the
  // font there too; the first size keeps it.
  fonts.font_for(TextFont::Proportional, 18, "");
  fonts.font_for(TextFont::Serif, 30, "\u9b31");
  EXPECT_TRUE(fonts.needs_rebuild());
  ASSERT_TRUE(fonts.rebuild(*a.atlas));
  EXPECT_EQ(japanese_sizes(), (std::vector<float>{18, 30}));
}

TEST(UiFonts, GalleysMeasureAtTheirPixelSizeAfterAZoomRebuild) {
  Atlas a;
  UiFonts fonts(std::nullopt);
  fonts.rebuild(*a.atlas);
  const Rgba white{255, 255, 255, 255};
  auto lay = [&](float ppp) {
    TextLayoutFn layout = ui_fonts_text_layout(fonts, ppp);
    return layout("Lantern Vigil", {TextFont::Serif, 20}, white, 0);
  };
  lay(1.0f);
  fonts.rebuild(*a.atlas);
  GalleyRef at1 = lay(1.0f);
  EXPECT_FALSE(fonts.needs_rebuild());
  // Twice the pixels: the same size in points within hinting.
  lay(2.0f);
  ASSERT_TRUE(fonts.rebuild(*a.atlas));
  GalleyRef at2 = lay(2.0f);
  EXPECT_NEAR(at2->width, at1->width, at1->width * 0.08f);
  EXPECT_FLOAT_EQ(at2->height, 20);
}

using Clock = UiFontsAhead::Clock;

Clock::time_point far_off() { return Clock::now() + std::chrono::hours(1); }

// A bake as a worker does it: fonts with one text's size and glyphs, baked
// under the toolkit's lock.
std::optional<BakedUiFonts> bake(std::optional<std::string> font_file, std::string_view text) {
  BakedUiFonts out{std::make_unique<UiFonts>(font_file), new_shared_atlas(), font_file};
  out.fonts->font_for(TextFont::Serif, 30, text);
  std::lock_guard lock(imgui_context_lock());
  out.fonts->rebuild(*out.atlas);
  return out;
}

TEST(UiFontsAhead, HandsTheBakeOverOnceAndKeepsWhatIsGivenBackForItsFontFile) {
  const std::optional<std::string> file = std::string("/nonexistent/font.ttf");
  UiFontsAhead ahead = UiFontsAhead::start([&] { return bake(file, "Пауза"); });
  std::optional<BakedUiFonts> first = ahead.take(far_off(), file);
  ASSERT_TRUE(first);
  const ImFont* serif = first->fonts->font_for(TextFont::Serif, 30, "");
  ASSERT_NE(serif, nullptr);
  EXPECT_NE(serif->FindGlyphNoFallback(U'П'), nullptr);
  EXPECT_FALSE(first->fonts->needs_rebuild());
  EXPECT_FALSE(ahead.take(far_off(), file)) << "handed over once";

  const ImFontAtlas* atlas = first->atlas.get();
  ahead.keep(std::move(*first));
  std::optional<BakedUiFonts> again = ahead.take(Clock::now(), file);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->atlas.get(), atlas);
  EXPECT_FALSE(ahead.take(Clock::now(), file)) << "a kept one is handed over once too";

  // Fonts made for another font file are left.
  ahead.keep(std::move(*again));
  EXPECT_FALSE(ahead.take(Clock::now(), std::nullopt));
  EXPECT_FALSE(ahead.holds_kept());
}

TEST(UiFontsAhead, ATakeBeforeTheBakeEndsGetsNothingAndTheLateBakeServesTheNext) {
  std::promise<void> go;
  UiFontsAhead ahead = UiFontsAhead::start([started = go.get_future().share()] {
    started.wait();
    return bake(std::nullopt, "Play");
  });
  EXPECT_FALSE(ahead.take(Clock::now(), std::nullopt));
  go.set_value();
  std::optional<BakedUiFonts> late = ahead.take(far_off(), std::nullopt);
  ASSERT_TRUE(late);
  EXPECT_NE(late->fonts->font_for(TextFont::Serif, 30, "")->FindGlyphNoFallback(U'P'), nullptr);
}

TEST(UiFontsAhead, ABakeThatFailsIsAnAnswerNotAWait) {
  const UiFontsAhead::Bake failing[] = {
      [] { return std::nullopt; },
      []() -> std::optional<BakedUiFonts> { throw std::runtime_error("out of memory"); },
      [] { return std::optional<BakedUiFonts>(BakedUiFonts{}); },  // nothing in it
  };
  for (const auto& failed : failing) {
    UiFontsAhead ahead = UiFontsAhead::start(failed);
    // Neither take waits for the far deadline: the failure is the answer.
    EXPECT_FALSE(ahead.take(far_off(), std::nullopt));
    EXPECT_FALSE(ahead.take(far_off(), std::nullopt));
  }
  EXPECT_FALSE(UiFontsAhead().take(far_off(), std::nullopt));
}

}  // namespace
}  // namespace velk::render
