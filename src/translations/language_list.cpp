// The language list: the repository index's language patches, walked by
// eight workers, each turned into one entry with its stack's counts.
#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <mutex>
#include <set>

#include "translations/jobs.hpp"
#include "velk/sorpatcher/repo.hpp"

namespace velk {

namespace {

constexpr std::size_t LIST_WORKERS = 8;
constexpr std::size_t MAX_VISITED = 9;     // the patch and up to 8 it builds on
constexpr std::uint64_t TEXT_FILES_CAP = 47;  // the game's text files

}  // namespace

// Walks the patch and its bases depth first with an explicit stack, then sums up what it met. If A
// builds on B and C, and B on D, the order is A, B, D, C and `builds_on` holds B, D, C. `patch_id`
// must be a key of `results`, or `at` below throws; the caller passes the map's own keys.
std::optional<LanguageEntry> language_entry(const std::string& patch_id,
                                            const std::map<std::string, LanguageSummary>& results) {
  std::vector<std::string> stack{patch_id};
  std::vector<std::string> visited;
  std::set<std::string> texts;
  std::uint64_t images = 0;
  while (!stack.empty()) {
    std::string id = std::move(stack.back());
    stack.pop_back();
    // A base reached by two routes counts once, and patches that build on each other cannot keep
    // the loop running.
    if (std::find(visited.begin(), visited.end(), id) != visited.end()) continue;
    // With nine patches visited, the ids still waiting are popped and dropped until the stack is
    // empty.
    if (visited.size() >= MAX_VISITED) continue;
    if (auto it = results.find(id); it != results.end()) {
      texts.insert(it->second.text_files.begin(), it->second.text_files.end());
      // Pictures take the largest count in the stack, not the sum: 3 and 5 give 5. Text files are
      // merged by name instead, so two patches with 30 each and 20 in common give 40.
      images = std::max(images, it->second.image_count);
      // Pushed in reverse so that the first base is popped, and so visited, first.
      for (auto b = it->second.bases.rbegin(); b != it->second.bases.rend(); ++b) stack.push_back(*b);
    }
    // An id without a summary is recorded too: it adds no counts but takes one of the nine places
    // and appears in `builds_on`.
    visited.push_back(std::move(id));
  }
  const LanguageSummary& own = results.at(patch_id);
  LanguageEntry entry;
  entry.own_texts = std::min<std::uint64_t>(own.text_files.size(), TEXT_FILES_CAP);
  entry.stack_texts = std::min<std::uint64_t>(texts.size(), TEXT_FILES_CAP);
  entry.image_count = images;
  if (entry.stack_texts + entry.image_count == 0) return std::nullopt;
  entry.patch_id = patch_id;
  entry.display_title = own.title;
  // The first id visited is always the patch itself, so `visited` is never empty here and skipping
  // one element leaves just the bases.
  entry.builds_on.assign(visited.begin() + 1, visited.end());
  entry.files_digest = own.files_digest;
  return entry;
}

void fetch_language_list(std::string label, JobHandles handles, std::stop_token stop) {
  run_job_guarded(handles, label, [&] {
    auto failed = [&](const Error& e) {
      end_job(handles, JobEnd::List, std::nullopt, JobResult(JobFailed{std::string(SITE_DOMAIN), e.chain()}));
    };
    std::unique_ptr<PackSourceSession> session = handles.source->open_session(stop);
    auto index = session->repository_index();
    // Once a stop has been requested, the job reports "cancelled" whatever error the request gave.
    if (!index) return failed(stop.stop_requested() ? Error("cancelled") : index.error());
    const auto patches = index->find("patches");
    if (!index->is_object() || patches == index->end() || !patches->is_object()) {
      return failed(Error("repo.js: no patches"));
    }
    // nlohmann keeps an object's members ordered by name, byte for byte.
    std::vector<std::pair<std::string, std::string>> pairs;
    for (auto it = patches->begin(); it != patches->end(); ++it) {
      if (!sorpatcher::is_language_patch_id(it.key())) continue;
      // A title that is not a string becomes empty; the patch is still walked.
      pairs.emplace_back(it.key(), it.value().is_string() ? it.value().get<std::string>() : std::string());
    }

    // Each worker takes its index from this counter, so no pair is walked twice. With three pairs,
    // indices 0 to 2 are walked and a worker that draws 3 or more returns.
    std::atomic<std::size_t> next{0};
    std::mutex results_lock;
    std::map<std::string, LanguageSummary> results;
    std::exception_ptr worker_error;
    {
      // Leaving this block joins the workers, which is why `results` and `worker_error` are read
      // below without the lock. The session, declared further out, outlives them.
      std::vector<std::jthread> workers;
      workers.reserve(LIST_WORKERS);
      for (std::size_t w = 0; w < LIST_WORKERS; ++w) {
        workers.emplace_back([&] {
          for (;;) {
            if (stop.stop_requested()) return;
            const std::size_t i = next.fetch_add(1);
            if (i >= pairs.size()) return;
            try {
              auto summary = session->walk_language_patch(pairs[i].first, pairs[i].second);
              // A patch without a summary is left out and the worker goes on with the next one.
              if (!summary) continue;
              std::lock_guard guard(results_lock);
              results.insert_or_assign(pairs[i].first, std::move(*summary));
            } catch (...) {
              // The first failure ends the job through its guard once all have stopped.
              std::lock_guard guard(results_lock);
              if (!worker_error) worker_error = std::current_exception();
              return;
            }
          }
        });
      }
    }
    if (worker_error) std::rethrow_exception(worker_error);
    std::vector<LanguageEntry> entries;
    // The map is ordered by id, so the list's order does not depend on which worker finished
    // first.
    for (const auto& [id, summary] : results) {
      if (auto entry = language_entry(id, results)) entries.push_back(std::move(*entry));
    }
    end_job(handles, JobEnd::List, std::move(entries), std::nullopt);
  });
}

}  // namespace velk
