// The declarative port menu's instance (its window, models and callbacks),
// kept in the game session between openings of the menu so that a second
// opening is warm. Opaque everywhere but the declarative UI.
#pragma once

#include <memory>

namespace velk {

struct MarkupSession;
struct MarkupSessionDeleter {
  void operator()(MarkupSession* session) const;
};
using MarkupSessionBox = std::unique_ptr<MarkupSession, MarkupSessionDeleter>;

}  // namespace velk
