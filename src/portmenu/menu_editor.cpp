// Until the layout editor is connected to the menu, no editor state is ever
// made, so these steps are never reached with one: an editor stays open and
// draws nothing.
#include "portmenu/menu_editor.hpp"

namespace velk {

void editor_set_area(PortMenu&, const EditorArea&) {}

EditorOutcome editor_show(PortMenu&, ImGuiContext&, UiLanguage, float, float) { return {}; }

}  // namespace velk
