/*
 * Asks the user for files and folders by running zenity or kdialog and reading the answer from its
 * standard output. Each DesktopDialogs method builds one argument vector per program and tries
 * them in order until one starts. run_picker does the process work and reports separately whether
 * the program started and what it printed. The single-path methods go through first_picker, while
 * open_files splits the output into lines itself. The error box needs neither program and goes to
 * SDL.
 */
#include "platform/dialogs.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <SDL.h>

extern char** environ;

namespace velk {
namespace {

constexpr std::size_t MAX_PICKER_OUTPUT = 64 * 1024;

// The chosen path: the program's output without its line end; none when empty.
std::optional<std::filesystem::path> chosen(std::optional<std::string> out) {
  if (!out) return std::nullopt;
  while (!out->empty() && (out->back() == '\n' || out->back() == '\r')) out->pop_back();
  if (out->empty()) return std::nullopt;
  return std::filesystem::path(*out);
}

// zenity first, then kdialog; a program that is not installed is skipped.
std::optional<std::filesystem::path> first_picker(const std::vector<std::vector<std::string>>& commands) {
  for (const auto& argv : commands) {
    bool ran = false;
    auto out = run_picker(argv, ran);
    // A program that started settles the matter even when the user cancelled; otherwise cancelling
    // zenity would bring up kdialog's dialog next.
    if (ran) return chosen(std::move(out));
  }
  return std::nullopt;
}

// "*.zip *.ZIP": the patterns of one filter.
std::string filter_patterns(const FileDialogFilter& f) {
  std::string patterns;
  for (const std::string& e : f.extensions) {
    if (!patterns.empty()) patterns += ' ';
    patterns += "*.";
    patterns += e;
  }
  return patterns;
}

// zenity's --file-filter arguments, one per filter.
void add_zenity_filters(std::vector<std::string>& argv, const FileDialogRequest& r) {
  for (const FileDialogFilter& f : r.filters) {
    // A filter without extensions would have no pattern to show, so it is left out; kdialog_filter
    // does the same.
    if (f.extensions.empty()) continue;
    // A filter "Archives" with zip and 7z becomes "--file-filter=Archives | *.zip *.7z".
    argv.push_back("--file-filter=" + f.name + " | " + filter_patterns(f));
  }
}

// kdialog's one filter argument: "patterns|name" lines.
std::optional<std::string> kdialog_filter(const FileDialogRequest& r) {
  // Two filters become "*.zip|Archives" and "*.png|Images" joined by a line break in one argument.
  std::string out;
  for (const FileDialogFilter& f : r.filters) {
    if (f.extensions.empty()) continue;
    if (!out.empty()) out += '\n';
    out += filter_patterns(f) + "|" + f.name;
  }
  // None, not an empty string, so the caller adds no argument at all.
  if (out.empty()) return std::nullopt;
  return out;
}

// The path a dialog starts at: the start folder with the suggested name in it.
std::string start_path(const FileDialogRequest& r, bool with_name) {
  std::filesystem::path p = r.start_folder.value_or(std::filesystem::path());
  // With the folder /home/u and the name a.zip, a save dialog starts at "/home/u/a.zip" and an
  // open dialog at "/home/u/". With neither folder nor name the path is empty.
  if (with_name && !r.suggested_name.empty()) p /= r.suggested_name;
  else if (r.start_folder) p /= "";  // a trailing "/" names the folder itself
  return p.string();
}

// The three file dialogs the tools are asked for.
enum class FileDialogKind { Save, Open, OpenMany };

// zenity's arguments for a file dialog: the kind's flags, the title, the
// start path and the filters.
std::vector<std::string> zenity_file_args(const FileDialogRequest& r, FileDialogKind kind) {
  std::vector<std::string> argv{"zenity", "--file-selection"};
  if (kind == FileDialogKind::Save) argv.insert(argv.end(), {"--save", "--confirm-overwrite"});
  // The separator is a real line break, so the output has the one-path-a-line form that open_files
  // splits.
  if (kind == FileDialogKind::OpenMany) argv.insert(argv.end(), {"--multiple", "--separator=\n"});
  // The title is an argument of its own, so spaces or quotes in it need no escaping.
  argv.insert(argv.end(), {"--title", r.title});
  const std::string start = start_path(r, kind == FileDialogKind::Save);
  if (!start.empty()) argv.insert(argv.end(), {"--filename", start});
  add_zenity_filters(argv, r);
  return argv;
}

// kdialog's arguments for a file dialog: the title, the kind's operation on
// the start path ("." without one), the filter and, for several files, the
// flags that give one path a line.
std::vector<std::string> kdialog_file_args(const FileDialogRequest& r, FileDialogKind kind) {
  const std::string start = start_path(r, kind == FileDialogKind::Save);
  // The start path has to be present because kdialog tells its arguments apart by position:
  // without it the filter would be taken for the start path.
  std::vector<std::string> argv{"kdialog", "--title", r.title,
                                kind == FileDialogKind::Save ? "--getsavefilename" : "--getopenfilename",
                                start.empty() ? "." : start};
  if (auto f = kdialog_filter(r)) argv.push_back(*f);
  if (kind == FileDialogKind::OpenMany) argv.insert(argv.end(), {"--multiple", "--separate-output"});
  return argv;
}

}  // namespace

// The request is taken by value and handed back, so calls can be chained and a request passed as a
// copy stays unchanged.
FileDialogRequest dialog_add_filter(FileDialogRequest request, std::string_view name,
                                    std::span<const std::string_view> extensions) {
  FileDialogFilter f{std::string(name), {}};
  for (std::string_view e : extensions) f.extensions.emplace_back(e);
  request.filters.push_back(std::move(f));
  return request;
}

std::optional<std::string> run_picker(const std::vector<std::string>& argv, bool& ran) {
  ran = false;
  if (argv.empty()) return std::nullopt;
  int fds[2];
  // Both ends close by themselves when a program is started. The copy that dup2 puts on the
  // child's standard output does not inherit that flag, so only it survives there.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which outlive the spawn call; the cast is there
  // because the spawn interface takes non-const pointers.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  // The argument list has to end with a null pointer.
  args.push_back(nullptr);
  pid_t pid = 0;
  // The error number is the return value here, not errno. On failure `ran` stays false, which
  // sends the callers on to the next program.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  // The parent's write end is closed right after this, before the reading: while it stayed open,
  // read would never report the end of the output.
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  ran = true;
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    // A signal can interrupt the read without any output being lost, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Past the cap the output is drained but not kept.
    if (out.size() < MAX_PICKER_OUTPUT) out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // The wait comes after the output was read to its end. The other way round, a child blocked on a
  // full pipe would never exit and the wait would never return.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (out.size() > MAX_PICKER_OUTPUT || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

std::optional<std::filesystem::path> DesktopDialogs::pick_file(std::string_view title, std::string_view filter_name,
                                                               std::span<const std::string_view> extensions) {
  std::string patterns;
  for (std::string_view e : extensions) {
    if (!patterns.empty()) patterns += ' ';
    patterns += "*.";
    patterns += e;
  }
  std::vector<std::vector<std::string>> commands{
      {"zenity", "--file-selection", "--title", std::string(title)},
      {"kdialog", "--title", std::string(title), "--getopenfilename", "."},
  };
  // The two programs want opposite orders: the name before the patterns for zenity, after them for
  // kdialog. Without extensions neither gets a filter.
  if (!patterns.empty()) {
    commands[0].push_back("--file-filter=" + std::string(filter_name) + " | " + patterns);
    commands[1].push_back(patterns + "|" + std::string(filter_name));
  }
  return first_picker(commands);
}

std::optional<std::filesystem::path> DesktopDialogs::pick_folder(std::string_view title) {
  return first_picker({
      {"zenity", "--file-selection", "--directory", "--title", std::string(title)},
      {"kdialog", "--title", std::string(title), "--getexistingdirectory"},
  });
}

std::optional<std::filesystem::path> DesktopDialogs::save_file(const FileDialogRequest& r) {
  return first_picker({zenity_file_args(r, FileDialogKind::Save), kdialog_file_args(r, FileDialogKind::Save)});
}

std::optional<std::filesystem::path> DesktopDialogs::open_file(const FileDialogRequest& r) {
  return first_picker({zenity_file_args(r, FileDialogKind::Open), kdialog_file_args(r, FileDialogKind::Open)});
}

std::vector<std::filesystem::path> DesktopDialogs::open_files(const FileDialogRequest& r) {
  const std::vector<std::string> zenity = zenity_file_args(r, FileDialogKind::OpenMany);
  const std::vector<std::string> kdialog = kdialog_file_args(r, FileDialogKind::OpenMany);
  std::vector<std::filesystem::path> picked;
  // first_picker is not used here because it makes the whole output one path.
  for (const auto& argv : {zenity, kdialog}) {
    bool ran = false;
    const std::optional<std::string> out = run_picker(argv, ran);
    if (!ran) continue;
    // One path a line; empty lines are no paths.
    const std::string text = out.value_or(std::string());
    std::size_t start_at = 0;
    // For "/a", a line break, "/b" and a line break (6 characters), the first pass takes 0 to 2,
    // the second 3 to 5, and start_at 6 ends the loop.
    while (start_at < text.size()) {
      std::size_t end = text.find('\n', start_at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start_at, end - start_at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) picked.emplace_back(line);
      start_at = end + 1;
    }
    // The first program that ran is the last one asked, whether or not anything was picked.
    break;
  }
  return picked;
}

void DesktopDialogs::show_error(std::string_view title, std::string_view message) {
  // SDL takes null-terminated strings, which a string_view need not be.
  const std::string t(title), m(message);
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t.c_str(), m.c_str(), nullptr);
}

}  // namespace velk
