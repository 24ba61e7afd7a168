// The command line: one option per setting, declared from the settings table,
// applied over the settings of the start-up load as the strongest source.
// Help ends the program with status 0, a usage error with status 2.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.hpp"
#include "velk/base/expected.hpp"

namespace velk {

// What the caller prints before ending the program instead of running it.
struct CliOutcome {
  enum class Kind { Help, UsageError };
  Kind kind = Kind::Help;
  std::string text;  // help: for standard output; usage error: for standard error

  int exit_status() const { return kind == Kind::Help ? 0 : 2; }
};

// Judges an option's value the way the settings would: the trimmed text runs
// through the entry's checks and setter on throwaway default settings.
struct EntryValueParser {
  const Entry* entry = nullptr;

  // The untrimmed text, or "invalid value '{}' for '{}': {}\n" with the text,
  // the option as the help shows it and the setting's message.
  Expected<std::string, std::string> parse(std::string_view text, std::string_view option_display) const;
  // The accepted texts of a choice with at most nine values (shown, not enforced).
  std::vector<std::string_view> possible_values() const;
};

// The help screen for these settings (its last line names their port.cfg).
std::string help_text(const Settings& settings);

// The manual page velk.6 (man's roff) for the program of this version: the
// same options, in the same groups and words, as help_text, then every
// environment variable, the files and the exit statuses.
std::string manual_page(std::string_view version);

// Parses the arguments (without the program's own name) and applies every
// given value with source CommandLine, in command-line order.
Expected<Settings, CliOutcome> build_command_line(Settings settings, const std::vector<std::string>& args);

}  // namespace velk
