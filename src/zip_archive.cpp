/*
 * Reads zip archives held in memory and builds new ones in memory, using libzip for the format and
 * passing failures back as text. On the reading side, an opened archive answers questions about
 * entries by index and hands out an entry handle that is read in chunks up to a byte limit. On the
 * writing side, entries are queued one after another, and finishing compresses them into a buffer
 * source whose bytes are then copied out. Finishing gives up the archive, so a writer yields one
 * result and accepts no entries after it.
 */
#include "zip_archive.hpp"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

namespace velk {
namespace {

// libzip's text for an error record, which is released afterwards.
std::string error_text(zip_error_t& err) {
  // The text is copied into a string before the record is released, because libzip's message
  // belongs to the record.
  std::string text = zip_error_strerror(&err);
  zip_error_fini(&err);
  return text;
}

std::string archive_error(zip_t* z) { return zip_strerror(z); }

// The MS-DOS date and time fields of a local time; the format counts years
// from 1980 to 2107, so a time outside is clamped to that span.
std::pair<zip_uint16_t, zip_uint16_t> dos_time(const core::LocalTime& t) {
  const auto clamp = [](std::int32_t v, std::int32_t lo, std::int32_t hi) {
    return static_cast<zip_uint16_t>(std::clamp(v, lo, hi));
  };
  const zip_uint16_t year = clamp(t.year, 1980, 2107) - 1980;
  // Seven bits of year, four of month, five of day: 17 May 2024 gives (44 << 9) | (5 << 5) | 17 =
  // 0x58B1. Each field is clamped by itself, so a date in June 1975 becomes June 1980.
  const zip_uint16_t date = static_cast<zip_uint16_t>((year << 9) | (clamp(t.month, 1, 12) << 5) | clamp(t.day, 1, 31));
  // Seconds are stored in steps of two to fit five bits: 13:45:31 gives (13 << 11) | (45 << 5) |
  // 15 = 0x6DAF, which reads back as 13:45:30.
  const zip_uint16_t time = static_cast<zip_uint16_t>((clamp(t.hour, 0, 23) << 11) | (clamp(t.minute, 0, 59) << 5) |
                                                      (clamp(t.second, 0, 59) / 2));
  // Time comes before date; both have the same type, so the compiler would not notice a swap at
  // the caller.
  return {time, date};
}

}  // namespace

// ---- reader ----

ZipEntry::ZipEntry(ZipEntry&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}

ZipEntry& ZipEntry::operator=(ZipEntry&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr) zip_fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
  }
  return *this;
}

ZipEntry::~ZipEntry() {
  if (file_ != nullptr) zip_fclose(file_);
}

Expected<std::vector<std::uint8_t>, std::string> ZipEntry::read(std::uint64_t limit) {
  // One byte beyond the limit is allowed, so a caller can tell an entry that is too long from one
  // that just fits: with limit 10, a result of 11 bytes means there was more. The largest limit is
  // kept as it is, since adding one would wrap to 0 and read nothing.
  const std::uint64_t cap = limit == std::numeric_limits<std::uint64_t>::max() ? limit : limit + 1;
  std::vector<std::uint8_t> out;
  constexpr std::uint64_t CHUNK = 64 * 1024;
  while (out.size() < cap) {
    const std::uint64_t want = std::min<std::uint64_t>(CHUNK, cap - out.size());
    const std::size_t at = out.size();
    out.resize(at + static_cast<std::size_t>(want));
    const zip_int64_t n = zip_fread(file_, out.data() + at, want);
    if (n < 0) return fail(std::string(zip_file_strerror(file_)));
    // A read may give less than was asked for, so the vector is cut back to the bytes that
    // arrived; the next round continues from there.
    out.resize(at + static_cast<std::size_t>(n));
    if (n == 0) break;
  }
  return out;
}

void ZipReader::Close::operator()(zip* z) const { zip_discard(z); }

Expected<ZipReader, std::string> ZipReader::open(std::span<const std::uint8_t> bytes) {
  zip_error_t err;
  zip_error_init(&err);
  // The 0 tells libzip not to free the bytes. It does not copy them either, so the caller must
  // keep them alive and unchanged as long as the reader is in use.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (src == nullptr) return fail(error_text(err));
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (z == nullptr) {
    // The archive takes over the source only when opening succeeds; until then it must be freed
    // here.
    zip_source_free(src);
    return fail(error_text(err));
  }
  zip_error_fini(&err);
  return ZipReader(z);
}

std::uint64_t ZipReader::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(zip_.get(), 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

std::string ZipReader::name(std::uint64_t index) const {
  const char* n = zip_get_name(zip_.get(), index, ZIP_FL_ENC_GUESS);
  return n == nullptr ? std::string() : std::string(n);
}

bool ZipReader::is_folder(std::uint64_t index) const {
  const std::string n = name(index);
  return !n.empty() && (n.back() == '/' || n.back() == '\\');
}

std::optional<std::uint32_t> ZipReader::unix_mode(std::uint64_t index) const {
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(zip_.get(), index, 0, &opsys, &attributes) != 0) return std::nullopt;
  if (opsys != ZIP_OPSYS_UNIX) return std::nullopt;
  // The upper half of the attributes holds the Unix mode: 0x81A40000 gives 0100644, a regular
  // file.
  return attributes >> 16;
}

bool ZipReader::is_link(std::uint64_t index) const {
  const auto mode = unix_mode(index);
  return mode && (*mode & S_IFMT) == S_IFLNK;
}

std::uint64_t ZipReader::recorded_size(std::uint64_t index) const {
  zip_stat_t st;
  zip_stat_init(&st);
  // A size of 0 can also mean that none is known, so it does not prove that the entry is empty.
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
  return entry->read(limit);
}

// ---- writer ----

void ZipWriter::Discard::operator()(zip* z) const { zip_discard(z); }
void ZipWriter::FreeSource::operator()(zip_source* s) const { zip_source_free(s); }

ZipWriter::~ZipWriter() {
  // The archive goes first: it holds a reference to the buffer.
  zip_.reset();
  buffer_.reset();
}

Expected<ZipWriter, std::string> ZipWriter::create() {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (src == nullptr) return fail(error_text(err));
  zip_t* z = zip_open_from_source(src, ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) {
    zip_source_free(src);
    return fail(error_text(err));
  }
  zip_error_fini(&err);
  // Our own reference, so that the buffer outlives the archive's close.
  zip_source_keep(src);
  // The source now has two references, one held by the archive and one by buffer_.
  ZipWriter w;
  w.buffer_.reset(src);
  w.zip_.reset(z);
  return w;
}

Expected<void, std::string> ZipWriter::add(std::string_view name, std::span<const std::uint8_t> data,
                                           const core::LocalTime& time) {
  if (!zip_) return fail(std::string("zip already finished"));
  zip_t* z = zip_.get();
  // The name is passed on as a C string, which would end at the first NUL and store a shorter
  // name.
  if (name.find('\0') != std::string_view::npos) return fail(std::string("Invalid argument"));
  // libzip reads the bytes only at close; it owns (and frees) this copy.
  void* copy = nullptr;
  if (!data.empty()) {
    copy = std::malloc(data.size());
    if (copy == nullptr) return fail(std::string("Malloc failure"));
    std::memcpy(copy, data.data(), data.size());
  }
  // With 1 as the last argument the source frees the copy; if creating the source fails, the copy
  // is still ours to free.
  zip_source_t* src = zip_source_buffer(z, copy, data.size(), copy != nullptr ? 1 : 0);
  if (src == nullptr) {
    std::free(copy);
    return fail(archive_error(z));
  }
  const std::string n(name);
  // Without the overwrite flag, libzip refuses a name that is already in the archive, and the
  // source then stays ours to free.
  const zip_int64_t index = zip_file_add(z, n.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    return fail(archive_error(z));
  }
  const auto i = static_cast<zip_uint64_t>(index);
  const auto [dtime, ddate] = dos_time(time);
  if (zip_set_file_compression(z, i, ZIP_CM_DEFLATE, 6) != 0 || zip_file_set_dostime(z, i, dtime, ddate, 0) != 0 ||
      zip_file_set_external_attributes(z, i, 0, ZIP_OPSYS_UNIX, zip_uint32_t{0100644} << 16) != 0) {
    return fail(archive_error(z));
  }
  ++entries_;
  return {};
}

Expected<std::vector<std::uint8_t>, std::string> ZipWriter::finish() {
  if (!zip_) return fail(std::string("zip already finished"));
  // Releasing the pointer leaves zip_ null, which makes later calls of add and finish fail.
  zip_t* z = zip_.release();
  if (entries_ == 0) {
    // libzip writes nothing for an archive without entries; an empty zip is
    // the end record alone.
    zip_discard(z);
    buffer_.reset();
    std::vector<std::uint8_t> empty(22, 0);
    empty[0] = 'P';
    empty[1] = 'K';
    empty[2] = 5;
    empty[3] = 6;
    return empty;
  }
  if (zip_close(z) != 0) {
    // A failed close leaves the archive allocated, so its message is read before it is discarded.
    std::string text = archive_error(z);
    zip_discard(z);
    buffer_.reset();
    return fail(std::move(text));
  }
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
  // The loop also stops on an error or an early end, so a short count is reported here instead of
  // returning a truncated archive.
  if (at != out.size()) return fail(std::string("Read error"));
  return out;
}

}  // namespace velk
