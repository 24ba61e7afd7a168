// The end of a job, the guard, tree deletion, the reporter and pack removal.
#include "translations/jobs.hpp"

#include <fmt/format.h>

#include <exception>
#include <system_error>

#include "velk/base/log.hpp"
#include "velk/base/text.hpp"

namespace velk {

namespace fs = std::filesystem;

// A `languages` or `result` of nullopt leaves the stored value as it was, so a list that succeeds
// keeps the outcome of the job before it. `busy` is cleared last because `claim` hands out the job
// slot as soon as it is empty; by then everything this job had to say is in the record.
void end_job(const JobHandles& handles, JobEnd kind, std::optional<std::vector<LanguageEntry>> languages,
             std::optional<JobResult> result) {
  TranslationsShared& shared = *handles.shared;
  {
    std::lock_guard guard(shared.lock);
    // Failed attempts count too: a removal that ends as JobFailed still moves `generation` from,
    // say, 4 to 5.
    if (kind == JobEnd::ChangesPacks) ++shared.state.generation;
    if (languages) shared.state.languages = std::move(languages);
  }
  {
    std::lock_guard guard(shared.lock);
    if (result) shared.state.result = std::move(result);
    shared.state.busy.reset();
  }
  // Both the pointer and the function in it may be empty. The call stays outside the lock because
  // a repaint that takes a snapshot would lock the same non-recursive mutex again.
  if (handles.repaint && *handles.repaint) (*handles.repaint)();
}

void end_job_unstarted(JobEnd kind, const std::string& label, std::string_view reason, const JobHandles& handles) {
  const std::string code = label.empty() ? std::string(SITE_DOMAIN) : label;
  end_job(handles, kind, std::nullopt, JobResult(JobFailed{code, std::string(reason)}));
}

// A body that returns normally must have called `end_job` itself, since nothing is ended for it
// here. An escaping exception would otherwise leave `busy` set, and `claim` would refuse every
// later job.
void run_job_guarded(const JobHandles& handles, const std::string& label, const std::function<void()>& body) {
  std::string text;
  try {
    body();
    return;
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
    text = "panic";
  }
  const std::string message = "internal error: " + text;
  base::log::error(TRANSLATIONS_LOG, "translations: job {} {}", label, message);
  const std::string code = label.empty() ? std::string(SITE_DOMAIN) : label;
  end_job(handles, JobEnd::ChangesPacks, std::nullopt, JobResult(JobFailed{code, message}));
}

Expected<void, Error> remove_folder_tree(const fs::path& path) {
  std::error_code ec;
  // `symlink_status` looks at the link itself, where `status` would report the folder it points
  // to. A missing path ends in an error as well.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) return fail(Error(ec.message()).context(fmt::format("remove {}", path.string())));
  if (fs::is_symlink(st)) {
    fs::remove(path, ec);
  } else if (fs::is_directory(st)) {
    // remove_all removes the links it meets and never descends through them.
    fs::remove_all(path, ec);
  } else {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (ec) return fail(Error(ec.message()).context(fmt::format("remove {}", path.string())));
  return {};
}

std::string trim_white_space(std::string_view text) {
  // `begin` at the text's size means that no visible character has been found yet. For "  ab " it
  // becomes 2 and `end` becomes 4, giving "ab"; a blank text leaves `end` at 0 and gives an empty
  // string.
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t at = pos;
    // This call moves `pos` to the next character, so the loop has no step of its own and `at`
    // must be saved before it.
    const char32_t c = base::utf8_next(text, pos);
    if (base::is_white_space(c)) continue;
    if (begin == text.size()) begin = at;
    end = pos;
  }
  if (begin >= end) return {};
  return std::string(text.substr(begin, end - begin));
}

void TranslationsReporter::report_status(std::string_view message) {
  base::log::info(TRANSLATIONS_LOG, "translations: {}", message);
  std::string trimmed = trim_white_space(message);
  {
    std::lock_guard guard(handles_.shared->lock);
    handles_.shared->state.status = std::move(trimmed);
  }
  if (handles_.repaint && *handles_.repaint) (*handles_.repaint)();
}

void TranslationsReporter::report_progress(std::uint64_t done, std::uint64_t total) {
  {
    // Both counts change under one lock, so a snapshot never pairs `done` from one report with
    // `total` from another.
    std::lock_guard guard(handles_.shared->lock);
    handles_.shared->state.done = done;
    handles_.shared->state.total = total;
  }
  if (handles_.repaint && *handles_.repaint) (*handles_.repaint)();
  std::lock_guard guard(handles_.shared->lock);
  handles_.shared->state.all_fetched = done == total;
}

void remove_installed_pack(std::string code, fs::path base, std::string label, JobHandles handles) {
  run_job_guarded(handles, label, [&] {
    auto outcome = [&]() -> Expected<void, Error> {
      // The rule admits no '/' or '.', so the id stays one folder name directly below "packs":
      // "de" leads to "packs/lang_de".
      auto id = pack_id_for_language(code);
      if (!id) return fail(id.error());
      const fs::path folder = base / "packs" / *id;
      std::error_code ec;
      // A manifest that is a link, or a folder without one, is never deleted.
      if (!fs::is_regular_file(fs::symlink_status(folder / "pack.toml", ec)) || ec) {
        return fail(Error(fmt::format("{}: no installed pack", folder.string())));
      }
      // A failure here returns before the second tree is touched. The second deletion's result is
      // dropped, so a missing folder there does not turn the removal into a failure.
      if (auto r = remove_folder_tree(folder); !r) return r;
      (void)remove_folder_tree(base / "sorpatcher" / *id);
      return {};
    }();
    if (outcome) {
      end_job(handles, JobEnd::ChangesPacks, std::nullopt, JobResult(JobRemoved{code}));
    } else {
      end_job(handles, JobEnd::ChangesPacks, std::nullopt, JobResult(JobFailed{code, outcome.error().chain()}));
    }
  });
}

}  // namespace velk
