// velk-import: the patch importer from a shell.
//   velk-import list BASE --server URL [--trust PEM]
//     runs the language-list job with BASE as the config folder and prints one
//     line per language: its patch id, title, what it builds on, its counts.
//   velk-import fetch CODE BASE --server URL [--trust PEM]
//     resolves the language's patch stack into BASE/sorpatcher, printing each
//     status line, then the revision folder.
// A failure prints its error chain and ends with status 1.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "translations/pack_source.hpp"
#include "translations/translations.hpp"
#include "velk/sorpatcher/stack.hpp"

namespace {

using namespace velk;

int usage() {
  std::fprintf(stderr,
               "usage: velk-import list BASE --server URL [--trust PEM]\n"
               "       velk-import fetch CODE BASE --server URL [--trust PEM]\n");
  return 2;
}

class PrintingReporter final : public ImportReporter {
 public:
  void report_status(std::string_view message) override {
    std::lock_guard lock(lock_);
    std::printf("%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stdout);
  }
  void report_progress(std::uint64_t, std::uint64_t) override {}

 private:
  std::mutex lock_;
};

int list(const std::filesystem::path& base, const sorpatcher::PatchServerConfig& config) {
  TranslationsContext ctx(base, make_patch_source(config));
  if (!ctx.start_language_list()) return 1;
  ctx.join();
  const TranslationsState s = pack_list_snapshot(*ctx.shared());
  if (const auto* failed = s.result ? std::get_if<JobFailed>(&*s.result) : nullptr) {
    std::fprintf(stderr, "velk-import: %s: %s\n", failed->lang_code.c_str(), failed->message.c_str());
    return 1;
  }
  for (const LanguageEntry& e : s.languages.value_or(std::vector<LanguageEntry>{})) {
    std::printf("%s\t%s\t%s\t%llu/%llu texts, %llu pictures\t%s\n", e.patch_id.c_str(), e.display_title.c_str(),
                e.builds_on.empty() ? "-" : fmt::format("{}", fmt::join(e.builds_on, ",")).c_str(),
                static_cast<unsigned long long>(e.own_texts), static_cast<unsigned long long>(e.stack_texts),
                static_cast<unsigned long long>(e.image_count), e.files_digest.c_str());
  }
  return 0;
}

int fetch(const std::string& code, const std::filesystem::path& base, const sorpatcher::PatchServerConfig& config) {
  auto id = pack_id_for_language(code);
  if (!id) {
    std::fprintf(stderr, "velk-import: %s\n", id.error().chain().c_str());
    return 1;
  }
  sorpatcher::PatchServer server(config);
  PrintingReporter reporter;
  auto stack = sorpatcher::resolve_patch_stack(server, *id, base / "sorpatcher", reporter);
  if (!stack) {
    std::fprintf(stderr, "velk-import: %s\n", stack.error().chain().c_str());
    return 1;
  }
  std::printf("%s\n", stack->dir.string().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  sorpatcher::PatchServerConfig config;
  bool have_server = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc) {
      config.server_base = argv[++i];
      if (!config.server_base.ends_with('/')) config.server_base += '/';
      have_server = true;
    } else if (std::strcmp(argv[i], "--trust") == 0 && i + 1 < argc) {
      config.trust_file = argv[++i];
    } else if (argv[i][0] == '-') {
      return usage();
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  if (!have_server || positional.empty()) return usage();
  if (positional[0] == "list" && positional.size() == 2) return list(positional[1], config);
  if (positional[0] == "fetch" && positional.size() == 3) return fetch(positional[1], positional[2], config);
  return usage();
}
