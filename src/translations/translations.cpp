// The shared translations record, the language-code rule and the context
// that starts the jobs.
#include "translations/translations.hpp"

#include <fmt/format.h>

#include <system_error>

#include "translations/jobs.hpp"

namespace velk {

// The copy is complete before the guard lets go, so the caller can read it without the lock while
// a job goes on writing.
TranslationsState pack_list_snapshot(TranslationsShared& shared) {
  std::lock_guard guard(shared.lock);
  return shared.state;
}

// An empty code and a bare "lang_" both fail, as nothing follows the prefix; "pt-br" gives
// "lang_pt-br" and "DE" fails. Callers build folder paths from the id and rely on this character
// check.
Expected<std::string, Error> pack_id_for_language(std::string_view code) {
  constexpr std::string_view prefix = "lang_";
  std::string id = code.size() >= prefix.size() && code.starts_with(prefix) ? std::string(code)
                                                                           : std::string(prefix) + std::string(code);
  bool valid = id.size() > prefix.size();
  // Starts behind the prefix because its '_' is not among the allowed characters.
  for (std::size_t i = prefix.size(); valid && i < id.size(); ++i) {
    const char c = id[i];
    valid = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  }
  if (!valid) return fail(Error(fmt::format("{}: not a language code", code)));
  return id;
}

// A null `source` selects the program's own patch server. The repaint callable sits behind a
// shared pointer, so a running job keeps it alive even if the context is moved.
TranslationsContext::TranslationsContext(std::filesystem::path config_dir, std::shared_ptr<PackSource> source,
                                         RepaintFn repaint)
    : config_dir_(std::move(config_dir)),
      source_(source ? std::move(source) : program_pack_source()),
      repaint_(std::make_shared<const RepaintFn>(std::move(repaint))) {}

// The jthread asks the running job to stop and joins it.
TranslationsContext::~TranslationsContext() = default;

void TranslationsContext::join() {
  if (job_.joinable()) job_.join();
}

// Tests and takes the slot under one lock, so two requests cannot both win. The list job's label
// is empty, yet the slot counts as taken because the optional holds a value. `languages` and
// `result` are kept, so the last outcome stays readable while the new job runs.
bool TranslationsContext::claim(const std::string& label) {
  std::lock_guard guard(shared_->lock);
  TranslationsState& s = shared_->state;
  if (s.busy) return false;
  s.busy = label;
  s.status.clear();
  s.done = 0;
  s.total = 0;
  s.all_fetched = false;
  return true;
}

// Call only after `claim` succeeded. The thread functions capture copies and shared pointers,
// never `this`, so the context may be moved while a job runs.
void TranslationsContext::launch(JobKind kind, std::string code, std::filesystem::path game_folder) {
  // The previous job has cleared `busy`, so its thread is at its very end.
  join();
  JobHandles handles{shared_, repaint_, source_};
  try {
    switch (kind) {
      case JobKind::List:
        job_ = std::jthread([h = handles](std::stop_token stop) { fetch_language_list("", h, stop); });
        break;
      case JobKind::Build:
        // `code` is copied, not moved, because the handler below needs it if the thread cannot
        // start. It serves as both the language code and the label.
        job_ = std::jthread([code, base = config_dir_, game = std::move(game_folder), h = handles](
                                std::stop_token stop) { build_translation_pack(code, base, game, code, h, stop); });
        break;
      case JobKind::Removal:
        // Takes no stop token: a removal that has begun runs to its end, and the destructor waits
        // for it.
        job_ = std::jthread([code, base = config_dir_, h = handles] { remove_installed_pack(code, base, code, h); });
        break;
    }
  } catch (const std::system_error& e) {
    // No job body will run to clear `busy`, so it has to happen here or the slot would stay taken.
    end_job_unstarted(kind == JobKind::List ? JobEnd::List : JobEnd::ChangesPacks, kind == JobKind::List ? "" : code,
                      e.what(), handles);
  }
}

bool TranslationsContext::start_language_list() {
  if (!claim("")) return false;
  launch(JobKind::List, "", {});
  return true;
}

bool TranslationsContext::start_build(std::string code, std::filesystem::path game_folder) {
  // The slot is claimed before `code` is moved into the launch; a refused request changes nothing
  // in the record.
  if (!claim(code)) return false;
  launch(JobKind::Build, std::move(code), std::move(game_folder));
  return true;
}

bool TranslationsContext::start_removal(std::string code) {
  if (!claim(code)) return false;
  launch(JobKind::Removal, std::move(code), {});
  return true;
}

std::optional<TranslationsContext> make_translations_context(const std::optional<std::filesystem::path>& config_dir,
                                                             std::shared_ptr<PackSource> source) {
  if (!config_dir) return std::nullopt;
  // Built in place with the default repaint, which does nothing.
  return std::optional<TranslationsContext>(std::in_place, *config_dir, std::move(source));
}

}  // namespace velk
