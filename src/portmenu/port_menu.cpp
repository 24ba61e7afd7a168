// The port menu session: its creation over the stopped game, the queued
// keys, the back chain, the game's facts and the settings it hands back.
#include "portmenu/port_menu.hpp"

#include <algorithm>

#include <imgui.h>
#include <imgui_freetype.h>
#include <mutex>

#include "imui/context.hpp"
#include "markupui/module.hpp"
#include "markupui/session.hpp"
#include "platform/crashlog.hpp"
#include "platform/transition.hpp"
#include "portmenu/menu_layout.hpp"
#include "portmenu/pause_model.hpp"
#include "portmenu/touch_editor_seam.hpp"
#include "settings/portcfg.hpp"
#include "velk/base/log.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/hitbox_pass.hpp"
#include "velk/render/overlay_ui.hpp"
#include "velk/render/paint_list.hpp"
#include "velk/render/ui_fonts.hpp"

namespace velk {

// Builds a menu session around a toolkit context, takes in events and keys, and hands back
// settings, fonts and painter when asked. create and bake_fonts share build, which leaves a
// session whose context, atlas and fonts belong together. Keys wait in key_queue until a frame
// such as run_model_frame feeds them to the model, whose actions then go to apply_actions.
// Settings leave as differences from taken_rows, first filled at the opening. The toolkit's
// current context is global, so code here that switches, destroys or bakes holds
// imgui_context_lock, and the order of teardown matters.
void TouchEditorStateDeleter::operator()(TouchEditorState* state) const { delete state; }

namespace {

constexpr std::string_view LOG = "velk::platform::portmenu";
// Once this many keys wait for a frame, push_nav drops further ones, so the queue stays bounded
// while no frame runs.
constexpr std::size_t KEY_QUEUE_MAX = 64;
// The least height of the menu's widgets, in points, for pointer use.
constexpr float MENU_MIN_WIDGET = 32.0f;

// Rounds down to whole microseconds and lifts a negative span to 0.
std::int64_t micros(std::chrono::steady_clock::duration d) {
  return std::max<std::int64_t>(std::chrono::duration_cast<std::chrono::microseconds>(d).count(), 0);
}

}  // namespace

// Bytes 0, 1 and 2 are fixed languages; any other value takes the route of the automatic setting,
// so an unknown byte still yields a language.
UiLanguage effective_ui_language(std::uint8_t language, const SystemLocale& locale) {
  switch (language) {
    case 0: return UiLanguage::Japanese;
    case 1: return UiLanguage::English;
    case 2: return UiLanguage::Russian;
    default: return current_ui_language("auto", locale);
  }
}

PortMenu::PortMenu(double scale_factor, MenuModel model)
    : input_state(scale_factor), menu_state(std::move(model)) {}

PortMenu::~PortMenu() {
  // The GPU painter goes before the context it drew.
  ui_renderer.reset();
}

std::unique_ptr<PortMenu> PortMenu::create(double scale_factor, const Settings& settings,
                                           std::optional<TouchLayout> touch_layout_copy, MarkupSessionBox markup,
                                           std::optional<render::BakedUiFonts> fonts) {
  return build(scale_factor, settings, std::move(touch_layout_copy), std::move(markup), std::move(fonts), true);
}

// Prepares the context, input and model as locals and moves them into the menu at the end. The
// previously current context is put back, so the caller's toolkit state survives an opening.
std::unique_ptr<PortMenu> PortMenu::build(double scale_factor, const Settings& settings,
                                          std::optional<TouchLayout> touch_layout_copy, MarkupSessionBox markup,
                                          std::optional<render::BakedUiFonts> fonts, bool log_times) {
  using SteadyClock = std::chrono::steady_clock;
  const auto t0 = SteadyClock::now();
  // Taken before the work starts, so opened_at includes the time the building took.
  const LoopClock::time_point opened = LoopClock::now();
  const UiLanguage language = effective_ui_language(settings.language, environment_locale());
  // Fonts and atlas are usable only as a pair, since the fonts bake into that atlas; if either is
  // missing, both are made anew with the current font setting.
  if (!fonts || !fonts->fonts || !fonts->atlas)
    fonts = render::BakedUiFonts{std::make_unique<render::UiFonts>(settings.font), render::new_shared_atlas(),
                                 settings.font};
  std::shared_ptr<ImGuiContext> context;
  ImGuiIO* io = nullptr;
  {
    // Held from reading the current context until it is restored. Font baking may run this on
    // another thread, which would otherwise change the current context under a frame being built.
    std::lock_guard lock(render::imgui_context_lock());
    ImGuiContext* prev = ImGui::GetCurrentContext();
    // Passing an atlas in makes the context borrow it, which lets the same atlas outlive this menu
    // and serve a later one.
    ImGuiContext* ctx = ImGui::CreateContext(fonts->atlas.get());
    ImGui::SetCurrentContext(ctx);
    io = &ImGui::GetIO();
    io->IniFilename = nullptr;  // nothing of the menu's layout is kept on disk
    io->LogFilename = nullptr;
    // Menu keys reach the model through the key queue, never the toolkit's navigation.
    io->ConfigFlags &= ~(ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad);
    io->BackendRendererName = "velk ui painter";
    // Lets a draw list go past 65535 vertices with 16-bit indices by starting a new vertex offset,
    // the case paint_soft_panel allows for when it reserves.
    io->BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    // The builder has to be chosen before the rebuild below, which is when glyphs are rasterised.
    io->Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    ImGui::StyleColorsDark();
    imui::launcher_text_style(ImGui::GetStyle(), false, MENU_MIN_WIDGET);
    // Fonts baked before have nothing left to bake.
    fonts->fonts->rebuild(*io->Fonts);
    ImGui::SetCurrentContext(prev);
    // The context does not own the atlas; it keeps it until it is gone.
    context = std::shared_ptr<ImGuiContext>(ctx, [atlas = fonts->atlas](ImGuiContext* c) mutable {
      {
        std::lock_guard guard(render::imgui_context_lock());
        ImGui::DestroyContext(c);
      }
      atlas.reset();  // outside the lock, which a last atlas owner takes itself
    });
  }
  const auto t1 = SteadyClock::now();
  // The menu builds its input state here; the model after it.
  platform::ImguiInput input(scale_factor);
  const auto t2 = SteadyClock::now();
  MenuModel model = MenuModel::create(settings, touch_layout_copy.has_value());
  std::unique_ptr<PortMenu> menu(new PortMenu(scale_factor, std::move(model)));
  // Replaces the input state the constructor made from the same scale factor.
  menu->input_state = input;
  const auto t3 = SteadyClock::now();
  if (log_times)
    base::log::info(LOG, "markupui open: immui ctx {} us, immui state {} us, model {} us", micros(t1 - t0),
                    micros(t2 - t1), micros(t3 - t2));
  menu->ui_context = std::move(context);
  // Fonts and atlas are moved out only now, after the rebuild and after the deleter took its own
  // share of the atlas.
  menu->ui_fonts = std::move(fonts->fonts);
  menu->ui_atlas = std::move(fonts->atlas);
  menu->ui_font_file = std::move(fonts->font_file);
  // A raw pointer into the context, valid as long as ui_context is held.
  menu->ui_io = io;
  menu->language_at_open = language;
  menu->now_playing_at_open = settings.now_playing;
  menu->touch_side_left = settings.touch_side;
  menu->use_markup = settings.markup_ui;
  menu->touch_layout_copy = std::move(touch_layout_copy);
  menu->markup_session = std::move(markup);
  menu->opened_at = opened;
  menu->paths = settings.paths;
  // The baseline for take_changed_rows: without it the first call would report every row as
  // changed.
  menu->taken_rows = menu->menu_state.collect_rows();
  return menu;
}

// Runs a hidden menu through its frames so that its pages request their glyphs, then returns the
// fonts with a finished atlas. No painter is involved, and the menu is discarded on return.
std::optional<render::BakedUiFonts> PortMenu::bake_fonts(const Settings& settings, const MenuView& view) {
  if (view.size.width == 0 || view.size.height == 0) return std::nullopt;
  std::unique_ptr<PortMenu> menu = build(view.scale_factor, settings, view.touch_layout, nullptr, std::nullopt, false);
  // A menu opened over a game in play offers retry and quit and shows its
  // stage line; the characters of every difficulty and shot type a stage
  // line may name are baked too (a character is baked at every size).
  menu->retry_quit_offered = true;
  menu->stage = StageInfo{"1", 1, 0};
  const UiLanguage language = current_ui_language(menu->menu_state.store, environment_locale());
  std::string stage_lines;
  // Five difficulties times twelve shots give 60 stage lines, joined into one text so that a
  // single request covers their characters.
  for (std::uint8_t difficulty = 0; difficulty <= 4; ++difficulty)
    for (std::uint8_t shot = 0; shot < 12; ++shot)
      stage_lines += portmenu::stage_line(language, StageInfo{"1", difficulty, shot}, true);
  menu->ui_fonts->font_for(render::TextFont::Proportional, 14.0f, stage_lines);
  const portmenu::MenuFrameLayout layout =
      portmenu::compute_menu_frame_layout(view.size.width, view.size.height, view.insets,
                                          static_cast<float>(view.scale_factor), view.touch_layout.has_value(),
                                          view.integer_scale);
  // Each frame bakes what the one before asked for first; a text measured
  // with a stand-in font may ask for another size once measured exactly.
  constexpr int MOST_FRAMES = 4;
  // Stops at the first frame that asks for nothing new, and after four in any case, so requests
  // that keep changing can't hold the bake forever.
  for (int i = 0; i < MOST_FRAMES; ++i) {
    std::optional<UiAction> command;
    menu->toolkit_frame(command, layout, view.size, view.insets, nullptr);
    if (!menu->ui_fonts->needs_rebuild()) break;
  }
  {
    // Covers requests left by the last frame when the loop ran out. The scope must close before
    // the return, because destroying the menu runs the context's deleter, which takes this lock
    // too.
    std::lock_guard lock(render::imgui_context_lock());
    menu->ui_fonts->rebuild(*menu->ui_atlas);
    // The texture data the painter uploads, made here rather than at the opening.
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    menu->ui_atlas->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  // The atlas is shared rather than moved: the hidden menu's context still uses it until it is
  // destroyed, and the result keeps it alive afterwards.
  return render::BakedUiFonts{std::move(menu->ui_fonts), menu->ui_atlas, menu->ui_font_file};
}

// An empty painter leaves the current one in place. The generation is stored with it, so a later
// frame can tell whether the painter belongs to the present device.
void PortMenu::give_painter(render::KeptPainter painter) {
  if (!painter.painter) return;
  ui_renderer = std::move(painter.painter);
  ui_renderer_generation = painter.device_generation;
}

// Needs both painter and generation. Both are emptied here, so a second call gives none.
std::optional<render::KeptPainter> PortMenu::take_painter() {
  if (!ui_renderer || !ui_renderer_generation) return std::nullopt;
  render::KeptPainter out{std::move(ui_renderer), *ui_renderer_generation};
  ui_renderer_generation.reset();
  return out;
}

// Call take_painter first when both are to be kept: with the painter gone from this menu, the
// atlas keeps its texture reference. If the painter is still here, the texture dies with it and
// the atlas must forget it. A second call gives none, as ui_fonts has been moved out.
std::optional<render::BakedUiFonts> PortMenu::take_fonts() {
  if (!ui_fonts || !ui_atlas) return std::nullopt;
  if (ui_renderer) {
    // The texture goes with this menu's painter.
    std::lock_guard lock(render::imgui_context_lock());
    render::forget_atlas_texture(*ui_atlas);
  }
  return render::BakedUiFonts{std::move(ui_fonts), ui_atlas, ui_font_file};
}

void PortMenu::push_nav(std::uint8_t command) {
  // Commands run from 0 to 7; a larger one is ignored, and so is the newest key when the queue is
  // full.
  if (command > 7 || key_queue.size() >= KEY_QUEUE_MAX) return;
  key_queue.push_back(command);
}

// Hands a saved layout out once, as text for the button side set at the opening; the result is
// then cleared.
std::optional<std::string> PortMenu::take_finished_layout() {
  if (!editor_result) return std::nullopt;
  std::string text = touch_layout_text(*editor_result, touch_side_left);
  editor_result.reset();
  return text;
}

// A ratio that doesn't apply is stored as none rather than as a default speed. set_game_facts
// writes the same two fields, so the later call wins.
void PortMenu::set_speed_display(bool applies, SpeedRatio ratio, bool saving_off) {
  speed = applies ? std::optional<SpeedRatio>(ratio) : std::nullopt;
  slow_motion_used = saving_off;
}

void PortMenu::set_game_facts(MenuGameFacts facts) {
  retry_quit_offered = facts.retry_quit_offered;
  cheats = std::move(facts.cheats);
  stage = std::move(facts.stage);
  speed = facts.speed;
  slow_motion_used = facts.slow_motion_used;
}

// Closes one layer per call, innermost first: the editor, then the settings, then the question.
// True means nothing was open, so the caller may leave the menu itself.
bool PortMenu::back() {
  transition::note_input();
  if (touch_editor) {
    touch_editor.reset();
    return false;
  }
  MenuModel& m = menu_state;
  if (m.settings_open) {
    m.settings_open = false;
    // The selection returns to the item that opened the page, and an armed reset is dropped so
    // that it can't fire at the next visit.
    m.selected_item = QuickItem::Settings;
    m.reset_armed = false;
    return false;
  }
  if (m.confirm != 2) {
    // Read before confirm is cleared on the next line, since it tells which item asked. The answer
    // focus goes back to 0, keep playing, for the next question.
    m.selected_item = m.confirm == 0 ? QuickItem::Retry : QuickItem::Quit;
    m.confirm = 2;
    m.confirm_focus = 0;
    return false;
  }
  return true;
}

// Offers an event to the markup view first, then to the touch editor and the toolkit. True means
// it was consumed.
bool PortMenu::ui_event(const WindowEvent& event) {
  if (const auto* m = std::get_if<ModifiersChanged>(&event)) {
    // Packed as shift 1, ctrl 2, alt 4, so shift with alt is 5. The event isn't finished here and
    // continues down the chain.
    modifiers = (m->shift ? 1u : 0u) | (m->ctrl ? 2u : 0u) | (m->alt ? 4u : 0u);
  }
  if (use_markup && !touch_editor && markup_session && markup_session->markup_window) {
    MarkupSession& s = *markup_session;
    // A session exists only once the Qt side was found.
    const markupui::MarkupModule& qt = **markupui::markup_module();
    const auto forwarded = qt.forward_pointer_event(s, event, modifiers);
    if (forwarded) {
      // An exit counts as consumed but says nothing about the device, so the input kind stays.
      // Otherwise model and view are told only on a change, with 2 for touch and 1 for pointer.
      if (*forwarded != markupui::ForwardedInput::Exit) {
        const bool touch = *forwarded == markupui::ForwardedInput::Touch;
        if (menu_state.input_kind != (touch ? InputKind::Touch : InputKind::Pointer)) {
          menu_state.apply(MenuEvent::input_kind(touch));
          qt.globals(s).set_property(markupui::Global::UiMetrics, "input_mode", std::int32_t{touch ? 2 : 1});
        }
      }
      return true;
    }
  }
  if (const auto* t = std::get_if<TouchEvent>(&event); t && touch_editor && touch_editor->editor) {
    // The editor gets the touch in addition to the toolkit, which still receives the event below.
    touch_editor->editor->on_touch(t->id, static_cast<TouchPhaseCode>(t->phase), t->x, t->y);
  }
  if (!ui_io) return false;
  return input_state.on_event(*ui_io, event);
}

bool PortMenu::open_touch_editor() {
  if (touch_editor || !touch_layout_copy || !make_touch_editor) return false;
  // The factory runs after the cheap checks, and a null editor leaves the session unchanged.
  std::unique_ptr<MenuTouchEditor> editor = make_touch_editor();
  if (!editor) return false;
  touch_editor.reset(new TouchEditorState{std::move(editor)});
  base::log::info(LOG, "port menu: touch layout editor open");
  return true;
}

portmenu::MenuContext PortMenu::menu_context() const {
  portmenu::MenuContext ctx;
  ctx.cheats = cheats;
  ctx.pad_name = pad_name;
  ctx.extra_note = extra_note;
  ctx.stage = stage;
  ctx.speed = speed;
  ctx.touch_controls = touch_layout_copy.has_value();
  ctx.slow_motion_used = slow_motion_used;
  ctx.retry_quit_offered = retry_quit_offered;
  ctx.hitbox_mode = hitbox_mode;
  return ctx;
}

// Fills just the four context fields set here; cheats, notes and stage keep their defaults. If the
// selection rule comes to depend on another field, it has to be copied here too.
void PortMenu::keep_quick_selection() {
  portmenu::MenuContext ctx;
  ctx.speed = speed;
  ctx.touch_controls = touch_layout_copy.has_value();
  ctx.retry_quit_offered = retry_quit_offered;
  ctx.hitbox_mode = hitbox_mode;
  portmenu::keep_quick_selection(menu_state, ctx, menu_state.wide, menu_state.input_kind == InputKind::Touch);
}

// The selection is corrected before the keys, so a key can't act on an item no longer offered. Key
// actions come first and the tick's last, an order that matters because the last command wins.
std::optional<UiAction> PortMenu::run_model_frame(render::OverlayPass* hitbox_slot) {
  keep_quick_selection();
  std::vector<MenuAction> actions;
  const std::vector<std::uint8_t> keys = std::move(key_queue);
  // A moved-from vector has no guaranteed content, so it is cleared explicitly. Keys pushed later
  // wait for the next frame.
  key_queue.clear();
  for (std::uint8_t k : keys) {
    auto a = menu_state.apply(MenuEvent::key_of(k));
    actions.insert(actions.end(), a.begin(), a.end());
  }
  auto tick = menu_state.apply(MenuEvent::of(MenuEvent::Kind::Tick));
  actions.insert(actions.end(), tick.begin(), tick.end());
  menu_state.keys_focus_visible = false;
  std::optional<UiAction> command;
  apply_actions(command, std::move(actions), hitbox_slot);
  return command;
}

// Compares whole key and value pairs with those last taken. If a=1, b=2 were taken and the model
// now gives a=3, the result is a=3 followed by b with an empty value.
std::vector<std::pair<std::string, std::string>> PortMenu::take_changed_rows() {
  if (!settings_changed) return {};
  settings_changed = false;
  std::vector<std::pair<std::string, std::string>> rows = menu_state.collect_rows();
  std::vector<std::pair<std::string, std::string>> changed;
  for (const auto& r : rows)
    if (std::find(taken_rows.begin(), taken_rows.end(), r) == taken_rows.end()) changed.push_back(r);
  // A row that lost its value goes back to none.
  for (const auto& taken : taken_rows) {
    const bool kept = std::any_of(rows.begin(), rows.end(), [&](const auto& r) { return r.first == taken.first; });
    if (!kept) changed.emplace_back(taken.first, std::string());
  }
  // Moves the baseline forward, so the next call reports changes since this one. It must follow
  // both loops, which read the old and the new rows.
  taken_rows = std::move(rows);
  return changed;
}

// The velk:: qualifier is needed: the bare name would find this member rather than the free
// function.
void PortMenu::persist_settings() { velk::persist_settings(menu_state.store, notice_queue()); }

// Compares with the values at the opening, so a setting changed and then put back asks for no
// rebuild.
bool PortMenu::overlays_need_rebuild(const Settings& settings) const {
  return effective_ui_language(settings.language, environment_locale()) != language_at_open ||
         settings.now_playing != now_playing_at_open;
}

}  // namespace velk
