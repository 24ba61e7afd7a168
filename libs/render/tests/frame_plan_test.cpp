/*
 * Checks which batches of a frame a plan may skip without changing the picture. Each test case is
 * a short list of steps that a helper turns into a draw list, runs through the frame builder and
 * hands to the planner as batches, vertices and indices. The resulting plan is folded into a short
 * string plus an optional start colour, so that a case can be compared with a literal.
 */
#include "velk/render/frame_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velk/output/draw_list.hpp"

namespace velk::render {
namespace {

using output::Rgba8;

constexpr Rgba8 RED{255, 0, 0, 255}, BLUE{0, 0, 255, 255}, BLACK{0, 0, 0, 255};
// PLAY spans x 32 to 416 and y 16 to 464; SIDE starts at x 500, so the two share no pixel.
constexpr output::ScreenRect PLAY{32, 16, 384, 448}, SIDE{500, 0, 100, 100};

// One command of a frame, in the draw list's own terms.
struct Step {
  enum Kind { Rect, DepthRect, TestedRect, ClearTo, ClearDepth, ViewportTo } kind;
  output::ScreenRect at{};
  // Read for ClearTo only; quads are drawn in RED whatever it holds.
  Rgba8 colour{};
};

Step rect(output::ScreenRect at) { return {Step::Rect, at}; }
Step depth_rect(output::ScreenRect at) { return {Step::DepthRect, at}; }  // writes depth
Step tested_rect(output::ScreenRect at) { return {Step::TestedRect, at}; }
Step clear(Rgba8 colour) { return {Step::ClearTo, {}, colour}; }
Step clear_depth() { return {Step::ClearDepth}; }
Step viewport(output::ScreenRect at) { return {Step::ViewportTo, at}; }

// The plan, as "d" for a drawn batch ("D" with its depth writes) and "-" for
// one left out, and the pass's start colour.
struct Planned {
  // Viewport and state changes add no character: a viewport, a clear and a rect give two.
  std::string batches;
  std::optional<Rgba8> start;
};

Planned plan_of(std::initializer_list<Step> steps) {
  output::DrawList list;
  std::uint8_t blend = 0;
  for (const Step& s : steps) {
    // Quads in a row alternate their blending, so that each is a batch.
    const auto quad = [&](std::uint8_t write) {
      // The first quad gets 1, the next 0, then 1 again; with equal blending, neighbours could
      // merge and the string would lose a character.
      blend ^= 1;
      const output::ScreenRect r = s.at;
      std::array<output::Vertex, 4> v{output::pixel_vertex(r.x, r.y, 0, 0, RED),
                                      output::pixel_vertex(r.x + r.w, r.y, 1, 0, RED),
                                      output::pixel_vertex(r.x, r.y + r.h, 0, 1, RED),
                                      output::pixel_vertex(r.x + r.w, r.y + r.h, 1, 1, RED)};
      list.push(output::SpriteVerts{v, 0, blend, write});
    };
    switch (s.kind) {
      case Step::Rect: quad(0); break;
      case Step::DepthRect: quad(1); break;
      case Step::TestedRect:
        // The state is set back after the quad, so a tested step has no effect on the steps that
        // follow it.
        list.push(output::SetState{1});
        quad(0);
        list.push(output::SetState{0});
        break;
      case Step::ClearTo: list.push(output::Clear{s.colour}); break;
      // No colour makes this a depth clear, which leaves the picture's colours as they are.
      case Step::ClearDepth: list.push(output::Clear{std::nullopt}); break;
      case Step::ViewportTo: list.push(output::Viewport{s.at}); break;
    }
  }
  output::FrameBuilder builder;
  builder.run(list);
  const FramePlan plan = plan_frame(builder.batches(), builder.vertices(), builder.indices());
  Planned out{"", plan.start_colour};
  for (std::size_t i = 0; i < plan.drawn.size(); ++i) {
    // Being left out is checked first, so a skipped batch shows "-" whatever its depth flag says.
    out.batches += !plan.drawn[i] ? '-' : plan.keeps_depth_writes[i] ? 'D' : 'd';
  }
  return out;
}

// An empty start means the plan sets none and the pass begins black, which is why a black clear
// can go there too. Both a and b lie inside PLAY, while the rect from 0 to 100 reaches past its
// left and top edges at 32 and 16, so a clear of PLAY can't hide it.
TEST(FramePlan, LeavesOutOnlyWhatALaterClearOrTheStartAlreadyGives) {
  const output::ScreenRect a{40, 40, 50, 50}, b{100, 300, 20, 20};
  struct Case {
    const char* what;
    Planned got;
    std::string batches;
    std::optional<Rgba8> start;
  } cases[] = {
      {"nothing to leave out", plan_of({rect(a), rect(b)}), "dd", std::nullopt},
      {"drawing under a whole-frame clear, which becomes the start", plan_of({rect(a), clear(BLUE), rect(b)}), "--d",
       BLUE},
      {"clears in a row: the last one counts", plan_of({clear(RED), clear(BLUE), rect(a)}), "-d", BLUE},
      {"the play area's clear after the frame's, same colour",
       plan_of({clear(BLACK), viewport(PLAY), clear(BLACK), rect(a)}), "--d", BLACK},
      {"a clear of the start's colour with the pass's own black start",
       plan_of({viewport(PLAY), clear(BLACK), rect(a)}), "-d", std::nullopt},
      {"a clear of another colour stays", plan_of({viewport(PLAY), clear(RED), rect(a)}), "dd", std::nullopt},
      {"a clear over drawing stays", plan_of({rect(a), viewport(PLAY), clear(BLACK), rect(b)}), "ddd", std::nullopt},
      {"drawing partly outside a later clear stays",
       plan_of({rect({0, 0, 100, 100}), viewport(PLAY), clear(RED)}), "dd", std::nullopt},
      {"drawing inside the play area before its clear goes",
       plan_of({viewport(PLAY), rect(a), clear(RED), viewport(output::FULL_SCREEN), rect(b)}), "-dd", std::nullopt},
      {"a clear off whole pixels counts for nothing",
       plan_of({rect(a), viewport({0.5f, 0, 640, 480}), clear(BLUE), rect(b)}), "ddd", std::nullopt},
      {"a depth clear where nothing wrote depth goes", plan_of({rect(a), clear_depth(), tested_rect(a)}), "d-d",
       std::nullopt},
      {"a depth clear over depth writes stays", plan_of({depth_rect(a), clear_depth(), tested_rect(a)}), "Ddd",
       std::nullopt},
      {"depth writes no test reads are dropped",
       plan_of({viewport(PLAY), depth_rect(a), viewport(SIDE), depth_rect(b), viewport(PLAY), tested_rect(a)}), "Ddd",
       std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got.batches, c.batches) << c.what;
    EXPECT_EQ(c.got.start, c.start) << c.what;
  }
}

}  // namespace
}  // namespace velk::render
