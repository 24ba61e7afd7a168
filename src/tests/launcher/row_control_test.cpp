#include <gtest/gtest.h>

#include "imui_fixture.hpp"
#include "launcher/row_control.hpp"

namespace velk {
namespace {

using render::Shape;
using testing::ImuiFixture;

// Labels of four characters: 39 points wide at 19.5 in the fixed metrics.
RowControl::Choices labels(std::size_t n, std::optional<std::size_t> selected = 0) {
  RowControl::Choices c;
  c.selected = selected;
  for (std::size_t i = 0; i < n; ++i) c.labels.push_back("ab" + std::to_string(10 + i));
  return c;
}

RowControl slider_control(std::string value = "50", std::string unit = "%", float fraction = 0.5f) {
  return RowControl{RowControl::Slider{std::move(value), std::move(unit), fraction}};
}

const Shape* first_fill(const Painter& p, Rgba colour) {
  for (const Shape& s : p.shapes())
    if (s.kind == Shape::Kind::Fill && s.colour == colour) return &s;
  return nullptr;
}

const Shape* text_shape(const Painter& p, std::string_view text) {
  const Shape* last = nullptr;
  for (const Shape& s : p.shapes())
    if (s.kind == Shape::Kind::Text && s.galley && s.galley->text == text) last = &s;
  return last;
}

TEST(RowControl, ChipsOrStepperAndTheHeightTheyNeed) {
  ImuiFixture ui;
  RowMetrics touch = launcher_row_metrics(100);
  touch.touch = true;
  RowMetrics single = launcher_row_metrics(100);
  single.single_line_chips = 1;
  struct Case {
    const char* name;
    RowControl control;
    RowMetrics m;
    float width;
    bool stepper;
    float height;
  };
  // Five chips take 5 × 39 + 4 × 21.45 = 280.8 points on one line.
  const Case cases[] = {
      {"five fit", {labels(5)}, launcher_row_metrics(100), 300, false, 35.1f},
      {"five wrap", {labels(5)}, launcher_row_metrics(100), 200, false, 70.2f},
      {"five wrap, single line", {labels(5)}, single, 200, true, 35.1f},
      {"five fit, single line", {labels(5)}, single, 300, false, 35.1f},
      {"six always step", {labels(6)}, launcher_row_metrics(100), 2000, true, 35.1f},
      {"no labels", {labels(0)}, launcher_row_metrics(100), 300, false, 0},
      {"none", {RowControl::None{}}, launcher_row_metrics(100), 300, false, 0},
      {"slider", slider_control(), launcher_row_metrics(100), 300, false, 35.1f},
      {"touch slider", slider_control(), touch, 300, false, 48},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(row_control_size(ui.painter, c.control, c.m, c.width), c.height, 1e-3) << c.name;
    if (const auto* ch = std::get_if<RowControl::Choices>(&c.control.kind)) {
      EXPECT_EQ(choices_use_stepper(ui.painter, *ch, c.m, c.width), c.stepper) << c.name;
    }
  }
}

TEST(RowControl, ChipFlowAndEndShift) {
  ImuiFixture ui;
  const std::vector<std::string> three{"ab", "abcd", "abcdef"};  // 19.5, 39, 58.5 wide
  struct Case {
    const char* name;
    bool touch, align_end;
    float indent, step_width, width;
    std::vector<std::array<float, 3>> chips;  // line, x, width
    std::uint32_t lines;
  };
  const Case cases[] = {
      // Pointer: from the indent, chip gap = pad; the third chip would end past 160.5.
      {"pointer flow", false, false, 10, 0, 150, {{0, 10, 19.5f}, {0, 50.95f, 39}, {1, 10, 58.5f}}, 2},
      // Pointer, end-aligned on one line: shifted right by the room left over.
      {"pointer end", false, true, 10, 0, 300, {{0, 140.1f, 19.5f}, {0, 181.05f, 39}, {0, 241.5f, 58.5f}}, 1},
      // Touch: from 0, no gap, width max(step width, text + pad).
      {"touch flow", true, false, 10, 60, 140, {{0, 0, 60}, {0, 60, 60.45f}, {1, 0, 79.95f}}, 2},
      // Touch, end-aligned: equal shares when every chip fits its share.
      {"touch shares", true, true, 0, 0, 300, {{0, 0, 100}, {0, 100, 100}, {0, 200, 100}}, 1},
  };
  for (const Case& c : cases) {
    RowMetrics m = launcher_row_metrics(0);
    m.touch = c.touch;
    m.align_end = c.align_end;
    m.value_indent = c.indent;
    m.step_width = c.step_width;
    const ChipLayout l = layout_chips(ui.painter, three, m, c.width);
    EXPECT_EQ(l.lines, c.lines) << c.name;
    ASSERT_EQ(l.chips.size(), c.chips.size()) << c.name;
    for (std::size_t i = 0; i < c.chips.size(); ++i) {
      EXPECT_EQ(l.chips[i].line, static_cast<std::uint32_t>(c.chips[i][0])) << c.name << i;
      EXPECT_NEAR(l.chips[i].x, c.chips[i][1], 1e-3) << c.name << i;
      EXPECT_NEAR(l.chips[i].width, c.chips[i][2], 1e-3) << c.name << i;
    }
  }
  EXPECT_EQ(layout_chips(ui.painter, {}, launcher_row_metrics(0), 100).lines, 0u);
}

TEST(RowControl, ChipClicksReachHalfThePadBesideTheText) {
  ImuiFixture ui;
  const RowControl control{labels(3)};
  const RowMetrics m = launcher_row_metrics(100);
  // Chip 0's text spans 100.775..139.775, chip 1's starts at 161.225: their
  // click areas reach 10.725 beyond each side and meet at 150.5. The toolkit
  // floors pointer positions, so the cases use whole points.
  const PointRect rect{100.775f, 100, 500, 147};
  auto draw = [&](Painter& p) { return settings_row(p, 7, rect, control, false, m); };
  const float cy = 123;
  struct Case {
    float x;
    RowAction expected;
  };
  const Case cases[] = {{150, RowEdit::select(0)}, {151, RowEdit::select(1)}, {90, std::nullopt},
                        {91, RowEdit::select(0)}};
  for (const Case& c : cases) {
    const RowAction got = ui.click(c.x, cy, draw);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.x;
    if (got) {
      EXPECT_EQ(got->index, c.expected->index) << c.x;
    }
  }
  // The selected chip is bright, the others dim; a selection past the end dims all.
  ui.frame([&](Painter& p) { settings_row(p, 7, rect, control, false, m); });
  EXPECT_EQ(text_shape(ui.painter, "ab10")->colour, row_colour::TEXT_BRIGHT);
  EXPECT_EQ(text_shape(ui.painter, "ab11")->colour, row_colour::TEXT_DIM);
  const RowControl past{labels(3, 3)};
  ui.frame([&](Painter& p) { settings_row(p, 7, rect, past, false, m); });
  EXPECT_EQ(text_shape(ui.painter, "ab10")->colour, row_colour::TEXT_DIM);
}

TEST(RowControl, StepperShrinksItsTextAndSteps) {
  ImuiFixture ui;
  const RowMetrics m = launcher_row_metrics(100);
  RowControl::Choices c = labels(6, 1);
  c.labels[1] = "www www www www www www www www www www www www www";  // 497.25 points at 19.5
  const RowControl control{c};
  const PointRect rect{100, 100, 300, 147};
  auto draw = [&](Painter& p) { return settings_row(p, 9, rect, control, false, m); };
  ui.frame([&](Painter& p) { draw(p); });
  const Shape* t = text_shape(ui.painter, c.labels[1]);
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->galley->size, 0.6f * 19.5f);
  EXPECT_GT(t->galley->rows.size(), 1u);  // and wraps in the space between the arrows
  // Arrows: the left one centred at x0 + s/4, the right one at x1 − s/4.
  auto left = ui.click(100 + 4.875f, 120, draw);
  ASSERT_TRUE(left);
  EXPECT_EQ(left->kind, RowEdit::Kind::Step);
  EXPECT_EQ(left->delta, -1);
  auto right = ui.click(300 - 4.875f, 120, draw);
  ASSERT_TRUE(right);
  EXPECT_EQ(right->delta, 1);
  // No selection: no text, the arrows still step.
  const RowControl none_selected{labels(6, 6)};
  auto step = ui.click(300 - 4.875f, 120, [&](Painter& p) { return settings_row(p, 9, rect, none_selected, false, m); });
  ASSERT_TRUE(step);
  EXPECT_EQ(step->delta, 1);
  // None draws nothing and gives nothing.
  const RowControl nothing{RowControl::None{}};
  EXPECT_FALSE(ui.click(150, 120, [&](Painter& p) { return settings_row(p, 9, rect, nothing, true, m); }));
  EXPECT_TRUE(ui.painter.shapes().empty());
}

TEST(RowControl, PointerSliderTrackAndDrag) {
  ImuiFixture ui;
  const RowMetrics m = launcher_row_metrics(230);
  const RowControl control = slider_control();
  // A narrow rectangle still gets a 24-point track.
  ui.frame([&](Painter& p) { settings_row(p, 3, {0, 0, 120, 47}, control, false, m); });
  const Shape* track = first_fill(ui.painter, row_colour::TRACK);
  ASSERT_NE(track, nullptr);
  EXPECT_FLOAT_EQ(track->rect.width(), 24.0f);

  // Track from 100 + 9.75 + 16 = 125.75, 230 long (the rectangle is wide enough).
  const PointRect rect{100, 100, 600, 147};
  auto draw = [&](Painter& p) { return settings_row(p, 3, rect, control, false, m); };
  const float t0 = 125.75f;
  // The toolkit floors pointer positions: use whole points.
  auto pressed = ui.at(241, 120, true, draw);
  ASSERT_TRUE(pressed);
  EXPECT_EQ(pressed->kind, RowEdit::Kind::Set);
  EXPECT_NEAR(pressed->fraction, (241 - t0) / 230, 1e-5);
  // Dragged off the track, the value follows clamped.
  auto off_left = ui.at(10, 300, true, draw);
  ASSERT_TRUE(off_left);
  EXPECT_FLOAT_EQ(off_left->fraction, 0.0f);
  auto off_right = ui.at(700, 120, true, draw);
  ASSERT_TRUE(off_right);
  EXPECT_FLOAT_EQ(off_right->fraction, 1.0f);
  ui.at(700, 120, false, draw);
  // The right arrow sits 16 + s/4 past the track's end.
  auto arrow = ui.click(377, 120, draw);  // centred at t1 + 16 + s/4 = 376.625
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->kind, RowEdit::Kind::Step);
  EXPECT_EQ(arrow->delta, 1);
}

TEST(RowControl, TouchSliderDragsOnlySideways) {
  ImuiFixture ui;
  ui.touch = true;
  RowMetrics m = launcher_row_metrics(230);
  m.touch = true;
  m.step_width = 48;
  const RowControl control = slider_control();
  // Buttons 100..148 and 552..600: the track runs from 162 to 552 − 70 − 12 = 470.
  const PointRect rect{100, 100, 600, 147};
  auto draw = [&](Painter& p) { return settings_row(p, 5, rect, control, false, m); };
  const float a = 162, b = 470, y = 123.5f;

  // First clear movement upwards: the press never sets a value, even when it turns sideways.
  EXPECT_FALSE(ui.at(300, y, true, draw));
  EXPECT_FALSE(ui.at(302, y - 20, true, draw));
  EXPECT_FALSE(ui.at(380, y - 20, true, draw));
  EXPECT_EQ(horizontal_drag_intent(), 2);
  ui.at(380, y - 20, false, draw);

  // First clear movement sideways: it keeps setting, also when it turns vertical.
  EXPECT_FALSE(ui.at(300, y, true, draw));
  auto side = ui.at(320, y + 2, true, draw);
  ASSERT_TRUE(side);
  EXPECT_NEAR(side->fraction, (320 - a) / (b - a), 1e-4);
  auto turned = ui.at(330, y + 200, true, draw);
  ASSERT_TRUE(turned);
  EXPECT_NEAR(turned->fraction, (330 - a) / (b - a), 1e-4);
  ui.at(330, y + 200, false, draw);

  // A press beside the track that slides onto it changes nothing.
  EXPECT_FALSE(ui.at(155, y, true, draw));
  EXPECT_FALSE(ui.at(250, y, true, draw));
  ui.at(250, y, false, draw);

  // With less than 60 points between the buttons and the value: value and unit as one text, no drags.
  const PointRect narrow{100, 100, 300, 147};
  ui.frame([&](Painter& p) { settings_row(p, 5, narrow, control, false, m); });
  EXPECT_EQ(first_fill(ui.painter, row_colour::TRACK), nullptr);
  EXPECT_NE(text_shape(ui.painter, "50%"), nullptr);
}

TEST(RowControl, SliderBarKnobAndValueText) {
  Painter p(2.0f, testing::fixed_text_layout());
  for (auto [fraction, x] : {std::pair{-0.5f, 10.0f}, {1.5f, 110.0f}, {0.25f, 35.0f}}) {
    p.clear();
    paint_slider_bar(p, true, 10, 110, 50, fraction);
    const Shape& knob = p.shapes().back();
    EXPECT_EQ(knob.kind, Shape::Kind::Circle);
    EXPECT_FLOAT_EQ(knob.rect.x0, x) << fraction;
    EXPECT_FLOAT_EQ(knob.radius, 3.5f);            // 7 px at 2 px per point
    EXPECT_FLOAT_EQ(p.shapes()[0].rect.y0, 49.25f);  // 1.5 px half thickness
  }
  // An empty unit puts the value flush with the right edge; a unit sits 3 points right of it.
  const RowControl::Slider bare{"100", "", 1};
  p.clear();
  paint_value_with_unit(p, {bare, 15.6f, 50, false}, 200);
  EXPECT_FLOAT_EQ(text_shape(p, "100")->rect.x0, 200 - 3 * 7.8f);
  const RowControl::Slider with_unit{"100", "%", 1};
  p.clear();
  paint_value_with_unit(p, {with_unit, 15.6f, 50, false}, 200);
  const float unit_w = 0.5f * 0.78f * 15.6f;
  EXPECT_FLOAT_EQ(text_shape(p, "100")->rect.x0, 200 - unit_w - 3 - 3 * 7.8f);
  EXPECT_FLOAT_EQ(text_shape(p, "%")->rect.x0, 200 - unit_w);
}

TEST(RowControl, ChildIdsAreStableAndDistinct) {
  EXPECT_EQ(row_id_hash(1, "step", -1), row_id_hash(1, "step", -1));
  EXPECT_NE(row_id_hash(1, "step", -1), row_id_hash(1, "step", 1));
  EXPECT_NE(row_id_hash(1, "step", 1), row_id_hash(2, "step", 1));
  EXPECT_NE(row_id_hash(1, "chip", 1), row_id_hash(1, "step", 1));
}

}  // namespace
}  // namespace velk
