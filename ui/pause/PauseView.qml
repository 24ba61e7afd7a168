// Stand-in for the pause view until it is built: the page's title, and a
// counter of its own that a new view starts again at 0.
import QtQuick
import Velk.Globals

Item {
    objectName: "pause-view"
    property int presses: 0

    Text {
        objectName: "title-text"
        textFormat: Text.PlainText
        text: PauseBridge.title
        color: ColorScheme.foreground
    }
}
