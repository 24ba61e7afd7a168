// The layout of a text request: untranslated text as placed, translated text
// fitted by the pack's rule for its site, on a font where every character is
// one em wide (so a text of n characters at size L measures n × L).
#include <gtest/gtest.h>

#include "velk/render/gfx.hpp"
#include "velk/testing/font_writer.hpp"

namespace velk::render {
namespace {

using formats::FitMode;
using formats::PackTarget;

// Advances of 1000 in an em of 1000 units make ten letters at size 30 measure 300. Only a to z and
// the space are mapped, so the test texts keep to those.
std::shared_ptr<FontFace> em_face() {
  std::vector<std::pair<char32_t, std::uint16_t>> chars;
  for (char32_t c = U'a'; c <= U'z'; ++c) chars.push_back({c, 1000});
  chars.push_back({U' ', 1000});
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
      velk::testing::write_truetype(velk::testing::TestFont::boxes(1000, chars)));
  return *FontFace::parse(bytes);
}

// One expected line, in canvas pixels: two for each game pixel, times the scale. A left edge of 7
// gives x = 14, and one of 3 at scale 2 gives 12.
struct Line {
  std::string text;
  float size, squeeze, x, top;
};

struct Case {
  const char* name;
  std::string text;  // the pack's translation
  // Without a value the pack gets no entry for the request's site.
  std::optional<FitMode> fit;
  // 0 is left, 1 centre, 2 right; a case below covers a value above these.
  std::uint32_t align;
  float left_x, limit_x, anchor_x;
  std::vector<Line> want;
  std::uint32_t scale = 1;
};

TEST(TextLayout, FitsTranslatedTextByThePacksRuleForItsSite) {
  // Two separate face objects, so comparing pointers can tell the translation's faces from the
  // dialogue face.
  const FontChain chain{{em_face()}, em_face()};
  // Built from the same origin as the request's text below; with another origin the translation
  // would not be found.
  const std::string key = *output::text_origin_key(output::MsgOrigin{2, 3, 1});
  // Band height 16: em size S = 30 canvas pixels; A2 = 2 × the available width.
  const Case cases[] = {
      {"shrink to 2/3, moved down by S/6", "abcdefghij", FitMode::Shrink, 0, 0, 100, 0, {{"abcdefghij", 20, 1, 0, 5}}},
      {"shrink stops at half", "abcdefghij", FitMode::Shrink, 0, 0, 50, 0, {{"abcdefghij", 15, 1, 0, 7.5f}}},
      {"no entry shrinks", "abcdefghij", std::nullopt, 0, 0, 100, 0, {{"abcdefghij", 20, 1, 0, 5}}},
      {"squeeze to 2/3", "abcdefghij", FitMode::Squeeze, 0, 0, 100, 0, {{"abcdefghij", 30, 2.0f / 3, 0, 0}}},
      {"squeeze stops at half", "abcdefghij", FitMode::Squeeze, 0, 0, 50, 0, {{"abcdefghij", 30, 0.5f, 0, 0}}},
      {"clip keeps everything", "abcdefghij", FitMode::Clip, 0, 7, 50, 0, {{"abcdefghij", 30, 1, 14, 0}}},
      {"fits: nothing changes", "abc", FitMode::Shrink, 0, 2, 100, 0, {{"abc", 30, 1, 4, 0}}},
      {"wrap at the nearer space", "ab cd ef", FitMode::Wrap, 0, 0, 100, 0, {{"ab cd", 15, 1, 0, 0}, {"ef", 15, 1, 0, 15}}},
      {"wrap tie: the earlier space", "a b c", FitMode::Wrap, 0, 0, 50, 0, {{"a", 15, 1, 0, 0}, {"b c", 15, 1, 0, 15}}},
      {"wrap without space: at the middle", "abcde", FitMode::Wrap, 0, 0, 50, 0,
       {{"ab", 15, 1, 0, 0}, {"cde", 15, 1, 0, 15}}},
      {"wrap squeezes a line still too wide", "abcdefgh ij", FitMode::Wrap, 0, 0, 30, 0,
       {{"abcdefgh", 15, 0.5f, 0, 0}, {"ij", 15, 1, 0, 15}}},
      {"wrap that fits stays one line", "ab cd", FitMode::Wrap, 0, 0, 100, 0, {{"ab cd", 30, 1, 0, 0}}},
      {"right", "abcd", FitMode::Clip, 2, 0, 0, 100, {{"abcd", 30, 1, 80, 0}}},
      {"right past the left edge stays at 0", "abcd", FitMode::Clip, 2, 0, 0, 10, {{"abcd", 30, 1, 0, 0}}},
      // Centre: twice the smaller side of the anchor (50), so A2 = 200.
      {"centre", "abcdefghij", FitMode::Shrink, 1, 0, 150, 100, {{"abcdefghij", 20, 1, 100, 5}}},
      // Above 2: the width of right alignment, the position of centring.
      {"align 5", "abcdefghij", FitMode::Shrink, 5, 0, 0, 100, {{"abcdefghij", 20, 1, 100, 5}}},
      {"scale 2", "abcdefghij", FitMode::Shrink, 0, 3, 103, 0, {{"abcdefghij", 40, 1, 12, 10}}, 2},
  };
  for (const Case& c : cases) {
    PackTextState pack;
    pack.texts[key] = c.text;
    if (c.fit) pack.fit_modes[PackTarget::Ending] = *c.fit;
    pack.fit_modes[PackTarget::Dialogue] = FitMode::Clip;  // another site's rule plays no part
    output::DrawText req;
    // The source text differs from every translation in the table, which `translated` relies on.
    req.text = output::TextNode::with_origin("src", output::MsgOrigin{2, 3, 1});
    // The em size follows from the height: (2 × 16 - 2) × scale, so 30 at scale 1 and 60 at scale
    // 2.
    req.band_width = 200, req.band_height = 16;
    req.target = static_cast<std::uint8_t>(PackTarget::Ending);
    req.align = c.align, req.left_x = c.left_x, req.limit_x = c.limit_x, req.anchor_x = c.anchor_x;
    const LaidOutText got = layout_text(req, pack, chain, c.scale);
    EXPECT_TRUE(got.translated) << c.name;
    EXPECT_EQ(got.faces, chain.faces()) << c.name;
    // Has to stop the test on a mismatch, since the loop indexes `got.lines` by the expected
    // count.
    ASSERT_EQ(got.lines.size(), c.want.size()) << c.name;
    for (std::size_t i = 0; i < c.want.size(); ++i) {
      const TextLine& g = got.lines[i];
      const Line& w = c.want[i];
      EXPECT_EQ(g.text, w.text) << c.name;
      // Compared with a tolerance of a few units in the last place, as factors like 2/3 have no
      // exact float.
      EXPECT_FLOAT_EQ(g.size, w.size) << c.name;
      EXPECT_FLOAT_EQ(g.squeeze, w.squeeze) << c.name;
      EXPECT_FLOAT_EQ(g.x, w.x) << c.name;
      EXPECT_FLOAT_EQ(g.top, w.top) << c.name;
    }
  }
}

TEST(TextLayout, UntranslatedTextUsesTheDialogueFaceAloneWhereTheGamePutIt) {
  const FontChain chain{{em_face()}, em_face()};
  const std::string key = *output::text_origin_key(output::MsgOrigin{2, 3, 1});
  output::DrawText req;
  req.text = output::TextNode::with_origin("abcdefghijkl", output::MsgOrigin{2, 3, 1});
  // Chosen so that any fitting or aligning would show: twelve letters far exceed the 5 game pixels
  // between left and limit, and right alignment at 3 would move the text.
  req.band_height = 16, req.left_x = 5, req.limit_x = 10, req.align = 2, req.anchor_x = 3;
  // A translation equal to the source counts as untranslated, so even the wrap rule set here must
  // leave the line whole.
  PackTextState same;  // maps the text to exactly its own decoding
  same.texts[key] = "abcdefghijkl";
  same.fit_modes[PackTarget::Dialogue] = FitMode::Wrap;
  PackTextState other;  // a pack without a text for this line
  other.texts["elsewhere"] = "x";
  // The null pointer stands for having no pack at all and is replaced by an empty state in the
  // call.
  for (const PackTextState* pack : std::initializer_list<const PackTextState*>{&same, &other, nullptr}) {
    const LaidOutText got = layout_text(req, pack ? *pack : PackTextState{}, chain, 3);
    EXPECT_FALSE(got.translated);
    ASSERT_EQ(got.faces.size(), 1u);
    EXPECT_EQ(got.faces[0], chain.dialogue_face.get());
    ASSERT_EQ(got.lines.size(), 1u);
    EXPECT_EQ(got.lines[0].text, "abcdefghijkl");
    // (2 × 16 - 2) × 3 = 90, the full size without shrinking.
    EXPECT_FLOAT_EQ(got.lines[0].size, 90);
    // The left edge alone decides: 5 × 2 × 3 = 30.
    EXPECT_FLOAT_EQ(got.lines[0].x, 30);
    EXPECT_FLOAT_EQ(got.lines[0].squeeze, 1);
  }
  // Without a dialogue face untranslated text has no face at all.
  EXPECT_TRUE(layout_text(req, {}, FontChain{{em_face()}, nullptr}, 1).faces.empty());
}

}  // namespace
}  // namespace velk::render

namespace velk::render {
namespace {

// A lookup yields nothing, rather than an empty string, when the key is absent, when the origin is
// plain, or when the pack has no texts.
TEST(LookupMusicComment, FindsThePackTextUnderTheOriginsKey) {
  const output::TextOrigin comment = output::MusicCommentOrigin{3, 1};
  output::PackTexts texts{{*output::text_origin_key(comment), "a comment"}};
  EXPECT_EQ(lookup_music_comment(texts, comment), "a comment");
  // Differs from the stored origin in the second number only, so both numbers must count in the
  // key.
  EXPECT_EQ(lookup_music_comment(texts, output::MusicCommentOrigin{3, 2}), std::nullopt);
  EXPECT_EQ(lookup_music_comment(texts, output::PlainOrigin{}), std::nullopt);
  EXPECT_EQ(lookup_music_comment({}, comment), std::nullopt);
}

}  // namespace
}  // namespace velk::render
