// The Qt side's table: the session's Qt parts built, driven and ended here,
// where their code is.
#include <utility>

#include "markupui/module.hpp"
#include "markupui/session.hpp"

namespace velk::markupui {

namespace {

// The session is allocated only once its parts exist, so a failure leaves nothing to free and
// `error` is written on that path alone.
MarkupSession* create_session(const GpuHandles& gpu, std::string& error) {
  auto parts = build_menu_window(gpu);
  if (!parts) {
    error = std::move(parts.error());
    return nullptr;
  }
  auto* s = new MarkupSession();
  // The compositor is given the markup window before that pointer is moved into the session two
  // lines below; after the move parts->markup_window is empty.
  s->compositor = std::make_unique<MarkupCompositor>(parts->markup_window, gpu);
  s->window = std::move(parts->window);
  s->markup_window = std::move(parts->markup_window);
  return s;
}

void destroy_session(MarkupSession* session) { delete session; }

MenuGlobals& globals(MarkupSession& session) { return session.window->globals(); }

void composite(MarkupSession& session, const FrameTarget& target, render::gpu::CommandEncoder& encoder,
               const FramePicture& picture, std::string_view screen, std::optional<std::int64_t> tab) {
  // The page and tab are set on the compositor before compose(), which takes neither as an
  // argument. They stay there until the next frame replaces them.
  session.compositor->screen = std::string(screen);
  session.compositor->tab = tab;
  session.compositor->compose(target, encoder, picture);
}

std::optional<ForwardedInput> forward_pointer(MarkupSession& session, const WindowEvent& event,
                                              std::uint32_t modifiers) {
  return forward_pointer_event(*session.markup_window, session.pointer, event, modifiers);
}

void pointer_exit(MarkupSession& session) { send_pointer_exit(*session.markup_window, session.pointer); }

// The initialiser is positional, so its order must follow MarkupModule's fields. The two pointer
// wrappers exist because the table passes a session where the functions they call take its window
// and pointer state.
constexpr MarkupModule TABLE{MARKUP_MODULE_ABI, VELK_MARKUP_SEAM_STAMP, create_session, destroy_session, globals,
                             composite,         run_ui_events,          forward_pointer, pointer_exit};

}  // namespace

}  // namespace velk::markupui

// The table has static storage, so the pointer handed out holds for as long as the module stays
// loaded.
extern "C" __attribute__((visibility("default"))) const velk::markupui::MarkupModule* velk_markupui_module() {
  return &velk::markupui::TABLE;
}
