#include "start_session.hpp"

#include <malloc.h>

#include "records/stats.hpp"

#include "music_slot_sink.hpp"
#include "packs/packs.hpp"
#include "start_timeline.hpp"
#include "startup.hpp"
#include "velk/base/panic.hpp"
#include "velk/render/fonts.hpp"
#include "velk/render/gfx.hpp"
#include "velk/render/pack_text.hpp"

namespace velk {

StartSessionTask::StartSessionTask(Settings settings, std::unique_ptr<render::Gfx> gfx,
                                   std::shared_ptr<formats::GameStorage> storage,
                                   std::shared_ptr<const formats::MountedPack> pack, HostAssembly assemble,
                                   StartFailureReport report)
    : settings_(std::move(settings)),
      gfx_(std::move(gfx)),
      storage_(std::move(storage)),
      pack_(std::move(pack)),
      assemble_(std::move(assemble)),
      report_(std::move(report)) {}

// The font search is bounded (a few files); the thread is joined here.
StartSessionTask::~StartSessionTask() = default;

std::optional<UserEvent> StartSessionTask::poll() {
  switch (step_) {
    case Step::Preload:
      // The dialogue font is read into the renderer's font cache meanwhile.
      preload_ = std::jthread([font = settings_.font, done = font_done_] {
        (void)render::find_japanese_font(font);
        done->store(true);
      });
      step_ = Step::Mount;
      return std::nullopt;
    case Step::Mount:
      if (!gfx_) base::panic("app renderer is Gfx");
      // A pack handed in by the caller is used as it is; else the settings
      // choose one (or none) anew for every session.
      if (!pack_) {
        if (auto mounted = mount_presentation_pack(settings_)) {
          pack_ = std::make_shared<const formats::MountedPack>(std::move(*mounted));
        }
      }
      overrides_ = render::mount_pack_for_renderer(pack_, *gfx_);
      step_ = Step::Hosts;
      return std::nullopt;
    case Step::Hosts: {
      hosts_ = assemble_(settings_);
      SessionParts parts;
      parts.frame_sink = std::move(gfx_);
      parts.audio_sink = std::move(hosts_.audio_sink);
      parts.host = std::move(hosts_.host);
      parts.overrides = overrides_;
      parts.storage = storage_;
      parts.now_playing_slot = hosts_.now_playing != nullptr;
      if (overrides_) {
        parts.music_lookup = [texts = overrides_->texts](std::size_t i) {
          return render::lookup_music_comment(texts, output::MusicTitleOrigin{static_cast<std::uint8_t>(i)});
        };
      }
      start_.emplace(settings_, std::move(parts));
      step_ = Step::Loading;
      return std::nullopt;
    }
    case Step::Loading: {
      auto r = start_->poll();
      if (!r) return std::nullopt;
      start_.reset();
      if (!*r) {
        step_ = Step::Done;
        // The renderer went into the loader and is gone with it, so the
        // report can make a new one for the window; the other host objects
        // go too.
        hosts_ = SessionHosts{};
        return UserEvent(report_(r->error()));
      }
      started_.emplace(std::move(**r));
      start_timeline::mark("world");
      step_ = Step::FontWait;
      [[fallthrough]];
    }
    case Step::FontWait: {
      if (!font_done_->load()) return std::nullopt;
      if (preload_.joinable()) preload_.join();
      step_ = Step::Done;
      auto session = std::make_unique<GameSession>(std::move(started_->world), settings_, PaceClock::now());
      session->presence = start_discord_presence(settings_.discord && !is_tool_run(settings_));
      session->stats = make_stats_recorder(settings_);
      for (auto& t : started_->music_titles) session->music_titles.push_back(MusicTitle{t.stem, t.title});
      session->mixer = std::move(hosts_.mixer);
      session->now_playing = std::move(hosts_.now_playing);
      start_timeline::mark("fonts wait");
      started_.reset();
      // The load's buffers are gone (files read whole, decoded pixels, the
      // SoundFont's reader); the pages of the heap they left free go back to
      // the system instead of staying resident until reused.
      malloc_trim(0);
      return UserEvent(SessionReady{std::move(session)});
    }
    case Step::Done: break;
  }
  base::panic("session start polled after it finished");
}

}  // namespace velk
