// The key-hint line's measurer: the widths of every hint's key caps and
// label, what the line asks of its parent and where each hint, cap and
// label sits, in one object instead of a chain of markup bindings and
// solves per hint and per cap (a page's footer makes a dozen caps at once).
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

struct Cap {
  QString text;
  bool circled = false;
  double width = 0;
  double text_width = 0;  // the cap's text element, never below its narrowest wrap
};
struct Hint {
  QString label;
  std::vector<Cap> caps;
  Ask label_cell, horizontal, vertical;
};

// The markup's HintLineMeasure: given the hints (a hint model or an array of
// {keys: [{text, circled}], label}), the font size, the line's width and
// whether it packs at the start, it answers the line's asks and `layout`,
// one {x, width, label, label_x, label_width, keys: [{text, circled, x,
// width, cap_width, text_width}]} per hint, sent again only when it changes.
// Nothing is measured before the object is complete.
class HintLineMeasure : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariant hints READ hints WRITE set_hints NOTIFY hints_changed)
  Q_PROPERTY(double font_size READ font_size WRITE set_font_size NOTIFY font_size_changed)
  Q_PROPERTY(double length READ length WRITE set_length NOTIFY length_changed)
  Q_PROPERTY(bool pack_start READ pack_start WRITE set_pack_start NOTIFY pack_start_changed)
  Q_PROPERTY(int count READ count NOTIFY count_changed)
  Q_PROPERTY(QVariantMap horizontal READ horizontal NOTIFY asked_changed)
  Q_PROPERTY(QVariantMap vertical READ vertical NOTIFY asked_changed)
  Q_PROPERTY(QVariantList layout READ layout NOTIFY layout_changed)

 public:
  explicit HintLineMeasure(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override {
    made_ = true;
    measure();
  }

  QVariant hints() const { return hints_; }
  void set_hints(const QVariant& v) {
    hints_ = v;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = qobject_cast<QAbstractItemModel*>(plain_variant(v).value<QObject*>());
    if (model_) {
      connect(model_, &QAbstractItemModel::modelReset, this, &HintLineMeasure::remeasure);
      connect(model_, &QAbstractItemModel::layoutChanged, this, &HintLineMeasure::remeasure);
      connect(model_, &QAbstractItemModel::rowsMoved, this, &HintLineMeasure::remeasure);
      connect(model_, &QAbstractItemModel::rowsInserted, this, &HintLineMeasure::remeasure);
      connect(model_, &QAbstractItemModel::rowsRemoved, this, &HintLineMeasure::remeasure);
      connect(model_, &QAbstractItemModel::dataChanged, this, &HintLineMeasure::remeasure);
    }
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
  double length() const { return length_; }
  void set_length(double v) {
    if (v == length_) return;
    length_ = v;
    emit length_changed();
    if (made_) place();
  }
  bool pack_start() const { return pack_start_; }
  void set_pack_start(bool v) {
    if (v == pack_start_) return;
    pack_start_ = v;
    emit pack_start_changed();
    if (made_) place();
  }
  int count() const { return static_cast<int>(hints_laid_.size()); }
  QVariantMap horizontal() const { return map_of(horizontal_); }
  QVariantMap vertical() const { return map_of(vertical_); }
  QVariantList layout() const { return layout_; }
  // One hint of `layout` (an empty one past its end): what a hint's item
  // reads, with `layout` as its dependency, instead of the whole list.
  Q_INVOKABLE QVariantMap hint_at(int i) const {
    if (i >= 0 && i < layout_.size()) return layout_[i].toMap();
    return {{QStringLiteral("x"), 0.0}, {QStringLiteral("width"), 0.0}, {QStringLiteral("label"), QString()},
            {QStringLiteral("label_x"), 0.0}, {QStringLiteral("label_width"), 0.0},
            {QStringLiteral("keys"), QVariantList()}};
  }

 signals:
  void hints_changed();
  void font_size_changed();
  void length_changed();
  void pack_start_changed();
  void count_changed();
  void asked_changed();
  void layout_changed();

 private:
  void remeasure() {
    if (made_) measure();
  }

  std::vector<QVariant> records() const {
    std::vector<QVariant> out;
    if (model_) {
      const int rows = model_->rowCount();
      for (int i = 0; i < rows; ++i) out.push_back(plain_variant(model_->data(model_->index(i, 0), Qt::UserRole)));
      return out;
    }
    for (const QVariant& r : plain_variant(hints_).toList()) out.push_back(plain_variant(r));
    return out;
  }

  // Each hint its key caps (0.85 of the font size: a circled one 1.5 times
  // that wide, an arrow pair 2.2 times, a text its width plus 0.4 times each
  // side and never narrower than 1.5 times) and its label in the sans, 5
  // apart; its height the caps' (1.5 times their size) or the label's.
  void measure() {
    const MenuText text = menu_text(false, 0);
    const QFont& sans = text.font;
    const double default_pixels = text.pixels;
    const double pixels = font_size_ > 0 ? font_size_ : default_pixels;
    const double cap_size = 0.85 * font_size_;
    const double cap_pixels = cap_size > 0 ? cap_size : default_pixels;
    const double cap_height = static_cast<float>(font_size_ * 0.85 * 1.5);

    std::vector<Hint> hints;
    for (const QVariant& r : records()) {
      const QVariantMap record = r.toMap();
      Hint h;
      h.label = text_of(record.value(QStringLiteral("label")));
      std::vector<Ask> cells;
      for (const QVariant& k : plain_variant(record.value(QStringLiteral("keys"))).toList()) {
        const QVariantMap key = plain_variant(k).toMap();
        Cap c{text_of(key.value(QStringLiteral("text"))), plain_variant(key.value(QStringLiteral("circled"))).toBool(), 0, 0};
        const bool arrows = c.text == QStringLiteral("↑↓") || c.text == QStringLiteral("←→");
        const QString shown = arrows ? QString() : c.text;
        const double text_width = text_natural_width(shown, sans, cap_pixels);
        c.text_width = std::max(text_width, text_min_width(shown, sans, cap_pixels));
        if (c.circled) {
          c.width = static_cast<float>(1.5 * cap_size);
        } else {
          const double w = arrows ? 2.2 * cap_size : text_width + 0.8 * cap_size;
          c.width = static_cast<float>(std::isnan(w) ? 1.5 * cap_size : std::max(1.5 * cap_size, w));
        }
        cells.push_back({c.width, c.width, c.width, 0});
        h.caps.push_back(c);
      }
      const double label_width = text_natural_width(h.label, sans, pixels);
      const double label_height = text_height(h.label, sans, 0, pixels);
      h.label_cell = {label_width, label_width, kInf, 0};
      cells.push_back(h.label_cell);
      h.horizontal = along(cells, 5);
      const double top = std::max(h.caps.empty() ? 0.0 : cap_height, label_height);
      h.vertical = {top, top, kInf, 0};
      hints.push_back(std::move(h));
    }

    std::vector<Ask> cells;
    Ask vertical{0, 0, kInf, 0};
    for (const Hint& h : hints) {
      cells.push_back(h.horizontal);
      vertical.minimum = std::max(vertical.minimum, h.vertical.minimum);
      vertical.preferred = vertical.minimum;
    }
    const Ask horizontal = cells.empty() ? Ask{0, 0, 0, 0} : along(cells, 18);
    hints_laid_ = std::move(hints);
    if (!(horizontal == horizontal_ && vertical == vertical_)) {
      horizontal_ = horizontal;
      vertical_ = vertical;
      emit asked_changed();
    }
    place();
  }

  void place() {
    std::vector<Ask> cells;
    for (const Hint& h : hints_laid_) cells.push_back(h.horizontal);
    const auto hint_slots = solve(cells, length_, 18, pack_start_ ? BoxAlign::Start : BoxAlign::Stretch);
    QVariantList out;
    for (std::size_t i = 0; i < hints_laid_.size(); ++i) {
      const Hint& h = hints_laid_[i];
      std::vector<Ask> parts;
      for (const Cap& c : h.caps) parts.push_back({c.width, c.width, c.width, 0});
      parts.push_back(h.label_cell);
      const auto at = solve(parts, hint_slots[i].size, 5, BoxAlign::Stretch);
      QVariantList keys;
      for (std::size_t k = 0; k < h.caps.size(); ++k)
        keys.push_back(QVariantMap{{QStringLiteral("text"), h.caps[k].text},
                                   {QStringLiteral("circled"), h.caps[k].circled},
                                   {QStringLiteral("x"), at[k].position},
                                   {QStringLiteral("width"), at[k].size},
                                   {QStringLiteral("cap_width"), h.caps[k].width},
                                   {QStringLiteral("text_width"), h.caps[k].text_width}});
      const BoxSlot& label = at.back();
      out.push_back(QVariantMap{{QStringLiteral("x"), hint_slots[i].position},
                                {QStringLiteral("width"), hint_slots[i].size},
                                {QStringLiteral("label"), h.label},
                                {QStringLiteral("label_x"), label.position},
                                {QStringLiteral("label_width"), label.size},
                                {QStringLiteral("keys"), keys}});
    }
    const int before = static_cast<int>(layout_.size());
    if (out == layout_) return;
    layout_ = std::move(out);
    emit layout_changed();
    if (before != count()) emit count_changed();
  }

  QVariant hints_;
  QPointer<QAbstractItemModel> model_;
  double font_size_ = 0;
  double length_ = 0;
  bool pack_start_ = false;
  bool made_ = false;
  std::vector<Hint> hints_laid_;
  Ask horizontal_{0, 0, 0, 0};
  Ask vertical_{0, 0, kInf, 0};
  QVariantList layout_;
};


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
  explicit RowListLayout(QObject* parent = nullptr) : QObject(parent) { answer(); }

  double probe_short_width() const { return probe_short_.preferred; }
  double probe_full_width() const { return probe_full_.preferred; }
  QVariantMap horizontal() const { return map_of(horizontal_); }
  QVariantMap vertical() const { return map_of(vertical_); }
  bool split_hints() const { return split_; }
  bool note_below() const { return note_below_; }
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

  void answer() {
    const Ask fixed_note{note_width_, note_width_, kInf, 0};
    // The other hints as a cell of a line: their own widths, never stretching.
    const Ask rest_cell{rest_.minimum, rest_.preferred, rest_.maximum, 0};
    const Ask probe_short = along({rest_cell, fixed_note}, 18);
    const Ask probe_full = along({first_, rest_cell, fixed_note}, 18);
    const bool split = probe_full.preferred > width_;
    const bool below = split && probe_short.preferred > width_;

    const Ask spacer{0, 0, kInf, 1};
    const std::vector<Ask> line_cells{shown_if(first_, !split), rest_cell, spacer, shown_if(fixed_note, !below)};
    const Ask line_vertical = across({shown_if(first_vertical_, !split), rest_vertical_, spacer,
                                      shown_if(Ask{note_height_, note_height_, note_height_, 0}, !below)});
    const std::vector<Ask> stack_cells{
        Ask{0, 0, 0, 0}, shown_if(first_vertical_, split), line_vertical,
        shown_if(Ask{note_line_height_, note_line_height_, note_line_height_, 0}, below)};
    const Ask note_line_cell = note_line_made_ ? Ask{note_line_min_width_, note_line_natural_width_, kInf, 0}
                                               : Ask{0, 0, 0, 0};
    const Ask horizontal = across({across({probe_short, probe_full}), shown_if(first_, split),
                                   along(line_cells, 18), shown_if(note_line_cell, below)});
    const Ask vertical = along(stack_cells, 4);
    std::vector<BoxSlot> stack = solve(stack_cells, height_, 4, BoxAlign::Stretch);
    std::vector<BoxSlot> line = solve(line_cells, width_, 18, BoxAlign::Stretch);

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
    if (asked) emit asked_changed();
    if (lines) emit lines_changed();
    if (stacked) emit stack_changed();
    if (placed) emit line_changed();
  }

  QVariant first_in_, first_vertical_in_, rest_in_, rest_vertical_in_;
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

void register_hint_line_types() {
  qmlRegisterType<HintLineMeasure>("Velk", 1, 0, "HintLineMeasure");
  qmlRegisterType<RowListLayout>("Velk", 1, 0, "RowListLayout");
}

}  // namespace velk::markupui

#include "hint_line_qt.moc"
