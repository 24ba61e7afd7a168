/*
 * Binds the screen held in the World's front-end slot to the task chains. The callbacks for the
 * FrontEnd kind look at which screen type the slot holds on each call: calc advances it, draw
 * hands it to draw_text_pages, and removal gives back its textures and animation slots. Each
 * callback takes the screen out of the slot while it runs, so code called with the World finds the
 * slot empty meanwhile. Removing a result screen also writes the score file. The config for saving
 * is put together apart from the tasks, from the globals and an open key screen.
 */
#include "velk/core/front_end/front_end.hpp"

#include <utility>

#include "velk/core/session/score.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"
#include "velk/core/world/world_state.hpp"

namespace velk::core {

formats::GameConfig config_for_saving(const WorldState& state) {
  formats::GameConfig config = state.globals.config;
  // While the key screen is open its working table is what the player sees;
  // the World's slots hold the table from before the screen opened.
  if (const auto* menu = std::get_if<Box<MainMenu>>(&state.front_end); menu != nullptr && *menu) {
    if ((*menu)->mode == MENU_KEYS) {
      // The World's slot count sets the loop, so key_copy needs at least that many entries; each
      // value is cut to 16 bits.
      for (std::size_t i = 0; i < config.button_slots.size(); ++i) {
        config.button_slots[i] = static_cast<std::uint16_t>((*menu)->key_copy[i]);
      }
    }
  }
  return config;
}

Expected<void, Error> MusicRoom::open(Supervisor& supervisor, World& world, MusicRoom room) {
  // The slot is filled before the tasks are registered, because on_register for the Calc chain
  // looks for its screen there. If a registration fails, scene_task is not set.
  world.state.front_end = Box<MusicRoom>(std::make_unique<MusicRoom>(std::move(room)));
  for (auto [chain, priority] : {std::pair{Chain::Calc, 4}, std::pair{Chain::Draw, 3}}) {
    auto r = world.register_task(chain, static_cast<std::uint16_t>(priority), 0, TaskKind::FrontEnd);
    if (!r) return fail(Error(r.error().display()));
  }
  supervisor.scene_task = TaskKey{TaskKind::FrontEnd, 0};
  return {};
}

namespace {

// Runs `step` on the screen taken out of the World's slot. Whatever the step
// installed into the slot meanwhile is dropped; the screen that ran goes back.
template <class F>
auto with_screen(World& world, F&& step) {
  // Holding the screen in a local lets a step assign to the World's slot without destroying the
  // object whose method is still running.
  FrontEndScreen taken = std::exchange(world.state.front_end, FrontEndScreen{});
  struct PutBack {
    World& world;
    FrontEndScreen& taken;
    // Runs after the step's result is built, and also when the step throws. `taken` is declared
    // first, so it outlives this guard.
    ~PutBack() { world.state.front_end = std::move(taken); }
  } put_back{world, taken};
  return step(taken);
}

TaskStatus result_calc(World& world, ResultScreen& screen) {
  screen.update(world);
  auto& g = world.state.globals;
  g.trace_result_state = ResultEvent{true, screen.state};
  // Tested before the timer goes up: a call that finds Leave with the timer at 19 still runs the
  // sprites and counts to 20, and removal waits for the next call.
  if (screen.state == static_cast<std::int32_t>(ResultState::Leave) && screen.timer >= 20) return TaskStatus::Remove;
  for (AnmVm& vm : screen.vms) (void)vm.run(world.state.anm, world.state.rng);
  screen.timer += 1;
  return TaskStatus::Next;
}

void result_remove(World& world, ResultScreen& screen) {
  screen.removed = 1;
  // Byte 9 marks the rows that high_score_text treats as just entered. It is cleared ahead of the
  // write so the state being saved no longer carries the mark.
  for (formats::HighScoreRecord& r : world.state.globals.score.high_scores) r[9] = 0;
  if (world.host) (void)write_score_dat(world.state, world.state.rng, 0, *world.host);
  if (screen.background) world.draw_list.free_texture(*screen.background);
  screen.background.reset();
  world.state.anm.unload(world.draw_list, RESULT_ANM_SLOT);
  world.state.anm.unload(world.draw_list, RESULT_TEXT_ANM_SLOT);
}

}  // namespace

void install_front_end_tasks(TaskTable& table) {
  KindCode& k = table[TaskKind::FrontEnd];
  k.on_register = [](World& w, TaskKey, Chain chain) -> Expected<void, TaskError> {
    // Setup belongs to the Calc registration alone; a screen that also registers on Draw would
    // otherwise be set up twice.
    if (chain != Chain::Calc) return {};
    return with_screen(w, [&](FrontEndScreen& s) -> Expected<void, TaskError> {
      if (auto* m = std::get_if<Box<MainMenu>>(&s); m != nullptr && *m) {
        if (auto r = (*m)->on_register(w); !r) return fail(TaskError{r.error().display()});
      } else if (auto* e = std::get_if<Box<Ending>>(&s); e != nullptr && *e) {
        if (auto r = (*e)->on_register(w); !r) return fail(TaskError{r.error().display()});
      } else if (auto* room = std::get_if<Box<MusicRoom>>(&s); room != nullptr && *room) {
        if (auto r = (*room)->on_register(w); !r) return fail(TaskError{r.error().display()});
      } else if (auto* res = std::get_if<Box<ResultScreen>>(&s); res != nullptr && *res) {
        w.state.sys_countdown = 0;
        regroup_high_scores(w.state.globals.score.high_scores);
        if (auto r = (*res)->on_register(w); !r) return fail(TaskError{r.error().display()});
      }
      return {};
    });
  };
  k.calc = [](World& w, TaskKey, std::uint8_t) {
    return with_screen(w, [&](FrontEndScreen& s) {
      if (auto* m = std::get_if<Box<MainMenu>>(&s); m != nullptr && *m) return (*m)->update(w);
      if (auto* r = std::get_if<Box<ResultScreen>>(&s); r != nullptr && *r) return result_calc(w, **r);
      if (auto* e = std::get_if<Box<Ending>>(&s); e != nullptr && *e) return (*e)->update(w);
      if (auto* room = std::get_if<Box<MusicRoom>>(&s); room != nullptr && *room) return (*room)->update(w);
      return TaskStatus::Next;
    });
  };
  k.draw = [](World& w, TaskKey, std::uint8_t sub) {
    return with_screen(w, [&](FrontEndScreen& s) { return draw_text_pages(w, sub, s); });
  };
  k.on_remove = [](World& w, TaskKey, Chain, std::uint8_t sub) {
    if (sub != 0) return;
    with_screen(w, [&](FrontEndScreen& s) {
      if (auto* m = std::get_if<Box<MainMenu>>(&s); m != nullptr && *m) {
        MainMenu& menu = **m;
        if (menu.background) w.draw_list.free_texture(menu.background->texture);
        // Dropping the handle after the free keeps a repeated removal from freeing the same
        // texture again.
        menu.background.reset();
        w.state.anm.unload(w.draw_list, MENU_ANM_SLOT);
        w.state.anm.unload(w.draw_list, RESULT_TEXT_ANM_SLOT);
        menu.entries.clear();
        menu.help_line.reset();
      } else if (auto* room = std::get_if<Box<MusicRoom>>(&s); room != nullptr && *room) {
        if ((*room)->background) w.draw_list.free_texture(*(*room)->background);
        (*room)->background.reset();
        w.state.anm.unload(w.draw_list, MUSIC_ANM_SLOT);
      } else if (auto* e = std::get_if<Box<Ending>>(&s); e != nullptr && *e) {
        w.state.anm.unload(w.draw_list, ENDING_ANM_SLOT);
        if ((*e)->picture) w.draw_list.free_texture(*(*e)->picture);
        (*e)->picture.reset();
        (*e)->script.clear();
        // Only a scene still set to SCENE_ENDING moves on to the result screen; a next scene
        // chosen in the meantime is kept.
        if (w.state.globals.next_scene == SCENE_ENDING) w.state.globals.next_scene = SCENE_GAME_RESULT;
      } else if (auto* r = std::get_if<Box<ResultScreen>>(&s); r != nullptr && *r) {
        result_remove(w, **r);
      }
    });
  };
}

}  // namespace velk::core
