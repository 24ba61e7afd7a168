// A pack source that plays a script: the repository index, one summary per
// language patch, the stack resolution and an import that writes a real pack
// folder. It can fail any step, throw, or hold a job at the import until the
// test lets it go.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "translations/pack_source.hpp"
#include "velk/testing/translation_pack_writer.hpp"

namespace velk::testing {

// Holds a job until opened; tells the test when the job has arrived.
class JobGate {
 public:
  void arrive_and_wait() {
    std::unique_lock lock(m_);
    arrived_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  void wait_arrived() {
    std::unique_lock lock(m_);
    cv_.wait(lock, [&] { return arrived_; });
  }
  void open() {
    std::lock_guard lock(m_);
    open_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool arrived_ = false;
  bool open_ = false;
};

struct PackSourceScript {
  std::optional<nlohmann::json> index;  // none: the fetch fails
  std::string index_error = "GET repo.js: connection refused";
  std::map<std::string, LanguageSummary> summaries;  // a patch missing here has no file list
  std::optional<std::string> walk_throws;            // this patch's walk throws
  std::optional<std::string> resolve_error;
  std::string revision = "rev2";
  std::vector<std::string> status_lines = {"  resolving the stack \r\n"};
  std::pair<std::uint64_t, std::uint64_t> progress = {3, 3};
  std::optional<std::string> import_error;
  bool import_throws = false;
  bool import_writes = true;  // false: the import leaves no pack folder
  double coverage = 87.5;
  std::shared_ptr<JobGate> gate;                     // held at the import
  std::function<void(const std::filesystem::path& target)> at_import;  // checks of the test
  // What the import saw.
  std::optional<std::size_t> import_texts_digest_size;
};

class ScriptedPackSource final : public PackSource {
 public:
  explicit ScriptedPackSource(std::shared_ptr<PackSourceScript> script) : script_(std::move(script)) {}

  std::unique_ptr<PackSourceSession> open_session(std::stop_token) override { return std::make_unique<Session>(script_); }

 private:
  class Session final : public PackSourceSession {
   public:
    explicit Session(std::shared_ptr<PackSourceScript> s) : s_(std::move(s)) {}
    Expected<nlohmann::json, Error> repository_index() override {
      if (!s_->index) return fail(Error(s_->index_error));
      return *s_->index;
    }
    std::optional<LanguageSummary> walk_language_patch(std::string_view id, std::string_view title) override {
      if (s_->walk_throws && *s_->walk_throws == id) throw std::runtime_error("walk exploded");
      auto it = s_->summaries.find(std::string(id));
      if (it == s_->summaries.end()) return std::nullopt;
      LanguageSummary out = it->second;
      out.title = std::string(title);
      return out;
    }
    Expected<PatchStack, Error> resolve_patch_stack(std::string_view pack_id, const std::filesystem::path& cache_root,
                                                    ImportReporter& reporter) override {
      for (const auto& line : s_->status_lines) reporter.report_status(line);
      if (s_->resolve_error) return fail(Error(*s_->resolve_error));
      PatchStack stack;
      stack.dir = cache_root / std::string(pack_id) / s_->revision;
      std::filesystem::create_directories(stack.dir);
      reporter.report_progress(0, s_->progress.second);
      reporter.report_progress(s_->progress.first, s_->progress.second);
      return stack;
    }
    Expected<ImportSummary, Error> import_patch_stack(std::string_view pack_id, const PatchStack&,
                                                      const formats::TextSources& texts,
                                                      const std::filesystem::path& target, ImportReporter&) override {
      s_->import_texts_digest_size = texts.data_digest.size();
      if (s_->at_import) s_->at_import(target);
      if (s_->gate) s_->gate->arrive_and_wait();
      if (s_->import_throws) throw std::runtime_error("import exploded");
      if (s_->import_error) return fail(Error(*s_->import_error));
      if (s_->import_writes) {
        PackManifest m;
        m.id = std::string(pack_id);
        m.language = std::string(pack_id.substr(5));
        m.revision = s_->revision;
        write_pack_folder(target, pack_tree(m, {{"text/t.json", text_bytes(R"({"k": "new"})")}}));
      }
      ImportSummary summary;
      summary.coverage = s_->coverage;
      return summary;
    }

   private:
    std::shared_ptr<PackSourceScript> s_;
  };

  std::shared_ptr<PackSourceScript> script_;
};

}  // namespace velk::testing
