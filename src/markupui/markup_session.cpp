// This build has no declarative UI: its session holds nothing, and none is
// ever made.
#include "markupui/markup_session.hpp"

namespace velk {

struct MarkupSession {};

void MarkupSessionDeleter::operator()(MarkupSession* session) const { delete session; }

}  // namespace velk
