#include "videoexport_worker.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

#include "app/music_slot_sink.hpp"
#include "app/session_start.hpp"
#include "packs/packs.hpp"
#include "platform/folder_source.hpp"
#include "platform/hitbox.hpp"
#include "platform/host.hpp"
#include "platform/overlay/port_hud.hpp"
#include "velk/audio/backend.hpp"
#include "velk/base/panic.hpp"
#include "velk/core/session/replay.hpp"
#include "velk/core/world/world.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/gpu/gles.hpp"
#include "velk/render/hitbox_pass.hpp"
#include "velk/render/pack_text.hpp"
#include "frame_writer.hpp"
#include "videoexport_job.hpp"

namespace velk {

namespace fs = std::filesystem;

namespace {

// The overlay slot the port HUD takes, as in a windowed game.
constexpr std::size_t PORT_HUD_SLOT = 1;
constexpr std::size_t HITBOX_SLOT = 2;
// The logic frames an export waits for the replay to come into play.
constexpr std::uint64_t START_WAIT_FRAMES = 1999;

std::string size_text(std::uint32_t w, std::uint32_t h) { return fmt::format("({}, {})", w, h); }

// The replay file, read through one byte past the limit, so that a file
// that grew after its size was checked is refused too.
Expected<std::vector<std::uint8_t>, Error> read_replay_file(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail(Error(path.string(), Error(os_error_text(ec.value()))));
  const Error too_large(fmt::format("{}: too large", path.string()));
  if (size > MAX_REPLAY_FILE_BYTES) return fail(too_large);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error(path.string(), Error(os_error_text(errno))));
  UniqueFd file(fd);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(MAX_REPLAY_FILE_BYTES) + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(Error(path.string(), Error(os_error_text(errno))));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > MAX_REPLAY_FILE_BYTES) return fail(too_large);
  bytes.resize(got);
  return bytes;
}

// The settings the headless game starts from: the snapshot without the
// developer starts that would run something other than the replay.
Settings export_settings(const Settings& snapshot) {
  Settings s = snapshot;
  s.replay.reset();
  s.anm.reset();
  s.stage.reset();
  s.ending.reset();
  s.drawlog.reset();
  return s;
}

UiLanguage export_ui_language(const Settings& s) {
  return current_ui_language(s.language == 0   ? "ja"
                             : s.language == 1 ? "en"
                             : s.language == 2 ? "ru"
                                               : "auto",
                             environment_locale());
}

// The export's renderer: the headless game's frame sink.
render::Gfx& export_renderer(core::World& w) {
  render::Gfx* renderer = nullptr;
  if (w.frame_sink) {
    std::any any = w.frame_sink->as_any();
    if (auto* p = std::any_cast<render::Gfx*>(&any)) renderer = *p;
  }
  if (renderer == nullptr) base::panic("renderer is Gfx");
  return *renderer;
}

}  // namespace

std::uint64_t frame_sample_count(std::uint32_t rate, std::uint64_t step) {
  // floor(rate × k / 60) without overflow: whole seconds, then the rest.
  const auto upto = [rate](std::uint64_t k) { return std::uint64_t{rate} * (k / 60) + std::uint64_t{rate} * (k % 60) / 60; };
  return upto(step + 1) - upto(step);
}

Expected<std::uint64_t, std::string> frame_budget(const formats::Replay& replay, const VideoExportOptions& options) {
  std::uint64_t available = 0;
  if (options.stage) {
    const std::uint8_t slot = *options.stage;
    if (slot >= replay.stages.size() || !replay.stages[slot]) {
      std::string present;
      for (std::size_t i = 0; i < replay.stages.size(); ++i) {
        if (!replay.stages[i]) continue;
        if (!present.empty()) present += ' ';
        present += std::to_string(i + 1);
      }
      return fail(fmt::format("the replay has no stage record {} (it has {})", unsigned{slot} + 1, present));
    }
    available = replay.stages[slot]->inputs.size();
  } else {
    for (const auto& stage : replay.stages)
      if (stage) available += stage->inputs.size();
  }
  std::uint64_t end = available;
  if (options.last_frame && *options.last_frame < end) end = *options.last_frame + 1;
  return end > options.skip_frames ? end - options.skip_frames : 0;
}

FrameStep decide_frame(bool in_play, bool game_ends, bool started, std::optional<std::uint8_t> stage,
                       std::uint64_t current_stage) {
  if (!in_play) return started ? FrameStep::Finish : FrameStep::Wait;
  if (stage) {
    if (started) return game_ends || current_stage != *stage ? FrameStep::Finish : FrameStep::Count;
    return current_stage == *stage ? FrameStep::Start : FrameStep::Wait;
  }
  if (started) return game_ends ? FrameStep::Finish : FrameStep::Count;
  return FrameStep::Start;
}

Expected<ExportSummary, ExportError> export_worker(const VideoExportJob& job, const VideoExportOptions& options,
                                                   const fs::path& game_dir, std::uint32_t width, std::uint32_t height,
                                                   ExportSink& sink, const std::atomic<bool>& cancel,
                                                   ProgressReporter& reporter) {
  const Settings settings = export_settings(job.settings);
  auto storage = std::make_shared<FolderSource>(game_dir);

  // The renderer: its own device (GL contexts belong to their thread),
  // headless, fixed at the export's scale with the plain picture settings.
  auto device = render::gpu::create_gles_headless_device();
  if (!device) return fail(ExportError(Error::from(device.error())));
  auto gfx = std::make_unique<render::Gfx>(*device, render::gpu::Format::Rgba8Unorm);
  gfx->headless_present = 1;
  gfx->render_scale_auto = 0;
  gfx->render_scale = options.scale;
  gfx->brightness = 1.0f;
  gfx->color_filter = 0;
  gfx->scale_filter = 2;
  gfx->integer_scale = false;
  if (options.hitboxes != 0) gfx->set_hitbox_pass(options.hitboxes);
  if (options.input_display) {
    gfx->overlays[PORT_HUD_SLOT] = std::make_unique<PortHudPass>(export_ui_language(settings), settings.font, false);
  }
  const bool overlaid = options.hitboxes != 0 || options.input_display.has_value();

  std::shared_ptr<const formats::MountedPack> pack;
  if (auto mounted = mount_presentation_pack(settings)) {
    pack = std::make_shared<const formats::MountedPack>(std::move(*mounted));
  }
  auto overrides = render::mount_pack_for_renderer(pack, *gfx);

  // The audio engine never opens a device: the loop pulls the mix itself.
  auto audio = std::make_unique<audio::AudioBackend>(storage, audio_options_from_settings(settings));
  audio->set_offline(static_cast<double>(options.audio_rate));
  const std::shared_ptr<audio::Mixer> mixer = audio->mixer();

  // No file root: an export never writes the player's saves.
  auto host = std::make_unique<ToolHost>(std::nullopt, nullptr, 0, std::nullopt);
  host->clock.set_frame_mode(true, host->now());

  SessionParts parts;
  parts.frame_sink = std::move(gfx);
  parts.audio_sink = std::move(audio);
  parts.host = std::move(host);
  parts.overrides = overrides;
  parts.storage = storage;
  SessionStart start(settings, std::move(parts));
  std::unique_ptr<core::World> world;
  for (;;) {
    // A dropped job waits for one load step at most.
    if (cancel.load()) return fail(ExportError(Cancelled{}));
    auto r = start.poll();
    if (!r) continue;
    if (!*r) return fail(ExportError(Error(r->error())));
    world = std::move((*r)->world);
    break;
  }
  core::World& w = *world;

  std::vector<std::uint8_t> bytes;
  bool demo = false;
  std::uint8_t demo_number = 0;
  if (const auto* d = std::get_if<DemoReplaySource>(&options.replay)) {
    demo = true;
    demo_number = static_cast<std::uint8_t>(std::min<std::uint32_t>(d->number, 255));
    auto r = w.content->source.read(fmt::format("demorpy{}.rpy", d->number));
    if (!r) return fail(ExportError(Error::from(r.error())));
    bytes = std::move(*r);
  } else {
    auto r = read_replay_file(std::get<ReplayFileSource>(options.replay).path);
    if (!r) return fail(ExportError(r.error()));
    bytes = std::move(*r);
  }
  std::optional<std::string_view> versions;
  const auto& marker = w.state.globals.version_marker;
  if (marker) versions = std::string_view(reinterpret_cast<const char*>(marker->data()), marker->size());
  auto replay = formats::parse_replay(bytes, versions);
  if (!replay) {
    const auto* file = std::get_if<ReplayFileSource>(&options.replay);
    const std::string name = file ? file->path.string() : "the demo replay";
    return fail(ExportError(
        Error(fmt::format("{}: {}; the file is damaged, cut short or no replay", name, replay.error().display()))));
  }
  auto budget = frame_budget(*replay, options);
  if (!budget) return fail(ExportError(budget.error()));
  const std::uint64_t total = *budget;
  std::optional<std::uint64_t> start_stage;
  if (options.stage) start_stage = *options.stage;
  if (!core::begin_replay_playback(w, std::move(*replay), start_stage, demo, demo_number)) {
    return fail(ExportError(std::string("the replay has no stage")));
  }
  if (cancel.load()) return fail(ExportError(Cancelled{}));

  std::uint64_t step = 0, index = 0, frames = 0, audio_frames = 0, steps_run = 0;
  bool started = false;
  std::vector<float> samples;
  // Frames are written on the writer's thread while the next ones are made;
  // each frame is read into one of the writer's spare pictures, so a long
  // export reuses their storage instead of allocating per frame.
  FrameWriter writer(sink);
  using TimingClock = std::chrono::steady_clock;
  ExportTimings* timings = reporter.timings.get();
  auto lap = TimingClock::now();
  // Adds the time since the last lap to one of the measured parts.
  const auto measure = [&](double ExportTimings::*part) {
    if (timings == nullptr) return;
    const auto now = TimingClock::now();
    timings->*part += std::chrono::duration<double>(now - lap).count();
    lap = now;
  };
  // A frame whose picture is on its way back (the plain path) or read.
  struct PendingFrame {
    std::uint64_t index = 0;
    std::vector<float> samples;
    std::uint64_t stage = 0;
  };
  std::optional<PendingFrame> in_flight;
  // Queues one frame with the writer and reports it.
  const auto hand_over = [&](render::RgbaImage picture, PendingFrame frame) -> Expected<void, ExportError> {
    if (picture.width != width || picture.height != height) {
      return fail(ExportError(fmt::format("frame is {}, expected {}", size_text(picture.width, picture.height),
                                          size_text(width, height))));
    }
    const std::uint64_t sample_frames = frame.samples.size() / 2;
    if (auto queued = writer.push(std::move(picture), std::move(frame.samples), frame.index); !queued) {
      return fail(queued.error());
    }
    measure(&ExportTimings::writes);
    frames += 1;
    set_export_status(reporter, ExportProgress{frames, total, frame.stage});
    audio_frames += sample_frames;
    return {};
  };
  // Waits for the frame copy in flight, if any, and queues its frame.
  const auto hand_over_read = [&](render::Gfx& renderer) -> Expected<void, ExportError> {
    if (!in_flight) return {};
    PendingFrame frame = std::move(*in_flight);
    in_flight.reset();
    render::RgbaImage picture = writer.take_spare();
    auto read = renderer.finish_frame_read(picture);
    if (!read) return fail(ExportError(Error(read.error().message)));
    if (!*read) return fail(ExportError(std::string("no frame copy was started")));
    measure(&ExportTimings::picture);
    return hand_over(std::move(picture), std::move(frame));
  };
  for (;; ++step) {
    if (timings != nullptr) lap = TimingClock::now();
    const core::FrameOutcome r = w.update_frame();
    ++steps_run;
    const bool game_ends = r != core::FrameOutcome::Continue;
    if (!game_ends) w.draw_frame();
    if (in_flight) {
      // The frame before this one was drawn while this one was played; it
      // is read now, before this one is drawn over it, and goes to the writer.
      measure(&ExportTimings::logic);
      if (auto handed = hand_over_read(export_renderer(w)); !handed) return fail(handed.error());
    }
    if (!game_ends) {
      w.end_frame();
      w.state.anm.queue_play_area_capture(w.draw_list);
    }
    ToolHost* tool_host = nullptr;
    if (w.host) {
      std::any any = w.host->as_any();
      if (auto* p = std::any_cast<ToolHost*>(&any)) tool_host = *p;
    }
    if (tool_host == nullptr) base::panic("not a ToolHost");
    if (tool_host->clock.frame_mode) tool_host->clock.count_frame();

    measure(&ExportTimings::logic);
    const std::uint64_t n = frame_sample_count(options.audio_rate, step);
    samples.assign(static_cast<std::size_t>(2 * n), 0.0f);
    mixer->render(samples, 2);
    measure(&ExportTimings::mixing);

    const auto& g = w.state.globals;
    const bool in_play = g.current_scene == core::SCENE_GAME && (g.flags & core::FLAG_REPLAY) != 0;
    const std::uint64_t current_stage = g.stage_index % formats::REPLAY_STAGE_SLOTS;
    const FrameStep what = decide_frame(in_play, game_ends, started, options.stage, current_stage);
    if (what == FrameStep::Finish) break;
    if (what == FrameStep::Wait) {
      if (step + 1 > START_WAIT_FRAMES || r == core::FrameOutcome::Quit) {
        return fail(ExportError(std::string("the replay did not start")));
      }
      if (r == core::FrameOutcome::ResetToTitle) {
        if (auto reset = w.reset_to_title(); !reset) return fail(ExportError(Error(reset.error().chain())));
      }
      if (cancel.load()) return fail(ExportError(Cancelled{}));
      continue;
    }
    if (what == FrameStep::Start) {
      started = true;
      index = 0;
    } else {
      index += 1;
      // The recorded input ends the export (or the last frame asked for):
      // past it the game would go on with no input, which nobody recorded.
      if (index >= total + options.skip_frames) break;
    }

    if (frame_is_written(index, options.skip_frames)) {
      render::Gfx& renderer = export_renderer(w);
      if (overlaid) {
        if (auto& slot = renderer.overlays[HITBOX_SLOT]) {
          if (auto* pass = render::overlay_cast<render::HitboxPass>(*slot)) collect_hitboxes(w, *pass);
        }
        if (auto& slot = renderer.overlays[PORT_HUD_SLOT]) {
          if (auto* hud = render::overlay_cast<PortHudPass>(*slot)) {
            hud->state.area = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height)};
            hud->state.input_corner = options.input_display.value_or(INPUT_DISPLAY_OFF);
            hud->state.input_word = static_cast<std::uint16_t>(w.state.replay_input & 0xFFFFu);
            hud->state.input_opacity = settings.input_display_opacity;
          }
        }
      }
      // Read at the next frame, once it has been played (the overlays keep
      // what they were given until then).
      if (auto read = renderer.start_frame_read(overlaid); !read) return fail(ExportError(Error(read.error().message)));
      in_flight = PendingFrame{index, std::move(samples), current_stage};
      measure(&ExportTimings::picture);
    }
    if (cancel.load()) return fail(ExportError(Cancelled{}));
  }
  if (in_flight) {
    if (auto handed = hand_over_read(export_renderer(w)); !handed) return fail(handed.error());
  }
  if (auto written = writer.finish(); !written) return fail(written.error());
  if (timings != nullptr) timings->writer = writer.seconds_writing();
  if (frames == 0) return fail(ExportError(std::string("no frame in the chosen range")));
  return ExportSummary{frames, audio_frames, width, height, steps_run, options.audio_rate};
}

void start_video_export(VideoExportJob job) { run_video_export(std::move(job), ExportRunner{export_worker}); }

}  // namespace velk
