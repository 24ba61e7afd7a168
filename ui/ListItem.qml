import QtQuick
import Velk
import Velk.Globals

// One row of the pause pages' lists: the item's title in a label column,
// with its subtitle under it when the row is tall enough, and at the row's
// end the setting card (choices and sliders) or a chevron (pages). Behind
// them the focus marker and the item's touch target, whose click raises
// activated; the card's controls raise choose, set_fraction and step
// instead. An invisible probe layer measures the title on one line, its
// unbreakable runs (with a card) and the choice captions side by side, so
// the label column and the card share the row by what the texts need. While a confirmation
// is open (blocked) a blocker over the whole item takes every press and the
// hover, so neither the item nor its card reacts.
Item {
  id: list_item
  property var card: ({})
  property int number: 0
  property bool current: false
  property bool blocked: false
  property bool accent: false
  property bool gradient: false
  property real font_size: 0
  property real subtitle_font_size: 0
  property real min_height: 0
  property real wanted_height: 0
  property real row_x: 0
  property real row_width: 0
  signal activated()
  signal choose(int index)
  signal set_fraction(real fraction)
  signal step(int delta)

  readonly property real kind: card && card.kind !== undefined ? Number(card.kind) : NaN
  readonly property bool has_card: Math.abs(kind) < 1e-6 || Math.abs(kind - 1) < 1e-6
  readonly property bool has_chevron: Math.abs(kind - 2) < 1e-6
  readonly property string label: card && card.label ? String(card.label) : ""
  readonly property string subtitle: card && card.subtitle ? String(card.subtitle) : ""
  readonly property var runs: card && card.label_phrases ? card.label_phrases : []
  readonly property var choices: card && card.choices ? card.choices : []

  // Whether the pointer is over the item's touch target.
  readonly property bool target_hovered: item_target.containsMouse
  readonly property bool pointer_hover: target_hovered && UiMetrics.input_mode === 1 && !blocked
  readonly property bool highlighted: current || pointer_hover || accent
  readonly property color label_color: highlighted ? "#fffcfcfc" : Math.abs(kind - 3) < 1e-6 ? "#ffecc0c3" : "#ffc4bccb"
  readonly property bool show_subtitle: subtitle !== "" && wanted_height >= 2.8 * font_size

  // What the probes measure: the title on one line, its widest run, and the
  // captions side by side 1.2 × F apart.
  readonly property real caption_size: Math.fround(0.93 * font_size)
  readonly property real caption_spacing: Math.fround(1.2 * font_size)
  readonly property real title_width: title_probe.natural_width
  readonly property var run_widths: runs_probe.widths
  readonly property real runs_width: run_widths.reduce((m, w) => Math.max(m, w), 0)
  readonly property var caption_widths: choices_probe.widths
  readonly property real choices_width: caption_widths.reduce((s, w) => s + w, 0)
      + Math.max(0, caption_widths.length - 1) * caption_spacing

  readonly property real label_width: Math.fround(has_card ? Math.min(title_width, Math.max(0.42 * row_width, runs_width))
                                                           : row_width - font_size)
  readonly property real card_width: Math.fround(Math.abs(kind - 1) < 1e-6
      ? Math.min(0.58 * row_width, row_width - label_width - 0.6 * font_size)
      : row_width - label_width - font_size)
  readonly property bool choices_overflow: Math.abs(kind) < 1e-6 && choices_width > card_width

  readonly property real inner_height: Math.fround(height + (-2.0) + (-2.0))
  readonly property real subtitle_inset: Math.fround(1.2 * font_size)
  readonly property real column_height: label_block.natural_height
      + (subtitle_slot.item ? subtitle_slot.item.wanted : 0)
  readonly property real row_preferred_height: 4 + Math.max(column_height,
      chevron_slot.item ? chevron_slot.item.natural_height : 0)
  readonly property real effective_min: UiMetrics.touch ? Math.max(min_height, UiMetrics.min_target) : min_height
  readonly property real floor_height: Math.max(effective_min, row_preferred_height)
  readonly property real full_height: Math.max(wanted_height, floor_height)

  readonly property var row_slots: BoxLayout.solve(row_width, [
    {minimum: label_width, maximum: label_width, preferred: label_width, stretch: 0},
    {minimum: card_width, maximum: card_width, preferred: 0, stretch: 1, present: has_card},
    {minimum: font_size, maximum: font_size,
     preferred: chevron_slot.item ? chevron_slot.item.natural_width : 0, stretch: 0, present: has_chevron}
  ], 0, 0, 0, "space-between")
  readonly property var column_slots: BoxLayout.solve(inner_height, [
    {minimum: label_block.natural_height, preferred: label_block.natural_height, stretch: 0},
    {minimum: subtitle_slot.item ? subtitle_slot.item.wanted : 0, preferred: subtitle_slot.item ? subtitle_slot.item.wanted : 0,
     stretch: 0, present: show_subtitle}
  ], 0, 0, 0, "center")

  implicitWidth: Math.max(0, title_width, runs_width, choices_width)
  implicitHeight: full_height

  Item {
    objectName: "probe-layer"
    visible: false
    SizedText {
      id: title_probe
      objectName: "title-probe"
      readonly property real natural_width: TextMeasure.natural_width(text, font, pixel_size)
      readonly property real natural_height: TextMeasure.height(text, font, 0, pixel_size)
      text: list_item.label
      textFormat: Text.PlainText
      font.family: MenuFonts.serif
      font.weight: MenuFonts.serif_weight
      pixel_size: list_item.font_size > 0 ? list_item.font_size : MenuFonts.default_size
      color: ColorScheme.foreground
      wrapMode: Text.NoWrap
      width: natural_width
      height: natural_height
      x: (list_item.width - width) / 2
      y: (list_item.height - height) / 2
      Accessible.role: Accessible.StaticText
      Accessible.name: text
    }
    ProbeTexts {
      id: runs_probe
      objectName: "runs-probe"
      width: list_item.width
      height: list_item.height
      // Only a row with a card shares it by the runs; without one the label
      // takes the row and its runs are not measured.
      texts: list_item.has_card ? list_item.runs : []
      item_name: "title-run"
      pixel_size: title_probe.pixel_size
      font_size: list_item.font_size
    }
    ProbeTexts {
      id: choices_probe
      objectName: "choices-probe"
      width: list_item.width
      height: list_item.height
      texts: list_item.choices
      item_name: "caption"
      pixel_size: list_item.caption_size > 0 ? list_item.caption_size : MenuFonts.default_size
      font_size: list_item.caption_size
      horizontal: true
      spacing: list_item.caption_spacing
      line_height: list_item.height
    }
  }

  FocusMarker {
    objectName: "item-marker"
    width: list_item.width
    height: list_item.height
    focused: list_item.current && !list_item.blocked
    pressed: item_target.pressed && UiMetrics.input_mode === 2
    hovered: list_item.pointer_hover || list_item.accent
    gradient: list_item.gradient && !list_item.accent
    selected: list_item.accent
  }

  NavTarget {
    id: item_target
    objectName: "item-target"
    name: "item|" + list_item.number
    Accessible.name: list_item.label
    width: list_item.width
    height: list_item.height
    onClicked: list_item.activated()
  }

  Item {
    objectName: "item-row"
    x: list_item.row_x
    width: list_item.row_width
    height: list_item.height

    Item {
      objectName: "label-column"
      x: list_item.row_slots[0].position
      y: 2
      width: list_item.label_width
      height: list_item.inner_height
      TextBlock {
        id: label_block
        objectName: "label-block"
        text: list_item.label
        font_size: list_item.font_size
        color: list_item.label_color
        horizontalAlignment: Text.AlignLeft
        wrapMode: Text.WordWrap
        width: list_item.label_width
        y: list_item.column_slots[0].position
        height: list_item.column_slots[0].size
      }
      Loader {
        id: subtitle_slot
        objectName: "subtitle-slot"
        active: list_item.show_subtitle
        sourceComponent: Item {
          objectName: "subtitle"
          // Its height in the column: the subtitle wrapped in what the inset leaves.
          readonly property real wanted: subtitle_line.natural_height
          y: list_item.column_slots[1].position
          width: list_item.label_width
          height: list_item.column_slots[1].size
          TextBlock {
            id: subtitle_line
            objectName: "subtitle-line"
            text: list_item.subtitle
            font_size: list_item.subtitle_font_size
            color: "#ffcac2d1"
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            x: list_item.subtitle_inset
            width: Math.max(0, Math.min(natural_width, list_item.label_width - list_item.subtitle_inset))
            height: parent.height
          }
        }
      }
    }

    Loader {
      objectName: "card-slot"
      active: list_item.has_card
      sourceComponent: SettingCard {
        objectName: "item-card"
        record: list_item.card
        highlighted: list_item.highlighted
        show_steps: UiMetrics.touch
        stepper: list_item.choices_overflow
        align_end: true
        font_size: list_item.caption_size
        x: list_item.row_slots[1].position
        y: 2
        width: list_item.card_width
        height: list_item.inner_height
        onChoose: (index) => list_item.choose(index)
        onValue_changed: (fraction) => list_item.set_fraction(fraction)
        onStep: (delta) => list_item.step(delta)
      }
    }

    Loader {
      id: chevron_slot
      objectName: "chevron-slot"
      active: list_item.has_chevron
      sourceComponent: Label {
        objectName: "item-chevron"
        text: "›"
        color: "#ff9a93a6"
        font_size: Math.fround(0.85 * list_item.font_size)
        horizontalAlignment: Text.AlignRight
        x: list_item.row_slots[2].position
        y: 2
        width: list_item.font_size
        height: list_item.inner_height
      }
    }
  }

  Loader {
    objectName: "blocker-slot"
    active: list_item.blocked
    sourceComponent: MouseArea {
      objectName: "item-blocker"
      width: list_item.width
      height: list_item.height
      acceptedButtons: Qt.AllButtons
      // Taking the hover keeps it from the item's target below.
      hoverEnabled: true
    }
  }
}
