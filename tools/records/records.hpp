// velk-records: prints what the launcher's record tabs show, from a shell.
// Each subcommand lives in its own file of this folder and registers itself
// with one `RecordsCommand` object at namespace scope:
//
//   const velk::records::RecordsCommand stats{"stats", "SAVE_DIR [GAME_DIR]", "...", run_stats};
//
// The tool's main gives it the arguments after the subcommand's name; its
// result is the exit status (2 for a usage error, as `usage_error` gives).
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace velk::records {

using CommandFn = int (*)(std::span<const std::string> args);

struct RecordsCommand {
  RecordsCommand(std::string_view name, std::string_view usage, std::string_view summary, CommandFn run);
  std::string_view name, usage, summary;
  CommandFn run;
};

// Prints "velk-records NAME: WHY" and the subcommand's usage to stderr; gives 2.
int usage_error(std::string_view name, std::string_view why);

}  // namespace velk::records
