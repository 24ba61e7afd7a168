// The pack build job: the game's texts from its data file, the language's
// patch stack through the pack source, the new pack built beside the
// installed ones and swapped in, then the old downloads pruned.
#include <fmt/format.h>

#include <system_error>

#include "translations/jobs.hpp"
#include "velk/base/file.hpp"
#include "velk/base/log.hpp"
#include "velk/base/text.hpp"
#include "velk/formats/text_sources.hpp"

namespace velk {

namespace fs = std::filesystem;

namespace {

// The first regular file (not a link) of the folder named `name` in any case.
std::optional<fs::path> find_data_file(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (std::size_t n = 0; it != fs::directory_iterator() && n < 65'536; ++n) {
    std::error_code sec;
    if (base::ascii_iequals(it->path().filename().string(), name) &&
        fs::is_regular_file(fs::symlink_status(it->path(), sec)) && !sec) {
      return it->path();
    }
    it.increment(ec);
    if (ec) break;
  }
  return std::nullopt;
}

bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

Error system_error(const std::error_code& ec) { return Error(ec.message()); }

}  // namespace

std::size_t restore_stepped_aside_packs(const fs::path& packs) {
  std::error_code ec;
  fs::directory_iterator it(packs, ec);
  if (ec) return 0;
  std::vector<std::string> ids;
  for (std::size_t n = 0; it != fs::directory_iterator() && n < 65'536; ++n) {
    const std::string name = it->path().filename().string();
    if (name.size() > 5 && name.front() == '.' && name.ends_with(".old")) ids.push_back(name.substr(1, name.size() - 5));
    it.increment(ec);
    if (ec) break;
  }
  std::size_t restored = 0;
  for (const std::string& id : ids) {
    // Only a pack id of the build's own form, never a name that leaves the folder.
    auto own = pack_id_for_language(id);
    if (!own || *own != id || exists_no_follow(packs / id)) continue;
    std::error_code rec;
    fs::rename(packs / fmt::format(".{}.old", id), packs / id, rec);
    if (rec) {
      base::log::warn(TRANSLATIONS_LOG, "translations: restore {}: {}", (packs / id).string(), rec.message());
    } else {
      base::log::info(TRANSLATIONS_LOG, "translations: {} restored from an interrupted update", id);
      ++restored;
    }
  }
  return restored;
}

Expected<formats::TextSources, Error> read_game_texts(const fs::path& game_folder) {
  std::optional<fs::path> data = find_data_file(game_folder, "velk.pak");
  if (!data) data = find_data_file(game_folder, "velk.dat");
  if (!data) return fail(Error(fmt::format("{}: no velk.dat or velk.pak", game_folder.string())));
  auto bytes = base::read_file(*data);
  if (!bytes) return fail(Error(bytes.error().reason).context(fmt::format("read {}", data->string())));
  return formats::load_text_sources(data->filename().string(), std::move(*bytes));
}

void build_translation_pack(std::string code, fs::path base, fs::path game_folder, std::string label,
                            JobHandles handles, std::stop_token stop) {
  run_job_guarded(handles, label, [&] {
    auto outcome = [&]() -> Expected<double, Error> {
      // 1-3: the game's own texts.
      auto texts = read_game_texts(game_folder);
      if (!texts) return fail(texts.error());

      // 4-6: the patch stack, downloaded into the local copy.
      std::unique_ptr<PackSourceSession> session = handles.source->open_session(stop);
      auto id = pack_id_for_language(code);
      if (!id) return fail(id.error());
      TranslationsReporter reporter(handles);
      if (stop.stop_requested()) return fail(Error("cancelled"));
      auto stack = session->resolve_patch_stack(*id, base / "sorpatcher", reporter);
      if (!stack) return fail(stop.stop_requested() ? Error("cancelled") : stack.error());

      // 7-9: the new pack in a hidden folder beside the installed ones.
      const fs::path packs = base / "packs";
      const fs::path fresh = packs / fmt::format(".{}.new", *id);
      const fs::path old = packs / fmt::format(".{}.old", *id);
      const fs::path installed = packs / *id;
      std::error_code ec;
      fs::create_directories(packs, ec);
      if (ec) return fail(system_error(ec));
      // A build stopped between the two renames of the swap left the old pack
      // aside: it is the installed one until this build replaces it.
      restore_stepped_aside_packs(packs);
      for (const fs::path& stale : {fresh, old}) {
        if (!exists_no_follow(stale)) continue;
        if (auto r = remove_folder_tree(stale); !r) return fail(r.error());
      }
      if (stop.stop_requested()) return fail(Error("cancelled"));
      auto summary = session->import_patch_stack(*id, *stack, *texts, fresh, reporter);
      if (!summary) return fail(summary.error());

      // 10-11: the swap. The old pack steps aside first and comes back when
      // the new one cannot take its place, so a failed rename loses no pack.
      const bool had_old = exists_no_follow(installed);
      if (had_old) {
        fs::rename(installed, old, ec);
        if (ec) return fail(system_error(ec).context(fmt::format("remove {}", installed.string())));
      }
      fs::rename(fresh, installed, ec);
      if (ec) {
        if (had_old) {
          std::error_code back;
          fs::rename(old, installed, back);
        }
        return fail(system_error(ec));
      }
      if (had_old) {
        // Left over, it goes at the next build of this pack.
        if (auto r = remove_folder_tree(old); !r) base::log::warn(TRANSLATIONS_LOG, "translations: {}", r.error().chain());
      }

      // 12: only the current revision stays in the local copy.
      const fs::path local = base / "sorpatcher" / *id;
      fs::directory_iterator it(local, ec);
      std::vector<fs::path> stale_revisions;
      for (std::size_t n = 0; !ec && it != fs::directory_iterator() && n < 65'536; ++n) {
        if (it->path().lexically_normal() != stack->dir.lexically_normal()) stale_revisions.push_back(it->path());
        it.increment(ec);
      }
      for (const fs::path& p : stale_revisions) (void)remove_folder_tree(p);
      return summary->coverage;
    }();
    if (outcome) {
      end_job(handles, JobEnd::ChangesPacks, std::nullopt, JobResult(JobInstalled{code, *outcome}));
    } else {
      end_job(handles, JobEnd::ChangesPacks, std::nullopt, JobResult(JobFailed{code, outcome.error().chain()}));
    }
  });
}

}  // namespace velk
