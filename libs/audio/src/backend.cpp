/*
 * Turns the World's sound commands into edits of the shared mixer, made under its lock, while the
 * stream's callback renders from it. Slow work stays off that callback: music opens on threads of
 * its own, and a synthesizer is built on another, which MIDI commands wait for. A synthesizer
 * needs both a bank, from init_midi, and a rate, from the opened stream or set_offline; whichever
 * comes second gets it made through prepare_synth. MIDI files are kept by lower-cased name, put
 * into numbered slots by reference, and parsed only when a slot is played.
 */
#include "velk/audio/backend.hpp"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "velk/audio/fluid.hpp"
#include "velk/audio/wav.hpp"
#include "velk/base/log.hpp"
#include "velk/formats/midi.hpp"
#include "velk/formats/port_choices.hpp"
#include "velk/output/se_table.hpp"

namespace velk::audio {

namespace log = base::log;
namespace fs = std::filesystem;

namespace {

// Changes only A to Z, whatever the locale, so the bytes of a UTF-8 name pass through untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The error_code form makes a missing or unreadable path answer false instead of throwing.
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

// An .sf2 name with a stem before its last dot, in any letter case.
bool has_sf2_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // A dot at index 0 leaves no stem, so ".sf2" is refused while "a.b.SF2" passes on the text after
  // its last dot.
  if (dot == std::string::npos || dot == 0) return false;
  return ascii_lower(std::string_view(name).substr(dot + 1)) == "sf2";
}

// The SoundFont opened for reads where it lies, within the size limit: the
// synthesizer copies what it uses, so nothing of the file stays resident.
Expected<std::shared_ptr<const base::RandomAccessFile>, Error> open_soundfont(const fs::path& path) {
  auto file = base::RandomAccessFile::open(path);
  if (!file) return fail(Error(file.error().display()));
  const std::uint64_t size = file->size();
  // Tested on the size alone, before any parsing; a file of exactly the limit is accepted.
  if (size > formats::port_choices::SOUNDFONT_FILE_MAX) {
    return fail(Error(fmt::format("{}: {} bytes exceed the limit of {} bytes", path.string(), size,
                                  formats::port_choices::SOUNDFONT_FILE_MAX)));
  }
  return std::make_shared<const base::RandomAccessFile>(std::move(*file));
}

// A thread that read a bank (the check's reader, a synthesizer's build)
// leaves megabytes of freed blocks in the allocator's arena of its own, which
// stay resident for the process's life unless handed back by that thread
// before it ends.
void return_freed_pages() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

constexpr std::string_view NO_SOUNDFONT =
    "midi: no SoundFont found (set soundfont / VELK_SOUNDFONT); music mode MIDI plays the WAV tracks";

}  // namespace

// "bgm/Init.mid" gives "init.mid". Lookups in midi_files_ use this key, while its entries are
// stored under the whole lower-cased archive name.
std::string midi_key(std::string_view name) { return ascii_lower(formats::last_path_component(name)); }

// A path from the setting is returned unchecked, so a wrong one never falls back to the folders;
// check_soundfont finds out whether it is a file. Otherwise each folder is settled before the
// next: a preferred name first, then any other .sf2 file. An odd font in the first folder
// therefore wins over default.sf2 in the second.
SoundFontChoice find_soundfont(const AudioOptions& options) {
  if (options.soundfont) return {options.soundfont, true};
  for (const fs::path& dir : options.soundfont_dirs) {
    for (std::string_view name : SOUNDFONT_NAMES) {
      const fs::path p = dir / name;
      if (is_regular(p)) return {p, false};
    }
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    // A folder that is missing or cannot be read is passed over, not treated as a failure of the
    // search.
    if (ec) continue;
    std::vector<fs::path> found;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      if (has_sf2_extension(it->path().filename().string())) found.push_back(it->path());
    }
    if (found.empty()) continue;
    // Directory order is unspecified, so sorting keeps the choice the same from run to run. The
    // comparison is by bytes: "B.sf2" comes before "a.sf2".
    std::sort(found.begin(), found.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return {found.front(), false};
  }
  return {};
}

// The result has three shapes that init_midi tells apart: no path, a path without a bank (not a
// regular file), and a path with either a bank or an error.
SoundFontCheck check_soundfont(const AudioOptions& options) {
  SoundFontCheck check{find_soundfont(options), std::nullopt};
  if (!check.choice.path || !is_regular(*check.choice.path)) return check;
  auto file = open_soundfont(*check.choice.path);
  if (!file) {
    check.bank.emplace(fail(std::move(file.error())));
    return check;
  }
  // Only the open file is set, with bytes and mapping null, so the bank's size() comes from the
  // file and its data() is empty.
  check.bank.emplace(parse_soundfont(SoundFontBank{nullptr, check.choice.path->string(), nullptr, std::move(*file)}));
  return check;
}

struct SoundFontAhead::State {
  AudioOptions options;
  std::optional<SoundFontCheck> check;
  std::jthread thread;  // last: joined before the rest goes
};

SoundFontAhead::SoundFontAhead() = default;
SoundFontAhead::~SoundFontAhead() = default;
SoundFontAhead::SoundFontAhead(SoundFontAhead&&) noexcept = default;
SoundFontAhead& SoundFontAhead::operator=(SoundFontAhead&&) noexcept = default;

SoundFontAhead SoundFontAhead::start(AudioOptions options) {
  SoundFontAhead ahead;
  ahead.state_ = std::make_unique<State>();
  // The thread keeps this raw pointer. Moving the SoundFontAhead moves only the unique_ptr, so the
  // State stays at its address, and destroying it joins the thread.
  State* state = ahead.state_.get();
  // Stored before the thread starts, because the thread reads the options without a lock.
  state->options = std::move(options);
  state->thread = std::jthread([state] {
    state->check = check_soundfont(state->options);
    return_freed_pages();
  });
  return ahead;
}

// The state leaves the object first, so a second call finds nothing even after a mismatch. On a
// mismatch the State is destroyed on return, which still waits for the running check to end.
std::optional<SoundFontCheck> SoundFontAhead::take(const AudioOptions& options) {
  std::unique_ptr<State> state = std::move(state_);
  // Only the search settings count here; differing volumes or buffer length do not discard the
  // check.
  if (!state || state->options.soundfont_dirs != options.soundfont_dirs ||
      state->options.soundfont != options.soundfont) {
    return std::nullopt;
  }
  // The join both waits for the check and makes the thread's write to it visible here.
  state->thread.join();
  return std::move(state->check);
}

// Members are initialised in declaration order, so the mixer reads options before options_ takes
// it by move. An empty synth_factory selects FluidSynth.
AudioBackend::AudioBackend(std::shared_ptr<formats::GameStorage> asset_source, AudioOptions options,
                           OpenOutputStream open_output_stream, MonotonicClock clock, SynthFactory synth_factory)
    : asset_source_(std::move(asset_source)),
      bgm_slot_(std::make_shared<BgmSlot>()),
      mixer_(std::make_shared<Mixer>(options, synth_factory ? std::move(synth_factory) : fluid_synth_factory())),
      stream_lost_(std::make_shared<std::atomic<bool>>(false)),
      stats_(std::make_shared<StreamStats>()),
      options_(std::move(options)),
      open_output_stream_(std::move(open_output_stream)),
      clock_(std::move(clock)) {}

AudioBackend::~AudioBackend() {
  // Openings still under way must not outlive the engine: a newer generation
  // stops them at their next chunk, a stop request at their next read.
  {
    std::lock_guard lock(mixer_->mu);
    ++mixer_->bgm_generation;
  }
  // Every opening is told to stop before the first is joined, so they wind down together; clear()
  // then joins them in turn.
  for (Opening& o : openings_) o.thread.request_stop();
  openings_.clear();
  wait_synth_build();
  // The worker threads have ended by now, so none of them uses what is released below.
  asset_source_.reset();
  bgm_slot_.reset();
  mixer_.reset();
  stream_.reset();
  stream_lost_.reset();
  stats_.reset();
  midi_files_.clear();
  for (auto& s : midi_slots_) s.reset();
}

// Lets each opening run to its end, whereas the destructor asks them to stop.
void AudioBackend::join_openings() {
  for (Opening& o : openings_) {
    if (o.thread.joinable()) o.thread.join();
  }
  openings_.clear();
}

void AudioBackend::set_offline(double rate) {
  offline_ = true;
  // Counting as started without a stream keeps ensure_stream from opening one and lets
  // prepare_synth get past its first test.
  started_ = true;
  {
    std::lock_guard lock(mixer_->mu);
    mixer_->device_rate = rate;
  }
  prepare_synth();
}

void AudioBackend::prepare_synth() {
  // Before the stream opens its rate is not known yet: a synthesizer made
  // now might be made again for another rate.
  if (!started_) return;
  // An earlier build finishes first, so the tests below see its synthesizer. This must come before
  // the lock is taken, since the build needs the same lock to end.
  wait_synth_build();
  std::shared_ptr<const SoundFontBank> bank;
  std::uint32_t rate = 0;
  {
    std::lock_guard lock(mixer_->mu);
    // Without a bank there is nothing to build from; init_midi calls again once it has stored one.
    if (!mixer_->soundfont_bank) return;
    rate = mixer_->synth_rate();
    if (mixer_->synth && mixer_->synth->synth && mixer_->synth->synth->rate() == rate) return;
    if (offline_) {
      // An export's first frames need their music: made here, at once.
      mixer_->ensure_synth();
      return;
    }
    bank = mixer_->soundfont_bank;
  }
  // Made on a thread of its own (a synthesizer with its voices and effects
  // takes tens of milliseconds), put in place under the mixer's lock unless
  // the SoundFont or the rate changed meanwhile, with the loaded song's
  // instruments read before the callback can play it. A song started before
  // it is done waits for it (wait_synth_build).
  synth_build_ = std::jthread([mixer = mixer_, bank = std::move(bank), rate] {
    // Built without the lock, so the callback can go on rendering. The thread holds the mixer and
    // bank by shared pointer and does not touch the engine itself.
    auto built = mixer->build_synth(*bank, rate);
    {
      std::lock_guard lock(mixer->mu);
      // The bank is compared by pointer, not by content. If synth_rate() has gone from 44100 to
      // 48000 meanwhile, the finished synthesizer is dropped.
      if (mixer->soundfont_bank == bank && mixer->synth_rate() == rate) mixer->install_synth(std::move(built), rate);
    }
    return_freed_pages();
  });
}

// Call it without the mixer's lock: the build thread takes that lock before it ends, so waiting
// while holding it would deadlock.
void AudioBackend::wait_synth_build() {
  if (synth_build_.joinable()) synth_build_.join();
}

// ---- sound effects and the MIDI preload ---------------------------------

void AudioBackend::load_sound_effects(const formats::ContentSource& content, const formats::ContentSource*) {
  // Rows with the same stem share one buffer, read and decoded once. A failure is remembered as a
  // null buffer, so its warning is given once per stem.
  std::unordered_map<std::string_view, std::shared_ptr<const SampleBuffer>> by_stem;
  std::vector<SeVoice> voices;
  voices.reserve(output::SE_TABLE.size());
  for (const output::SeRow& row : output::SE_TABLE) {
    auto known = by_stem.find(row.stem);
    if (known == by_stem.end()) {
      std::shared_ptr<const SampleBuffer> buffer;
      auto bytes = content.read(std::string(row.stem) + ".wav");
      if (!bytes) {
        log::warn(LOG_AUDIO, "{}.wav: {}", row.stem, formats::box(bytes.error()).chain());
      } else if (auto decoded = decode_wav(*bytes); !decoded) {
        log::warn(LOG_AUDIO, "{}.wav: {}", row.stem, decoded.error().chain());
      } else {
        buffer = std::make_shared<const SampleBuffer>(std::move(*decoded));
      }
      known = by_stem.emplace(row.stem, std::move(buffer)).first;
    }
    // A row whose sound failed still gets a voice, so that a voice's index stays equal to its row
    // in the table, which PlaySe uses as the id.
    voices.push_back(SeVoice{known->second, 0.0, 0.0f, 0.0f, false});
  }
  {
    std::lock_guard lock(mixer_->mu);
    // Only the swap happens under the lock; the old voices are freed after it, so the callback
    // does not wait for that.
    mixer_->voices.swap(voices);
  }
  voices.clear();

  for (const std::string& name : content.names()) {
    // The extension must be in lower case here, although the key is lowered as a whole.
    if (name.size() <= 3 || !name.ends_with(".mid")) continue;
    auto bytes = content.read(name);
    if (!bytes) {
      log::warn(LOG_AUDIO, "{}: {}", name, formats::box(bytes.error()).chain());
      continue;
    }
    // When two names differ only in letter case, the one read later replaces the earlier.
    midi_files_[ascii_lower(name)] = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
  }
  // Comes after the loop, because the slot is filled from midi_files_.
  load_midi_slot(MIDI_RESET_SLOT, MIDI_RESET_SONG);
}

// ---- SoundFont ------------------------------------------------------------

bool AudioBackend::init_midi() {
  // take() empties soundfont_ahead_, so a later call checks again on this thread.
  std::optional<SoundFontCheck> taken = soundfont_ahead_.take(options_);
  SoundFontCheck check = taken ? std::move(*taken) : check_soundfont(options_);
  const SoundFontChoice& choice = check.choice;
  if (!choice.path) {
    log::info(LOG_AUDIO, "{}", NO_SOUNDFONT);
    return false;
  }
  // A path without a bank is not a regular file. That earns a warning only when the player chose
  // it.
  if (!check.bank) {
    if (choice.from_setting) {
      log::warn(LOG_AUDIO, "midi: soundfont {} not found; music mode MIDI plays the WAV tracks",
                choice.path->string());
    } else {
      log::info(LOG_AUDIO, "{}", NO_SOUNDFONT);
    }
    return false;
  }
  auto& bank = *check.bank;
  if (!bank) {
    log::warn(LOG_AUDIO, "midi: {}; music mode MIDI plays the WAV tracks", bank.error().chain());
    return false;
  }
  log::info(LOG_AUDIO, "midi: soundfont {}", choice.path->string());
  auto shared = std::make_shared<const SoundFontBank>(std::move(*bank));
  {
    std::lock_guard lock(mixer_->mu);
    mixer_->soundfont_bank = std::move(shared);
  }
  prepare_synth();
  // True means that the bank was read; the synthesizer may still be under construction or waiting
  // for a stream.
  return true;
}

// ---- commands ---------------------------------------------------------------

void AudioBackend::command(output::AudioCommand cmd) {
  // The check may report a device that stopped on its own, so it runs just before the lost flag is
  // read. Each command thus also serves as a poll of the device.
  if (stream_) stream_->check();
  lost_stream_check();
  if (auto* bgm = std::get_if<output::BgmCommand>(&cmd)) {
    Mixer& m = *mixer_;
    if (auto* play = std::get_if<output::PlayBgm>(bgm)) {
      play_bgm(std::move(*play));
    } else if (std::holds_alternative<output::StopBgm>(*bgm)) {
      std::lock_guard lock(m.mu);
      // Stopping keeps the track, marked as ended and back at its start. The generation is
      // unchanged, so an opening under way is not cancelled; UnloadBgm does that and also lets the
      // track go.
      m.bgm_ended = true;
      if (m.bgm) m.bgm_pos = 0.0;
    } else if (auto* end = std::get_if<output::EndBgm>(bgm)) {
      std::lock_guard lock(m.mu);
      m.bgm_ended = end->ended;
    } else if (std::holds_alternative<output::UnloadBgm>(*bgm)) {
      std::lock_guard lock(m.mu);
      ++m.bgm_generation;
      m.release_bgm();
    } else if (auto* vol = std::get_if<output::SetBgmVolume>(bgm)) {
      const float g = gain_of(vol->volume);
      std::lock_guard lock(m.mu);
      m.bgm_gain = g;
    }
  } else if (auto* se = std::get_if<output::PlaySe>(&cmd)) {
    Mixer& m = *mixer_;
    std::lock_guard lock(m.mu);
    // An id past the table is ignored.
    if (se->id < m.voices.size()) {
      SeVoice& v = m.voices[static_cast<std::size_t>(se->id)];
      const float q = gain_of(se->volume);
      // Pan is in hundredths of a decibel and lowers only the opposite side: at 1000 the left gain
      // is q * 10^(-0.5), about 0.316 q, and the right stays q. From 10000 up the left is silent,
      // from -10000 down the right.
      v.gain_left = se->pan < 10000
                        ? q * std::pow(10.0f, static_cast<float>(-std::max(se->pan, 0)) / 2000.0f)
                        : 0.0f;
      v.gain_right = se->pan >= -9999
                         ? q * std::pow(10.0f, static_cast<float>(std::min(se->pan, 0)) / 2000.0f)
                         : 0.0f;
      // Each id has a single voice, so playing a sound again cuts it off and restarts it.
      v.pos = 0.0;
      v.active = v.samples != nullptr;
    }
  } else if (auto* mc = std::get_if<output::MidiCommand>(&cmd)) {
    midi(std::move(*mc));
  }
}

void AudioBackend::play_bgm(output::PlayBgm cmd) {
  std::uint32_t generation = 0;
  {
    std::lock_guard lock(mixer_->mu);
    // Raising the generation and reading it back under one lock ties this request to its number;
    // openings with an older one are out of date. The old track goes at once, without waiting for
    // the new one.
    ++mixer_->bgm_generation;
    mixer_->release_bgm();
    mixer_->bgm_ended = false;
    generation = mixer_->bgm_generation;
  }
  BgmRequest request{std::move(cmd), asset_source_, bgm_slot_, mixer_, generation};
  if (offline_) {
    // Runs to the end before returning, so an offline owner does not render ahead of the decoder.
    open_bgm_stream(request);
    return;
  }
  // Only openings that have set done are dropped, so the join in their destructor is short. Those
  // still running are kept and not waited for.
  std::erase_if(openings_, [](Opening& o) { return o.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread([request = std::move(request), done](std::stop_token stop) {
    open_bgm_stream(request, stop);
    done->store(true);
  });
  openings_.push_back(Opening{std::move(done), std::move(thread)});
}

// ---- MIDI -------------------------------------------------------------------

void AudioBackend::midi(output::MidiCommand cmd) {
  // Waiting lets ensure_synth below find the finished synthesizer instead of building a second one
  // under the lock.
  wait_synth_build();
  if (auto* load = std::get_if<output::MidiLoadSlot>(&cmd)) {
    load_midi_slot(load->slot, load->name);
  } else if (auto* play = std::get_if<output::MidiPlaySlot>(&cmd)) {
    // The order matters: silence the old song, load the new one, then start it, since
    // play_midi_slot only loads.
    stop_midi();
    play_midi_slot(play->slot);
    start_midi_playback();
  } else if (auto* file = std::get_if<output::MidiPlayFile>(&cmd)) {
    stop_midi();
    load_midi_slot(MIDI_FILE_SLOT, file->name);
    play_midi_slot(MIDI_FILE_SLOT);
    // The song is already parsed into the sequencer, so the slot need not keep the file's bytes.
    midi_slots_[MIDI_FILE_SLOT].reset();
    start_midi_playback();
  } else if (std::holds_alternative<output::MidiStop>(cmd)) {
    stop_midi();
  } else if (std::holds_alternative<output::MidiReset>(cmd)) {
    stop_midi();
    play_midi_slot(MIDI_RESET_SLOT);
    start_midi_playback();
  } else if (auto* fade = std::get_if<output::MidiFadeOut>(&cmd)) {
    std::lock_guard lock(mixer_->mu);
    if (MidiPlayer* p = mixer_->ensure_synth()) {
      p->seq.fade_gain = 0.0f;
      p->seq.fade_length = fade->fade_ms;
      // A fade requested during another starts counting again with the new length.
      p->seq.fade_elapsed = 0;
      p->seq.fading = true;
    }
  }
}

void AudioBackend::load_midi_slot(std::uint64_t slot, std::string_view name) {
  // Refilling the slot that is playing stops its song first, even when the name is the same.
  if (midi_playing_ != MIDI_NONE && midi_playing_ == slot) stop_midi();
  const auto found = midi_files_.find(midi_key(name));
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  if (found == midi_files_.end()) {
    // A stage stores an empty name to clear its slot; only a named song that
    // is missing is worth a warning.
    if (!name.empty()) log::warn(LOG_AUDIO, "midi: {} not in archive", name);
  } else {
    bytes = found->second;
  }
  // A name that was not found stores null, so a later play of this slot cannot bring back its
  // former song. Slots from 32 up are ignored.
  if (slot < MIDI_SLOTS) midi_slots_[static_cast<std::size_t>(slot)] = std::move(bytes);
}

void AudioBackend::stop_midi() {
  {
    std::lock_guard lock(mixer_->mu);
    // Looks at the synthesizer already there instead of calling ensure_synth, since stopping
    // should not build one. Without cursors no song is loaded.
    if (mixer_->synth && mixer_->synth->synth && !mixer_->synth->seq.cursors.empty()) {
      mixer_->synth->seq.playing = false;
      mixer_->synth->synth->release_all();
    }
  }
  midi_playing_ = MIDI_NONE;
}

void AudioBackend::play_midi_slot(std::uint64_t slot) {
  std::optional<formats::MidiSong> song;
  if (slot < MIDI_SLOTS && midi_slots_[static_cast<std::size_t>(slot)]) {
    // Parsed before the lock is taken, so that the callback does not wait for it.
    auto parsed = formats::read_midi_file(*midi_slots_[static_cast<std::size_t>(slot)]);
    if (parsed) {
      song = std::move(*parsed);
    } else {
      log::warn(LOG_AUDIO, "midi slot {}: {}", slot, parsed.error().display());
    }
  }
  {
    std::lock_guard lock(mixer_->mu);
    if (MidiPlayer* p = mixer_->ensure_synth()) {
      // Unloads even when the slot is empty or its file is bad, so that start_midi_playback does
      // not restart the previous song.
      p->seq.unload();
      if (song) {
        std::vector<TrackBytes> tracks(song->tracks.begin(), song->tracks.end());
        // The song's instruments are read here, before it plays, not by the
        // output callback when the song first chooses them.
        if (p->synth) p->synth->hold_instruments(song_instruments(tracks));
        p->seq.load(std::move(tracks), song->ticks_per_quarter, song->format);
      }
    }
  }
  // Recorded even without a synthesizer. After a failed parse it stays MIDI_NONE, as stop_midi
  // left it.
  if (song) midi_playing_ = static_cast<std::uint32_t>(slot);
}

void AudioBackend::start_midi_playback() {
  std::lock_guard lock(mixer_->mu);
  if (MidiPlayer* p = mixer_->ensure_synth(); p && !p->seq.cursors.empty()) {
    // Rewinding also clears a fade, so a song started after a fade-out is not held down by it.
    p->seq.rewind();
    p->seq.playing = true;
  }
}

// ---- output stream, hold and reopening --------------------------------------

void AudioBackend::open_stream() {
  if (offline_) return;
  // Cleared before opening, so that an error the new stream raises at once is not wiped out.
  stream_lost_->store(false);
  auto stream = open_output_stream_ ? open_output_stream_(mixer_, stream_lost_, stats_, options_.buffer_frames)
                                    : Expected<std::unique_ptr<OutputStream>, Error>(fail(Error("no output")));
  if (!stream) {
    log::warn(LOG_AUDIO, "audio disabled: {}", stream.error().chain());
    // started_ keeps its value: after a failed first opening ensure_stream can try again, after a
    // failed reopening lost_stream_check does.
    return;
  }
  stream_ = std::move(*stream);
  started_ = true;
  prepare_synth();
}

void AudioBackend::ensure_stream() {
  // Serves the first opening only; once started, a lost stream is the business of
  // lost_stream_check and set_hold.
  if (started_ || closed_) return;
  bool held = false;
  {
    std::lock_guard lock(mixer_->mu);
    held = mixer_->held;
  }
  if (held) return;
  open_stream();
}

void AudioBackend::lost_stream_check() {
  if (offline_ || !started_ || closed_) return;
  // A null stream counts as lost too, which is how a failed reopening gets another try.
  if (stream_ && !stream_lost_->load()) return;
  const auto now = clock_();
  // Allows one attempt per second: a try at 10.0 s makes commands before 11.0 s return here.
  // Success does not clear the time, so a fresh loss at 10.5 s waits as well.
  if (retry_at_ && now < *retry_at_) return;
  log::warn(LOG_AUDIO, "audio: stream lost while playing; reopening");
  retry_at_ = now + std::chrono::seconds(1);
  // The old stream and its thread end first, so a late error from it cannot set the flag that
  // open_stream clears.
  stream_.reset();
  open_stream();
}

// 0 releases, 1 holds with the stream left open, 2 closes the stream; larger values are ignored.
// Only 1 sets the mixer's held flag, so going from 1 to 2 clears it.
void AudioBackend::set_hold(std::uint8_t hold) {
  if (hold > 2) return;
  bool was_held = false;
  {
    std::lock_guard lock(mixer_->mu);
    was_held = mixer_->held;
    mixer_->held = hold == 1;
  }
  const bool now_held = hold == 1;
  if (was_held != now_held) {
    log::info(LOG_AUDIO, "audio: {} (stream {})", now_held ? "held" : "released", stream_ ? "open" : "none");
  }
  if (hold == 2) {
    if (closed_) return;
    closed_ = true;
    // Released before the counters are read, so no callback changes them during the summary.
    stream_.reset();
    const std::uint64_t callbacks = stats_->callbacks.load();
    const std::uint64_t frames = stats_->frames.load();
    const std::uint64_t max_frames = stats_->max_frames.load();
    // The floor of 1 here and for callbacks avoids dividing by zero when nothing was played. With
    // 100 callbacks and 102400 frames the average is 1024 frames, 23.2 ms at 44100 Hz.
    const double rate = static_cast<double>(std::max<std::uint64_t>(stats_->rate.load(), 1));
    const double avg = static_cast<double>(frames) / static_cast<double>(std::max<std::uint64_t>(callbacks, 1));
    log::info(LOG_AUDIO, "audio: paused ({} callbacks, avg {:.0f} / max {} frames = {:.1f} / {:.1f} ms, {} xruns)",
              callbacks, avg, max_frames, avg * 1000.0 / rate, static_cast<double>(max_frames) * 1000.0 / rate,
              stats_->xruns.load());
    return;
  }
  const bool was_closed = closed_;
  closed_ = false;
  if (was_closed) {
    // An engine that never started is left for ensure_stream to open.
    if (started_) open_stream();
    log::info(LOG_AUDIO, "audio: resumed (stream {})", stream_ ? "open" : "none");
  }
  // A stream lost during a hold is dealt with at release.
  if (hold == 1) return;
  if (stream_) stream_->check();
  // Reopens at once on release, without the one-second wait that lost_stream_check keeps.
  if (was_held && !offline_ && started_ && (!stream_ || stream_lost_->load())) {
    log::warn(LOG_AUDIO, "audio: stream lost while held; reopening");
    stream_.reset();
    open_stream();
  }
}

void AudioBackend::set_muted(bool muted) {
  std::lock_guard lock(mixer_->mu);
  mixer_->muted = muted;
}

}  // namespace velk::audio
