// The launcher's translations state: one lock-guarded record shared by the
// Translations section and the background jobs (language list, pack build,
// pack removal), the jobs themselves and the rule from language code to pack.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "velk/base/error.hpp"
#include "velk/base/expected.hpp"

namespace velk {

class PackSource;

inline constexpr std::string_view TRANSLATIONS_LOG = "velk::translations";

// One language the patch server offers.
struct LanguageEntry {
  std::string patch_id;  // "lang_" and the code
  std::string display_title;
  std::vector<std::string> builds_on;  // at most 8, in walk order
  std::string files_digest;
  std::uint64_t own_texts = 0;    // 0..47
  std::uint64_t stack_texts = 0;  // 0..47
  std::uint64_t image_count = 0;
  bool operator==(const LanguageEntry&) const = default;
};

struct JobInstalled {
  std::string lang_code;
  double translated_pct = 0.0;
  bool operator==(const JobInstalled&) const = default;
};
struct JobRemoved {
  std::string lang_code;
  bool operator==(const JobRemoved&) const = default;
};
struct JobFailed {
  std::string lang_code;
  std::string message;
  bool operator==(const JobFailed&) const = default;
};
// The outcome of the last finished job.
using JobResult = std::variant<JobInstalled, JobRemoved, JobFailed>;

// The fields the section and the jobs share; a snapshot is a full copy.
struct TranslationsState {
  std::string status;                // the running job's latest status line
  std::optional<std::string> busy;   // the running job's label
  std::optional<std::vector<LanguageEntry>> languages;
  std::optional<JobResult> result;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint64_t generation = 0;  // finished attempts to change the installed packs
  bool all_fetched = false;
};

// The record behind its one lock; held only to copy in or out.
struct TranslationsShared {
  std::mutex lock;
  TranslationsState state;
};

using RepaintFn = std::function<void()>;
using SharedRepaint = std::shared_ptr<const RepaintFn>;

// A full copy of the shared record, taken under its lock.
TranslationsState pack_list_snapshot(TranslationsShared& shared);

// "en" and "lang_en" both give "lang_en"; anything but lower-case letters,
// digits and '-' after the prefix fails with "{code}: not a language code".
Expected<std::string, Error> pack_id_for_language(std::string_view code);

// What every job is handed: its own references to the record and callable.
struct JobHandles {
  std::shared_ptr<TranslationsShared> shared;
  SharedRepaint repaint;
  std::shared_ptr<PackSource> source;
};

// The job bodies; each runs on its own thread and reports only through the
// shared record. `stop` is asked when the launcher goes away.
void remove_installed_pack(std::string code, std::filesystem::path base, std::string label, JobHandles handles);
void fetch_language_list(std::string label, JobHandles handles, std::stop_token stop);
void build_translation_pack(std::string code, std::filesystem::path base, std::filesystem::path game_folder,
                            std::string label, JobHandles handles, std::stop_token stop);

// Brings back every installed pack that a build had stepped aside as
// ".<id>.old" in the packs folder and that was stopped (a crash, a kill)
// before the new pack took its place: when "<id>" is missing there, the old
// pack returns under it. Gives the number brought back.
std::size_t restore_stepped_aside_packs(const std::filesystem::path& packs);

// The launcher's translations context: made only when a config folder
// exists. It owns the running job's thread, which it asks to stop and joins
// when it goes.
class TranslationsContext {
 public:
  TranslationsContext(std::filesystem::path config_dir, std::shared_ptr<PackSource> source,
                      RepaintFn repaint = [] {});
  TranslationsContext(TranslationsContext&&) noexcept = default;
  TranslationsContext& operator=(TranslationsContext&&) noexcept = default;
  ~TranslationsContext();

  const std::filesystem::path& config_dir() const { return config_dir_; }
  std::filesystem::path packs_dir() const { return config_dir_ / "packs"; }
  const std::shared_ptr<TranslationsShared>& shared() const { return shared_; }
  const std::shared_ptr<PackSource>& source() const { return source_; }
  const SharedRepaint& repaint() const { return repaint_; }

  // Claims the job slot and starts the job; false when a job already runs
  // (the request is dropped). A thread that cannot start ends its job at once.
  bool start_language_list();
  bool start_build(std::string code, std::filesystem::path game_folder);
  bool start_removal(std::string code);

  // Waits for the running job's thread, if any (tests).
  void join();

 private:
  enum class JobKind : std::uint8_t { List, Build, Removal };
  bool claim(const std::string& label);
  void launch(JobKind kind, std::string code, std::filesystem::path game_folder);

  std::filesystem::path config_dir_;
  std::shared_ptr<TranslationsShared> shared_ = std::make_shared<TranslationsShared>();
  std::shared_ptr<PackSource> source_;
  SharedRepaint repaint_;
  std::jthread job_;
};

// The context for the launcher: none without a config folder.
std::optional<TranslationsContext> make_translations_context(const std::optional<std::filesystem::path>& config_dir,
                                                             std::shared_ptr<PackSource> source = nullptr);

}  // namespace velk
