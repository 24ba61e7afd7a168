#include "markupui/markup_session.hpp"

#include "markupui/module.hpp"

namespace velk {

// A session is made only by the Qt side found, which ends it too (its
// members' code is there).
void MarkupSessionDeleter::operator()(MarkupSession* session) const {
  if (session != nullptr) (*markupui::markup_module())->destroy_session(session);
}

}  // namespace velk
