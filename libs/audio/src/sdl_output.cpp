// The output seam on SDL's audio subsystem. SDL reports neither underruns
// nor scheduling refusals; a device that stopped on its own (unplugged, its
// server gone) is noticed by its status and reported as lost.
#include <SDL.h>

#include "velk/audio/output.hpp"

namespace velk::audio {

namespace {

// Holds one reference to SDL's audio subsystem.
class SdlAudio {
 public:
  // SDL counts the users of a subsystem, so each success here needs exactly one quit(). The device
  // holds one reference and each stream holds its own.
  static Expected<void, Error> init() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return fail(Error(SDL_GetError()));
    return {};
  }
  static void quit() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
};

// Takes over the reference that SdlDevice::open acquired just before, so a stream keeps the
// subsystem alive even when its device object is gone.
class SdlStream final : public OutputStream {
 public:
  SdlStream(DataCallback data, ErrorCallback error) : data_(std::move(data)), error_(std::move(error)) {}
  ~SdlStream() override {
    // The device closes first: after that SDL no longer calls back into this object, and the
    // callbacks can be destroyed. After a failed open the id is 0 and just the reference is
    // dropped.
    if (device_ != 0) SDL_CloseAudioDevice(device_);
    SdlAudio::quit();
  }

  Expected<void, Error> open(const StreamRequest& request) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(request.rate);
    want.format = AUDIO_F32SYS;
    want.channels = static_cast<Uint8>(request.channels);
    // Without a requested size this is 0, which leaves the choice to SDL.
    want.samples = static_cast<Uint16>(request.buffer_frames.value_or(0));
    want.callback = &SdlStream::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The final 0 allows no changes to the format, so SDL converts and the callback gets the
    // requested rate, channels and floats.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return fail(Error(SDL_GetError()));
    period_ = have.samples;
    // SDL opens devices paused; the callbacks begin here.
    SDL_PauseAudioDevice(device_, 0);
    return {};
  }

  std::uint32_t period_frames() const override { return period_; }

  void check() override {
    // The status stays stopped, so the flag limits the report to one for each stream.
    if (!reported_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
      reported_ = true;
      error_(StreamErrorReport{StreamErrorKind::DeviceLost, "the audio device stopped"});
    }
  }

 private:
  static void SDLCALL callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<SdlStream*>(user);
    // The length is in bytes: 4096 bytes are 1024 floats, or 512 stereo frames.
    const std::size_t n = len > 0 ? static_cast<std::size_t>(len) / sizeof(float) : 0;
    self->data_(std::span<float>(reinterpret_cast<float*>(stream), n));
  }

  DataCallback data_;
  ErrorCallback error_;
  SDL_AudioDeviceID device_ = 0;
  std::uint32_t period_ = 0;
  bool reported_ = false;
};

class SdlDevice final : public OutputDevice {
 public:
  ~SdlDevice() override { SdlAudio::quit(); }

  std::vector<OutputConfig> configs() override {
    std::vector<OutputConfig> out;
    SDL_AudioSpec spec{};
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0) {
      SDL_free(name);
      if (spec.channels > 0 && spec.freq > 0) {
        const auto rate = static_cast<std::uint32_t>(spec.freq);
        out.push_back({spec.channels, rate, rate});
      }
    }
    // Added in any case, so the list is never empty; SDL converts if the hardware differs.
    out.push_back({2, 44100, 44100});
    return out;
  }

  Expected<std::unique_ptr<OutputStream>, Error> open(const StreamRequest& request, DataCallback data,
                                                      ErrorCallback error) override {
    if (auto ok = SdlAudio::init(); !ok) return fail(ok.error());
    auto stream = std::make_unique<SdlStream>(std::move(data), std::move(error));
    // On failure the stream's destructor gives back the reference taken above.
    if (auto ok = stream->open(request); !ok) return fail(ok.error());
    return std::unique_ptr<OutputStream>(std::move(stream));
  }
};

}  // namespace

Expected<std::unique_ptr<OutputDevice>, Error> open_sdl_device() {
  if (auto ok = SdlAudio::init(); !ok) return fail(ok.error());
  return std::unique_ptr<OutputDevice>(std::make_unique<SdlDevice>());
}

}  // namespace velk::audio
