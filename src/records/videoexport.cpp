#include "videoexport.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <vector>

extern char** environ;

namespace velk {

bool probe_ffmpeg(std::string_view program) {
  if (program.empty()) return false;
  const std::string name(program);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  for (const int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  char version[] = "-version";
  std::vector<char*> argv{const_cast<char*>(name.c_str()), version, nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The export itself is not built yet: every job ends at once with a failure.
void start_video_export(VideoExportJob job) {
  if (job.status) job.status->finish(ExportStatus::Failed{"video export is not part of this build yet"});
  if (job.ui) job.ui();
}

}  // namespace velk
