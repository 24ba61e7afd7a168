#include "markupui/markup_session.hpp"

#include "markupui/session.hpp"

namespace velk {

void MarkupSessionDeleter::operator()(MarkupSession* session) const { delete session; }

}  // namespace velk
