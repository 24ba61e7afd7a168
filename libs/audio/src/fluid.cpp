#include "velk/audio/fluid.hpp"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include <fluidsynth.h>

#include "velk/base/library.hpp"
#include "velk/base/log.hpp"

namespace velk::audio {

namespace {

// FluidSynth (with the sound-server, GLib and OpenMP libraries it loads) is
// opened when the first synthesizer is made, not at the program's start: a
// run that never plays MIDI music (the launcher, music mode WAV) never loads
// it. Its soname is that of the API the synthesizer is compiled against.
static_assert(FLUIDSYNTH_VERSION_MAJOR == 2, "the soname below is FluidSynth 2's");
constexpr const char* FLUID_LIBRARY = "libfluidsynth.so.3";

#define VELK_FLUID_FUNCTIONS(X)                                                                                    \
  X(fluid_set_log_function) X(new_fluid_settings) X(delete_fluid_settings) X(fluid_settings_setnum)              \
  X(fluid_settings_setint) X(new_fluid_synth) X(delete_fluid_synth) X(new_fluid_defsfloader)                     \
  X(fluid_sfloader_set_callbacks) X(fluid_synth_add_sfloader) X(fluid_synth_sfload) X(fluid_synth_write_float)   \
  X(fluid_synth_noteoff) X(fluid_synth_noteon) X(fluid_synth_cc) X(fluid_synth_program_change)                   \
  X(fluid_synth_pitch_bend) X(fluid_synth_all_notes_off) X(fluid_synth_system_reset) X(fluid_synth_pin_preset)        \
  X(fluid_synth_unpin_preset)

struct FluidApi {
#define VELK_FLUID_MEMBER(name) decltype(&::name) name = nullptr;
  VELK_FLUID_FUNCTIONS(VELK_FLUID_MEMBER)
#undef VELK_FLUID_MEMBER
};

// Opens FluidSynth once (never closed); the failure's text when it is
// missing or lacks a function.
Expected<const FluidApi*, std::string> load_fluidsynth() {
  static const Expected<const FluidApi*, std::string> loaded = []() -> Expected<const FluidApi*, std::string> {
    void* library = dlopen(FLUID_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = dlerror();
      return fail(fmt::format("the synthesizer library does not load: {}", why ? why : FLUID_LIBRARY));
    }
    static FluidApi api{};
    std::string missing;
    auto bind = [&](const char* name, auto& function) {
      if (!base::find_function(library, name, function) && missing.empty()) missing = name;
    };
#define VELK_FLUID_BIND(name) bind(#name, api.name);
    VELK_FLUID_FUNCTIONS(VELK_FLUID_BIND)
#undef VELK_FLUID_BIND
    if (!missing.empty()) return fail(fmt::format("{} has no {}", FLUID_LIBRARY, missing));
    return &api;
  }();
  return loaded;
}

constexpr char LOG_FLUID[] = "velk_audio::fluidsynth";

void log_fluid(int level, const char* message, void*) {
  if (level <= FLUID_WARN) {
    base::log::warn(LOG_FLUID, "{}", message ? message : "");
  } else {
    base::log::debug(LOG_FLUID, "{}", message ? message : "");
  }
}

void route_logs(const FluidApi& fl) {
  static std::once_flag once;
  std::call_once(once, [&fl] {
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
      fl.fluid_set_log_function(level, log_fluid, nullptr);
    }
  });
}

// The bank's bytes as the loader reads them: a byte block, or an open file
// read where it lies.
struct BankBytes {
  std::span<const std::uint8_t> block;
  const base::RandomAccessFile* file = nullptr;

  fluid_long_long_t size() const {
    // The bank's size is capped far below the loader's offset type.
    return static_cast<fluid_long_long_t>(file ? file->size() : block.size());
  }
  bool read(fluid_long_long_t at, void* out, fluid_long_long_t count) const {
    const auto n = static_cast<std::size_t>(count);
    if (!file) {
      std::memcpy(out, block.data() + at, n);
      return true;
    }
    auto read = file->read_at(static_cast<std::uint64_t>(at), {static_cast<std::uint8_t*>(out), n});
    if (!read && !failed.exchange(true)) {
      base::log::warn(LOG_FLUID, "{}; the MIDI music stops", read.error().display());
    }
    return read.has_value();
  }
  // Set when a read of the open file failed: the file was cut short or
  // changed after it was opened. The synthesizer reads an instrument's
  // samples when a song first chooses it, and after such a failure it would
  // play notes without their samples and bring the process down, so it is
  // given nothing more to play.
  mutable std::atomic<bool> failed{false};
};

// The loader's "file": the bank's bytes named by their address. The loader
// reads the bank's tables a few bytes at a time; from an open file those
// reads are served from a window of it read ahead (a system call each would
// add a tenth of a second to a session's start), the samples' long reads go
// to the file directly.
struct MemFile {
  static constexpr fluid_long_long_t WINDOW = 64 * 1024;
  const BankBytes* bytes = nullptr;
  fluid_long_long_t at = 0;
  std::vector<std::uint8_t> window;  // the file's bytes from window_at on
  fluid_long_long_t window_at = 0;

  bool read(void* out, fluid_long_long_t count) {
    if (!bytes->file || count >= WINDOW) return bytes->read(at, out, count);
    const auto have = static_cast<fluid_long_long_t>(window.size());
    if (at < window_at || count > window_at + have - at) {
      window.resize(static_cast<std::size_t>(std::min(WINDOW, bytes->size() - at)));
      window_at = at;
      if (!bytes->read(at, window.data(), static_cast<fluid_long_long_t>(window.size()))) {
        window.clear();
        return false;
      }
    }
    std::memcpy(out, window.data() + (at - window_at), static_cast<std::size_t>(count));
    return true;
  }
};

void* mem_open(const char* name) {
  const void* p = nullptr;
  if (std::sscanf(name, "velk-memory:%p", &p) != 1 || p == nullptr) return nullptr;
  auto* f = new MemFile;
  f->bytes = static_cast<const BankBytes*>(p);
  return f;
}

int mem_read(void* buf, fluid_long_long_t count, void* handle) {
  auto* f = static_cast<MemFile*>(handle);
  const auto size = f->bytes->size();
  if (count < 0 || count > size - f->at) return FLUID_FAILED;
  if (count > 0 && !f->read(buf, count)) return FLUID_FAILED;
  f->at += count;
  return FLUID_OK;
}

int mem_seek(void* handle, fluid_long_long_t offset, int origin) {
  auto* f = static_cast<MemFile*>(handle);
  const auto size = f->bytes->size();
  fluid_long_long_t base = 0;
  if (origin == SEEK_CUR) base = f->at;
  if (origin == SEEK_END) base = size;
  if (offset < -base || offset > size - base) return FLUID_FAILED;
  f->at = base + offset;
  return FLUID_OK;
}

int mem_close(void* handle) {
  delete static_cast<MemFile*>(handle);
  return FLUID_OK;
}

fluid_long_long_t mem_tell(void* handle) { return static_cast<MemFile*>(handle)->at; }

class FluidSynth final : public MidiSynth {
 public:
  ~FluidSynth() override {
    if (synth_) fl_->delete_fluid_synth(synth_);
    if (settings_) fl_->delete_fluid_settings(settings_);
  }

  // `reader_only`: a synthesizer that only reads the bank, never plays: one
  // voice and no effect units (all voices and the effects cost megabytes).
  Expected<void, Error> build(const SoundFontBank& bank, std::uint32_t rate, bool reader_only) {
    auto api = load_fluidsynth();
    if (!api) return fail(Error(api.error()));
    fl_ = *api;
    route_logs(*fl_);
    settings_ = fl_->new_fluid_settings();
    if (settings_ == nullptr) return fail(Error("cannot create synthesizer settings"));
    if (fl_->fluid_settings_setnum(settings_, "synth.sample-rate", static_cast<double>(rate)) != FLUID_OK) {
      return fail(Error(fmt::format("the synthesizer refuses a sample rate of {} Hz", rate)));
    }
    if (reader_only) {
      fl_->fluid_settings_setint(settings_, "synth.polyphony", 1);
      fl_->fluid_settings_setint(settings_, "synth.reverb.active", 0);
      fl_->fluid_settings_setint(settings_, "synth.chorus.active", 0);
    }
    // Samples are read when an instrument is first held or chosen, not all at
    // load: a stage's songs use a handful of the bank's instruments (the
    // whole bank would cost its size in memory and a long read at start).
    // A song's instruments are held before it plays (hold_instruments), so
    // the output callback chooses only instruments already read.
    fl_->fluid_settings_setint(settings_, "synth.dynamic-sample-loading", 1);
    synth_ = fl_->new_fluid_synth(settings_);
    if (synth_ == nullptr) return fail(Error("cannot create the synthesizer"));
    fluid_sfloader_t* loader = fl_->new_fluid_defsfloader(settings_);
    if (loader == nullptr) return fail(Error("cannot create the SoundFont loader"));
    fl_->fluid_sfloader_set_callbacks(loader, mem_open, mem_read, mem_seek, mem_tell, mem_close);
    fl_->fluid_synth_add_sfloader(synth_, loader);  // the synthesizer owns it now
    // The synthesizer opens the "file" again whenever it reads samples, so it
    // keeps the bank, and with it the bytes, for as long as it lives.
    bank_ = bank;
    data_.block = bank_.data();
    if (data_.block.empty() && bank_.file) data_.file = bank_.file.get();
    char name[64];
    std::snprintf(name, sizeof name, "velk-memory:%p", static_cast<const void*>(&data_));
    if (data_.size() == 0) return fail(Error(fmt::format("{}: not a SoundFont the synthesizer can read", bank.path)));
    sfont_id_ = fl_->fluid_synth_sfload(synth_, name, 1);
    if (sfont_id_ == FLUID_FAILED) {
      return fail(Error(fmt::format("{}: not a SoundFont the synthesizer can read", bank.path)));
    }
    rate_ = rate;
    return {};
  }

  void render(std::span<float> left, std::span<float> right) override {
    if (left.empty()) return;
    if (data_.failed) {
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      return;
    }
    fl_->fluid_synth_write_float(synth_, static_cast<int>(left.size()), left.data(), 0, 1, right.data(), 0, 1);
  }

  void channel_message(std::uint8_t status, std::uint8_t d1, std::uint8_t d2) override {
    if (data_.failed) return;
    const int ch = status & 0x0F;
    switch (status & 0xF0) {
      case 0x80: fl_->fluid_synth_noteoff(synth_, ch, d1); break;
      case 0x90:
        if (d2 == 0) {
          fl_->fluid_synth_noteoff(synth_, ch, d1);
        } else {
          fl_->fluid_synth_noteon(synth_, ch, d1, d2);
        }
        break;
      case 0xB0: fl_->fluid_synth_cc(synth_, ch, d1, d2); break;
      case 0xC0: fl_->fluid_synth_program_change(synth_, ch, d1); break;
      case 0xE0: fl_->fluid_synth_pitch_bend(synth_, ch, (d1 & 0x7F) | ((d2 & 0x7F) << 7)); break;
      default: break;
    }
  }

  void set_channel_volume(std::uint8_t channel, std::uint8_t value) override {
    fl_->fluid_synth_cc(synth_, channel, 7, value);
  }
  void hold_instruments(std::span<const MidiInstrument> instruments) override {
    for (const MidiInstrument& i : held_) fl_->fluid_synth_unpin_preset(synth_, sfont_id_, i.bank, i.program);
    held_.clear();
    if (data_.failed) return;
    for (const MidiInstrument& i : instruments) {
      // An instrument the bank lacks is nothing to hold; the song's choice
      // of it falls back as the synthesizer's does.
      if (fl_->fluid_synth_pin_preset(synth_, sfont_id_, i.bank, i.program) == FLUID_OK) held_.push_back(i);
    }
  }
  void release_all() override { fl_->fluid_synth_all_notes_off(synth_, -1); }
  void reset() override { fl_->fluid_synth_system_reset(synth_); }
  std::uint32_t rate() const override { return rate_; }

 private:
  const FluidApi* fl_ = nullptr;  // set before anything is made
  fluid_settings_t* settings_ = nullptr;
  fluid_synth_t* synth_ = nullptr;
  std::uint32_t rate_ = 0;
  int sfont_id_ = FLUID_FAILED;
  std::vector<MidiInstrument> held_;
  SoundFontBank bank_;
  BankBytes data_;
};

}  // namespace

Expected<std::unique_ptr<MidiSynth>, Error> make_fluid_synth(const SoundFontBank& bank, std::uint32_t rate) {
  auto synth = std::make_unique<FluidSynth>();
  if (auto ok = synth->build(bank, rate, false); !ok) return fail(ok.error());
  return std::unique_ptr<MidiSynth>(std::move(synth));
}

Expected<SoundFontBank, Error> parse_soundfont(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                               std::string path) {
  return parse_soundfont(SoundFontBank{std::move(bytes), std::move(path), nullptr, nullptr});
}

Expected<SoundFontBank, Error> parse_soundfont(SoundFontBank bank) {
  FluidSynth reader;
  if (auto ok = reader.build(bank, 44100, true); !ok) return fail(ok.error());
  return bank;
}

}  // namespace velk::audio
