// The Translations section of the Settings tab: the installed packs, the
// languages the patch server offers, and the buttons that start the
// language list, a pack build or a removal. It keeps nothing between frames
// but the filter text; everything else is copied from the shared record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "i18n/i18n.hpp"
#include "translations/translations.hpp"

namespace velk {

// An installed pack as the section shows it.
struct SectionPack {
  std::string language;
  std::string title;
  std::string revision;
  std::optional<double> coverage;
  std::filesystem::path path;
  bool managed = false;  // a folder in the config folder's packs: Update and Remove
};

// A pressed button's wish: a build (Download, Update) or a removal.
struct TranslationRequest {
  bool build = false;
  std::string language;
  bool operator==(const TranslationRequest&) const = default;
};

// A managed pack is up to date when the loaded list's first entry of its
// language builds on nothing and lists the pack's revision as its digest.
bool pack_up_to_date(const SectionPack& pack, const std::optional<std::vector<LanguageEntry>>& languages);

// The filter as the grid compares it: full Unicode lower case.
std::string lower_filter(std::string_view filter);
// 0 when the code is the filter, 1 when it begins with it, else 2.
std::uint8_t filter_rank(std::string_view code, std::string_view lowered_filter);
// The listed entries' indices: selected by the filter, in rank order, ties
// in the server's order.
std::vector<std::size_t> listed_languages(const std::vector<LanguageEntry>& languages, std::string_view lowered_filter);

// "87.5": a per-cent value with exactly one decimal.
std::string one_decimal(double value);
// "about 2% of the texts" with "; builds on de, en-gb" when it has bases.
std::string estimate_text(UiLanguage lang, const LanguageEntry& entry);
// The pack title with "  (87.5% translated)" when the pack gives its coverage.
std::string installed_title_text(UiLanguage lang, const SectionPack& pack);
// The progress bar's fraction, 0 when nothing is counted, at most 1.
float bar_fraction(std::uint64_t done, std::uint64_t total);
// The bar's text: files fetched, or building once all are fetched.
std::string progress_text(UiLanguage lang, const TranslationsState& state);
// The result line of the last finished job; empty for none.
std::string result_text(UiLanguage lang, const JobResult& result);
// The installed-pack grid's request wins over the language grid's.
std::optional<TranslationRequest> arbitrate_requests(std::optional<TranslationRequest> installed,
                                                     std::optional<TranslationRequest> language);

// Starts the request's job on the context when no job runs; a build needs
// the game folder. Gives whether a job started.
bool start_translation_request(TranslationsContext& context, const TranslationRequest& request,
                               const std::optional<std::string>& game_folder);

}  // namespace velk

namespace velk {

struct Launcher;
struct LauncherFrame;

// The installed packs as the section shows them, from the launcher's list.
std::vector<SectionPack> section_packs(const Launcher& launcher);
// The game folder the import reads, when the game_dir row names one with the
// game data; else none for the whole frame.
std::optional<std::string> section_game_folder(const Launcher& launcher);

// Draws the section at the toolkit's cursor, `width` wide, with `spacing` as
// the least widget height, and starts at most one job at its end. Draws
// nothing without a translations context.
void translations_section(Launcher& launcher, LauncherFrame& frame, float width, float spacing);

}  // namespace velk
