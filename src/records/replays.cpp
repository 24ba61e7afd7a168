/*
 * Lists the replays of a folder as sorted summaries and copies replays from elsewhere into it. For
 * the list, each file is read up to a size limit and parsed; one that fails keeps its entry
 * without replay details and sorts behind the intact ones. A copy gets a cleaned and unused name,
 * and its bytes are taken over unparsed, so a damaged source shows up only when the folder is
 * listed. Failures to read or copy come back as text and not as exceptions.
 */
#include "replays.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "platform/root.hpp"
#include "settings/settings.hpp"
#include "settings/settings_store.hpp"
#include "velk/base/file.hpp"
#include "velk/base/text.hpp"
#include "velk/base/unique_fd.hpp"
#include "velk/formats/replay.hpp"

namespace velk {

namespace fs = std::filesystem;

namespace {

const std::string TOO_LARGE = "larger than 16 MiB";

// Lower-cases a name for comparison only. Broken UTF-8 is replaced first, and the root locale
// makes the result the same in every user locale; Turkish rules would map "I" to another letter.
std::string unicode_lower(std::string_view text) {
  std::string out;
  const std::string valid = base::utf8_lossy(text);
  icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

std::string trim_end_white(std::string text) {
  // Walk the characters, remembering where the last non-white one ends.
  std::size_t keep = 0, pos = 0;
  while (pos < text.size()) {
    const char32_t c = base::utf8_next(text, pos);
    // utf8_next has already moved pos past the character, so keep is a byte offset between
    // characters and the cut never splits one. Text that is all white ends up empty.
    if (!base::is_white_space(c)) keep = pos;
  }
  text.resize(keep);
  return text;
}

// Unlike has_rpy_extension, this also accepts a bare ".rpy", so that rpy_file_name can strip it.
bool ends_with_rpy(std::string_view name) {
  return name.size() > 3 && base::ascii_lower(name.substr(name.size() - 4)) == ".rpy";
}

// Writes all of buf, retrying interrupted and short writes; 0 or the error number.
int write_all(int fd, const char* buf, std::size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, buf, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    buf += w;
    n -= static_cast<std::size_t>(w);
  }
  return 0;
}

// Copies the rest of `in` into `out`; 0 or the error number.
int copy_bytes(int in, int out) {
  char buf[8192];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return 0;
    if (const int err = write_all(out, buf, static_cast<std::size_t>(n)); err != 0) return err;
  }
}

}  // namespace

std::optional<fs::path> replay_folder(const SettingsStore& rows) {
  // Without a save folder there is no replay folder either. The path is only built here; whether
  // it exists is not checked.
  const std::optional<fs::path> saves = save_folder(Settings::rebuild(rows));
  if (!saves) return std::nullopt;
  return *saves / "replay";
}


std::string display_path(const fs::path& path) {
  const char* home = std::getenv("HOME");
  // The path is turned into valid UTF-8 for display, so a HOME that is not valid UTF-8 could not
  // be matched against it.
  if (home == nullptr || !base::is_utf8(home)) return base::utf8_lossy(path.string());
  return display_path(path, home);
}

std::string display_path(const fs::path& path, std::string_view home) {
  const std::string text = base::utf8_lossy(path.string());
  // A trailing "/" of HOME is not part of the folder's name; HOME "/" names
  // no folder worth shortening.
  while (!home.empty() && home.back() == '/') home.remove_suffix(1);
  if (home.empty()) return text;
  if (text == home) return "~";
  // The character after the home part must be a slash: with a home of "/home/u", "/home/u/a"
  // becomes "~/a" but "/home/u2" stays whole.
  if (text.size() > home.size() && text.compare(0, home.size(), home) == 0 && text[home.size()] == '/')
    return "~" + text.substr(home.size());
  return text;
}

bool has_rpy_extension(std::string_view name) {
  if (name == "..") return false;
  const std::size_t dot = name.rfind('.');
  // A leading dot marks a hidden file and starts no extension, so ".rpy" is refused while "a.RPY"
  // is accepted.
  if (dot == std::string_view::npos || dot == 0) return false;
  return base::ascii_lower(name.substr(dot + 1)) == "rpy";
}

std::vector<ReplaySummary> scan_replay_folder(const fs::path& folder, bool sort_by_score) {
  std::vector<ReplaySummary> list;
  std::error_code ec;
  // An error ends the loop but keeps what was found so far; a folder that can't be opened gives an
  // empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    // symlink_status doesn't follow links, so a symlink in the folder is left out even when it
    // points to a replay.
    const fs::file_status st = it->symlink_status(entry_ec);
    if (entry_ec || !fs::is_regular_file(st)) continue;
    const fs::path name = it->path().filename();
    if (!has_rpy_extension(name.string())) continue;
    list.push_back(read_replay_summary(folder / name));
  }
  sort_replays(list, sort_by_score);
  return list;
}

ReplaySummary read_replay_summary(const fs::path& path) {
  ReplaySummary s;
  s.file_path = path;
  s.file_name = base::utf8_lossy(path.filename().string());
  struct stat st{};
  // A failed stat or a time before 1970 leaves the default, as a negative value would turn into a
  // huge unsigned one.
  if (::stat(path.c_str(), &st) == 0 && st.st_mtim.tv_sec >= 0) s.modified = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  auto bytes = read_replay_bytes(path);
  if (!bytes) return s;
  auto replay = formats::parse_replay(*bytes, std::nullopt);
  if (!replay) return s;
  ReplayListInfo info;
  // Runs from the last slot down and stops at the first one filled. The test comes before the
  // decrement, so the unsigned k enters the body as 0 at the lowest and doesn't wrap.
  for (std::size_t k = formats::REPLAY_STAGE_SLOTS; k-- > 0;) {
    if (replay->stages[k]) {
      info.last_stage = static_cast<std::uint8_t>(k);
      break;
    }
  }
  info.date_text = formats::replay_date_text(*replay);
  info.player_name = trim_end_white(formats::replay_name_text(*replay));
  // Widened to 64 bits before the multiplication, so a high score can't wrap at 32 bits.
  info.score = std::uint64_t{formats::replay_header_score(*replay)} * 10u;
  info.slowdown = formats::replay_slow_rate(*replay);
  info.practice = replay->info[19] != 0;
  info.shot_type = replay->info[2];
  info.difficulty = replay->info[3];
  s.replay_info = std::move(info);
  return s;
}

Expected<std::vector<std::uint8_t>, std::string> read_replay_bytes(const fs::path& path) {
  auto os_failure = [&](const char* op) {
    // errno is saved first, because building the message could change it.
    const int err = errno;
    return unexpected(base::IoError{op, path.string(), std::strerror(err), err}.system_text());
  };
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return os_failure("open");
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return os_failure("read");
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > REPLAY_FILE_LIMIT) return unexpected(TOO_LARGE);
  // The size said at the start is not trusted: the read stops one byte past
  // the limit, so a file that grew meanwhile is refused too.
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)));
  std::uint8_t buf[65536];
  for (;;) {
    // With exactly the limit already read, room is 1: a file of that size then reads 0 bytes and
    // is accepted, while one more byte gets it refused.
    const std::size_t room = REPLAY_FILE_LIMIT + 1 - out.size();
    const ssize_t n = ::read(fd.get(), buf, std::min(sizeof buf, room));
    if (n < 0) {
      if (errno == EINTR) continue;
      return os_failure("read");
    }
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
    if (out.size() > REPLAY_FILE_LIMIT) return unexpected(TOO_LARGE);
  }
  return out;
}

std::weak_ordering compare_replays(const ReplaySummary& a, const ReplaySummary& b, bool sort_by_score) {
  // Damaged files come last whatever the sort, and this check has to come first because they have
  // no score to read. Among themselves they are ordered by name.
  if (a.damaged() != b.damaged()) return a.damaged() ? std::weak_ordering::greater : std::weak_ordering::less;
  if (!a.damaged()) {
    const std::uint64_t ka = sort_by_score ? a.replay_info->score : a.modified;
    const std::uint64_t kb = sort_by_score ? b.replay_info->score : b.modified;
    // Higher scores and newer files come first; equal ones fall through to the name, in ascending
    // order.
    if (ka != kb) return ka > kb ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  // std::string compares its bytes as unsigned char.
  return a.file_name <=> b.file_name;
}

void sort_replays(std::vector<ReplaySummary>& list, bool sort_by_score) {
  std::stable_sort(list.begin(), list.end(), [sort_by_score](const ReplaySummary& a, const ReplaySummary& b) {
    return compare_replays(a, b, sort_by_score) < 0;
  });
}

// Makes a plain ASCII name from any input: "My run.RPY" becomes "My_run.rpy". A character outside
// the allowed set gives one underscore however many bytes it has.
std::string rpy_file_name(std::string_view name) {
  if (ends_with_rpy(name)) name.remove_suffix(4);
  std::string out;
  std::size_t pos = 0;
  while (pos < name.size()) {
    const char32_t c = base::utf8_next(name, pos);
    const bool keep = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
                      c == U'-' || c == U'.' || c == U'_';
    out += keep ? static_cast<char>(c) : '_';
  }
  const std::size_t lead = out.find_first_not_of('.');
  // Leading dots are removed so that the copy isn't a hidden file; a name made only of dots
  // becomes "replay".
  out = lead == std::string::npos ? std::string() : out.substr(lead);
  if (out.empty()) out = "replay";
  // Everything is ASCII by now, so the cut can't split a character, and the whole name is at most
  // 56 bytes.
  if (out.size() > 52) out.resize(52);
  return out + ".rpy";
}

std::string unique_rpy_name(const fs::path& folder, std::string_view name) {
  std::set<std::string> taken;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
    taken.insert(unicode_lower(it->path().filename().string()));
  // Compared without regard to case, so "Run.rpy" counts as taken when "run.rpy" exists.
  if (!taken.contains(unicode_lower(name))) return std::string(name);
  std::string_view stem = name;
  // Expects a name ending in ".rpy", as rpy_file_name returns it: "run.rpy" becomes "run_2.rpy".
  if (stem.size() >= 4) stem.remove_suffix(4);
  // One of the first |taken| + 1 numbers from 2 on is free.
  for (std::size_t n = 2; n < taken.size() + 3; ++n) {
    std::string candidate = std::string(stem) + "_" + std::to_string(n) + ".rpy";
    if (!taken.contains(unicode_lower(candidate))) return candidate;
  }
  return std::string(name);
}

Expected<fs::path, std::string> copy_replay_into(const fs::path& source, const fs::path& folder) {
  const fs::path last = source.filename();
  const std::string component = last == "." || last == ".." ? std::string() : base::utf8_lossy(last.string());
  std::string name = unique_rpy_name(folder, rpy_file_name(component));
  fs::path target = folder / name;
  // Captures target by reference, so after a change of name the message shows the path last tried.
  auto failure = [&](int code) {
    return unexpected(display_path(target) + ": " +
                      base::IoError{"copy", target.string(), std::strerror(code), code}.system_text());
  };

  base::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return failure(errno);
  struct stat st{};
  if (::fstat(in.get(), &st) != 0) return failure(errno);
  // Checked on the opened file and not on the path, so the file tested is the one copied. Opening
  // follows symlinks, which is why a link to a regular file passes.
  if (!S_ISREG(st.st_mode))
    return unexpected(display_path(target) + ": the source path is neither a regular file nor a symlink to a regular file");

  // The name was free when the folder was listed; a file that appeared since
  // is never replaced: the next free name is taken instead.
  int out_fd = -1, open_err = 0;
  for (int attempt = 0; attempt < 64; ++attempt) {
    // O_EXCL makes the creation fail when the name exists, which closes the gap between listing
    // and opening.
    out_fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out_fd >= 0) break;
    open_err = errno;
    if (open_err != EEXIST) break;
    std::string next = unique_rpy_name(folder, name);
    // The same name again means that the listing doesn't show the file the open ran into, so
    // another try would change nothing.
    if (next == name) break;
    name = std::move(next);
    target = folder / name;
  }
  if (out_fd < 0) return failure(open_err);
  base::UniqueFd out(out_fd);
  // The mode passed to open is cut by the umask, so the source's permissions are set separately
  // afterwards.
  int err = ::fchmod(out.get(), st.st_mode & 07777) == 0 ? 0 : errno;
  if (err == 0) err = copy_bytes(in.get(), out.get());
  // Some file systems report a failed write only at close, so its result counts too, but it
  // doesn't replace an earlier error.
  if (const int close_err = out.close(); err == 0) err = close_err;
  if (err != 0) {
    // A partial copy would be listed as a damaged replay.
    ::unlink(target.c_str());
    return failure(err);
  }
  return target;
}

}  // namespace velk
