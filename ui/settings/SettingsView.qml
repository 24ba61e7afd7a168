// Stand-in for the settings view until it is built: the page's heading.
import QtQuick
import Velk.Globals

Item {
    objectName: "settings-view"

    Text {
        objectName: "heading-text"
        textFormat: Text.PlainText
        text: SettingsBridge.heading
        color: ColorScheme.foreground
    }
}
