/*
 * Loads one background track into a chunk table and hands that table to the mixer as soon as
 * enough frames are ready, while decoding goes on. open_bgm_stream takes Ogg Vorbis data from the
 * pack if there is one, or raw PCM from the data file otherwise, and both paths feed ChunkSink.
 * The sink cuts frames into chunks and reports progress after each one, and that report both
 * installs the table and tells the decoder when to give up. A stop token and the mixer's
 * generation number end work for a track that is no longer wanted.
 */
#include "velk/audio/bgm.hpp"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "velk/base/log.hpp"
#include "velk/formats/port_choices.hpp"

namespace velk::audio {

namespace log = base::log;
namespace pc = formats::port_choices;
using Clock = std::chrono::steady_clock;

namespace {

struct Stopped {};

// Waits for one storage read; the storage has no waker, so the thread naps
// between polls. A stop request abandons the read.
Expected<std::vector<std::uint8_t>, Error> await(formats::GameStorage& assets, std::string_view name,
                                                 std::optional<formats::ByteRange> range, std::stop_token stop,
                                                 bool& stopped) {
  std::unique_ptr<formats::StorageRead> read = assets.read(name, range);
  for (;;) {
    // Polling comes before the stop check, so a read that has already finished is returned even
    // when a stop is pending.
    if (std::optional<formats::StorageResult> r = read->poll()) return std::move(*r);
    if (stop.stop_requested()) {
      // The flag lets callers tell an abandoned read from a storage failure, since both arrive as
      // an error.
      stopped = true;
      return fail(Error("stopped"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The caller must make sure that at + 4 bytes exist. Bytes 01 02 00 00 give 1 + 2 * 256 = 513 on a
// host of either byte order.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
         static_cast<std::uint32_t>(b[at + 2]) << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Only the stored name is folded, and only its ASCII letters, so BGM_PACK_NAME itself has to be
// lower case for anything to match.
bool is_pack_name(std::string_view name) {
  constexpr std::string_view want = BGM_PACK_NAME;
  if (name.size() != want.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != want[i]) return false;
  }
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Works in two reads: the fixed-size header says where the manifest lies and how long it is, then
// the manifest is fetched and both are parsed together. A stop during either read sets `stopped`
// and returns an error.
Expected<std::shared_ptr<const BgmPack>, Error> read_pack(formats::GameStorage& assets, std::stop_token stop,
                                                          bool& stopped) {
  auto head = await(assets, BGM_PACK_NAME, formats::ByteRange{0, formats::PACK_HEADER_SIZE}, stop, stopped);
  if (!head) return fail(head.error());
  const std::vector<std::uint8_t>& h = *head;
  if (h.size() < formats::PACK_HEADER_SIZE || std::memcmp(h.data(), "VKPK", 4) != 0) {
    return fail(Error(formats::PackError::not_pack().display()));
  }
  if (const std::uint32_t v = le32(h, 4); v != 1) {
    return fail(Error(formats::PackError::unsupported_version(v).display()));
  }
  const std::uint32_t length = le32(h, 12);
  // The offset is stored as two 32-bit halves, low half first: a low half of 16 and a high half of
  // 1 give 4294967312.
  const std::uint64_t offset = static_cast<std::uint64_t>(le32(h, 16)) | static_cast<std::uint64_t>(le32(h, 20)) << 32;
  // Checked before the read, because the length comes straight from the file and a damaged header
  // could otherwise ask for up to 4 GiB.
  if (length > pc::BGM_PACK_MANIFEST_MAX) {
    return fail(Error(fmt::format("manifest of {} bytes exceeds the limit of {} bytes", length,
                                  pc::BGM_PACK_MANIFEST_MAX)));
  }
  auto manifest = await(assets, BGM_PACK_NAME, formats::ByteRange{offset, length}, stop, stopped);
  if (!manifest) return fail(manifest.error());
  auto parsed = formats::parse_pack_header(h, *manifest);
  if (!parsed) return fail(Error(parsed.error().display()));
  if (parsed->kind != formats::PACK_KIND_BGM) return fail(Error(fmt::format("{}: not a BGM pack", BGM_PACK_NAME)));
  return std::make_shared<const BgmPack>(std::move(*parsed));
}

// Frames on their way into the table, a chunk at a time.
class ChunkSink {
 public:
  using Progress = std::function<bool(std::uint64_t decoded)>;
  ChunkSink(std::shared_ptr<BgmChunkTable> table, Progress progress)
      : table_(std::move(table)), progress_(std::move(progress)) {
    buffer_.reserve(BGM_CHUNK_FRAMES);
  }

  // False once decoding should stop.
  bool push(std::span<const std::uint32_t> frames) {
    // Between calls, t.decoded plus the buffered frames never exceeds t.total, and the buffer
    // holds less than one chunk. Frames past the total are dropped and still count as success.
    BgmChunkTable& t = *table_;
    while (!frames.empty() && t.decoded + buffer_.size() < t.total) {
      // Takes the least of what is offered, what the chunk has room for and what the track still
      // lacks. With chunks of 4, a total of 10 and 3 frames buffered, a push of 6 takes 1 and
      // flushes, takes 4 and flushes, then leaves 1 in the buffer.
      const std::uint64_t k = std::min<std::uint64_t>(
          {frames.size(), BGM_CHUNK_FRAMES - buffer_.size(), t.total - t.decoded - buffer_.size()});
      buffer_.insert(buffer_.end(), frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(k));
      frames = frames.subspan(static_cast<std::size_t>(k));
      // The second condition hands over the last chunk, which may be shorter than the others, as
      // soon as the track is complete.
      if (buffer_.size() == BGM_CHUNK_FRAMES || t.decoded + buffer_.size() == t.total) {
        if (!flush()) return false;
      }
    }
    return true;
  }

  bool full() const { return table_->decoded + buffer_.size() >= table_->total; }

  // Pads a short track with silence; the whole chunks of padding share one
  // silent chunk, so a wrong length costs no memory.
  bool finish() {
    BgmChunkTable& t = *table_;
    const std::uint64_t have = t.decoded + buffer_.size();
    if (have < t.total) {
      log::warn(LOG_BGM, "bgm: decoded {} frames, padding to {}", have, t.total);
      if (!buffer_.empty()) {
        // Fills the open chunk up to its boundary or the track's end, so the loop below starts on
        // a chunk boundary. With chunks of 4, a total of 10 and 5 frames received, 3 zeros
        // complete the second chunk and the loop adds a silent one for the last 2 frames.
        const std::uint64_t k = std::min<std::uint64_t>(BGM_CHUNK_FRAMES - buffer_.size(), t.total - have);
        buffer_.insert(buffer_.end(), static_cast<std::size_t>(k), 0u);
        if (!flush()) return false;
      }
      while (t.decoded < t.total) {
        const std::uint64_t len = std::min<std::uint64_t>(BGM_CHUNK_FRAMES, t.total - t.decoded);
        t.chunks[static_cast<std::size_t>(t.decoded / BGM_CHUNK_FRAMES)].fill_silence();
        t.decoded += len;
        if (!progress_(t.decoded)) return false;
      }
      return true;
    }
    if (!buffer_.empty()) return flush();
    return true;
  }

 private:
  bool flush() {
    BgmChunkTable& t = *table_;
    // Dividing finds the right slot only because each flush before the track's last one carries a
    // full chunk.
    const auto index = static_cast<std::size_t>(t.decoded / BGM_CHUNK_FRAMES);
    const std::uint64_t len = buffer_.size();
    buffer_.shrink_to_fit();
    t.chunks[index].fill(std::move(buffer_));
    // The moved-from vector is replaced and reserved again, so the next chunk grows without
    // reallocating.
    buffer_ = {};
    buffer_.reserve(BGM_CHUNK_FRAMES);
    // The count moves only after the chunk is filled, because progress_ may install the table in
    // the mixer and must report finished chunks only.
    t.decoded += len;
    return progress_(t.decoded);
  }

  std::shared_ptr<BgmChunkTable> table_;
  Progress progress_;
  std::vector<std::uint32_t> buffer_;
};

// `at` never passes the end of `bytes`: mem_read and mem_seek both keep to that, and mem_read's
// subtraction relies on it.
struct MemoryStream {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

// Follows fread: it copies whole items only and returns their number, not the bytes, with 0
// meaning the end. The zero-size test prevents a division by zero.
std::size_t mem_read(void* ptr, std::size_t size, std::size_t nmemb, void* src) {
  auto* s = static_cast<MemoryStream*>(src);
  if (size == 0) return 0;
  const std::size_t n = std::min(nmemb, (s->bytes.size() - s->at) / size);
  std::memcpy(ptr, s->bytes.data() + s->at, n * size);
  s->at += n * size;
  return n;
}

int mem_seek(void* src, ogg_int64_t offset, int whence) {
  auto* s = static_cast<MemoryStream*>(src);
  ogg_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<ogg_int64_t>(s->at);
  if (whence == SEEK_END) base = static_cast<ogg_int64_t>(s->bytes.size());
  const ogg_int64_t to = base + offset;
  // A target equal to the size is allowed, since vorbisfile seeks to the end to learn the length.
  // A refused seek leaves the position unchanged.
  if (to < 0 || to > static_cast<ogg_int64_t>(s->bytes.size())) return -1;
  s->at = static_cast<std::size_t>(to);
  return 0;
}

long mem_tell(void* src) { return static_cast<long>(static_cast<MemoryStream*>(src)->at); }

}  // namespace

Expected<void, Error> decode_vorbis(std::span<const std::uint8_t> stream,
                                    const std::function<bool(std::span<const std::uint32_t>)>& push) {
  MemoryStream src{stream, 0};
  OggVorbis_File vf;
  // The close callback is null because the bytes belong to the caller; seek and tell make the
  // stream seekable for vorbisfile.
  const ov_callbacks callbacks{mem_read, mem_seek, nullptr, mem_tell};
  if (const int rc = ov_open_callbacks(&src, &vf, nullptr, 0, callbacks); rc < 0) {
    return fail(Error(fmt::format("not an Ogg Vorbis stream (error {})", rc)));
  }
  // Declared after the open succeeds, so ov_clear runs on each later return but not for a failed
  // open.
  struct Closer {
    OggVorbis_File* vf;
    ~Closer() { ov_clear(vf); }
  } closer{&vf};
  const vorbis_info* info = ov_info(&vf, -1);
  if (info == nullptr || info->channels != 2 || info->rate != 44100) {
    return fail(Error(fmt::format("Vorbis stream is {} ch / {} Hz, not 2 / 44100", info ? info->channels : 0,
                                  info ? info->rate : 0)));
  }
  // 16384 bytes are 4096 frames of 4 bytes, so one full ov_read exactly fits `frames`.
  std::array<char, 16384> pcm;
  std::array<std::uint32_t, 4096> frames;
  for (;;) {
    int section = 0;
    // The arguments ask for little-endian, 16-bit, signed samples. A call may return less than the
    // buffer holds; 0 is the end of the stream and a negative value an error.
    const long got = ov_read(&vf, pcm.data(), static_cast<int>(pcm.size()), 0, 2, 1, &section);
    if (got == 0) return {};
    if (got < 0) return fail(Error(fmt::format("Vorbis decoder error {}", got)));
    const std::size_t n = static_cast<std::size_t>(got) / 4;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t w;
      std::memcpy(&w, pcm.data() + 4 * i, 4);  // little-endian left then right, as "sorbgm.dat" holds them
      frames[i] = w;
    }
    // A refusal by `push` ends decoding as a success, so the caller has to remember why it
    // refused.
    if (!push(std::span<const std::uint32_t>(frames.data(), n))) return {};
  }
}

std::shared_ptr<const BgmPack> probe_bgm_pack(formats::GameStorage& assets, std::stop_token stop) {
  const std::vector<std::string> names = assets.list();
  // A missing pack is a normal setup and passes silently; one that is present but unusable is
  // logged below.
  if (std::none_of(names.begin(), names.end(), is_pack_name)) return nullptr;
  bool stopped = false;
  auto pack = read_pack(assets, stop, stopped);
  if (!pack) {
    if (!stopped) log::warn(LOG_BGM, "{}: {}; using sorbgm.dat", BGM_PACK_NAME, pack.error().chain());
    return nullptr;
  }
  return *pack;
}

void open_bgm_stream(const BgmRequest& req, std::stop_token stop) {
  const Clock::time_point opened_at = Clock::now();
  const output::PlayBgm& track = req.track;
  Mixer& mixer = *req.mixer;

  std::shared_ptr<const BgmPack> pack;
  {
    std::unique_lock lock(req.slot->mu);
    if (req.slot->filled) {
      pack = req.slot->pack;
    } else {
      // The lock is released during the probe so that others using the slot don't wait on storage.
      // Two threads may therefore probe at once, which is why `filled` is tested again: the first
      // result stays and the later thread adopts it.
      lock.unlock();
      pack = probe_bgm_pack(*req.assets, stop);
      lock.lock();
      if (!req.slot->filled) {
        req.slot->filled = true;
        req.slot->pack = pack;
      } else {
        pack = req.slot->pack;
      }
    }
  }

  auto table = std::make_shared<BgmChunkTable>(track.length);
  // Capped by the track's length, or a track shorter than the first read would never reach the
  // threshold and never start.
  const std::uint64_t threshold = std::min<std::uint64_t>(track.length, BGM_FIRST_READ_FRAMES);
  bool fired = false;
  auto progress = [&](std::uint64_t decoded) -> bool {
    // Once the table is installed, decoding continues only while in_mixer reads true, and this
    // check needs no mixer lock.
    if (fired) return table->in_mixer.load(std::memory_order_acquire);
    std::lock_guard lock(mixer.mu);
    // The generation test and the install share one lock, so the request is still the current one
    // when its table goes in.
    const bool current = mixer.bgm_generation == req.generation;
    if (current && decoded >= threshold) {
      mixer.install_bgm(table, track.loop_start);
      fired = true;
      log::info(LOG_AUDIO, "bgm {}: first {} frames after {:.1f} ms, playing", track.name, decoded,
                ms_since(opened_at));
    }
    return current;
  };
  ChunkSink sink(table, progress);
  bool stopped = false;

  auto run = [&]() -> Expected<void, Error> {
    if (pack) {
      const std::string key = lower(track.name);
      const formats::PackEntry* entry = nullptr;
      for (const formats::PackEntry& e : pack->entries) {
        // The match is exact against the lower-cased key, and if names repeat the last entry wins.
        if (e.name == key) entry = &e;
      }
      if (entry == nullptr) return fail(Error(fmt::format("{} not in {}", track.name, BGM_PACK_NAME)));
      // A frame is 4 bytes, so a track of 1000 frames should have 4000. A mismatch only warns,
      // because the sink cuts or pads to track.length.
      if (entry->length != track.length * 4) {
        log::warn(LOG_BGM, "{} {}: {} PCM bytes, sorbgm.fmt loop_end·4 = {}", BGM_PACK_NAME, track.name,
                  entry->length, track.length * 4);
      }
      if (entry->frame_index >= pack->frames.size()) return fail(Error("entry outside the frame list"));
      const formats::PackFrame& frame = pack->frames[entry->frame_index];
      if (frame.stored_size > pc::PACK_FRAME_RAW_MAX) {
        return fail(Error(fmt::format("music frame of {} bytes exceeds the limit of {} bytes", frame.stored_size,
                                      pc::PACK_FRAME_RAW_MAX)));
      }
      auto bytes = await(*req.assets, BGM_PACK_NAME, formats::ByteRange{frame.offset, frame.stored_size}, stop,
                         stopped);
      if (!bytes) return fail(bytes.error());
      bool go_on = true;
      auto decoded = decode_vorbis(*bytes, [&](std::span<const std::uint32_t> frames) {
        // The callback returns false both for a full table and for a stop; go_on stays true only
        // in the first case, so finish() is not run for an abandoned track.
        go_on = sink.push(frames) && !stop.stop_requested();
        return go_on && !sink.full();
      });
      if (!decoded) return decoded;
      if (go_on && !stop.stop_requested()) sink.finish();
      return {};
    }
    std::uint64_t r = 0;
    bool first = true;
    while (r < track.length) {
      // The first read has its own size, which is also the most that the start threshold can ask
      // for.
      const std::uint64_t n =
          std::min<std::uint64_t>(track.length - r, first ? BGM_FIRST_READ_FRAMES : BGM_LATER_READ_FRAMES);
      first = false;
      // `r` counts frames while the range counts bytes: at frame 1000 the read starts 4000 bytes
      // into the track.
      auto bytes = await(*req.assets, BGM_DATA_NAME, formats::ByteRange{track.offset + 4 * r, 4 * n}, stop,
                         stopped);
      if (!bytes) return fail(bytes.error());
      const std::size_t got = bytes->size() / 4;
      std::vector<std::uint32_t> frames(got);
      for (std::size_t i = 0; i < got; ++i) frames[i] = le32(*bytes, 4 * i);
      if (!sink.push(frames) || stop.stop_requested()) return {};
      r += n;
    }
    sink.finish();
    return {};
  };

  Expected<void, Error> result = run();
  // An abandoned read is not a failure, so its error is cleared and the outcome is logged below as
  // a stop rather than a warning.
  if (stopped) result = {};
  if (!result) {
    log::warn(LOG_AUDIO, "bgm {}: {}", track.name, result.error().chain());
    return;
  }
  if (table->decoded == table->total) {
    // An empty track never flushes a chunk, so the progress callback never runs and the table has
    // to be installed here, under the same generation check.
    if (table->total == 0) {
      std::lock_guard lock(mixer.mu);
      if (mixer.bgm_generation == req.generation) mixer.install_bgm(table, track.loop_start);
    }
    log::info(LOG_AUDIO, "bgm {}: all {} frames after {:.1f} ms{}", track.name, table->total, ms_since(opened_at),
              table->underrun.load() ? " (underrun: played before decoded)" : "");
  } else {
    log::info(LOG_AUDIO, "bgm {}: decode stopped at {} / {} frames (replaced)", track.name, table->decoded,
              table->total);
  }
}

}  // namespace velk::audio
