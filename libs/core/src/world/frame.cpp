// The frame drivers: one logic frame, one drawn frame, the end of a frame and
// the reset to the title, with the full-screen info pictures that stand in
// for the game while they are shown.
#include <algorithm>

#include "velk/base/log.hpp"
#include "velk/core/anm/anm_viewer.hpp"
#include "velk/core/overlays/ascii.hpp"
#include "velk/core/session/score_file.hpp"
#include "velk/core/session/supervisor.hpp"
#include "velk/core/world/world.hpp"

namespace velk::core {
namespace {

constexpr output::Rgba8 OPAQUE_BLACK{0, 0, 0, 255};

// The fade of an info picture at frame f: in over the first 20 frames, out
// over the last 20; none (nullopt) in between.
std::optional<std::uint8_t> info_picture_fade(std::int32_t f) {
  if (f < INFO_PICTURE_FADE) return static_cast<std::uint8_t>((INFO_PICTURE_FADE - f) * 255 / INFO_PICTURE_FADE);
  if (f >= INFO_PICTURE_FRAMES - INFO_PICTURE_FADE) {
    return static_cast<std::uint8_t>(std::min<std::int32_t>((f - (INFO_PICTURE_FRAMES - INFO_PICTURE_FADE)) * 255 / INFO_PICTURE_FADE, 255));
  }
  return std::nullopt;
}

// Writes the frame's draw list as text to the draw log.
void dump_draw_list(World& world) {
  const auto& g = world.state.globals;
  output::DumpHeader header;
  header.scene = g.current_scene;
  header.game_frame = g.game_frame;
  header.demo_playing = (g.flags & FLAG_DEMO) != 0;
  header.demo_number = g.demo_index;
  header.demo_frame = g.demo_frames;
  header.game_input = world.state.input;
  header.polled_input = static_cast<std::uint16_t>(world.state.pad_input | world.state.host_input);
  output::dump_draw_list(*world.frame_sink, world.draw_list, world.draw_log, header);
}

}  // namespace

FrameOutcome World::update_frame() {
  WorldState& s = state;
  s.anm.vm_updates = 0;
  while (s.info_picture_active == 1 || !s.info_pictures.empty()) {
    if (s.info_picture_active == 1 && s.info_picture_frame > INFO_PICTURE_FRAMES - 1) {
      draw_list.free_texture(s.info_picture_texture);
      s.info_picture_active = 0;
      continue;
    }
    if (s.info_picture_active == 1) {
      // The picture stands in for the game this frame: the chains do not run.
      poll_input();
      std::int32_t f = s.info_picture_frame;
      s.info_picture_draw_frame = f;
      const std::uint16_t pressed = s.input & INFO_PICTURE_SKIP_BITS;
      const bool skip = pressed != (s.info_picture_input & INFO_PICTURE_SKIP_BITS) && pressed != 0 &&
                        f >= INFO_PICTURE_SKIP_FROM && f < INFO_PICTURE_FRAMES - INFO_PICTURE_FADE;
      if (skip) {
        play_se(s.se_queue, SE_SELECTED, 0);
        f = INFO_PICTURE_FRAMES - INFO_PICTURE_FADE;
      }
      s.info_picture_frame = f + 1;
      flush_sound_effects(*this);
      s.frame += 1;
      return FrameOutcome::Continue;
    }
    const std::string name = std::move(s.info_pictures.front());
    s.info_pictures.pop_front();
    auto asset = formats::read_asset_with_override(content->source, content->overrides.get(), name);
    if (!asset) {
      base::log::warn("velk_core::menu", "{}: {}", name, asset.error().display());
      continue;
    }
    auto texture = draw_list.register_image(name, asset->bytes, asset->replacement);
    if (!texture) {
      base::log::warn("velk_core::menu", "{}: {}", name, texture.error().display());
      continue;
    }
    s.info_picture_active = 1;
    s.info_picture_texture = *texture;
    s.info_picture_frame = 0;
  }

  const ChainResult r = run_chain(Chain::Calc);
  flush_sound_effects(*this);
  spawn_screen_effect_tasks();
  s.frame += 1;
  return static_cast<FrameOutcome>(r);
}

void World::draw_frame() {
  WorldState& s = state;
  if (s.blank_frames != 0 && s.globals.current_scene == SCENE_NONE) {
    s.blank_frames -= 1;
    draw_list.push_viewport(output::FULL_SCREEN);
    draw_list.push(output::Clear{OPAQUE_BLACK});
  } else if (s.info_picture_active != 0) {
    draw_list.push_viewport(output::FULL_SCREEN);
    draw_list.push_blit_texture(s.info_picture_texture);
    // The fade rectangle is one pixel short of the screen in both directions.
    if (const auto alpha = info_picture_fade(s.info_picture_draw_frame)) {
      draw_list.push_fill_rect(output::Rgba8{0, 0, 0, *alpha}, 0.0f, 0.0f, 639.0f, 479.0f);
    }
  } else {
    s.draw_skip_count = static_cast<std::int8_t>(s.draw_skip_count + 1);
    if (s.draw_skip_count >= static_cast<std::int8_t>(s.globals.config.frame_skip)) {
      (void)run_chain(Chain::Draw);
      s.draw_skip_count = 0;
    }
  }
  if (!draw_log.off()) dump_draw_list(*this);
}

void World::dump_draw_log() {
  if (!draw_log.off()) dump_draw_list(*this);
}

void World::end_frame() {
  draw_list.fog.reset();
  draw_list.viewport = output::FULL_SCREEN;
  draw_list.depth_test = 0;
  draw_list.push(output::Present{});
  frame_sink->submit(draw_list);
}

Expected<void, Error> World::reset_to_title() {
  if (session_failure) return fail(*session_failure);
  WorldState& s = state;
  // Without a frame of play (a switch that failed at once, say) there is
  // nothing to save; the bytes are still built, to be read back below.
  const bool played = play_frames != 0;
  reset_after_failure = switch_failed;
  switch_failed = false;
  play_frames = 0;
  const bool dirty = s.globals.config_dirty;
  if (!played) s.globals.config_dirty = false;
  const std::vector<std::uint8_t> score_bytes = write_score_dat(s, s.rng, 1, *host);
  s.globals.config_dirty = dirty;

  for (Chain c : {Chain::Calc, Chain::Draw}) {
    auto& entries = s.tasks.chain(c);
    for (const TaskEntry& e : entries) s.tasks.removed_tasks.push_back(RemovedTask{e.key(), c, e.phase});
    entries.clear();
  }
  dispatch_remove();

  s.front_end = std::monostate{};
  s.ascii.reset();
  s.anm_viewer.reset();

  flush_sound_effects(*this);
  s.sound.stop_bgm();
  s.sound.commands.emplace_back(std::in_place_type<output::BgmCommand>, std::in_place_type<output::UnloadBgm>);
  s.sound.midi_reset();
  drain_audio_commands(*this);

  for (std::uint64_t slot = 0; slot <= ANM_LAST_SLOT; ++slot) s.anm.unload(draw_list, slot);
  s.rng.state = rng_seed();
  // Every slot is already empty; this puts the frame-wide values back.
  s.anm.reset_to_empty(draw_list);

  s.info_pictures.clear();
  s.info_picture_active = 0;
  s.info_picture_draw_frame = 0;
  s.info_picture_input = 0;
  s.text_list.clear();
  s.text_colour = 0xFFFFFFFF;
  s.draw_skip_count = -4;
  s.blank_frames = 2;

  const std::int64_t now = host->game_clock_ms();
  load_score_dat(*this, std::span<const std::uint8_t>(score_bytes), now < 0 ? 0 : static_cast<std::uint64_t>(now));
  s.globals.current_scene = 0;
  s.globals.next_scene = 0;
  return Supervisor::start(*this);
}

}  // namespace velk::core
