// velk-records SUBCOMMAND ARGS...: the subcommands register themselves, so
// that each one stays in its own file.
#include <cstdio>
#include <string>
#include <vector>

#include "records.hpp"

namespace velk::records {
namespace {

// Filled before main by the subcommands' namespace-scope objects; a function
// static, so that it exists before the first of them registers.
std::vector<const RecordsCommand*>& commands() {
  static std::vector<const RecordsCommand*> list;
  return list;
}

const RecordsCommand* find(std::string_view name) {
  for (const RecordsCommand* c : commands())
    if (c->name == name) return c;
  return nullptr;
}

void print_usage(std::FILE* out) {
  std::fprintf(out, "usage: velk-records SUBCOMMAND ARGS...\n");
  for (const RecordsCommand* c : commands())
    std::fprintf(out, "  %.*s %.*s\n      %.*s\n", static_cast<int>(c->name.size()), c->name.data(),
                 static_cast<int>(c->usage.size()), c->usage.data(), static_cast<int>(c->summary.size()),
                 c->summary.data());
}

}  // namespace

RecordsCommand::RecordsCommand(std::string_view n, std::string_view u, std::string_view s, CommandFn r)
    : name(n), usage(u), summary(s), run(r) {
  commands().push_back(this);
}

int usage_error(std::string_view name, std::string_view why) {
  std::fprintf(stderr, "velk-records %.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(why.size()), why.data());
  if (const RecordsCommand* c = find(name))
    std::fprintf(stderr, "usage: velk-records %.*s %.*s\n", static_cast<int>(c->name.size()), c->name.data(),
                 static_cast<int>(c->usage.size()), c->usage.data());
  return 2;
}

}  // namespace velk::records

int main(int argc, char** argv) {
  using namespace velk::records;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    print_usage(args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const RecordsCommand* c = find(args[0]);
  if (!c) {
    std::fprintf(stderr, "velk-records: unknown subcommand '%s'\n", args[0].c_str());
    print_usage(stderr);
    return 2;
  }
  return c->run(std::span<const std::string>(args).subspan(1));
}
