// The program's own command-line parser, built from the settings table.
#include "cli.hpp"

#include <fmt/format.h>

#include "settings/portcfg.hpp"
#include "velk/base/text.hpp"

namespace velk {
namespace {

constexpr std::string_view ABOUT = "Sorano Vigil (Lantern Vigil) engine port";
constexpr std::string_view USAGE = "Usage: velk [OPTIONS] [GAME DIR]";
constexpr std::string_view GAME_DIR_DISPLAY = "[GAME DIR]";
constexpr std::string_view AFTER_HELP[] = {
    "Each switch is also an env var (shown), a web URL parameter (name without VELK_, lowercase) and a",
    "`key = value` line in port.cfg. Priority: command line > env > port.cfg > default.",
    "Booleans take 1/0, true/false or on/off; `--switch` alone means on, `--no-switch` off.",
    "The launcher screen turned off (launcher = off): hold Shift while velk starts to show it again.",
    "In the game: F1 port menu, F11 or Alt+Enter fullscreen, F3 hitbox viewer (off → player → all). While a",
    "replay plays: F5 pause / resume, F6 one frame (pauses), F7 slower, F8 faster (¼× ½× 1× 2× 4× 8×).",
};

std::string dashed(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

// Changes ASCII letters only and leaves other bytes alone, so UTF-8 text stays whole and the
// locale has no say.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// One declared option: a setting's own option, or the hidden "no-" form of a switch.
struct CliOption {
  // Points at the setting in ENTRIES. A switch's plain and "no-" options share the same entry and
  // differ only in the negative flag.
  const Entry* entry = nullptr;
  bool negative = false;
  std::string long_name;
  std::vector<std::string> names;  // the long name and every hidden alias
  std::string value_name;

  bool is_switch() const { return entry->kind.tag == EntryTag::Bool; }
  // The option as help and errors show it: "--scale <1-4>", "--fullscreen[=<on|off>]".
  std::string display() const {
    // The negative form takes no value, so none is shown.
    if (negative) return "--" + long_name;
    if (is_switch()) return fmt::format("--{}[=<{}>]", long_name, value_name);
    return fmt::format("--{} <{}>", long_name, value_name);
  }
};

// The placeholder for a value in help and errors. It only describes the value; EntryValueParser
// does the checking.
std::string value_name(const Entry& e) {
  switch (e.kind.tag) {
    case EntryTag::Bool: return "on|off";
    case EntryTag::Choice: return upper(e.key);
    case EntryTag::Range: {
      // max - min overflows i64 for the full range; as unsigned it is exact, since max >= min.
      if (static_cast<std::uint64_t>(e.kind.max) - static_cast<std::uint64_t>(e.kind.min) <= 1000)
        return fmt::format("{}-{}", e.kind.min, e.kind.max);
      // Limits more than 1000 apart are not spelled out: 0 to 1000 shows as "0-1000", 0 to 1001 as
      // "N".
      return "N";
    }
    case EntryTag::Text: return std::string(e.kind.hint);
    case EntryTag::Dir: return "PATH";
    case EntryTag::File: return "FILE";
  }
  return {};
}

// Keeps the names unique, since the spelling taken from the variable is often the key again.
void add_name(std::vector<std::string>& names, std::string name) {
  for (const auto& n : names)
    if (n == name) return;
  names.push_back(std::move(name));
}

// Declares the options in the order of ENTRIES, each switch directly followed by its "no-" form.
// Help and manual page keep this order within a group, and the parser takes the first option that
// has the name.
std::vector<CliOption> declare_options() {
  std::vector<CliOption> out;
  for (const Entry& e : ENTRIES) {
    CliOption o;
    o.entry = &e;
    o.long_name = dashed(e.key);
    o.names = {o.long_name, std::string(e.key)};
    // The variable's name works as an alias too: VELK_SOME_NAME would give some_name and
    // some-name. The prefix test needs the lowercase text, and a variable without the prefix keeps
    // its whole name.
    std::string env = base::ascii_lower(e.env);
    if (env.starts_with("velk_")) env.erase(0, 5);
    add_name(o.names, env);
    add_name(o.names, dashed(env));
    o.value_name = value_name(e);
    out.push_back(o);
    if (e.kind.tag == EntryTag::Bool) {
      CliOption n;
      n.entry = &e;
      n.negative = true;
      // The long name has dashes (--no-integer-scale) and the hidden alias
      // the key as written (--no_integer_scale); no other spelling is declared.
      n.long_name = "no-" + dashed(e.key);
      n.names = {n.long_name};
      add_name(n.names, "no_" + std::string(e.key));
      out.push_back(n);
    }
  }
  return out;
}

// Messages from EntryValueParser::parse already end in a newline and the others do not; evening
// that out leaves exactly one blank line before the usage line.
CliOutcome usage_error(std::string_view message) {
  std::string text = "error: ";
  text += message;
  if (!text.ends_with('\n')) text += '\n';
  text += fmt::format("\n{}\n\nFor more information, try '--help'.\n", USAGE);
  return CliOutcome{CliOutcome::Kind::UsageError, std::move(text)};
}

// "--fullscreen off" becomes "--fullscreen=off" when the next argument is a
// switch word, so that a switch's optional value can follow it with a space
// while "--fullscreen /games/x" keeps the folder as the positional argument.
std::vector<std::string> join_switch_values(const std::vector<std::string>& args) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.starts_with("--") && a.find('=') == std::string::npos && i + 1 < args.size()) {
      // Looks the name up in the settings table as typed after the dashes, since the declared
      // options are not at hand here.
      const Entry* e = find_entry(std::string_view(a).substr(2));
      const std::string& next = args[i + 1];
      // The empty test keeps a blank next argument from being joined, whatever the switch parser
      // makes of blank text.
      if (e && e->kind.tag == EntryTag::Bool && !trim(next).empty() && parse_bool_setting(next)) {
        // The arguments "--fullscreen", "off", "/games/x" come out as "--fullscreen=off",
        // "/games/x". The extra step of i skips the word just joined, which would otherwise be
        // read again as the game folder.
        out.push_back(a + "=" + next);
        ++i;
        continue;
      }
    }
    out.push_back(a);
  }
  return out;
}

// An option's help line after its name: the setting's help, its variable,
// its default and the values a short choice takes (help and manual page alike).
std::string option_help(const Entry& e) {
  // Gives text of the form "help (VARIABLE, default X) [possible values: a, b]". The default is
  // left out when the table has none, and the list when possible_values returns nothing.
  std::string help = fmt::format("{} ({}", e.help, e.env);
  if (!e.default_text.empty()) help += fmt::format(", default {}", e.default_text);
  help += ")";
  const auto possible = EntryValueParser{&e}.possible_values();
  if (!possible.empty()) help += fmt::format(" [possible values: {}]", fmt::join(possible, ", "));
  return help;
}

// The variables the program reads besides the settings' own.
struct OtherVariable {
  std::string_view name;
  std::string_view meaning;
};
// Printed by manual_page after the settings' own variables. The texts go through roff() there, so
// they are written here without roff escapes.
constexpr OtherVariable OTHER_VARIABLES[] = {
    {"VELK_SHOT_FILE", "the file a --shot run writes its picture to (default /tmp/velk_shot.png)"},
    {"VELK_UPDATE_JSON", "a file whose text stands in for the update service's reply (for testing the update check)"},
    {"APPDIR", "the folder of a program bundle: a game folder in APPDIR/usr/share/velk/game is found without a "
               "setting"},
    {"HOME", "the home folder, else the user database's"},
    {"XDG_CONFIG_HOME", "the configuration base folder (default ~/.config); used only when absolute"},
    {"XDG_DATA_HOME", "the data base folder (default ~/.local/share), whose soundfonts folder is searched for a "
                      "SoundFont; used only when absolute"},
    {"SPDLOG_LEVEL", "the console log's level filter, by module (default: errors only)"},
    {"SPDLOG_COLOR", "the console log's colours: always, never or automatic"},
};

// Text as roff reads it: backslashes and dashes escaped, a line never
// starting with a control character.
std::string roff(std::string_view text) {
  // Works in one pass over the input, so the backslashes it adds are not escaped again. A dot or
  // quote counts as a control character only at the start of the text or after a newline: ".cfg"
  // gets a prefix, "port.cfg" does not.
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      if ((c == '.' || c == '\'') && (out.empty() || out.back() == '\n')) out += "\\&";
      out += c;
    }
  }
  return out;
}

}  // namespace

// Checks a value by setting it on a scratch Settings that is then dropped, so the real settings
// stay untouched. Only the check uses the trimmed text; the caller gets the text back as given.
Expected<std::string, std::string> EntryValueParser::parse(std::string_view text,
                                                           std::string_view option_display) const {
  Settings scratch;
  auto r = entry->set_from_text(scratch, trim(text));
  if (!r) return fail(fmt::format("invalid value '{}' for '{}': {}\n", text, option_display, r.error()));
  return std::string(text);
}

std::vector<std::string_view> EntryValueParser::possible_values() const {
  // Only a choice setting with at most nine values lists them; an empty result makes option_help
  // leave the list out.
  if (entry->kind.tag != EntryTag::Choice || entry->kind.choices.size() > 9) return {};
  return {entry->kind.choices.begin(), entry->kind.choices.end()};
}

// The settings are needed only for the path of port.cfg in the last line; the defaults shown come
// from the table, not from the current values.
std::string help_text(const Settings& settings) {
  const auto options = declare_options();
  std::string out = fmt::format("{}\n\n{}\n\nArguments:\n  {}\n          game folder (same as --game-dir)\n\n", ABOUT,
                                USAGE, GAME_DIR_DISPLAY);
  out += "Options:\n  -h, --help\n          Print help\n";
  for (std::size_t g = 0; g < GROUP_COUNT; ++g) {
    out += fmt::format("\n{}:\n", GROUP_TITLES[g]);
    for (const CliOption& o : options) {
      // Goes through all options once per group, so the sections follow GROUP_TITLES. The "no-"
      // forms are left out here and explained once in the closing text.
      if (o.negative || o.entry->group != g) continue;
      out += fmt::format("      {}\n          {}\n", o.display(), option_help(*o.entry));
    }
  }
  out += "\n";
  for (std::string_view line : AFTER_HELP) out += fmt::format("{}\n", line);
  const auto path = port_cfg_path(settings.paths);
  out += "port.cfg: ";
  // The path is converted because a file name on disk need not be valid UTF-8. The text ends
  // without a newline.
  out += path ? base::utf8_lossy(path->native()) : std::string("(no config dir)");
  return out;
}

// Builds the page from the same option list as help_text, so a new setting appears in both.
// Literal parts are already written as roff with their dashes escaped; inserted text must pass
// through roff() first.
std::string manual_page(std::string_view version) {
  const auto options = declare_options();
  std::string out = fmt::format(".TH VELK 6 \"\" \"velk {}\" \"Games\"\n", roff(version));
  out += fmt::format(".SH NAME\nvelk \\- {}\n", roff(ABOUT));
  out += ".SH SYNOPSIS\n.B velk\n[\\fIOPTIONS\\fR] [\\fIGAME DIR\\fR]\n";
  out += ".SH DESCRIPTION\n"
         "velk runs the 2\\-D shooting game Lantern Vigil from the data of an installed copy of the game "
         "(\\fIvelk.dat\\fR or the port's own \\fIvelk.pak\\fR in the game folder); it carries no game content. "
         "Without a game folder it shows the launcher, where one is chosen.\n.PP\n"
         "\\fIGAME DIR\\fR is the game folder (the same as \\fB\\-\\-game\\-dir\\fR). Without one, a folder "
         "named \\fIgame\\fR beside the program, or \\fI$APPDIR/usr/share/velk/game\\fR, is used when it holds the "
         "game data.\n";
  out += ".SH OPTIONS\n.TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nPrint help\n";
  for (std::size_t g = 0; g < GROUP_COUNT; ++g) {
    out += fmt::format(".SS {}\n", roff(GROUP_TITLES[g]));
    for (const CliOption& o : options) {
      if (o.negative || o.entry->group != g) continue;
      out += fmt::format(".TP\n.B {}\n{}\n", roff(o.display()), roff(option_help(*o.entry)));
    }
  }
  out += ".PP\n";
  for (std::string_view line : AFTER_HELP) out += roff(line) + "\n";
  out += ".SH ENVIRONMENT\nEach setting's variable takes the values of its option and is overridden by it:\n";
  for (const CliOption& o : options) {
    // A "no-" form has the same variable as its switch and would list it twice.
    if (o.negative) continue;
    out += fmt::format(".TP\n.B {}\nas \\fB\\-\\-{}\\fR\n", roff(o.entry->env), roff(o.long_name));
  }
  out += ".PP\nThe program also reads:\n";
  for (const OtherVariable& v : OTHER_VARIABLES) {
    out += fmt::format(".TP\n.B {}\n{}\n", roff(v.name), roff(v.meaning));
  }
  out += ".SH FILES\n"
         ".TP\n.I $XDG_CONFIG_HOME/velk/port.cfg\n"
         "The settings, one \\fIkey = value\\fR line each (the config folder is \\fI~/.config/velk\\fR when "
         "XDG_CONFIG_HOME is not set).\n"
         ".TP\n.I $XDG_CONFIG_HOME/velk/velk.log\nThe log of the last run.\n"
         ".TP\n.I $XDG_CONFIG_HOME/velk/last_error.txt\n"
         "The report of the last run that ended on a failure or a crash.\n"
         ".TP\n.I the save folder\n"
         "The setting \\fBsave_dir\\fR, else the config folder (the program's own folder when there is no home "
         "folder): \\fIscore.dat\\fR, \\fIvelk.cfg\\fR, the replays in \\fIreplay/\\fR, the screenshots in "
         "\\fIscreenshots/\\fR and the play statistics \\fIstats.jsonl\\fR.\n"
         ".PP\nA run with \\fB\\-\\-shot\\fR or another tool setting reads no \\fIport.cfg\\fR and writes no "
         "\\fIvelk.log\\fR.\n";
  // These codes are plain text with no link to the code that ends the program, so a changed exit
  // status has to be changed here as well.
  out += ".SH EXIT STATUS\n"
         ".TP\n.B 0\nA normal end: quit, the window closed, a tool run's end, the help.\n"
         ".TP\n.B 1\nThe program ended on a failure: the renderer failed, a reset failed, or the game folder given "
         "holds no game data.\n"
         ".TP\n.B 2\nA command\\-line error.\n"
         ".TP\n.B 101\nA crash; its report is in \\fIlast_error.txt\\fR.\n";
  return out;
}

// Works in two stages: every argument is parsed and checked first, and only then are the values
// applied to the local copy of the settings. The first problem or help request ends the parse, so
// a failing command line yields no half-changed settings.
Expected<Settings, CliOutcome> build_command_line(Settings settings, const std::vector<std::string>& args) {
  // Runs over all arguments before any parsing, so the error messages below quote only valid
  // UTF-8.
  for (const std::string& a : args)
    if (!base::is_utf8(a)) return fail(usage_error("invalid UTF-8 was detected in one or more arguments"));
  const auto options = declare_options();
  // The table must hold a game_dir entry: the positional folder is checked and applied through it.
  const Entry* game_dir = find_entry("game_dir");

  // A value that has passed its check and waits to be applied, in command-line order.
  struct Given {
    const Entry* entry;
    std::string text;
  };
  std::optional<std::string> positional;
  std::vector<Given> given;
  bool only_positional = false;

  const std::vector<std::string> joined = join_switch_values(args);
  for (std::size_t i = 0; i < joined.size(); ++i) {
    const std::string& a = joined[i];
    // An empty argument and a lone "-" count as positional, and so does everything after "--",
    // even when it begins with a dash.
    const bool dashes = !only_positional && a.size() > 1 && a[0] == '-';
    if (!dashes) {
      // Only one game folder can be given this way; a second positional argument is an error.
      if (positional) return fail(usage_error(fmt::format("unexpected argument '{}' found", a)));
      auto v = EntryValueParser{game_dir}.parse(a, GAME_DIR_DISPLAY);
      if (!v) return fail(usage_error(v.error()));
      positional = *v;
      continue;
    }
    if (a == "--") {
      only_positional = true;
      continue;
    }
    // Ends the parse at once, so later arguments are not looked at, while an error in an earlier
    // one is reported instead of the help.
    if (a == "-h" || a == "--help") return fail(CliOutcome{CliOutcome::Kind::Help, help_text(settings)});
    // -h is the only option with a single dash.
    if (!a.starts_with("--")) return fail(usage_error(fmt::format("unexpected argument '{}' found", a)));

    const std::string_view body = std::string_view(a).substr(2);
    const auto eq = body.find('=');
    // Splits at the first "=", so "--name=a=b" has the value "a=b". Without one, eq is npos and
    // substr takes the whole body as the name.
    const std::string_view name = body.substr(0, eq);
    // Points into options, which must stay unchanged while this is used. The loops run to the end
    // but keep the first match.
    const CliOption* option = nullptr;
    for (const CliOption& o : options)
      for (const std::string& n : o.names)
        if (n == name) option = option ? option : &o;
    if (!option) return fail(usage_error(fmt::format("unexpected argument '--{}' found", name)));

    std::string value;
    // Any value is refused here, even "off"; the option stands for the text "off" on the switch's
    // own entry.
    if (option->negative) {
      if (eq != std::string_view::npos)
        return fail(usage_error(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                            body.substr(eq + 1), option->display())));
      value = "off";
    } else if (eq != std::string_view::npos) {
      value = std::string(body.substr(eq + 1));
    } else if (option->is_switch()) {
      // A separate value such as "off" was joined with "=" beforehand, so a switch that gets here
      // stood alone.
      value = "on";
    } else if (i + 1 < joined.size()) {
      // Takes the next argument whatever it looks like, even one that begins with a dash, and
      // steps i past it so that it is not parsed again.
      value = joined[++i];
    } else {
      return fail(usage_error(
          fmt::format("a value is required for '{}' but none was supplied", option->display())));
    }
    auto v = EntryValueParser{option->entry}.parse(value, option->display());
    if (!v) return fail(usage_error(v.error()));
    given.push_back({option->entry, std::move(*v)});
  }

  // The positional folder goes first, so an explicit --game-dir wins over it.
  if (positional) settings.apply(SettingSource::CommandLine, "game dir", *game_dir, *positional);
  // Goes in the order given, so of "--fullscreen --no-fullscreen" the "off" is applied last.
  for (const Given& g : given) settings.apply(SettingSource::CommandLine, g.entry->key, *g.entry, g.text);
  return settings;
}

}  // namespace velk
