// Runs launcher frames without a GPU: the real toolkit context with the
// built-in fonts, scripted keys and pointer, and every painted shape recorded.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "launcher/render_frame.hpp"

namespace velk::testing {

struct UiHarness {
  explicit UiHarness(Launcher launcher, FrameGeometry g = {}) : ui(offline(std::move(launcher))), geometry(g) {
    // Two frames: the fonts the screens ask for are baked after the first.
    frame();
    frame();
  }

  // A harness never asks the release service: unless the test gave the
  // update section a check of its own, the check's request fails at once.
  static Launcher offline(Launcher l) {
    using Make = UpdateCheck (*)();
    if (const Make* f = l.update_hooks.check.target<Make>(); f && *f == &update_check_for_process) {
      l.update_hooks.check = [] {
        UpdateCheck c = update_check_for_process();
        c.fetch = [](std::stop_token) -> Expected<std::string, std::string> {
          return tl::unexpected(std::string("no release service in tests"));
        };
        return c;
      };
    }
    return l;
  }

  LauncherUi ui;
  FrameGeometry geometry;
  double time = 0;
  bool repaint = false;

  Launcher& launcher() { return ui.launcher; }

  LauncherAction frame(std::vector<imui::Key> keys = {}) {
    for (imui::Key k : keys) ui.input.presses.push_back(imui::KeyPress{k});
    time += 1.0 / 60.0;
    return ui.layout(geometry, time, repaint);
  }
  // A primary click at (x, y) points: pressed in one frame, released in the next.
  LauncherAction click(float x, float y) {
    ui.pointer.position = {{x, y}};
    ui.input.pointer = true;
    ui.pointer.primary_down = true;
    frame();
    ui.pointer.primary_down = false;
    ui.input.pointer = true;
    return frame();
  }

  // The painted texts of the last frame, in order (one per text shape's galley, duplicates removed in a row).
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const render::Shape& s : ui.last_shapes)
      if (s.kind == render::Shape::Kind::Text && s.galley && (out.empty() || out.back() != s.galley->text))
        out.push_back(s.galley->text);
    return out;
  }
  bool painted(std::string_view text) const {
    for (const std::string& t : texts())
      if (t == text) return true;
    return false;
  }
  // The first text shape of the text: its origin.
  std::optional<render::PointRect> where(std::string_view text) const {
    std::optional<render::PointRect> last;
    for (const render::Shape& s : ui.last_shapes)
      if (s.kind == render::Shape::Kind::Text && s.galley && s.galley->text == text) last = s.rect;
    return last;  // the last copy: the text itself, over its outline
  }
  // A text painted on the label's line, right of it (such as a row's buttons).
  std::optional<render::PointRect> beside(render::PointRect label, std::string_view text) const {
    for (const render::Shape& s : ui.last_shapes)
      if (s.kind == render::Shape::Kind::Text && s.galley && s.galley->text == text &&
          std::fabs(s.rect.y0 - label.y0) < 14 && s.rect.x0 > label.x0)
        return s.rect;
    return std::nullopt;
  }
  // A click just inside the text's top left corner; the text must have been found.
  void click_on(std::optional<render::PointRect> r) {
    ASSERT_TRUE(r.has_value());
    click(r->x0 + 2, r->y0 + 4);
  }
};

}  // namespace velk::testing
