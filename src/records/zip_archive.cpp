/*
 * Reads zips out of a caller's buffer and builds new ones in memory through libzip. An opened
 * entry works on the reader's archive handle and is unpacked in chunks up to a limit. On the
 * writing side, adding an entry registers a callback source; compression waits for finish, which
 * deflates the entries on several threads, lets zip_close pull the streams through the callback
 * into a buffer source, and copies that buffer out. The archive uses both the buffer and the
 * packed entries, so teardown releases the archive before either. A writer is created, filled, and
 * finished once.
 */
#include "zip_archive.hpp"

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace velk {
namespace {

// libzip's text for an error record, which is released afterwards.
std::string error_text(zip_error_t& err) {
  // The text belongs to the error record, so it is copied into a string before zip_error_fini
  // releases it.
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

// The text lives in the archive handle, so finish has to take this copy before it discards the
// archive.
std::string archive_error(zip_t* z) { return zip_strerror(z); }

// The MS-DOS date and time fields of a local time; the format counts years
// from 1980 to 2107, so a time outside is clamped to that span.
std::pair<zip_uint16_t, zip_uint16_t> dos_time(const core::LocalTime& t) {
  // Each field is clamped on its own, so a day in July 1975 becomes the same day of July 1980, and
  // an odd month or hour cannot spill into the bits of its neighbour.
  const auto clamp = [](std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return static_cast<zip_uint16_t>(std::clamp(v, lo, hi));
  };
  const zip_uint16_t year = clamp(t.year, 1980, 2107) - 1980;
  // Seven bits of year, four of month, five of day: 2024-05-17 gives 44 << 9 | 5 << 5 | 17 =
  // 22705.
  const zip_uint16_t date = static_cast<zip_uint16_t>((year << 9) | (clamp(t.month, 1, 12) << 5) | clamp(t.day, 1, 31));
  // Seconds are stored halved to fit five bits: 13:45:31 gives 13 << 11 | 45 << 5 | 15 = 28079 and
  // reads back as 13:45:30.
  const zip_uint16_t time = static_cast<zip_uint16_t>((clamp(t.hour, 0, 23) << 11) | (clamp(t.minute, 0, 59) << 5) |
                                                      (clamp(t.second, 0, 59) / 2));
  return {time, date};
}

}  // namespace

// ---- reader ----

ZipEntry::ZipEntry(ZipEntry&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

ZipEntry& ZipEntry::operator=(ZipEntry&& other) noexcept {
  if (this != &other) {
    // The entry held so far is closed before its pointer is overwritten, or its handle would leak.
    // The self-check above keeps a self-assignment from closing the very handle it is about to
    // keep.
    if (file_ != nullptr) zip_fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

ZipEntry::~ZipEntry() {
  if (file_ != nullptr) zip_fclose(file_);
}

Expected<std::vector<std::uint8_t>, std::string> ZipEntry::read(std::uint64_t limit) {
  // One byte beyond the limit tells "exactly at the limit" from "over it": with limit 10, an
  // 11-byte result means too large. It also makes an entry of exactly limit bytes read on to its
  // end. The largest limit is kept as it is, since adding 1 would wrap the cap to 0 and read
  // nothing.
  const std::uint64_t cap = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  std::vector<std::uint8_t> out;
  constexpr std::uint64_t CHUNK = 64 * 1024;
  while (out.size() < cap) {
    const std::uint64_t want = std::min<std::uint64_t>(CHUNK, cap - out.size());
    const std::size_t at = out.size();
    // The buffer grows by what is asked for now, at most 64 KiB, and not by the entry's recorded
    // size, so a false size cannot cause a large allocation. After the read it shrinks to what
    // came: a cap of 100001 asks for 65536 bytes, then for 34465.
    out.resize(at + static_cast<std::size_t>(want));
    const zip_int64_t n = zip_fread(file_, out.data() + at, want);
    if (n < 0) return fail(std::string(zip_file_strerror(file_)));
    out.resize(at + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  return out;
}

// The reader changes nothing, so the handle is discarded and not closed with zip_close, which is
// the call that writes an archive back.
void ZipReader::Close::operator()(zip* z) const { zip_discard(z); }

Expected<ZipReader, std::string> ZipReader::open(std::span<const std::uint8_t> bytes) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 tells libzip that it does not own the bytes and must not free them; the source goes on
  // pointing into the caller's buffer.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (src == nullptr) return fail(error_text(err));
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (z == nullptr) {
    // A failed open leaves the source with the caller, while a successful one hands it to the
    // archive. It is therefore freed here and not on the path below.
    zip_source_free(src);
    return fail(error_text(err));
  }
  zip_error_fini(&err);
  return ZipReader(z);
}

std::uint64_t ZipReader::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
  // libzip reports a failure as a negative count, which would turn into a huge number in the
  // unsigned type.
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::string ZipReader::name(std::uint64_t index) const {
  const char* n = zip_get_name(zip_.get(), index, ZIP_FL_ENC_GUESS);
  return n == nullptr ? std::string() : std::string(n);
}

bool ZipReader::is_folder(std::uint64_t index) const {
  const std::string n = name(index);
  // An empty name, which is also what a failed lookup gives, is no folder; testing it first keeps
  // back() off an empty string.
  return !n.empty() && (n.back() == '/' || n.back() == '\\');
}

std::optional<std::uint32_t> ZipReader::unix_mode(std::uint64_t index) const {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip_.get(), index, 0, &opsys, &attributes) != 0) return std::nullopt;
  // The upper half of the attributes holds a Unix mode just when the recorded host system is Unix;
  // for other hosts the bits mean something else and are not returned.
  if (opsys != ZIP_OPSYS_UNIX) return std::nullopt;
  return attributes >> 16;
}

bool ZipReader::is_link(std::uint64_t index) const {
  const auto mode = unix_mode(index);
  // The type bits are masked out before the comparison because S_IFLNK shares bits with other file
  // types; testing single bits would match those too.
  return mode && (*mode & S_IFMT) == S_IFLNK;
}

std::uint64_t ZipReader::recorded_size(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // An unknown size is given as 0, which passes a caller's early size test. Such a caller still
  // needs the limit of read, which counts the bytes that really come out.
  if (zip_stat_index(zip_.get(), index, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) return 0;
  return st.size;
}

Expected<ZipEntry, std::string> ZipReader::open_entry(std::uint64_t index) const {
  zip_file_t* f = zip_fopen_index(zip_.get(), index, 0);
  if (f == nullptr) return fail(archive_error(zip_.get()));
  return ZipEntry(f);
}

Expected<std::vector<std::uint8_t>, std::string> ZipReader::read(std::uint64_t index, std::uint64_t limit) const {
  auto entry = open_entry(index);
  if (!entry) return fail(std::move(entry.error()));
  // The entry is a local, so its handle is closed on return, whether the read succeeded or not.
  return entry->read(limit);
}

// ---- writer ----

namespace {

// The Deflate level of every entry the writer makes.
constexpr int ZIP_DEFLATE_LEVEL = 6;
// At most this many threads pack the entries of one zip.
constexpr unsigned ZIP_PACK_THREADS_MAX = 4;

}  // namespace

// One entry of the writer: the bytes and, once packed, their raw Deflate
// stream and CRC. The entries of a zip are packed side by side before the
// archive is closed, and libzip then copies each stream in as it stands.
struct ZipPackedEntry {
  // Stays empty for add_view. For add, data points into this vector, which is one reason the
  // struct cannot be copied; it is held by unique_ptr so that its address also stays fixed for
  // libzip.
  std::vector<std::uint8_t> owned;  // add's copy of the bytes
  std::span<const std::uint8_t> data;
  std::vector<std::uint8_t> packed;
  std::uint32_t crc = 0;
  // Carries no lock: pack_entries gives each entry to one thread and joins the threads before
  // libzip looks at it.
  enum class State { Unpacked, Packed, Failed } state = State::Unpacked;
  // How far libzip has read into packed; opening the source sets it back to 0.
  std::size_t read_at = 0;
  zip_error_t error{};

  ZipPackedEntry() { zip_error_init(&error); }
  ~ZipPackedEntry() { zip_error_fini(&error); }
  ZipPackedEntry(const ZipPackedEntry&) = delete;
  ZipPackedEntry& operator=(const ZipPackedEntry&) = delete;

  // Deflates the bytes with the level and settings libzip itself uses.
  bool pack() noexcept {
    // Runs at most once per entry; later calls repeat the first result. The state is set to Failed
    // up front, so each early return below leaves it right without further work.
    if (state != State::Unpacked) return state == State::Packed;
    state = State::Failed;
    z_stream z{};
    // Negative window bits ask zlib for a raw Deflate stream without its own header and trailer,
    // which is the form a zip entry holds.
    if (deflateInit2(&z, ZIP_DEFLATE_LEVEL, Z_DEFLATED, -MAX_WBITS, MAX_MEM_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
      return false;
    }
    // Frees zlib's state on each way out of the function, including the early returns.
    struct End {
      z_stream* z;
      ~End() { deflateEnd(z); }
    } end{&z};
    try {
      packed.resize(deflateBound(&z, data.size()));
    } catch (const std::bad_alloc&) {
      return false;
    }
    // zlib counts in 32 bits, so both sides go in slices.
    constexpr std::size_t SLICE = std::size_t(1) << 30;
    std::size_t in_at = 0;
    std::size_t out_at = 0;
    for (;;) {
      // New input is given only when zlib has used up the last slice. Data of 2.5 GiB goes in as
      // 1, 1 and 0.5 GiB; empty data skips this and goes straight to Z_FINISH, which still
      // produces a valid empty stream.
      if (z.avail_in == 0 && in_at < data.size()) {
        const std::size_t n = std::min(SLICE, data.size() - in_at);
        z.next_in = const_cast<Bytef*>(data.data() + in_at);
        z.avail_in = static_cast<uInt>(n);
        in_at += n;
      }
      // The size from deflateBound normally suffices; should it run out, the output grows by 64
      // KiB and zlib carries on where it stopped.
      if (out_at == packed.size()) {
        try {
          packed.resize(packed.size() + 65536);
        } catch (const std::bad_alloc&) {
          return false;
        }
      }
      const std::size_t room = std::min(SLICE, packed.size() - out_at);
      z.next_out = packed.data() + out_at;
      z.avail_out = static_cast<uInt>(room);
      // Z_FINISH is passed once the last slice has been handed over, even if zlib has not consumed
      // it yet, and is repeated until Z_STREAM_END.
      const int rc = deflate(&z, in_at == data.size() ? Z_FINISH : Z_NO_FLUSH);
      out_at += room - z.avail_out;
      if (rc == Z_STREAM_END) break;
      // Z_BUF_ERROR means that zlib could make no progress with the space or input at hand. That
      // is not fatal: the next round supplies more.
      if (rc != Z_OK && rc != Z_BUF_ERROR) return false;
    }
    packed.resize(out_at);
    // The zip format wants the CRC of the unpacked bytes, so it runs over data and not over
    // packed.
    std::uint32_t c = static_cast<std::uint32_t>(crc32_z(0, nullptr, 0));
    for (std::size_t at = 0; at < data.size(); at += SLICE) {
      const std::size_t n = std::min(SLICE, data.size() - at);
      c = static_cast<std::uint32_t>(crc32_z(c, data.data() + at, n));
    }
    crc = c;
    state = State::Packed;
    return true;
  }
};

// libzip's view of a packed entry: a source that reads as the Deflate stream
// of the entry's bytes, so that libzip writes it without compressing again.
namespace {

zip_int64_t packed_entry_source(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* e = static_cast<ZipPackedEntry*>(user);
  switch (cmd) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    case ZIP_SOURCE_OPEN:
      // Normally a lookup, since finish has packed the entries before. Each failure of pack is
      // reported to libzip as lack of memory.
      if (!e->pack()) {
        zip_error_set(&e->error, ZIP_ER_MEMORY, 0);
        return -1;
      }
      e->read_at = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      // Gives at most what is left, so at the end of the stream it returns 0, which libzip takes
      // as the end.
      const std::size_t n = static_cast<std::size_t>(std::min<zip_uint64_t>(len, e->packed.size() - e->read_at));
      if (n > 0) std::memcpy(data, e->packed.data() + e->read_at, n);
      e->read_at += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (len < sizeof(zip_stat_t)) {
        zip_error_set(&e->error, ZIP_ER_INVAL, 0);
        return -1;
      }
      // Size and CRC are known only after packing, so a stat that arrives before the open has to
      // pack as well.
      if (!e->pack()) {
        zip_error_set(&e->error, ZIP_ER_MEMORY, 0);
        return -1;
      }
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
      st->size = e->data.size();
      st->comp_size = e->packed.size();
      // Announcing Deflate here, matching the method set in add_source, is what makes libzip copy
      // the stream and not compress it again.
      st->comp_method = ZIP_CM_DEFLATE;
      st->crc = e->crc;
      st->encryption_method = ZIP_EM_NONE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&e->error, data, len);
    case ZIP_SOURCE_FREE:
      return 0;  // the writer owns the entry
    default:
      zip_error_set(&e->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

// Packs every entry, on up to ZIP_PACK_THREADS_MAX threads; an entry that a
// thread could not take is packed when libzip first asks for it.
void pack_entries(std::vector<std::unique_ptr<ZipPackedEntry>>& entries) {
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // fetch_add hands out each index once, so no two threads pack the same entry.
    for (std::size_t i = next.fetch_add(1); i < entries.size(); i = next.fetch_add(1)) entries[i]->pack();
  };
  // hardware_concurrency may give 0, hence the floor of 1. The calling thread works too: 8 cores
  // and 10 entries make 3 helpers, 2 entries make 1, and one entry makes none.
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min<std::size_t>(std::min(cores, ZIP_PACK_THREADS_MAX) - 1,
                                                    entries.empty() ? 0 : entries.size() - 1);
  // Declared after next and work, so the threads are joined before the things they refer to go
  // away. The join also means that packing is over when the function returns.
  std::vector<std::jthread> threads;
  try {
    threads.reserve(helpers);
    for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  // Takes whatever indexes are left, so failing to start some or all helpers costs time but leaves
  // no entry behind.
  work();
}

}  // namespace

void ZipWriter::Discard::operator()(zip* z) const { zip_discard(z); }
void ZipWriter::FreeSource::operator()(zip_source* s) const { zip_source_free(s); }

// The special members are defined here because destroying packed_ needs the complete
// ZipPackedEntry, which the header only declares.
ZipWriter::ZipWriter() = default;
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;

ZipWriter& ZipWriter::operator=(ZipWriter&& other) noexcept {
  if (this != &other) {
    // The same order as in the destructor: the old archive is discarded while its buffer and
    // entries still exist.
    zip_ = std::move(other.zip_);
    buffer_ = std::move(other.buffer_);
    packed_ = std::move(other.packed_);
    entries_ = other.entries_;
  }
  return *this;
}

ZipWriter::~ZipWriter() {
  // The archive goes first: it holds a reference to the buffer and reads
  // the packed entries.
  zip_.reset();
  buffer_.reset();
  packed_.clear();
}

Expected<ZipWriter, std::string> ZipWriter::create() {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (src == nullptr) return fail(error_text(err));
  // Opened on an empty growing buffer; ZIP_CREATE and ZIP_TRUNCATE make libzip start a new archive
  // there and not look for one in it.
  zip_t* z = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) {
    zip_source_free(src);
    return fail(error_text(err));
  }
  zip_error_fini(&err);
  // Our own reference, so that the buffer outlives the archive's close.
  zip_source_keep(src);
  ZipWriter w;
  w.buffer_.reset(src);
  w.zip_.reset(z);
  return w;
}

Expected<void, std::string> ZipWriter::add(std::string_view name, std::span<const std::uint8_t> data,
                                           const core::LocalTime& time) {
  auto entry = std::make_unique<ZipPackedEntry>();
  entry->owned.assign(data.begin(), data.end());
  // Set after the copy, since filling the vector may move its storage.
  entry->data = entry->owned;
  return add_entry(name, std::move(entry), time);
}

Expected<void, std::string> ZipWriter::add_view(std::string_view name, std::span<const std::uint8_t> data,
                                                const core::LocalTime& time) {
  auto entry = std::make_unique<ZipPackedEntry>();
  entry->data = data;
  return add_entry(name, std::move(entry), time);
}

Expected<void, std::string> ZipWriter::add_entry(std::string_view name, std::unique_ptr<ZipPackedEntry> entry,
                                                 const core::LocalTime& time) {
  if (!zip_) return fail(std::string("zip already finished"));
  // The name reaches libzip as a C string, so a NUL inside it would silently cut it short.
  if (name.find('\0') != std::string_view::npos) return fail(std::string("Invalid argument"));
  zip_source_t* src = zip_source_function(zip_.get(), packed_entry_source, entry.get());
  if (src == nullptr) return fail(archive_error(zip_.get()));
  // The source refers to the entry; the writer keeps it until the archive is gone.
  packed_.push_back(std::move(entry));
  return add_source(name, src, time);
}

Expected<void, std::string> ZipWriter::add_source(std::string_view name, zip_source* src,
                                                  const core::LocalTime& time) {
  zip_t* z = zip_.get();
  const std::string n(name);
  // Without an overwrite flag libzip refuses a name the archive already has. On failure the source
  // is still ours to free; on success the archive owns it.
  const zip_int64_t index = zip_file_add(z, n.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return fail(archive_error(z));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  const auto [dtime, ddate] = dos_time(time);
  if (zip_set_file_compression(z, i, ZIP_CM_DEFLATE, ZIP_DEFLATE_LEVEL) != 0 || zip_file_set_dostime(z, i, dtime, ddate, 0) != 0 ||
      zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, zip_uint32_t{0100644} << 16) != 0) {
    return fail(archive_error(z));
  }
  ++entries_;
  return {};
}

Expected<std::vector<std::uint8_t>, std::string> ZipWriter::finish() {
  if (!zip_) return fail(std::string("zip already finished"));
  // Releasing the handle empties zip_, so a later add or finish fails with "zip already finished".
  zip_t* z = zip_.release();
  if (entries_ == 0) {
    // libzip writes nothing for an archive without entries; an empty zip is
    // the end record alone.
    zip_discard(z);
    buffer_.reset();
    // Four signature bytes and 18 zero bytes: no entries, no directory, no comment.
    std::vector<std::uint8_t> empty(22, 0);
    empty[0] = 'P';
    empty[1] = 'K';
    empty[2] = 5;
    empty[3] = 6;
    return empty;
  }
  pack_entries(packed_);
  if (zip_close(z) != 0) {
    // A failed zip_close leaves the archive open, so its text is read first and the handle then
    // discarded. After a successful close the handle is gone and must not be touched.
    std::string text = archive_error(z);
    zip_discard(z);
    buffer_.reset();
    return fail(std::move(text));
  }
  // The archive's reference went with the close; ours keeps the buffer, which now holds the
  // finished zip.
  zip_source_t* src = buffer_.get();
  std::vector<std::uint8_t> out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(src, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 || zip_source_open(src) != 0) {
    std::string text = zip_error_strerror(zip_source_error(src));
    buffer_.reset();
    return fail(std::move(text));
  }
  out.resize(static_cast<std::size_t>(st.size));
  std::size_t at = 0;
  while (at < out.size()) {
    const zip_int64_t n = zip_source_read(src, out.data() + at, out.size() - at);
    if (n <= 0) break;
    at += static_cast<std::size_t>(n);
  }
  zip_source_close(src);
  buffer_.reset();
  // The loop also ends on a read error or an early end; a zip shorter than its stated size is
  // never returned.
  if (at != out.size()) return fail(std::string("Read error"));
  return out;
}

}  // namespace velk
