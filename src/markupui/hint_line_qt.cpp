// The key-hint line's measurer: the widths of every hint's key caps and
// label, what the line asks of its parent and where each hint, cap and
// label sits, worked out in one place for the line's item and the markup.
#include <QtCore/QAbstractItemModel>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtGui/QFont>
#include <QtQml/QJSValue>
#include <QtQml/QQmlParserStatus>
#include <QtQml/qqml.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "markupui/box_ask.hpp"
#include "markupui/box_layout.hpp"
#include "markupui/hint_line.hpp"
#include "markupui/menu_text.hpp"
#include "markupui/text_measure.hpp"

namespace velk::markupui {
namespace {

// The cells solved as the markup's BoxLayout.solve solves them (in single
// precision, an absent cell taking no room and no spacing).
std::vector<BoxSlot> solve(const std::vector<Ask>& cells, double length, double spacing, BoxAlign align) {
  // Cells and slots match by position, and the callers count on it: place_hint_line takes the last
  // slot as the label's, and RowListLayout's getters read fixed indexes.
  std::vector<BoxCell> box;
  box.reserve(cells.size());
  for (const Ask& c : cells) box.push_back(cell_of(c));
  return solve_box(box, {static_cast<float>(length), static_cast<float>(spacing), 0, 0, align});
}

// A text field of a record as the markup's String() of it; missing or null is empty.
QString text_of(const QVariant& v) {
  const QVariant p = plain_variant(v);
  return p.isValid() && !p.isNull() ? p.toString() : QString();
}

}  // namespace

// The match is exact, so a single arrow or a pair with a space in it counts as ordinary text.
// measure_hint_line uses the answer twice: to leave the text out of the measuring and to pick the
// cap's width.
bool is_arrow_pair(const QString& key) { return key == QStringLiteral("↑↓") || key == QStringLiteral("←→"); }

// The circle is tested first, so a circled arrow pair gets the circle's width. At size 10 a
// circled cap is 15 wide and an arrow pair 22; a text 12 wide gives 12 + 8 = 20, while one 4 wide
// gives 12 and is raised to 15.
double hint_cap_width(bool circled, bool arrow_pair, double text_width, double size) {
  if (circled) return static_cast<float>(1.5 * size);
  const double w = arrow_pair ? 2.2 * size : text_width + 0.8 * size;
  // A text width that is not a number falls back to the narrowest cap, so that it does not spread
  // through the sums of the whole line.
  return static_cast<float>(std::isnan(w) ? 1.5 * size : std::max(1.5 * size, w));
}

// A model takes precedence and `hints` is then not read at all. Without one, `hints` is taken as a
// list, and a value that is no list gives no records.
std::vector<QVariant> hint_records(const QVariant& hints, const QAbstractItemModel* model) {
  std::vector<QVariant> out;
  if (model) {
    const int rows = model->rowCount();
    // The whole record is expected under Qt::UserRole of column 0. A row with nothing there still
    // yields a record, which measure_hint_line turns into a hint without caps and with an empty
    // label rather than skipping it.
    for (int i = 0; i < rows; ++i) out.push_back(plain_variant(model->data(model->index(i, 0), Qt::UserRole)));
    return out;
  }
  for (const QVariant& r : plain_variant(hints).toList()) out.push_back(plain_variant(r));
  return out;
}

// Works in two passes: each record becomes a hint with its own asks, then the hints' asks are
// joined into the line's. The caps' order, the label after them and the gaps of 5 and 18 must stay
// the same as in place_hint_line, or the line would be placed by other sums than those it asked
// its parent for.
HintLineMeasured measure_hint_line(const std::vector<QVariant>& records, double font_size) {
  const MenuText text = menu_text(false, 0);
  const QFont& sans = text.font;
  const double default_pixels = text.pixels;
  // A font size of zero, as before the markup has set one, has the texts measured at the menu
  // text's own pixel size. The caps' padding and height still follow the given size.
  const double pixels = font_size > 0 ? font_size : default_pixels;
  const double cap_size = 0.85 * font_size;
  const double cap_pixels = cap_size > 0 ? cap_size : default_pixels;
  // Rounded to single precision like the cap widths. At font size 20 a cap is 20 × 0.85 × 1.5 =
  // 25.5 high, the same as the width of a circled cap, which makes it round.
  const double cap_height = static_cast<float>(font_size * 0.85 * 1.5);

  HintLineMeasured out;
  for (const QVariant& r : records) {
    const QVariantMap record = r.toMap();
    HintMeasured h;
    h.label = text_of(record.value(QStringLiteral("label")));
    std::vector<Ask> cells;
    for (const QVariant& k : plain_variant(record.value(QStringLiteral("keys"))).toList()) {
      const QVariantMap key = plain_variant(k).toMap();
      HintCap c{text_of(key.value(QStringLiteral("text"))), plain_variant(key.value(QStringLiteral("circled"))).toBool(),
                0, 0};
      const bool arrows = is_arrow_pair(c.text);
      // An arrow pair is drawn, not set as text, so its characters must not count in the text
      // width; its cap's width comes from the size alone.
      const QString shown = arrows ? QString() : c.text;
      const double text_width = text_natural_width(shown, sans, cap_pixels);
      // Only the text element is widened to the narrowest wrap. The cap's width below is worked
      // out from the natural width.
      c.text_width = std::max(text_width, text_min_width(shown, sans, cap_pixels));
      c.width = hint_cap_width(c.circled, arrows, text_width, cap_size);
      // Minimum, preferred and maximum are the same, so a cap asks for exactly its width and has
      // no share in spare room.
      cells.push_back({c.width, c.width, c.width, 0});
      h.caps.push_back(c);
    }
    // The label is measured at the full font size, the caps' texts above at 0.85 of it.
    const double label_width = text_natural_width(h.label, sans, pixels);
    const double label_height = text_height(h.label, sans, 0, pixels);
    h.label_cell = {label_width, label_width, kInf, 0};
    cells.push_back(h.label_cell);
    // Caps and label add up with their gaps: two caps of 25.5 and a label of 40 ask for 25.5 + 5 +
    // 25.5 + 5 + 40 = 101.
    h.horizontal = along(cells, 5);
    // A hint without caps must not reserve the caps' height, so it is only as high as its label.
    const double top = std::max(h.caps.empty() ? 0.0 : cap_height, label_height);
    h.vertical = {top, top, kInf, 0};
    out.hints.push_back(std::move(h));
  }

  std::vector<Ask> cells;
  for (const HintMeasured& h : out.hints) {
    cells.push_back(h.horizontal);
    // The line is as high as its highest hint, with minimum and preferred kept equal; the maximum
    // stays unlimited.
    out.vertical.minimum = std::max(out.vertical.minimum, h.vertical.minimum);
    out.vertical.preferred = out.vertical.minimum;
  }
  // An empty line asks for zero, which is also what HintLineMeasure starts with, so measuring no
  // hints at first sends no asked_changed.
  out.horizontal = cells.empty() ? Ask{0, 0, 0, 0} : along(cells, 18);
  return out;
}

// Solves twice: the hints along the line, then each hint's parts inside the width its slot got.
// The second solve starts from zero, so cap and label positions are relative to their hint, and a
// caller must add the hint's position to get a place on the line.
std::vector<HintPlaced> place_hint_line(const std::vector<HintMeasured>& hints, double length, bool pack_start) {
  std::vector<Ask> cells;
  for (const HintMeasured& h : hints) cells.push_back(h.horizontal);
  const auto hint_slots = solve(cells, length, 18, pack_start ? BoxAlign::Start : BoxAlign::Stretch);
  std::vector<HintPlaced> out;
  out.reserve(hints.size());
  for (std::size_t i = 0; i < hints.size(); ++i) {
    const HintMeasured& h = hints[i];
    std::vector<Ask> parts;
    for (const HintCap& c : h.caps) parts.push_back({c.width, c.width, c.width, 0});
    // Added even when there are no caps, so the slots below are not empty and back() has a label
    // to return.
    parts.push_back(h.label_cell);
    std::vector<BoxSlot> at = solve(parts, hint_slots[i].size, 5, BoxAlign::Stretch);
    const BoxSlot label = at.back();
    at.pop_back();
    out.push_back({hint_slots[i], std::move(at), label});
  }
  return out;
}

void follow_hint_model(const QVariant& hints, QPointer<QAbstractItemModel>& followed, QObject* receiver,
                       const std::function<void()>& changed) {
  // This drops every connection from the old model to the receiver, including ones made elsewhere,
  // so the receiver should not keep others of its own to that model. It also keeps setting the
  // same model twice from calling `changed` twice per change. A model destroyed meanwhile has
  // already cleared the pointer.
  if (followed) QObject::disconnect(followed, nullptr, receiver, nullptr);
  // An array, or an object that is no item model, gives null here, and then nothing is followed.
  followed = qobject_cast<QAbstractItemModel*>(plain_variant(hints).value<QObject*>());
  QAbstractItemModel* model = followed;
  if (!model) return;
  // With the receiver as context, Qt drops these connections when it is destroyed, so a callback
  // that captures the receiver is not called after its end.
  QObject::connect(model, &QAbstractItemModel::modelReset, receiver, changed);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, receiver, changed);
  QObject::connect(model, &QAbstractItemModel::rowsMoved, receiver, changed);
  QObject::connect(model, &QAbstractItemModel::rowsInserted, receiver, changed);
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, receiver, changed);
  QObject::connect(model, &QAbstractItemModel::dataChanged, receiver, changed);
}

namespace {

// The markup's HintLineMeasure: given the hints (a hint model or an array of
// {keys: [{text, circled}], label}) and the font size, it answers what the
// line of them asks across and along, told again only as that changes.
// Nothing is measured before the object is complete.
class HintLineMeasure : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariant hints READ hints WRITE set_hints NOTIFY hints_changed)
  Q_PROPERTY(double font_size READ font_size WRITE set_font_size NOTIFY font_size_changed)
  Q_PROPERTY(QVariantMap horizontal READ horizontal NOTIFY asked_changed)
  Q_PROPERTY(QVariantMap vertical READ vertical NOTIFY asked_changed)

 public:
  explicit HintLineMeasure(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override {
    made_ = true;
    measure();
  }

  QVariant hints() const { return hints_; }
  // There is no test for an equal value: setting the same hints again follows and measures them
  // anew, and measure() then keeps quiet if the asks come out the same. The value and the model
  // must both be in place before measuring, which reads the two.
  void set_hints(const QVariant& v) {
    hints_ = v;
    follow_hint_model(v, model_, this, [this] { remeasure(); });
    emit hints_changed();
    if (made_) measure();
  }
  double font_size() const { return font_size_; }
  void set_font_size(double v) {
    if (v == font_size_) return;
    font_size_ = v;
    emit font_size_changed();
    if (made_) measure();
  }
  QVariantMap horizontal() const { return map_of(horizontal_); }
  QVariantMap vertical() const { return map_of(vertical_); }

 signals:
  void hints_changed();
  void font_size_changed();
  void asked_changed();

 private:
  // The model is followed from the moment it is set, so its signals can arrive before the markup
  // has finished the object; those are ignored, as componentComplete measures anyway.
  void remeasure() {
    if (made_) measure();
  }
  // Any change measures the whole line again. Both asks are stored before the signal, so a binding
  // that it wakes reads a matching pair.
  void measure() {
    const HintLineMeasured m = measure_hint_line(hint_records(hints_, model_), font_size_);
    if (m.horizontal == horizontal_ && m.vertical == vertical_) return;
    horizontal_ = m.horizontal;
    vertical_ = m.vertical;
    emit asked_changed();
  }

  QVariant hints_;
  // Becomes null by itself when the model is destroyed, so a later measure does not read a dead
  // model.
  QPointer<QAbstractItemModel> model_;
  double font_size_ = 0;
  bool made_ = false;
  Ask horizontal_{0, 0, 0, 0};
  Ask vertical_{0, 0, kInf, 0};
};

// Works on a copy, leaving the stored input as it was. Hidden cells are marked absent instead of
// being left out, which keeps the indexes of the others fixed.
Ask shown_if(Ask a, bool shown) {
  a.present = shown;
  return a;
}

// The markup's RowListLayout: a row list's decisions and places (see
// ui/rows/RowList.qml) from what its parts ask. Given the leading hints' and
// the other hints' asks across and along, the note's width and height, the
// note line's (when it is made) and the list's size, it answers whether the
// leading hints take a line of their own (split_hints) and the note too
// (note_below), the widths of the two candidate lines, the stack of lines
// (the measuring cell, the leading line, the hint line, the note line, 4
// apart) and the hint line's four cells (the leading hints, the other hints,
// the spacer, the note, 18 apart), and what the list asks across and along.
// It answers from the inputs as they are set, told again only as an answer
// changes.
class RowListLayout : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariant first WRITE set_first MEMBER first_in_ NOTIFY inputs_changed)
  Q_PROPERTY(QVariant first_vertical WRITE set_first_vertical MEMBER first_vertical_in_ NOTIFY inputs_changed)
  Q_PROPERTY(QVariant rest WRITE set_rest MEMBER rest_in_ NOTIFY inputs_changed)
  Q_PROPERTY(QVariant rest_vertical WRITE set_rest_vertical MEMBER rest_vertical_in_ NOTIFY inputs_changed)
  Q_PROPERTY(double note_width WRITE set_note_width MEMBER note_width_ NOTIFY inputs_changed)
  Q_PROPERTY(double note_height WRITE set_note_height MEMBER note_height_ NOTIFY inputs_changed)
  Q_PROPERTY(bool note_line_made WRITE set_note_line_made MEMBER note_line_made_ NOTIFY inputs_changed)
  Q_PROPERTY(double note_line_height WRITE set_note_line_height MEMBER note_line_height_ NOTIFY inputs_changed)
  Q_PROPERTY(double note_line_min_width WRITE set_note_line_min_width MEMBER note_line_min_width_ NOTIFY inputs_changed)
  Q_PROPERTY(double note_line_natural_width WRITE set_note_line_natural_width MEMBER note_line_natural_width_
                 NOTIFY inputs_changed)
  Q_PROPERTY(double width WRITE set_width MEMBER width_ NOTIFY inputs_changed)
  Q_PROPERTY(double height WRITE set_height MEMBER height_ NOTIFY inputs_changed)

  Q_PROPERTY(double probe_short_width READ probe_short_width NOTIFY asked_changed)
  Q_PROPERTY(double probe_full_width READ probe_full_width NOTIFY asked_changed)
  Q_PROPERTY(QVariantMap horizontal READ horizontal NOTIFY asked_changed)
  Q_PROPERTY(QVariantMap vertical READ vertical NOTIFY asked_changed)
  Q_PROPERTY(bool split_hints READ split_hints NOTIFY lines_changed)
  Q_PROPERTY(bool note_below READ note_below NOTIFY lines_changed)
  // The stack's slots: the leading line's, the hint line's and the note line's.
  Q_PROPERTY(double first_line_y READ first_line_y NOTIFY stack_changed)
  Q_PROPERTY(double first_line_height READ first_line_height NOTIFY stack_changed)
  Q_PROPERTY(double hint_line_y READ hint_line_y NOTIFY stack_changed)
  Q_PROPERTY(double hint_line_height READ hint_line_height NOTIFY stack_changed)
  Q_PROPERTY(double note_line_y READ note_line_y NOTIFY stack_changed)
  Q_PROPERTY(double note_line_slot_height READ note_line_slot_height NOTIFY stack_changed)
  // The hint line's slots: the inline leading hints', the other hints', the spacer's and the inline note's.
  Q_PROPERTY(double inline_first_x READ inline_first_x NOTIFY line_changed)
  Q_PROPERTY(double inline_first_width READ inline_first_width NOTIFY line_changed)
  Q_PROPERTY(double rest_x READ rest_x NOTIFY line_changed)
  Q_PROPERTY(double rest_width READ rest_width NOTIFY line_changed)
  Q_PROPERTY(double spacer_x READ spacer_x NOTIFY line_changed)
  Q_PROPERTY(double spacer_width READ spacer_width NOTIFY line_changed)
  Q_PROPERTY(double inline_note_x READ inline_note_x NOTIFY line_changed)
  Q_PROPERTY(double inline_note_width READ inline_note_width NOTIFY line_changed)

 public:
  // Answering at once fills `stack_` and `line_` with their four slots each; the getters index
  // them unchecked and would read past the end of empty vectors.
  explicit RowListLayout(QObject* parent = nullptr) : QObject(parent) { answer(); }

  double probe_short_width() const { return probe_short_.preferred; }
  double probe_full_width() const { return probe_full_.preferred; }
  QVariantMap horizontal() const { return map_of(horizontal_); }
  QVariantMap vertical() const { return map_of(vertical_); }
  bool split_hints() const { return split_; }
  bool note_below() const { return note_below_; }
  // Index 0 of the stack is the measuring cell, which has no getter, so the leading line starts at
  // 1.
  double first_line_y() const { return stack_[1].position; }
  double first_line_height() const { return stack_[1].size; }
  double hint_line_y() const { return stack_[2].position; }
  double hint_line_height() const { return stack_[2].size; }
  double note_line_y() const { return stack_[3].position; }
  double note_line_slot_height() const { return stack_[3].size; }
  double inline_first_x() const { return line_[0].position; }
  double inline_first_width() const { return line_[0].size; }
  double rest_x() const { return line_[1].position; }
  double rest_width() const { return line_[1].size; }
  double spacer_x() const { return line_[2].position; }
  double spacer_width() const { return line_[2].size; }
  double inline_note_x() const { return line_[3].position; }
  double inline_note_width() const { return line_[3].size; }

 signals:
  void inputs_changed();
  void asked_changed();
  void lines_changed();
  void stack_changed();
  void line_changed();

 private:
  // The value is kept as the markup gave it, while the comparison is made on the ask read from it:
  // a new map with the same numbers causes no new solve.
  void set_ask(QVariant& held, Ask& ask, const QVariant& v) {
    held = v;
    const Ask next = ask_of(v);
    if (next == ask) return;
    ask = next;
    answer();
  }
  void set_first(const QVariant& v) { set_ask(first_in_, first_, v); }
  void set_first_vertical(const QVariant& v) { set_ask(first_vertical_in_, first_vertical_, v); }
  void set_rest(const QVariant& v) { set_ask(rest_in_, rest_, v); }
  void set_rest_vertical(const QVariant& v) { set_ask(rest_vertical_in_, rest_vertical_, v); }
  template <class T>
  void set_value(T& held, T v) {
    if (held == v) return;
    held = v;
    answer();
  }
  void set_note_width(double v) { set_value(note_width_, v); }
  void set_note_height(double v) { set_value(note_height_, v); }
  void set_note_line_made(bool v) { set_value(note_line_made_, v); }
  void set_note_line_height(double v) { set_value(note_line_height_, v); }
  void set_note_line_min_width(double v) { set_value(note_line_min_width_, v); }
  void set_note_line_natural_width(double v) { set_value(note_line_natural_width_, v); }
  void set_width(double v) { set_value(width_, v); }
  void set_height(double v) { set_value(height_, v); }

  // Works everything out into locals from the current inputs, compares that with the last answer,
  // stores it, and only then signals. It depends on no earlier answer, so the order in which the
  // inputs are set does not affect the final result.
  void answer() {
    const Ask fixed_note{note_width_, note_width_, kInf, 0};
    // The other hints as a cell of a line: their own widths, never stretching.
    const Ask rest_cell{rest_.minimum, rest_.preferred, rest_.maximum, 0};
    const Ask probe_short = along({rest_cell, fixed_note}, 18);
    const Ask probe_full = along({first_, rest_cell, fixed_note}, 18);
    // With leading hints 200, other hints 150 and a note 100 wide, the full line needs 200 + 18 +
    // 150 + 18 + 100 = 486. A list 486 wide still keeps one line, as only a greater need splits
    // it.
    const bool split = probe_full.preferred > width_;
    // The note moves only once the leading hints have. In the same example the short line needs
    // 150 + 18 + 100 = 268: at width 400 the note stays beside the other hints, at 250 it goes
    // below.
    const bool below = split && probe_short.preferred > width_;

    // The weight of 1 and the open maximum let the spacer take up spare length, which pushes the
    // note away from the hints.
    const Ask spacer{0, 0, kInf, 1};
    const std::vector<Ask> line_cells{shown_if(first_, !split), rest_cell, spacer, shown_if(fixed_note, !below)};
    const Ask line_vertical = across({shown_if(first_vertical_, !split), rest_vertical_, spacer,
                                      shown_if(Ask{note_height_, note_height_, note_height_, 0}, !below)});
    // The inline note and the note line have separate heights, `note_height_` and
    // `note_line_height_`; `below` decides which of them counts, so the note is not counted twice.
    const std::vector<Ask> stack_cells{
        Ask{0, 0, 0, 0}, shown_if(first_vertical_, split), line_vertical,
        shown_if(Ask{note_line_height_, note_line_height_, note_line_height_, 0}, below)};
    // Until the note line is made its widths are not used, and it counts as zero wide.
    const Ask note_line_cell = note_line_made_ ? Ask{note_line_min_width_, note_line_natural_width_, kInf, 0}
                                               : Ask{0, 0, 0, 0};
    // Both probes count whether or not the hints are split. The list thus goes on asking for its
    // one-line width after a split, and a parent that has the room again can give it.
    const Ask horizontal = across({across({probe_short, probe_full}), shown_if(first_, split),
                                   along(line_cells, 18), shown_if(note_line_cell, below)});
    const Ask vertical = along(stack_cells, 4);
    std::vector<BoxSlot> stack = solve(stack_cells, height_, 4, BoxAlign::Stretch);
    std::vector<BoxSlot> line = solve(line_cells, width_, 18, BoxAlign::Stretch);

    // One flag per signal group keeps bindings from running without need. A new height, for
    // example, enters only the stack's solve, so it can raise stack_changed alone.
    const bool asked = !(probe_short == probe_short_ && probe_full == probe_full_ && horizontal == horizontal_ &&
                         vertical == vertical_);
    const bool lines = split != split_ || below != note_below_;
    const bool stacked = stack != stack_;
    const bool placed = line != line_;
    probe_short_ = probe_short;
    probe_full_ = probe_full;
    horizontal_ = horizontal;
    vertical_ = vertical;
    split_ = split;
    note_below_ = below;
    stack_ = std::move(stack);
    line_ = std::move(line);
    // Signals go out after all fields are stored, since a handler may read any property or set an
    // input, which runs answer() again from inside the signal. The flags are locals, so such a
    // nested run does not alter them.
    if (asked) emit asked_changed();
    if (lines) emit lines_changed();
    if (stacked) emit stack_changed();
    if (placed) emit line_changed();
  }

  QVariant first_in_, first_vertical_in_, rest_in_, rest_vertical_in_;
  // These equal the asks measure_hint_line gives for no hints: zero across, and no upper limit
  // along the height.
  Ask first_{0, 0, 0, 0}, first_vertical_{0, 0, kInf, 0}, rest_{0, 0, 0, 0}, rest_vertical_{0, 0, kInf, 0};
  double note_width_ = 0;
  double note_height_ = 0;
  bool note_line_made_ = false;
  double note_line_height_ = 0;
  double note_line_min_width_ = 0;
  double note_line_natural_width_ = 0;
  double width_ = 0;
  double height_ = 0;

  Ask probe_short_, probe_full_, horizontal_, vertical_;
  bool split_ = false;
  bool note_below_ = false;
  std::vector<BoxSlot> stack_, line_;
};

}  // namespace

// Has to run before markup that imports these types from "Velk" 1.0 is loaded, or the engine will
// not know their names.
void register_hint_line_types() {
  qmlRegisterType<HintLineMeasure>("Velk", 1, 0, "HintLineMeasure");
  qmlRegisterType<RowListLayout>("Velk", 1, 0, "RowListLayout");
}

}  // namespace velk::markupui

#include "hint_line_qt.moc"
