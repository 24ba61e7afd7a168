// Finding the declarative UI's Qt side: linked in, or the module of the
// program's own build or installation.
#include "markupui/module.hpp"

#include <dlfcn.h>

#include <chrono>
#include <system_error>

#include "markupui/timings.hpp"
#include "velk/base/library.hpp"
#include "velk/base/log.hpp"

// Defined only where the Qt side is linked in (velk-markupui's entry); the
// program itself leaves it unresolved and opens the module instead.
extern "C" const velk::markupui::MarkupModule* velk_markupui_module() __attribute__((weak));

namespace velk::markupui {

namespace {

using EntryFunction = const MarkupModule* (*)();

Expected<const MarkupModule*, std::string> checked(const MarkupModule* module, const std::string& source) {
  if (auto why = markup_module_mismatch(module)) return fail(source + " " + *why);
  return module;
}

Expected<const MarkupModule*, std::string> find_module() {
  if (velk_markupui_module != nullptr) return checked(velk_markupui_module(), "the linked declarative UI");
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("the declarative UI module: the program's own path is unknown (" + ec.message() + ")");
  const auto candidates = markup_module_candidates(program);
  if (candidates.empty()) {
    return fail("the declarative UI module: the program's path " + program.string() + " is not absolute");
  }
  std::filesystem::path path = candidates.front();
  for (const auto& candidate : candidates) {
    if (std::filesystem::exists(candidate, ec)) {
      path = candidate;
      break;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  auto opened = open_markup_module(path);
  if (opened) {
    base::log::info(HOST_LOG, "markupui module: {} opened in {} us", path.string(),
                    micros_since(start, std::chrono::steady_clock::now()));
  }
  return opened;
}

}  // namespace

std::string_view markup_module_stamp() { return VELK_MARKUP_SEAM_STAMP; }

std::optional<std::string> markup_module_mismatch(const MarkupModule* module) {
  if (module == nullptr) return std::string("answers no table");
  if (module->abi != MARKUP_MODULE_ABI) {
    return "has seam " + std::to_string(module->abi) + ", the program " + std::to_string(MARKUP_MODULE_ABI);
  }
  if (module->stamp == nullptr || std::string_view(module->stamp) != markup_module_stamp()) {
    return std::string("was built from other sources than the program (its stamp differs)");
  }
  return std::nullopt;
}

Expected<const MarkupModule*, std::string> open_markup_module(const std::filesystem::path& path) {
  const std::string source = "the declarative UI module " + path.string();
  // Never closed (see the header), so a handle once made is not kept.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return fail(source + " does not load: " + (why ? why : "no reason given"));
  }
  EntryFunction function = nullptr;
  if (!base::find_function(handle, MARKUP_MODULE_ENTRY, function)) return fail(source + " has no " + MARKUP_MODULE_ENTRY);
  return checked(function(), source);
}

std::vector<std::filesystem::path> markup_module_candidates(const std::filesystem::path& program) {
  if (!program.is_absolute() || !program.has_parent_path()) return {};
  const std::filesystem::path dir = program.parent_path();
  // VELK_PROGRAM_LIBRARY_DIR: the installed library folder relative to the
  // installed program's folder ("../lib/velk"), from the build's install folders.
  return {dir / MARKUP_MODULE_FILE, (dir / VELK_PROGRAM_LIBRARY_DIR / MARKUP_MODULE_FILE).lexically_normal()};
}

const Expected<const MarkupModule*, std::string>& markup_module() {
  static const Expected<const MarkupModule*, std::string> found = find_module();
  return found;
}

}  // namespace velk::markupui
