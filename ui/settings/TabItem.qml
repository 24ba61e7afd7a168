import QtQuick
import Velk
import Velk.Globals

// One settings tab: its title, light with an underline while it is the
// current tab, and the focus marker beneath both while the tab row has the
// keyboard or pad focus. A click only raises `clicked`; the page turns it
// into a tab choice. The tab's layout constraints are its title's, never
// lower than a touch target.
NavTarget {
  id: tab
  property string title: ""
  property bool selected: false
  property bool focused: false
  property real font_size: 0
  property bool wrap: false

  readonly property real preferred_width: title_text.natural_width
  readonly property real minimum_width: wrap ? TextMeasure.min_width(title, title_text.font, title_text.pixel_size) : title_text.natural_width
  readonly property real preferred_height: title_text.natural_height
  readonly property real text_height: title_text.natural_height
  readonly property real minimum_height: Math.max(text_height, UiMetrics.touch ? 120 : 48)

  name: "tab|" + title

  Loader {
    objectName: "focus-holder-slot"
    active: tab.focused
    sourceComponent: FocusHolder {
      tab_width: tab.width
      tab_height: tab.height
    }
  }
  TextBlock {
    id: title_text
    objectName: "title-text"
    x: 0
    y: (tab.height - tab.text_height) / 2
    width: tab.width
    height: tab.text_height
    clip: true
    text: tab.title
    font_size: tab.font_size
    color: tab.selected ? "#fffcfcfc" : "#ff9a93a6"
    horizontalAlignment: Text.AlignLeft
    wrapMode: tab.wrap ? Text.WordWrap : Text.NoWrap
  }
  Rectangle {
    objectName: "underline"
    x: 0
    y: tab.height - (UiMetrics.wide ? 16 : 6)
    width: Math.min(tab.preferred_width, tab.width)
    height: UiMetrics.wide ? 3 : 2
    color: tab.selected ? "#ffcac2d1" : "#00000000"
  }
}
