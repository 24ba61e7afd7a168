// The port menu session: everything that lives from the menu's opening to its
// closing — the menu model with its settings snapshot, the toolkit's context
// and input, the queue of navigation keys, what the menu knows of the paused
// game, the touch layout copy and editor, and the declarative front end's
// session. The App's menu mode owns it behind PortMenuSeam.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "imui/frame.hpp"
#include "menu_model.hpp"
#include "platform/imgui_input.hpp"
#include "portmenu/menu_editor.hpp"
#include "port_menu_seam.hpp"
#include "settings/touch_layout.hpp"
#include "velk/render/ui_fonts_ahead.hpp"

struct ImGuiContext;
struct ImGuiIO;
struct ImFontAtlas;

namespace velk {

namespace render {
class OverlayPass;
class ImGuiPainter;
class UiFonts;
struct Shape;
}
namespace markupui {
struct FrameGeometry;
}
namespace portmenu {
struct MenuFrameLayout;
}

// The touch layout editor's state while it is open (portmenu/touch_editor_seam.hpp).
struct TouchEditorState;
class MenuTouchEditor;
struct TouchEditorStateDeleter {
  void operator()(TouchEditorState* state) const;
};

// The window a menu is expected to open in, for the fonts baked ahead.
struct MenuView {
  WindowSize size;
  std::array<std::uint32_t, 4> insets{};
  double scale_factor = 1.0;
  bool integer_scale = false;
  std::optional<TouchLayout> touch_layout;  // the menu's copy when the session has touch controls
};

// How long an opening waits for fonts still baking ahead: a bake begun at the
// session's start is far along by then, and one not done in this time is
// left for a later opening while this one bakes its own.
inline constexpr std::chrono::milliseconds MENU_FONTS_WAIT{200};

class PortMenu final : public PortMenuSeam {
 public:
  // Builds the session over the stopped game: the toolkit context (dark
  // visuals, the overlay fonts with the font setting), the input for the
  // window's scale factor, the menu model over the settings. Logs the three
  // build times at info level. The immediate-mode pages draw with `fonts`
  // when given (baked ahead, or kept from an earlier opening), else with
  // fonts of their own baked here.
  static std::unique_ptr<PortMenu> create(double scale_factor, const Settings& settings,
                                          std::optional<TouchLayout> touch_layout_copy, MarkupSessionBox markup,
                                          std::optional<render::BakedUiFonts> fonts = std::nullopt);
  ~PortMenu() override;

  // The fonts of the first frame of a menu opened in `view` over the
  // settings: a menu of its own, never shown, runs its toolkit frames until
  // its pages ask for nothing new. Safe on any thread (the toolkit's lock is
  // held while the toolkit is used); none for an empty window.
  static std::optional<render::BakedUiFonts> bake_fonts(const Settings& settings, const MenuView& view);

  // --- PortMenuSeam
  void push_nav(std::uint8_t command) override;
  bool editor_open() const override { return touch_editor != nullptr; }
  bool has_queued_keys() const override { return !key_queue.empty(); }
  std::optional<std::string> take_finished_layout() override;
  void set_notice(std::string text) override { extra_note = std::move(text); }
  void set_pad_name(std::optional<std::string> name) override { pad_name = std::move(name); }
  void set_speed_display(bool applies, SpeedRatio ratio, bool saving_off) override;
  void set_game_facts(MenuGameFacts facts) override;
  std::optional<LoopClock::time_point> repaint_at() const override { return wake_at; }
  bool back() override;
  bool ui_event(const WindowEvent& event) override;
  std::optional<UiAction> frame(WindowSystem& window, render::Gfx& gfx) override;
  std::vector<std::pair<std::string, std::string>> take_changed_rows() override;
  void persist_settings() override;
  MarkupSessionBox take_markup_session() override { return std::move(markup_session); }
  bool overlays_need_rebuild(const Settings& settings) const override;
  bool draws_markup() const override;
  std::optional<render::KeptPainter> take_painter() override;
  std::optional<render::BakedUiFonts> take_fonts() override;

  // Draws the immediate-mode pages with a painter kept from an earlier
  // opening or made at the session's start (one of another device or
  // format is dropped at the next frame).
  void give_painter(render::KeptPainter painter);

  // One frame of the model without drawing: the frame's context, the queued
  // keys, the tick, the actions carried out; answers the frame's command. The
  // drawing front ends run it; tests drive it directly. `hitbox_slot`: the
  // renderer's hitbox overlay slot (may be empty).
  std::optional<UiAction> run_model_frame(render::OverlayPass* hitbox_slot = nullptr);

  // Carries out one frame's actions: the last of resume, quit, retry,
  // screenshot and speed becomes the command (none when there is none); the
  // hitbox view takes a new mode; the layout editor opens when there is a
  // layout; changed settings are flagged. True when a redraw is wanted.
  bool apply_actions(std::optional<UiAction>& command, std::vector<MenuAction> actions,
                     render::OverlayPass* hitbox_slot);
  // Reports the page shown (0 card, 1 confirm, 2 settings, 3 layout; the
  // argument is the settings tab) to the transition log and presents it.
  // Answers the line the log presented, if any.
  std::optional<std::string> note_page(std::int64_t page, std::int64_t arg);

  // Opens the layout editor over the session's touch input (the pause page's
  // layout item); false while one is open, without a layout or a factory.
  bool open_touch_editor();

  // What a page frame knows of the paused game and the menu's inputs.
  portmenu::MenuContext menu_context() const;

  // Copies the frame's context into the model and puts the focus back on
  // Resume when the focused item is no longer offered.
  void keep_quick_selection();

  // The immediate-mode front end. `toolkit_frame` runs the toolkit's part of
  // a frame without the GPU (the scale, the input, the keys, the page, the
  // actions carried out, the editor's result, the wake-up time) and gives the
  // page it noted; `immediate_frame` adds the drawing into the window.
  struct ToolkitFrame {
    std::int64_t page = 0;
    bool redraw = false;  // the frame asks for another one
  };
  ToolkitFrame toolkit_frame(std::optional<UiAction>& command, const portmenu::MenuFrameLayout& layout,
                             WindowSize window, const std::array<std::uint32_t, 4>& insets,
                             render::OverlayPass* hitbox_slot);
  void immediate_frame(std::optional<UiAction>& command, WindowSystem& window, render::Gfx& gfx,
                       const portmenu::MenuFrameLayout& layout);
  // The declarative front end: builds its session on first use (falling back
  // to the immediate-mode front end for good when it cannot), feeds the pause
  // or settings view, composites the menu over the game picture, presents,
  // carries out the actions and records the pass.
  void markup_frame(std::optional<UiAction>& command, WindowSystem& window, render::Gfx& gfx,
                    const portmenu::MenuFrameLayout& layout);
  // Its steps: the session on the renderer's device (built or rebuilt; none
  // once the front end fell back), then the pause card or the settings page
  // fed the frame's keys, presented and its actions carried out.
  MarkupSession* ready_markup_session(WindowSystem& window, render::Gfx& gfx);
  void markup_card_view(std::optional<UiAction>& command, WindowSystem& window, render::Gfx& gfx,
                        const portmenu::MenuFrameLayout& layout, MarkupSession& session,
                        const markupui::FrameGeometry& geometry, std::vector<std::uint8_t> keys,
                        render::OverlayPass* hitbox_slot);
  void markup_settings_view(std::optional<UiAction>& command, WindowSystem& window, render::Gfx& gfx,
                            const portmenu::MenuFrameLayout& layout, MarkupSession& session,
                            const markupui::FrameGeometry& geometry, const std::vector<std::uint8_t>& keys,
                            render::OverlayPass* hitbox_slot);
  // Takes over the editor's answer of a frame: a save replaces the copy's
  // button lists and waits in `editor_result`; a save or a cancel closes the
  // editor. True when the editor closed.
  bool take_editor_outcome(EditorOutcome outcome);
  // The frame's content inside the toolkit frame: the editor, or a page.
  std::vector<MenuAction> run_immediate(const portmenu::MenuFrameLayout& layout,
                                        const std::array<std::uint32_t, 4>& insets, std::uint8_t default_kind);

  // --- the record
  platform::ImguiInput input_state;
  MenuModel menu_state;
  std::int64_t page = -1;  // -1 none, 0 card, 1 confirm, 2 settings, 3 layout
  std::int64_t page_arg = 0;
  std::vector<std::string> cheats;
  std::vector<std::uint8_t> key_queue;
  std::optional<std::string> pad_name;
  std::optional<std::string> extra_note;
  std::optional<TouchLayout> touch_layout_copy;
  std::unique_ptr<TouchEditorState, TouchEditorStateDeleter> touch_editor;
  // Makes the layout editor; the App sets it when the session has touch controls.
  std::function<std::unique_ptr<MenuTouchEditor>()> make_touch_editor;
  std::optional<TouchLayout> editor_result;
  std::optional<LoopClock::time_point> wake_at;
  std::optional<LoopClock::time_point> opened_at;
  std::shared_ptr<ImGuiContext> ui_context;
  ImGuiIO* ui_io = nullptr;  // the context's input, which lives as long as it
  std::optional<StageInfo> stage;
  MarkupSessionBox markup_session;
  std::optional<SpeedRatio> speed;
  UiLanguage language_at_open = UiLanguage::English;
  bool now_playing_at_open = false;
  bool touch_side_left = false;  // the layout text is written for this side
  bool settings_changed = false;
  bool retry_quit_offered = false;
  bool slow_motion_used = false;
  bool use_markup = false;
  bool markup_first_frame_done = false;
  std::uint32_t modifiers = 0;
  std::uint8_t hitbox_mode = 0;  // the renderer's hitbox view, read each frame
  // The settings file's folder and the settings as the App last took them.
  StartupPaths paths;
  std::vector<std::pair<std::string, std::string>> taken_rows;
  // --- the immediate-mode front end's own
  std::unique_ptr<render::UiFonts> ui_fonts;
  std::shared_ptr<ImFontAtlas> ui_atlas;  // the context's atlas, which ui_fonts bake into
  std::optional<std::string> ui_font_file;  // the font file setting ui_fonts were made with
  std::unique_ptr<render::ImGuiPainter> ui_renderer;
  std::optional<std::uint32_t> ui_renderer_generation;
  bool atlas_pending = true;  // the toolkit's font atlas waits for its upload
  float ui_zoom = 0;          // pixels per point ÷ scale factor of the last frame
  imui::FrameInput frame_input;  // this frame's key presses and pointer kinds
  imui::FrameState frame_state;
  std::optional<EditorOutcome> editor_outcome;  // what the editor answered this frame
  std::vector<render::Shape> last_shapes;  // every shape of the last page, in painting order
  // Where the last page's opaque panel begins (points; infinity: none), so
  // that the picture under it is not drawn.
  float page_opaque_from_x = std::numeric_limits<float>::infinity();
  double clock_origin = -1;  // seconds of the steady clock at the first frame

 private:
  PortMenu(double scale_factor, MenuModel model);
  static std::unique_ptr<PortMenu> build(double scale_factor, const Settings& settings,
                                         std::optional<TouchLayout> touch_layout_copy, MarkupSessionBox markup,
                                         std::optional<render::BakedUiFonts> fonts, bool log_times);
};

// The UI language a `language` setting byte names, the system locale's for "auto".
UiLanguage effective_ui_language(std::uint8_t language_setting, const SystemLocale& locale);

}  // namespace velk
