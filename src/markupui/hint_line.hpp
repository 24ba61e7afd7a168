// The key-hint line's lengths and its measurers for the markup (the Qt build
// only).
#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <functional>
#include <vector>

#include "markupui/box_ask.hpp"
#include "markupui/box_layout.hpp"

class QAbstractItemModel;
class QObject;

namespace velk::markupui {

// One key cap of a hint: its key's text, whether it is a filled circle, its
// width and its text element's width (never below its narrowest wrap).
struct HintCap {
  QString text;
  bool circled = false;
  double width = 0;
  double text_width = 0;
};

// One hint measured: its caps and label, the label's cell and what the hint
// asks across and along the line.
struct HintMeasured {
  QString label;
  std::vector<HintCap> caps;
  Ask label_cell, horizontal, vertical;
};

// A line of hints measured, with what the line asks of its parent.
struct HintLineMeasured {
  std::vector<HintMeasured> hints;
  Ask horizontal{0, 0, 0, 0};
  Ask vertical{0, 0, kInf, 0};
};

// Where a hint sits on its line, and its caps and label within it.
struct HintPlaced {
  BoxSlot hint;
  std::vector<BoxSlot> caps;
  BoxSlot label;
  bool operator==(const HintPlaced&) const = default;
};

// Whether a key's text is one of the two drawn arrow pairs ("↑↓", "←→").
bool is_arrow_pair(const QString& key);

// A key cap's width at cap size `size` whose text is `text_width` wide: a
// circled one 1.5 × size, an arrow pair 2.2 × size, a text its width plus
// 0.4 × size each side; never narrower than 1.5 × size; a single-precision
// length.
double hint_cap_width(bool circled, bool arrow_pair, double text_width, double size);

// The hints as records: a hint model's rows or an array's entries, each
// {keys: [{text, circled}], label}.
std::vector<QVariant> hint_records(const QVariant& hints, const QAbstractItemModel* model);

// Each hint its key caps (0.85 of the font size: a circled one 1.5 times
// that wide, an arrow pair 2.2 times, a text its width plus 0.4 times each
// side and never narrower than 1.5 times) and its label in the sans, 5
// apart; its height the caps' (1.5 times their size) or the label's; the
// hints 18 apart.
HintLineMeasured measure_hint_line(const std::vector<QVariant>& records, double font_size);

// The hints placed along a line of the length, packed at its start or in
// the layout's stretch alignment.
std::vector<HintPlaced> place_hint_line(const std::vector<HintMeasured>& hints, double length, bool pack_start);

// The hint model among the hints (none for an array) as `model`, the last
// one's signals to the receiver disconnected: `changed` is called on the
// receiver whenever the model's rows change.
void follow_hint_model(const QVariant& hints, QPointer<QAbstractItemModel>& model, QObject* receiver,
                       const std::function<void()>& changed);

// Registers in the markup's module "Velk" `HintLineMeasure`: what a line of
// key hints asks of its parent, worked out from the hints and the font size
// (a row list's leading hints while another line shows them); and
// `RowListLayout`: a row list's lines and their places from what its hint
// lines and note ask (see ui/rows/RowList.qml). The line itself is the C++
// RowListEntry (markupui/text_measure_qt.cpp).
void register_hint_line_types();

}  // namespace velk::markupui
