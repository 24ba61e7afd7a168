// What every translations job shares: how a job ends, the guard around its
// body, the folder-tree deletion and the build job's reporter.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "translations/pack_source.hpp"
#include "translations/translations.hpp"
#include "velk/formats/text_sources.hpp"

namespace velk {

// A build or a removal raises `generation` at its end; the list does not.
enum class JobEnd : std::uint8_t { List, ChangesPacks };

// Ends a job: its own change under the lock (`generation`, or the new
// language list), then the result and `busy` under the lock again, then the
// repaint outside it.
void end_job(const JobHandles& handles, JobEnd kind, std::optional<std::vector<LanguageEntry>> languages,
             std::optional<JobResult> result);

// A job whose thread could not start: Failed with the reason at once.
void end_job_unstarted(JobEnd kind, const std::string& label, std::string_view reason, const JobHandles& handles);

// Runs a job body; an exception that escapes it ends the job as
// "internal error: {what}" (or "panic"), logged at error level.
void run_job_guarded(const JobHandles& handles, const std::string& label, const std::function<void()>& body);

// Deletes a folder tree without following links: a link at the path is
// removed itself, links inside are removed, a plain file at the path is an
// error.
Expected<void, Error> remove_folder_tree(const std::filesystem::path& path);

// The game's texts from the folder's "velk.pak" or else "velk.dat" (any case,
// a regular file).
Expected<formats::TextSources, Error> read_game_texts(const std::filesystem::path& game_folder);

// The build job's reporter: status lines and download counts into the record.
class TranslationsReporter final : public ImportReporter {
 public:
  explicit TranslationsReporter(JobHandles handles) : handles_(std::move(handles)) {}
  void report_status(std::string_view message) override;
  void report_progress(std::uint64_t done, std::uint64_t total) override;

 private:
  JobHandles handles_;
};
inline void translations_status(TranslationsReporter& r, std::string_view message) { r.report_status(message); }
inline void translations_progress(TranslationsReporter& r, std::uint64_t done, std::uint64_t total) {
  r.report_progress(done, total);
}

// Both ends of a text trimmed of Unicode white space.
std::string trim_white_space(std::string_view text);

// One language's entry from the walk results, or none when its stack holds
// no text files and no pictures.
std::optional<LanguageEntry> language_entry(const std::string& patch_id,
                                            const std::map<std::string, LanguageSummary>& results);

}  // namespace velk
