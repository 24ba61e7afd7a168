// The program's pack source while the patch importer is not built in.
#include "translations/pack_source.hpp"

namespace velk {

namespace {

constexpr std::string_view NOT_BUILT = "the patch importer is not part of this build yet";

class AbsentSession final : public PackSourceSession {
 public:
  Expected<nlohmann::json, Error> repository_index() override { return fail(Error(std::string(NOT_BUILT))); }
  std::optional<LanguageSummary> walk_language_patch(std::string_view, std::string_view) override {
    return std::nullopt;
  }
  Expected<PatchStack, Error> resolve_patch_stack(std::string_view, const std::filesystem::path&,
                                                  ImportReporter&) override {
    return fail(Error(std::string(NOT_BUILT)));
  }
  Expected<ImportSummary, Error> import_patch_stack(std::string_view, const PatchStack&, const formats::TextSources&,
                                                    const std::filesystem::path&, ImportReporter&) override {
    return fail(Error(std::string(NOT_BUILT)));
  }
};

class AbsentSource final : public PackSource {
 public:
  std::unique_ptr<PackSourceSession> open_session() override { return std::make_unique<AbsentSession>(); }
};

}  // namespace

std::shared_ptr<PackSource> program_pack_source() { return std::make_shared<AbsentSource>(); }

}  // namespace velk
