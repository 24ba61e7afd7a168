// A stand-in "ffmpeg" for the export's tests: a shell script in a folder of
// its own that numbers its runs (1 is normally the probe), records each
// run's arguments one per line in "args.N", and does what "run.N" says
// (shell assignments): `status` (exit code), `sig` (a signal it sends
// itself), `err` (printf text for its error output), `close_stdin` (closes
// its input at once), `hang` (creates its output file and sleeps). Without
// any of them the picture pass copies its input into its output file and the
// mux writes the video and the sound one after the other into the output.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "velk/testing/bytes.hpp"

namespace velk::testing {

class FakeFfmpeg {
 public:
  explicit FakeFfmpeg(const std::filesystem::path& folder) : dir_(folder) {
    std::filesystem::create_directories(dir_);
    std::ofstream(program()) << R"(#!/bin/sh
dir=$(dirname "$0")
n=$(( $(cat "$dir/count" 2>/dev/null || echo 0) + 1 ))
echo "$n" > "$dir/count"
for a in "$@"; do printf '%s\n' "$a"; done > "$dir/args.$n"
status=0; sig=; close_stdin=; err=; hang=
if [ -f "$dir/run.$n" ]; then . "$dir/run.$n"; fi
for last in "$@"; do :; done
if [ "$1" = "-version" ]; then exit $status; fi
if [ -n "$close_stdin" ]; then
  exec 0<&-
elif [ -n "$hang" ]; then
  : > "$last"
  exec sleep 30
else
  case " $* " in
    *" rawvideo "*) cat > "$last" ;;
    *) cat "$6" "$8" > "$last" ;;
  esac
fi
if [ -n "$err" ]; then printf "$err" >&2; fi
if [ -n "$sig" ]; then kill -"$sig" $$; fi
exit $status
)";
    ::chmod(program().c_str(), 0755);
  }

  std::filesystem::path program() const { return dir_ / "ffmpeg"; }
  // What run n does (shell assignments).
  void on_run(int n, const std::string& script) const {
    std::ofstream(dir_ / ("run." + std::to_string(n))) << script << "\n";
  }
  int runs() const {
    std::ifstream in(dir_ / "count");
    int n = 0;
    in >> n;
    return n;
  }
  // Run n's arguments after the program's name; none when it did not run.
  std::optional<std::vector<std::string>> args(int n) const {
    std::ifstream in(dir_ / ("args." + std::to_string(n)));
    if (!in) return std::nullopt;
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

 private:
  std::filesystem::path dir_;
};

}  // namespace velk::testing
