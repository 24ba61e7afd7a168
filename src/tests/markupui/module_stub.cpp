// A module that is not this program's declarative UI: its entry answers a
// table of another build (its stamp differs), or none.
#include <cstddef>

#include "markupui/module.hpp"

namespace {

constexpr velk::markupui::MarkupModule OTHER_BUILD{velk::markupui::MARKUP_MODULE_ABI, "another build", nullptr,
                                                   nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const velk::markupui::MarkupModule* velk_markupui_module() {
  return &OTHER_BUILD;
}
