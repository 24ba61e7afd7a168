// velk's entry: logging first, then the folders, settings and command line,
// the log file and the panic hook, and the decision how the game is reached.
// Then the App runs the window's event loop until the program ends.
#include <cstdio>
#include <string>
#include <vector>

#include "app.hpp"
#include "launcher/start_path.hpp"
#include "platform/crashlog.hpp"
#include "platform/dialogs.hpp"
#include "platform/root.hpp"
#include "start_timeline.hpp"
#include "startup.hpp"
#include "translations/translations.hpp"

int main(int argc, char** argv) {
  velk::start_timeline::begin();
  // Before anything can fail: every warning and error is recorded from here on.
  velk::configure_console_from_env();
  velk::install_logger();

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  const velk::ProcessEnvironment env;
  auto settings = velk::start_up(args, env);
  velk::start_timeline::mark("settings");
  if (!settings) {
    const velk::CliOutcome& outcome = settings.error();
    std::FILE* stream = outcome.kind == velk::CliOutcome::Kind::Help ? stdout : stderr;
    std::fputs(outcome.text.c_str(), stream);
    if (!outcome.text.ends_with('\n')) std::fputc('\n', stream);
    return outcome.exit_status();
  }

  velk::open_log_file(settings->paths.config_dir);
  velk::install_panic_hook();
  velk::remove_old_write_leftovers(*settings);
  if (settings->paths.config_dir) velk::restore_stepped_aside_packs(*settings->paths.config_dir / "packs");

  velk::DesktopDialogs dialogs;
  velk::StartDecision start = velk::decide_game_start(std::move(*settings), env, dialogs);
  if (auto* exit = std::get_if<velk::StartExit>(&start)) return exit->status;

  auto& game = std::get<velk::GameStart>(start);
  velk::start_timeline::mark("game folder");
  return velk::run_app(std::move(game.source), std::move(game.settings), game.use_launcher);
}
