// The toolkit's clipboard and cursor shapes on SDL.
#include <SDL.h>

#include <array>
#include <string>

#include "platform/imgui_input.hpp"

namespace velk::platform {

namespace {

const char* get_clipboard(void* user_data) {
  auto* held = static_cast<std::string*>(user_data);
  char* text = SDL_GetClipboardText();  // an empty text when there is none
  held->assign(text ? text : "");
  SDL_free(text);
  return held->c_str();
}

void set_clipboard(void*, const char* text) { SDL_SetClipboardText(text ? text : ""); }

}  // namespace

void install_system_clipboard(ImGuiIO& io) {
  // The last text read lives until the next read, as the toolkit expects.
  static thread_local std::string held;
  io.GetClipboardTextFn = get_clipboard;
  io.SetClipboardTextFn = set_clipboard;
  io.ClipboardUserData = &held;
}

void apply_mouse_cursor(ImGuiMouseCursor cursor) {
  static thread_local std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors{};
  static thread_local ImGuiMouseCursor shown = ImGuiMouseCursor_Arrow;
  if (cursor == ImGuiMouseCursor_None) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  SDL_ShowCursor(SDL_ENABLE);
  if (cursor < 0 || cursor >= ImGuiMouseCursor_COUNT || cursor == shown) return;
  static constexpr SDL_SystemCursor SYSTEM[ImGuiMouseCursor_COUNT] = {
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZEALL,
      SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENESW,
      SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,     SDL_SYSTEM_CURSOR_NO,
  };
  SDL_Cursor*& c = cursors[static_cast<std::size_t>(cursor)];
  if (!c) c = SDL_CreateSystemCursor(SYSTEM[cursor]);
  if (c) SDL_SetCursor(c);
  shown = cursor;
}

}  // namespace velk::platform
