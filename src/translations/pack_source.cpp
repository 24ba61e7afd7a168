// The pack source over the community patch server: a thin adapter from the
// jobs' seam onto the importer. Turning a stack into a pack is not built in
// yet; that call fails.
#include "translations/pack_source.hpp"

#include "velk/sorpatcher/repo.hpp"
#include "velk/sorpatcher/stack.hpp"

namespace velk {

namespace {

constexpr std::string_view NOT_BUILT = "the patch importer is not part of this build yet";

class PatchSourceSession final : public PackSourceSession {
 public:
  explicit PatchSourceSession(std::unique_ptr<sorpatcher::PatchServer> server) : server_(std::move(server)) {}

  Expected<nlohmann::json, Error> repository_index() override {
    auto body = sorpatcher::http_get_with_retry(*server_, server_->config().server_base + "repo.js");
    if (!body) return fail(body.error());
    return sorpatcher::parse_json_file(*body, "repo.js");
  }
  std::optional<LanguageSummary> walk_language_patch(std::string_view patch_id, std::string_view title) override {
    return sorpatcher::walk_language_patch(*server_, patch_id, title);
  }
  Expected<PatchStack, Error> resolve_patch_stack(std::string_view pack_id, const std::filesystem::path& cache_root,
                                                  ImportReporter& reporter) override {
    return sorpatcher::resolve_patch_stack(*server_, pack_id, cache_root, reporter);
  }
  Expected<ImportSummary, Error> import_patch_stack(std::string_view, const PatchStack&, const formats::TextSources&,
                                                    const std::filesystem::path&, ImportReporter&) override {
    return fail(Error(std::string(NOT_BUILT)));
  }

 private:
  std::unique_ptr<sorpatcher::PatchServer> server_;
};

class PatchSource final : public PackSource {
 public:
  explicit PatchSource(std::optional<sorpatcher::PatchServerConfig> config) : config_(std::move(config)) {}
  std::unique_ptr<PackSourceSession> open_session(std::stop_token stop) override {
    auto server = config_ ? std::make_unique<sorpatcher::PatchServer>(*config_, std::move(stop))
                          : sorpatcher::patch_server_base(std::move(stop));
    return std::make_unique<PatchSourceSession>(std::move(server));
  }

 private:
  std::optional<sorpatcher::PatchServerConfig> config_;
};

}  // namespace

std::shared_ptr<PackSource> program_pack_source() { return std::make_shared<PatchSource>(std::nullopt); }

std::shared_ptr<PackSource> make_patch_source(sorpatcher::PatchServerConfig config) {
  return std::make_shared<PatchSource>(std::move(config));
}

}  // namespace velk
