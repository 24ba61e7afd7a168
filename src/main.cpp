// velk's entry: folders, settings and command line so far; the game itself
// is not part of the program yet.
#include <cstdio>
#include <string>
#include <vector>

#include "startup.hpp"
#include "velk/base/log.hpp"

int main(int argc, char** argv) {
  velk::base::log::init_from_env();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  const velk::ProcessEnvironment env;
  auto settings = velk::start_up(args, env);
  if (!settings) {
    const velk::CliOutcome& outcome = settings.error();
    std::FILE* stream = outcome.kind == velk::CliOutcome::Kind::Help ? stdout : stderr;
    std::fputs(outcome.text.c_str(), stream);
    if (!outcome.text.ends_with('\n')) std::fputc('\n', stream);
    return outcome.exit_status();
  }
  std::puts("velk: settings loaded; the game is not built yet.");
  return 0;
}
