// velk-crashchild MODE ARGS...: one writer of the player's files run on its
// own through the program's code, for the kill tests, which stop it at any
// point and look at what it left. Every mode ends with status 0 when its
// write went through and 1 when it reported a failure (after printing it);
// either way the program carried on to its end.
//   stats FILE BATCHES      appends BATCHES batches of play events to FILE
//   portcfg DIR KEY VALUE   saves one setting into DIR/port.cfg
//   pack DIR GAME CODE      builds the translation pack of CODE under DIR
//                           from a local pack source, whose import writes a
//                           small pack through the crash-safe writer
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/stats.hpp"
#include "settings/portcfg.hpp"
#include "settings/settings.hpp"
#include "translations/pack_source.hpp"
#include "translations/translations.hpp"
#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/testing/translation_pack_writer.hpp"

namespace {

namespace fs = std::filesystem;

class PrintedNotices final : public velk::NoticeSink {
 public:
  void push_notice(std::string_view title, std::string_view body) override {
    std::fprintf(stderr, "notice %.*s: %.*s\n", int(title.size()), title.data(), int(body.size()), body.data());
    ++count;
  }
  int count = 0;
};

int usage() {
  std::fputs("usage: velk-crashchild stats FILE BATCHES | portcfg DIR KEY VALUE | pack DIR GAME CODE\n", stderr);
  return 2;
}

int append_stats(const fs::path& file, std::string_view batches_text) {
  std::uint32_t batches = 0;
  auto [p, ec] = std::from_chars(batches_text.data(), batches_text.data() + batches_text.size(), batches);
  if (ec != std::errc() || p != batches_text.data() + batches_text.size()) return usage();
  namespace st = velk::stats;
  velk::StatsRecorder recorder(file);
  for (std::uint32_t b = 0; b < batches; ++b) {
    const velk::StatsEvent events[] = {st::Stage{static_cast<std::uint8_t>(b % 6)}, st::Death{2}, st::Bomb{2},
                                       st::Continue{3}};
    velk::record_stats_event(recorder, events, 1'700'000'000 + b);
  }
  return recorder.failure_reported ? 1 : 0;
}

int save_setting(const fs::path& dir, const std::string& key, const std::string& value) {
  const velk::StartupPaths paths{{}, dir, std::nullopt};
  PrintedNotices notices;
  velk::save_setting(paths, {velk::SettingChange{key, value}}, notices);
  return notices.count > 0 ? 1 : 0;
}

// A pack source without a server: the stack is an empty revision folder and
// the import writes a pack of a few texts, each file through the crash-safe
// writer; a failed write ends the import with the writer's error.
class LocalPackSource final : public velk::PackSource {
 public:
  std::unique_ptr<velk::PackSourceSession> open_session(std::stop_token) override {
    return std::make_unique<Session>();
  }

 private:
  class Session final : public velk::PackSourceSession {
   public:
    velk::Expected<nlohmann::json, velk::Error> repository_index() override {
      return velk::fail(velk::Error("no server"));
    }
    std::optional<velk::LanguageSummary> walk_language_patch(std::string_view, std::string_view) override {
      return std::nullopt;
    }
    velk::Expected<velk::PatchStack, velk::Error> resolve_patch_stack(std::string_view pack_id,
                                                                      const fs::path& cache_root,
                                                                      velk::ImportReporter&) override {
      velk::PatchStack stack;
      stack.dir = cache_root / std::string(pack_id) / "rev1";
      std::error_code ec;
      fs::create_directories(stack.dir, ec);
      if (ec) return velk::fail(velk::Error(ec.message()));
      return stack;
    }
    velk::Expected<velk::ImportSummary, velk::Error> import_patch_stack(std::string_view pack_id,
                                                                        const velk::PatchStack&,
                                                                        const velk::formats::TextSources&,
                                                                        const fs::path& target,
                                                                        velk::ImportReporter&) override {
      velk::testing::PackManifest m;
      m.id = std::string(pack_id);
      m.language = std::string(pack_id.substr(5));
      m.revision = "rev1";
      velk::testing::PackTree files;
      for (int i = 0; i < 8; ++i) {
        files.push_back({"text/t" + std::to_string(i) + ".json",
                         velk::testing::text_bytes(R"({"k": "new )" + std::string(400, 'x') + R"("})")});
      }
      for (const auto& f : velk::testing::pack_tree(m, std::move(files))) {
        if (auto w = velk::base::write_file_synced(target / f.path, f.bytes); !w) {
          return velk::fail(velk::Error(w.error().display()));
        }
      }
      velk::ImportSummary summary;
      summary.coverage = 90.0;
      return summary;
    }
  };
};

int build_pack(const fs::path& dir, const fs::path& game, const std::string& code) {
  velk::TranslationsContext context(dir, std::make_shared<LocalPackSource>());
  if (!context.start_build(code, game)) {
    std::fputs("velk-crashchild: the job did not start\n", stderr);
    return 1;
  }
  context.join();
  const velk::TranslationsState state = velk::pack_list_snapshot(*context.shared());
  if (!state.result || !std::holds_alternative<velk::JobInstalled>(*state.result)) {
    const auto* failed = state.result ? std::get_if<velk::JobFailed>(&*state.result) : nullptr;
    std::fprintf(stderr, "velk-crashchild: pack %s: %s\n", code.c_str(), failed ? failed->message.c_str() : "no result");
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  velk::base::log::init_from_env();
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "stats") return append_stats(args[1], args[2]);
  if (args.size() == 4 && args[0] == "portcfg") return save_setting(args[1], args[2], args[3]);
  if (args.size() == 4 && args[0] == "pack") return build_pack(args[1], args[2], args[3]);
  return usage();
}
