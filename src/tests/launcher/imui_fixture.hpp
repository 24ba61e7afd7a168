// A toolkit context for the row controls and text helpers, without a GPU:
// texts are laid out with fixed metrics (each byte half the size wide, one
// size high, wrapped greedily at blanks) and every frame runs one window over
// the whole display with a scripted pointer.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velk/render/paint_list.hpp"

namespace velk::testing {

inline render::TextLayoutFn fixed_text_layout(std::vector<float>* wraps = nullptr) {
  return [wraps](const std::string& text, render::TextStyle style, render::Rgba colour, float wrap) {
    if (wraps) wraps->push_back(wrap);
    auto g = std::make_shared<render::Galley>();
    g->text = text;
    g->colour = colour;
    g->font = style.font;
    g->size = style.size;
    const float cw = 0.5f * style.size;
    std::vector<std::string> rows;
    std::string row;
    std::size_t start = 0;
    while (start <= text.size()) {
      std::size_t end = text.find(' ', start);
      const std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      const std::string candidate = row.empty() ? word : row + " " + word;
      if (wrap > 0 && !row.empty() && cw * static_cast<float>(candidate.size()) > wrap) {
        rows.push_back(row);
        row = word;
      } else {
        row = candidate;
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    rows.push_back(row);
    float y = 0;
    for (const std::string& r : rows) {
      const float w = cw * static_cast<float>(r.size());
      g->rows.push_back({r, 0, y, w, style.size});
      g->width = std::max(g->width, w);
      y += style.size;
    }
    g->height = y;
    g->ink = {0, 0, g->width, g->height};
    return render::GalleyRef(g);
  };
}

struct ImuiFixture {
  std::shared_ptr<ImGuiContext> ctx{ImGui::CreateContext(), [](ImGuiContext* c) { ImGui::DestroyContext(c); }};
  render::Painter painter{1.0f, fixed_text_layout()};
  std::optional<ImVec2> pointer;
  bool down = false;
  bool touch = false;  // the frame's touch style

  ImuiFixture() {
    ImGui::SetCurrentContext(ctx.get());
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    io.Fonts->Build();
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60.0f;
    // The window exists from the first frame on; only then can it be hovered.
    frame([](render::Painter&) {});
  }

  void frame(const std::function<void(render::Painter&)>& body);

  // Runs the body in a frame with the pointer at (x, y), held or not.
  template <class F>
  auto at(float x, float y, bool held, F&& body) {
    pointer = ImVec2(x, y);
    down = held;
    decltype(body(painter)) out{};
    frame([&](render::Painter& p) { out = body(p); });
    return out;
  }
  // A press in one frame and the release in the next; the release frame's result.
  template <class F>
  auto click(float x, float y, F&& body) {
    at(x, y, true, body);
    return at(x, y, false, body);
  }
};

}  // namespace velk::testing

#include "imui/temp_data.hpp"

namespace velk::testing {

inline void ImuiFixture::frame(const std::function<void(render::Painter&)>& body) {
  ImGui::SetCurrentContext(ctx.get());
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = pointer ? *pointer : ImVec2(-FLT_MAX, -FLT_MAX);
  io.MouseDown[0] = down;
  ImGui::NewFrame();
  imui::set_frame_touch_style(touch);
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
  painter.clear();
  body(painter);
  ImGui::End();
  ImGui::EndFrame();
}

}  // namespace velk::testing
