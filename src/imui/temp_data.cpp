/*
 * Keeps a small record per ImGui context in one map guarded by one mutex; the setters and getters
 * work on the record of whichever context is current when they run. Setters create the record on
 * first use, while getters look it up without creating it and fall back to false, no value or 0.
 * Without a current context a setter does nothing and a getter gives that same fallback.
 */
#include "imui/temp_data.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <mutex>
#include <unordered_map>

namespace velk::imui {

namespace {

struct ContextData {
  int touch_frame = -1;  // the frame whose touch style is stored
  bool touch = false;
  std::optional<DragIntent> drag;
  float min_interact = 0;
};

std::mutex data_lock;
// The returned reference is not guarded by itself, so callers take data_lock first.
std::unordered_map<const ImGuiContext*, ContextData>& data() {
  static std::unordered_map<const ImGuiContext*, ContextData> map;
  return map;
}

}  // namespace

void set_frame_touch_style(bool touch) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return;
  std::lock_guard guard(data_lock);
  ContextData& d = data()[ctx];
  d.touch_frame = ctx->FrameCount;
  d.touch = touch;
}

bool frame_touch_style() {
  const ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return false;
  std::lock_guard guard(data_lock);
  auto it = data().find(ctx);
  // The frame number must match: a style stored in frame 10 reads as false in frame 11 unless it
  // is set again.
  return it != data().end() && it->second.touch_frame == ctx->FrameCount && it->second.touch;
}

std::optional<DragIntent> stored_drag_intent() {
  const ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return std::nullopt;
  std::lock_guard guard(data_lock);
  auto it = data().find(ctx);
  return it == data().end() ? std::nullopt : it->second.drag;
}

void store_drag_intent(std::optional<DragIntent> intent) {
  const ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return;
  std::lock_guard guard(data_lock);
  data()[ctx].drag = intent;
}

void set_min_interact_height(float points) {
  const ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return;
  std::lock_guard guard(data_lock);
  data()[ctx].min_interact = points;
}

float min_interact_height() {
  const ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (!ctx) return 0;
  std::lock_guard guard(data_lock);
  auto it = data().find(ctx);
  return it == data().end() ? 0.0f : it->second.min_interact;
}

void forget_context(const ImGuiContext* context) {
  std::lock_guard guard(data_lock);
  // The key is the bare address, so a later context allocated at the same address would otherwise
  // inherit these values.
  data().erase(context);
}

}  // namespace velk::imui
