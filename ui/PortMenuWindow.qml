// The declarative port menu's root: shows the pause view while `view` is 0
// and the settings view while it is 1 (exact integer compares), nothing for
// any other value. Nothing here draws, so the game picture shows through
// wherever no view draws. A view is made when its condition starts to hold
// and destroyed when it stops, so switching away and back makes it afresh.
import QtQuick
import Velk

Item {
    id: root
    objectName: "port-menu-window"
    property int view: 0

    Loader {
        objectName: "pause-slot"
        active: root.view === 0
        width: root.width
        height: root.height
        sourceComponent: Component { PauseView {} }
    }
    Loader {
        objectName: "settings-slot"
        active: root.view === 1
        width: root.width
        height: root.height
        sourceComponent: Component { SettingsView {} }
    }
}
