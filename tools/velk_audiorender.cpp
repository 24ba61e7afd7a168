// velk-audiorender GAME_DIR SCRIPT OUT.wav [--rate R] [--soundfont FILE] (--help
// lists the script's commands):
// plays an audio command script on an offline engine over a game folder and
// writes what it hears as a 32-bit float stereo WAV file. A developer's
// instrument: listen to the engine, or measure it.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sndfile.h>

#include "velk/audio/script.hpp"
#include "velk/base/log.hpp"
#include "velk/formats/content.hpp"

namespace {

namespace fs = std::filesystem;

// The game folder read with plain file reads; a name that is not found as
// given is matched among the folder's entries in any ASCII case.
class FolderStorage final : public velk::formats::GameStorage {
 public:
  explicit FolderStorage(fs::path dir) : dir_(std::move(dir)) {}

  // Folder order is whatever the file system gives, and subfolders are listed along with files. An
  // error ends the walk without being reported, so a folder that cannot be opened gives an empty
  // list.
  std::vector<std::string> list() override {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir_, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    return names;
  }

  // The file is read in full before this returns, so the StorageRead it hands back is already
  // finished and its first poll has the answer. Errors travel inside the result too.
  std::unique_ptr<velk::formats::StorageRead> read(std::string_view name,
                                                   std::optional<velk::formats::ByteRange> range) override {
    return std::make_unique<Done>(read_now(name, range));
  }

 private:
  struct Done final : velk::formats::StorageRead {
    explicit Done(velk::formats::StorageResult r) : result(std::move(r)) {}
    // The result is moved out rather than copied, so a read is to be polled once: a second poll
    // would find the moved-from bytes.
    std::optional<velk::formats::StorageResult> poll() override { return std::move(result); }
    velk::formats::StorageResult result;
  };

  // Changes A to Z only, whatever the locale, so the bytes of a non-ASCII name stay as they are.
  static std::string lower(std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  }

  // Gives the whole file, or exactly the bytes of `range`. A range that does not fit is an error,
  // never a shorter result.
  velk::formats::StorageResult read_now(std::string_view name, std::optional<velk::formats::ByteRange> range) {
    fs::path path = dir_ / fs::path(std::string(name));
    if (!fs::exists(path)) {
      // Reached only when the exact name is missing. If several entries differ just in case, the
      // last one listed is used; if none matches, `path` keeps the name as asked for and the open
      // below reports it.
      for (const std::string& n : list()) {
        if (lower(n) == lower(std::string(name))) path = dir_ / n;
      }
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return velk::fail(velk::Error(fmt::format("cannot open {}", path.string())));
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    std::uint64_t offset = 0, length = size;
    if (range) {
      offset = range->offset;
      length = range->length;
      // Subtracting avoids the overflow that offset + length could have, and the first test keeps
      // size - offset from going below zero. With a size of 100 and an offset of 90, a length of
      // 10 passes and 11 is refused.
      if (offset > size || length > size - offset) {
        return velk::fail(velk::Error(fmt::format("{}: {} bytes at {} lie past its end", path.string(), length, offset)));
      }
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    // Measuring the size left the position at the end, so even a read of the whole file has to
    // seek back.
    in.seekg(static_cast<std::streamoff>(offset));
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length))) {
      return velk::fail(velk::Error(fmt::format("cannot read {}", path.string())));
    }
    return bytes;
  }

  fs::path dir_;
};

constexpr const char* USAGE = "usage: velk-audiorender GAME_DIR SCRIPT OUT.wav [--rate R] [--soundfont FILE]\n";

int usage() {
  std::fputs(USAGE, stderr);
  return 2;
}

int help() {
  std::fputs(USAGE, stdout);
  std::fputs("Plays an audio command script on an offline engine over the game folder and writes what it\n"
             "hears to OUT.wav (32-bit float stereo, at R Hz, 44100 by default; 8000 to 192000).\n"
             "--soundfont FILE: the SoundFont for MIDI songs (else the system's General MIDI one).\n\n",
             stdout);
  std::fputs(velk::audio::audio_script_help().c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  std::uint32_t rate = 44100;
  std::optional<fs::path> soundfont;
  // --help acts as soon as it is met, whatever follows it. An option that lacks its value fails
  // the `i + 1 < argc` test and falls through to the usage message, while an argument with a
  // single dash counts as positional.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") return help();
    if (a == "--rate" && i + 1 < argc) {
      // stoul throws both for text that is no number and for one too large. It wraps a negative
      // number, so -1 becomes a huge value that the range test refuses.
      try {
        const unsigned long r = std::stoul(argv[++i]);
        if (r < 8000 || r > 192000) return usage();
        rate = static_cast<std::uint32_t>(r);
      } catch (...) {
        return usage();
      }
    } else if (a == "--soundfont" && i + 1 < argc) {
      soundfont = argv[++i];
    } else if (!a.starts_with("--")) {
      positional.push_back(a);
    } else {
      return usage();
    }
  }
  if (positional.size() != 3) return usage();
  velk::base::log::init_from_env();

  // Shared, because the engine below reads from the same storage after the game data has been
  // opened.
  auto storage = std::make_shared<FolderStorage>(positional[0]);
  velk::formats::OpenGameData open(storage);
  std::optional<velk::Expected<velk::formats::ContentSource, velk::Error>> opened;
  // An empty optional means not finished yet. FolderStorage completes each read before returning
  // it, so no read is pending while this loop turns.
  while (!(opened = open.poll())) {
  }
  if (!*opened) {
    std::fprintf(stderr, "velk-audiorender: %s: %s\n", positional[0].c_str(), opened->error().chain().c_str());
    return 1;
  }
  // Refers into `opened`, which must therefore outlive each use of `content`.
  const velk::formats::ContentSource& content = **opened;
  std::vector<velk::formats::BgmIndexEntry> music;
  // Without this file the index stays empty and the run goes on; the script is then parsed with no
  // music listed.
  if (auto fmt = content.read("sorbgm.fmt")) music = velk::formats::read_bgm_index(*fmt);

  std::ifstream script_file(positional[1]);
  if (!script_file) {
    std::fprintf(stderr, "velk-audiorender: cannot open %s\n", positional[1].c_str());
    return 1;
  }
  std::stringstream text;
  text << script_file.rdbuf();
  // A script that does not parse ends with status 2, like a wrong command line; files that cannot
  // be opened end with 1.
  auto lines = velk::audio::parse_audio_script(text.str(), music);
  if (!lines) {
    std::fprintf(stderr, "velk-audiorender: %s: %s\n", positional[1].c_str(), lines.error().chain().c_str());
    return 2;
  }

  velk::audio::AudioOptions options;
  options.soundfont = soundfont;
  options.soundfont_dirs = {"/usr/share/soundfonts", "/usr/share/sounds/sf2"};
  velk::audio::AudioBackend engine(storage, options, velk::audio::OpenOutputStream{});
  // The engine, the script renderer and the WAV header must all get the same rate, or the
  // recording would play at the wrong speed and pitch.
  engine.set_offline(static_cast<double>(rate));
  engine.load_sound_effects(content, nullptr);
  engine.init_midi();
  const std::vector<float> samples = velk::audio::render_audio_script(engine, *lines, rate);

  // For writing, libsndfile needs the rate, channel count and format filled in before sf_open.
  SF_INFO info{};
  info.samplerate = static_cast<int>(rate);
  info.channels = 2;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* out = sf_open(positional[2].c_str(), SFM_WRITE, &info);
  if (out == nullptr) {
    // There is no handle after a failed open, so the null argument asks for the error of that
    // open.
    std::fprintf(stderr, "velk-audiorender: %s: %s\n", positional[2].c_str(), sf_strerror(nullptr));
    return 1;
  }
  // Left and right samples alternate, two floats to a frame: 88200 floats make 44100 frames, one
  // second at the default rate.
  const auto frames = static_cast<sf_count_t>(samples.size() / 2);
  const sf_count_t written = sf_writef_float(out, samples.data(), frames);
  sf_close(out);
  if (written != frames) {
    std::fprintf(stderr, "velk-audiorender: %s: short write\n", positional[2].c_str());
    return 1;
  }
  std::printf("%s: %lld frames at %u Hz\n", positional[2].c_str(), static_cast<long long>(frames), rate);
  return 0;
}
