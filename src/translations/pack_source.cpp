// The pack source over the community patch server: a thin adapter from the
// jobs' seam onto the importer.
#include "translations/pack_source.hpp"

#include "velk/render/fonts.hpp"
#include "velk/sorpatcher/build.hpp"
#include "velk/sorpatcher/repo.hpp"
#include "velk/sorpatcher/stack.hpp"

namespace velk {

namespace {

// Owns the patch server for one job and lends it to the importer's functions. The job's stop token
// went into the server when the session was opened, which is why no method here takes one.
class PatchSourceSession final : public PackSourceSession {
 public:
  explicit PatchSourceSession(std::unique_ptr<sorpatcher::PatchServer> server) : server_(std::move(server)) {}

  Expected<nlohmann::json, Error> repository_index() override {
    // The name is appended without a separator, so `server_base` has to end with its own slash.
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
  // Works from the resolved stack and does not use `server_`. It copies the stack's fields into
  // the importer's input, adds the two callbacks and returns the importer's result unchanged.
  Expected<ImportSummary, Error> import_patch_stack(std::string_view pack_id, const PatchStack& stack,
                                                    const formats::TextSources& texts,
                                                    const std::filesystem::path& target,
                                                    ImportReporter& reporter) override {
    // The dialogue font the renderer would fall back to (its warning, when
    // there is none, is logged there).
    const std::shared_ptr<render::FontFace> system = render::build_font_chain(std::nullopt, {}).dialogue_face;
    sorpatcher::ImportInput input;
    input.id = std::string(pack_id);
    input.title = stack.title;
    input.patch_dirs = stack.patch_dirs;
    input.fonts = stack.fonts;
    input.face = stack.face;
    // A pointer to the caller's texts, not a copy; `texts` has to stay alive until the import
    // returns.
    input.sources = &texts;
    input.target = target;
    // Holds the reporter by reference, so this callback must not be kept beyond the call.
    input.status = [&reporter](std::string_view line) { reporter.report_status(line); };
    // The callback shares ownership of the font, so the face lives as long as the callback does.
    // Glyph index 0 is the font's missing glyph and counts as not having the character. Without a
    // font the callback stays unset.
    if (system) input.system_has = [system](char32_t c) { return system->glyph_index(c) != 0; };
    return sorpatcher::import_patch_stack(input);
  }

 private:
  std::unique_ptr<sorpatcher::PatchServer> server_;
};

// Keeps only the configuration, so it can open one session after another, each with a server of
// its own. No configuration means the program's default server.
class PatchSource final : public PackSource {
 public:
  explicit PatchSource(std::optional<sorpatcher::PatchServerConfig> config) : config_(std::move(config)) {}
  std::unique_ptr<PackSourceSession> open_session(std::stop_token stop) override {
    // Only the chosen branch runs, so `stop` is moved once. The configuration is passed as an
    // lvalue and stays here for the next session.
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
