// The Translations section's rules: what is up to date, how the filter
// selects and orders the languages, and the texts of its lines.
#include "launcher/translations_section.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace velk {

namespace {

// The divisor of estimate_text. As a double it keeps the division in floating point: 1 own text
// gives 2.13, which is shown as 2.
constexpr double ALL_TEXT_FILES = 47.0;

// The result is a view into the entry's own patch_id, so it is valid only while that entry lives
// unchanged. "lang_de" gives "de"; an id without the prefix comes back whole.
std::string_view code_of(const LanguageEntry& entry) {
  std::string_view id = entry.patch_id;
  if (id.starts_with("lang_")) id.remove_prefix(5);
  return id;
}

}  // namespace

bool pack_up_to_date(const SectionPack& pack, const std::optional<std::vector<LanguageEntry>>& languages) {
  // False also covers the unknown case: a list that is not loaded yet gives the same answer as an
  // outdated pack.
  if (!pack.managed || !languages) return false;
  for (const LanguageEntry& e : *languages) {
    if (code_of(e) != pack.language) continue;
    return e.builds_on.empty() && e.files_digest == pack.revision;
  }
  return false;
}

std::string lower_filter(std::string_view filter) {
  std::string out;
  // The root locale keeps the result independent of the user's system language; under Turkish
  // rules "I" would not become "i" and the plain-text search would miss.
  icu::UnicodeString::fromUTF8(icu::StringPiece(filter.data(), static_cast<std::int32_t>(filter.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(out);
  return out;
}

// The two tests add up. With the filter "de", the code "de" gives 0, "de-at" gives 1 and "fr"
// gives 2. An empty filter gives 1 for every non-empty code.
std::uint8_t filter_rank(std::string_view code, std::string_view lowered_filter) {
  std::uint8_t rank = 0;
  if (code != lowered_filter) ++rank;
  if (!code.starts_with(lowered_filter)) ++rank;
  return rank;
}

std::vector<std::size_t> listed_languages(const std::vector<LanguageEntry>& languages, std::string_view lowered_filter) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < languages.size(); ++i) {
    const LanguageEntry& e = languages[i];
    // The id is searched as it stands, prefix included, so "lang" selects each entry that carries
    // the prefix. Only the title is lowered here; the caller must pass a filter that went through
    // lower_filter.
    const bool listed = lowered_filter.empty() || e.patch_id.find(lowered_filter) != std::string::npos ||
                        lower_filter(e.display_title).find(lowered_filter) != std::string::npos;
    if (listed) out.push_back(i);
  }
  // Stability keeps equal ranks in the server's order, which is also what an empty filter shows.
  std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
    return filter_rank(code_of(languages[a]), lowered_filter) < filter_rank(code_of(languages[b]), lowered_filter);
  });
  return out;
}

std::string one_decimal(double value) { return fmt::format("{:.1f}", value); }

std::string estimate_text(UiLanguage lang, const LanguageEntry& entry) {
  const double pct = static_cast<double>(entry.own_texts) * 100.0 / ALL_TEXT_FILES;
  std::string out = tr_args(lang, "tr_estimate", {{"pct", fmt::format("{:.0f}", pct)}});
  if (!entry.builds_on.empty()) {
    std::string bases;
    for (const std::string& b : entry.builds_on) {
      if (!bases.empty()) bases += ", ";
      bases += std::string_view(b).starts_with("lang_") ? b.substr(5) : b;
    }
    out += "; " + tr_args(lang, "tr_on_top", {{"base", bases}});
  }
  return out;
}

std::string installed_title_text(UiLanguage lang, const SectionPack& pack) {
  if (!pack.coverage) return pack.title;
  return pack.title + "  (" + tr_args(lang, "tr_translated", {{"pct", one_decimal(*pack.coverage)}}) + ")";
}

float bar_fraction(std::uint64_t done, std::uint64_t total) {
  if (total == 0) return 0.0f;
  // The cap holds when more is counted than the total; 3 of 4 gives 0.75.
  return std::min(1.0f, static_cast<float>(done) / static_cast<float>(total));
}

std::string progress_text(UiLanguage lang, const TranslationsState& state) {
  const std::string code = state.busy.value_or("");
  if (state.all_fetched) return tr_args(lang, "tr_building", {{"lang", code}});
  return tr_args(lang, "tr_working",
                 {{"lang", code}, {"done", std::to_string(state.done)}, {"total", std::to_string(state.total)}});
}

std::string result_text(UiLanguage lang, const JobResult& result) {
  if (const auto* i = std::get_if<JobInstalled>(&result)) {
    return tr_args(lang, "tr_done", {{"lang", i->lang_code}, {"pct", one_decimal(i->translated_pct)}});
  }
  if (const auto* r = std::get_if<JobRemoved>(&result)) return tr_args(lang, "tr_removed", {{"lang", r->lang_code}});
  // std::get throws on a different alternative, so a new kind of result needs its own branch
  // before this line.
  const auto& f = std::get<JobFailed>(result);
  return tr_args(lang, "tr_failed", {{"lang", f.lang_code}, {"err", f.message}});
}

std::optional<TranslationRequest> arbitrate_requests(std::optional<TranslationRequest> installed,
                                                     std::optional<TranslationRequest> language) {
  // When both grids ask in one frame, the language grid's request is dropped, not kept for later.
  return installed ? installed : language;
}

bool start_translation_request(TranslationsContext& context, const TranslationRequest& request,
                               const std::optional<std::string>& game_folder) {
  // Removal comes before the folder test because it works without a game folder.
  if (!request.build) return context.start_removal(request.language);
  if (!game_folder) return false;
  return context.start_build(request.language, *game_folder);
}

}  // namespace velk
