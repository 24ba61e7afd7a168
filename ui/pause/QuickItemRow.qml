import QtQuick
import Velk
import Velk.Globals

// One quick setting of the narrow layout's quick list: its label over the
// focus marker, and by the record's kind a choice card (0), a slider with
// step buttons (1) or a chevron for an entry that opens something (2); other
// kinds show the label alone. A separator runs 8 above the bottom of every
// row but the last, and while a confirmation is pending a blocker over the
// row takes its presses and hover. The row is never shorter than 120.
//
// The list sets item (the row's record), position (its index), item_number
// (its number in the page's item list), row_count and row_y; the row reports
// activate(), choose(choice), set_value(fraction) and step(±1) and leaves the
// numbering to the list.
Item {
  id: row
  objectName: "quick-row"
  property Item view: null
  property var item: ({})
  property int position: 0
  property int item_number: 0
  property int row_count: 0
  property real row_y: 0
  signal activate()
  signal choose(int choice)
  signal set_value(real value)
  signal step(int delta)

  function near(a, b) { return Math.abs(Number(a) - b) < 1e-6; }
  function text_of(v) { return v === undefined || v === null ? "" : String(v); }
  readonly property real kind: item && item.kind !== undefined && item.kind !== null ? Number(item.kind) : NaN
  readonly property bool kind_choice: near(kind, 0)
  readonly property bool kind_slider: near(kind, 1)
  readonly property bool kind_page: near(kind, 2)
  readonly property string label: item ? text_of(item.label) : ""
  readonly property var choices: item && item.choices && item.choices.length !== undefined ? item.choices : []

  readonly property bool blocked: !near(PauseBridge.confirm_open, 0)
  readonly property bool current: near(PauseBridge.selected_index, item_number) && !blocked
  readonly property bool pointer_over: target.containsMouse
  readonly property bool hovered: pointer_over && near(UiMetrics.input_mode, 1) && !blocked
  readonly property bool lit: current || hovered
  readonly property bool last: position === row_count - 1

  readonly property real row_width: view ? view.field("right_panel_right") - view.field("right_panel_left") : 0
  readonly property real content_x: view ? view.field("right_content_left") - view.field("right_panel_left") : 0
  readonly property real content_width: view ? view.field("right_content_width") : 0
  readonly property real text_size: view ? view.body_size : 0
  readonly property real label_line_height: kind_choice || kind_slider ? 1.75 * text_size : 120
  readonly property real bottom_padding: kind_choice || kind_slider ? 16 : 0

  // The choice labels laid side by side, each cell at least 150 and 16 of
  // room either side of its text: wider than the content, the card shows
  // step buttons instead of the list (equal still shows the list).
  property int strip_revision: 0
  readonly property var strip_cells: {
    strip_revision;
    const out = [];
    for (let i = 0; i < choice_cells.count; ++i) {
      const cell = choice_cells.itemAt(i);
      out.push({minimum: 150, preferred: (cell ? cell.text_width : 0) + 32, stretch: 0});
    }
    return out;
  }
  readonly property real strip_width: {
    let sum = 0;
    for (const c of strip_cells) sum += Math.max(c.minimum, c.preferred);
    return sum;
  }
  readonly property real strip_height: {
    strip_revision;
    let h = 0;
    for (let i = 0; i < choice_cells.count; ++i) {
      const cell = choice_cells.itemAt(i);
      if (cell) h = Math.max(h, cell.text_height);
    }
    return h;
  }
  readonly property var strip_slots: BoxLayout.solve(row_width, strip_cells, 0, 0, 0, "stretch")
  readonly property bool choices_overflow: kind_choice && strip_width > content_width

  // The label line: the label, then the chevron of a page entry.
  readonly property var line_slots: BoxLayout.solve(content_width, [
    {minimum: label_text.least_width, preferred: label_text.natural_width, stretch: 0},
    {present: kind_page, minimum: text_size, preferred: text_size, maximum: text_size, stretch: 0}
  ], 0, 0, 0, "stretch")
  readonly property real label_line_preferred: Math.max(label_line_height, label_text.natural_height,
                                                        kind_page && chevron.item ? chevron.item.natural_height : 0)
  // The content column: the label line, then the slider or the card.
  readonly property var column_cells: [
    {minimum: label_line_height, preferred: label_line_preferred, stretch: 0},
    {present: kind_slider, minimum: 192, preferred: 192, maximum: 192, stretch: 0},
    {present: kind_choice, minimum: UiMetrics.min_target, preferred: 0, stretch: 1}
  ]
  readonly property real content_height: {
    let sum = bottom_padding;
    for (const c of column_cells)
      if (c.present !== false) sum += Math.min(Math.max(c.preferred, c.minimum), c.maximum === undefined ? Infinity : c.maximum);
    return sum;
  }
  readonly property var column_slots: BoxLayout.solve(height, column_cells, 0, 0, bottom_padding, "center")

  implicitHeight: Math.max(120, content_height, strip_height)
  x: 0
  y: row_y
  width: row_width
  height: implicitHeight

  // Never drawn: the choice labels, measured.
  Item {
    objectName: "choice-measure"
    clip: true
    width: 0
    height: 0
    Item {
      width: row.row_width
      height: row.height
      Repeater {
        id: choice_cells
        model: row.choices
        onItemAdded: row.strip_revision++
        onItemRemoved: row.strip_revision++
        Item {
          required property var modelData
          required property int index
          readonly property real text_width: choice_text.width
          readonly property real text_height: choice_text.height
          x: index < row.strip_slots.length ? row.strip_slots[index].position : 0
          width: index < row.strip_slots.length ? row.strip_slots[index].size : 0
          height: row.height
          SizedText {
            id: choice_text
            objectName: "choice-measure-text"
            text: row.text_of(parent.modelData)
            textFormat: Text.PlainText
            font.family: MenuFonts.serif
            font.weight: MenuFonts.serif_weight
            pixel_size: Math.max(1, 0.9 * row.text_size)
            color: ColorScheme.foreground
            width: TextMeasure.natural_width(text, font, pixel_size)
            height: TextMeasure.height(text, font, 0, pixel_size)
            x: (parent.width - width) * 0.5
            y: (row.height - height) * 0.5
            Accessible.role: Accessible.StaticText
            Accessible.name: text
          }
        }
      }
    }
  }

  FocusMarker {
    objectName: "row-marker"
    focused: row.current
    pressed: target.pressed && row.near(UiMetrics.input_mode, 2)
    hovered: row.hovered
    width: row.width
    height: row.height
  }
  NavTarget {
    id: target
    name: "item|" + row.item_number
    hoverEnabled: !row.blocked
    width: row.width
    height: row.height
    Accessible.name: row.label
    onClicked: row.activate()
  }
  Item {
    objectName: "row-content"
    x: row.content_x
    width: row.content_width
    height: row.height
    Item {
      objectName: "label-line"
      y: row.column_slots[0].position
      width: row.content_width
      height: row.column_slots[0].size
      TextBlock {
        id: label_text
        objectName: "row-label"
        readonly property real least_width: Math.ceil(TextMeasure.min_width(text, font, pixel_size))
        text: row.label
        font_size: row.text_size
        color: row.lit ? "#fffcfcfc" : "#ffc4bccb"
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        x: row.line_slots[0].position
        width: row.line_slots[0].size
        height: parent.height
      }
      Loader {
        id: chevron
        objectName: "chevron-slot"
        active: row.kind_page
        sourceComponent: Label {
          objectName: "row-chevron"
          text: "›"
          color: "#ff9a93a6"
          font_size: row.text_size
          horizontalAlignment: Text.AlignRight
          x: row.line_slots[1].position
          width: row.text_size
          height: row.column_slots[0].size
        }
      }
    }
    Loader {
      objectName: "slider-slot"
      active: row.kind_slider
      sourceComponent: QuickSlider {
        record: row.item
        active: row.lit
        width: row.content_width
        y: row.column_slots[1].position
        height: row.column_slots[1].size
        onSet_value: (value) => row.set_value(value)
        onStep: (delta) => row.step(delta)
      }
    }
    Loader {
      objectName: "card-slot"
      active: row.kind_choice
      sourceComponent: SettingCard {
        record: row.item
        stepper: row.choices_overflow
        show_steps: true
        highlighted: row.lit
        font_size: 0.9 * row.text_size
        width: row.content_width
        y: row.column_slots[2].position
        height: row.column_slots[2].size
        onChoose: (choice) => row.choose(choice)
        onStep: (delta) => row.step(delta)
      }
    }
  }
  Loader {
    objectName: "separator-slot"
    active: !row.last
    sourceComponent: Rectangle {
      objectName: "row-separator"
      color: "#cc5a4038"
      x: row.content_x
      y: row.height - 8
      width: row.content_width
      height: 1
    }
  }
  Loader {
    objectName: "blocker-slot"
    active: row.blocked
    sourceComponent: MouseArea {
      objectName: "row-blocker"
      enabled: true
      hoverEnabled: true
      acceptedButtons: Qt.AllButtons
      width: row.width
      height: row.height
    }
  }
}
