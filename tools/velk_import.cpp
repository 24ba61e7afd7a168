// velk-import: the patch importer from a shell.
//   velk-import list BASE --server URL [--trust PEM]
//     runs the language-list job with BASE as the config folder and prints one
//     line per language: its patch id, title, what it builds on, its counts.
//   velk-import fetch CODE BASE --server URL [--trust PEM]
//     resolves the language's patch stack into BASE/sorpatcher, printing each
//     status line, then the revision folder.
//   velk-import tables PATCH_DIR... --game G
//     converts the patch folders (chain order, the base patch last) with the
//     game's texts and prints the five tables, the notes and the slot
//     coverage; writes nothing.
//   velk-import build CODE BASE --game G --server URL [--trust PEM]
//     runs the pack build job with BASE as the config folder, printing its
//     status lines, then the installed pack's coverage.
// A failure prints its error chain and ends with status 1.
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "translations/jobs.hpp"
#include "translations/pack_source.hpp"
#include "translations/translations.hpp"
#include "velk/sorpatcher/build.hpp"
#include "velk/sorpatcher/coverage.hpp"
#include "velk/sorpatcher/documents.hpp"
#include "velk/sorpatcher/stack.hpp"

namespace {

using namespace velk;

int usage() {
  std::fprintf(stderr,
               "usage: velk-import list BASE --server URL [--trust PEM]\n"
               "       velk-import fetch CODE BASE --server URL [--trust PEM]\n"
               "       velk-import tables PATCH_DIR... --game G\n"
               "       velk-import build CODE BASE --game G --server URL [--trust PEM]\n");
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

int tables(const std::vector<std::filesystem::path>& dirs, const std::filesystem::path& game) {
  auto texts = read_game_texts(game);
  if (!texts) {
    std::fprintf(stderr, "velk-import: %s\n", texts.error().chain().c_str());
    return 1;
  }
  auto patch = sorpatcher::load_patch_tables(dirs);
  if (!patch) {
    std::fprintf(stderr, "velk-import: %s\n", patch.error().chain().c_str());
    return 1;
  }
  sorpatcher::ImportNotes notes;
  const sorpatcher::PackTables tables = sorpatcher::convert_patch_tables(*patch, *texts, notes);
  for (const auto& [name, table] : tables) {
    std::printf("== text/%s\n%s", name.c_str(), sorpatcher::json_table_text(table).c_str());
  }
  std::printf("== notes\n%s", sorpatcher::render_notes(notes).c_str());
  const auto coverage = sorpatcher::slot_coverage(sorpatcher::slot_keys(*texts), tables);
  std::printf("== coverage of the vanilla slots\n%s", coverage.text.c_str());
  return 0;
}

int build(const std::string& code, const std::filesystem::path& base, const std::filesystem::path& game,
          const sorpatcher::PatchServerConfig& config) {
  // The job repaints after each status change, outside its lock.
  std::shared_ptr<TranslationsShared> shared;
  std::mutex lock;
  std::string last;
  TranslationsContext ctx(base, make_patch_source(config), [&] {
    std::lock_guard guard(lock);
    if (!shared) return;
    const std::string status = pack_list_snapshot(*shared).status;
    if (status != last && !status.empty()) std::printf("%s\n", status.c_str());
    std::fflush(stdout);
    last = status;
  });
  {
    std::lock_guard guard(lock);
    shared = ctx.shared();
  }
  if (!ctx.start_build(code, game)) return 1;
  ctx.join();
  const TranslationsState s = pack_list_snapshot(*ctx.shared());
  if (const auto* failed = s.result ? std::get_if<JobFailed>(&*s.result) : nullptr) {
    std::fprintf(stderr, "velk-import: %s: %s\n", failed->lang_code.c_str(), failed->message.c_str());
    return 1;
  }
  if (const auto* done = s.result ? std::get_if<JobInstalled>(&*s.result) : nullptr) {
    std::printf("installed %s (%.1f%% of the game's text slots)\n", (base / "packs" / pack_id_for_language(code).value_or(code)).string().c_str(),
                done->translated_pct);
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> positional;
  sorpatcher::PatchServerConfig config;
  bool have_server = false;
  std::optional<std::filesystem::path> game;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc) {
      config.server_base = argv[++i];
      if (!config.server_base.ends_with('/')) config.server_base += '/';
      have_server = true;
    } else if (std::strcmp(argv[i], "--game") == 0 && i + 1 < argc) {
      game = argv[++i];
    } else if (std::strcmp(argv[i], "--trust") == 0 && i + 1 < argc) {
      config.trust_file = argv[++i];
    } else if (argv[i][0] == '-') {
      return usage();
    } else {
      positional.emplace_back(argv[i]);
    }
  }
  if (positional.empty()) return usage();
  if (positional[0] == "tables" && positional.size() >= 2 && game) {
    return tables(std::vector<std::filesystem::path>(positional.begin() + 1, positional.end()), *game);
  }
  if (!have_server) return usage();
  if (positional[0] == "build" && positional.size() == 3 && game) {
    return build(positional[1], positional[2], *game, config);
  }
  if (positional[0] == "list" && positional.size() == 2) return list(positional[1], config);
  if (positional[0] == "fetch" && positional.size() == 3) return fetch(positional[1], positional[2], config);
  return usage();
}
