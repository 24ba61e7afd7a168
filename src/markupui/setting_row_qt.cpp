// The settings row's measurer: everything a row works out from its record's
// texts and the list's lengths, in one object instead of a chain of markup
// bindings (a page makes a few dozen rows at once, and each binding of a row
// costs its creation as much as the texts' measuring).
#include <QtCore/QAbstractItemModel>
#include <QtCore/QMetaProperty>
#include <QtCore/QPointer>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtGui/QFont>
#include <QtQml/QJSValue>
#include <QtQml/QQmlParserStatus>
#include <QtQml/qqml.h>
#include <QtQuick/QQuickItem>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "markupui/box_ask.hpp"
#include "markupui/box_layout.hpp"
#include "markupui/menu_text.hpp"
#include "markupui/setting_row.hpp"
#include "markupui/text_measure.hpp"

namespace velk::markupui {
namespace {

Ask fixed(double length) { return {length, length, length, 0, true}; }
Ask open_column(double length) { return {length, length, kInf, 0, true}; }
constexpr Ask kAbsent{0, 0, 0, 0, false};

double number_or(const QVariant& v, double otherwise) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double: return v.toDouble();
    default: return otherwise;
  }
}

// A record's text: nothing for a missing or null field.
QString text_of(const QVariant& v) { return v.isValid() && !v.isNull() ? v.toString() : QString(); }

QStringList texts_of(const QVariant& v) {
  QStringList out;
  for (const QVariant& t : v.toList()) out.push_back(text_of(t));
  return out;
}

struct Measured {
  double kind = 0;
  QString label;
  bool reset_row = false;
  int choice_count = 0;
  bool choices_overflow = false;
  bool stacked = false;
  bool stacked_stepper = false;
  bool operator==(const Measured&) const = default;
};

struct Asked {
  Ask vertical;
  double min_height = 0;
  bool operator==(const Asked&) const = default;
};

// The body column's three slots: detail, stacked label, stacked card.
using Body = std::array<BoxSlot, 3>;

// The markup's SettingRowMeasure. The row gives it its record, whether it
// is complete (nothing is measured before), the list's lengths, the layout
// mode, its own height (`length`) and, for the page's reset row, what its
// detail asks at the content width (`reset_vertical`); it answers the row's
// kind and label, whether the row stacks and the choices step, what the row
// asks of the list (`vertical`, `min_height`) and the body column's slots.
class SettingRowMeasure : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(QVariant record READ record WRITE set_record NOTIFY inputs_changed)
  Q_PROPERTY(bool complete READ complete WRITE set_complete NOTIFY inputs_changed)
  Q_PROPERTY(double label_text_size READ label_text_size WRITE set_label_text_size NOTIFY inputs_changed)
  Q_PROPERTY(double label_column_width READ label_column_width WRITE set_label_column_width NOTIFY inputs_changed)
  Q_PROPERTY(double content_width READ content_width WRITE set_content_width NOTIFY inputs_changed)
  Q_PROPERTY(double list_min_height READ list_min_height WRITE set_list_min_height NOTIFY inputs_changed)
  Q_PROPERTY(double min_target READ min_target WRITE set_min_target NOTIFY inputs_changed)
  Q_PROPERTY(double length READ length WRITE set_length NOTIFY inputs_changed)
  Q_PROPERTY(bool narrow READ narrow WRITE set_narrow NOTIFY inputs_changed)
  Q_PROPERTY(bool touch READ touch WRITE set_touch NOTIFY inputs_changed)
  Q_PROPERTY(QVariant reset_vertical READ reset_vertical WRITE set_reset_vertical NOTIFY inputs_changed)

  Q_PROPERTY(double kind READ kind NOTIFY measured_changed)
  Q_PROPERTY(QString label READ label NOTIFY measured_changed)
  Q_PROPERTY(bool reset_row READ reset_row NOTIFY measured_changed)
  Q_PROPERTY(int choice_count READ choice_count NOTIFY measured_changed)
  Q_PROPERTY(bool choices_overflow READ choices_overflow NOTIFY measured_changed)
  Q_PROPERTY(bool stacked READ stacked NOTIFY measured_changed)
  Q_PROPERTY(bool stacked_stepper READ stacked_stepper NOTIFY measured_changed)
  Q_PROPERTY(QVariantMap vertical READ vertical NOTIFY vertical_changed)
  Q_PROPERTY(double min_height READ min_height NOTIFY vertical_changed)
  Q_PROPERTY(double detail_y READ detail_y NOTIFY body_changed)
  Q_PROPERTY(double detail_height READ detail_height NOTIFY body_changed)
  Q_PROPERTY(double label_y READ label_y NOTIFY body_changed)
  Q_PROPERTY(double label_height READ label_height NOTIFY body_changed)
  Q_PROPERTY(double card_y READ card_y NOTIFY body_changed)
  Q_PROPERTY(double card_height READ card_height NOTIFY body_changed)

 public:
  explicit SettingRowMeasure(QObject* parent = nullptr) : QObject(parent) {}

  void classBegin() override {}
  void componentComplete() override {
    made_ = true;
    update();
  }

  QVariant record() const { return record_; }
  void set_record(const QVariant& v) {
    record_ = v;
    // The texts are kept as lists, so that a new record with the same ones
    // measures nothing again.
    const QVariantMap m = v.toMap();
    kind_in_ = number_or(m.value(QStringLiteral("kind")), 0);
    label_in_ = text_of(m.value(QStringLiteral("label")));
    choices_in_ = texts_of(m.value(QStringLiteral("choices")));
    phrases_in_ = texts_of(m.value(QStringLiteral("label_phrases")));
    changed();
  }
  bool complete() const { return complete_; }
  void set_complete(bool v) { set(complete_, v); }
  double label_text_size() const { return label_text_size_; }
  void set_label_text_size(double v) { set(label_text_size_, v); }
  double label_column_width() const { return label_column_width_; }
  void set_label_column_width(double v) { set(label_column_width_, v); }
  double content_width() const { return content_width_; }
  void set_content_width(double v) { set(content_width_, v); }
  double list_min_height() const { return list_min_height_; }
  void set_list_min_height(double v) { set(list_min_height_, v); }
  double min_target() const { return min_target_; }
  void set_min_target(double v) { set(min_target_, v); }
  double length() const { return length_; }
  void set_length(double v) { set(length_, v); }
  bool narrow() const { return narrow_; }
  void set_narrow(bool v) { set(narrow_, v); }
  bool touch() const { return touch_; }
  void set_touch(bool v) { set(touch_, v); }
  // The row's lengths from its list and its own height at once: one
  // recompute instead of one per length.
  void set_row_lengths(double label_text_size, double label_column_width, double list_min_height, double length) {
    if (label_text_size == label_text_size_ && label_column_width == label_column_width_ &&
        list_min_height == list_min_height_ && length == length_)
      return;
    label_text_size_ = label_text_size;
    label_column_width_ = label_column_width;
    list_min_height_ = list_min_height;
    length_ = length;
    changed();
  }
  QVariant reset_vertical() const { return reset_vertical_; }
  void set_reset_vertical(const QVariant& v) {
    const bool present = v.isValid() && !v.isNull();
    const Ask a = present ? ask_of(v) : Ask{};
    if (present == reset_present_ && a == reset_ask_) return;
    reset_vertical_ = v;
    reset_present_ = present;
    reset_ask_ = a;
    changed();
  }

  double kind() const { return measured_.kind; }
  QString label() const { return measured_.label; }
  bool reset_row() const { return measured_.reset_row; }
  int choice_count() const { return measured_.choice_count; }
  bool choices_overflow() const { return measured_.choices_overflow; }
  bool stacked() const { return measured_.stacked; }
  bool stacked_stepper() const { return measured_.stacked_stepper; }
  QVariantMap vertical() const { return map_of(asked_.vertical); }
  double min_height() const { return asked_.min_height; }
  double detail_y() const { return body_[0].position; }
  double detail_height() const { return body_[0].size; }
  double label_y() const { return body_[1].position; }
  double label_height() const { return body_[1].size; }
  double card_y() const { return body_[2].position; }
  double card_height() const { return body_[2].size; }

 signals:
  void inputs_changed();
  void measured_changed();
  void vertical_changed();
  void body_changed();

 private:
  template <class T>
  void set(T& field, const T& v) {
    if (field == v) return;
    field = v;
    changed();
  }
  void changed() {
    emit inputs_changed();
    update();
  }

  // The measured texts' lengths, kept until their texts, size or the row's
  // completion change.
  void measure_texts() {
    const bool wanted = complete_;
    if (measured_for_ && wanted == measured_complete_ && label_text_size_ == measured_size_ &&
        choices_in_ == measured_choices_ && phrases_in_ == measured_phrases_)
      return;
    measured_for_ = true;
    measured_complete_ = wanted;
    measured_size_ = label_text_size_;
    measured_choices_ = choices_in_;
    measured_phrases_ = phrases_in_;
    choice_widths_.clear();
    choice_heights_.clear();
    phrase_widths_.clear();
    phrase_heights_.clear();
    if (!wanted) return;
    const MenuText s = menu_text(true, label_text_size_);
    for (const QString& t : choices_in_) {
      choice_widths_.push_back(text_natural_width(t, s.font, s.pixels));
      choice_heights_.push_back(text_height(t, s.font, 0, s.pixels));
    }
    for (const QString& t : phrases_in_) {
      phrase_widths_.push_back(text_natural_width(t, s.font, s.pixels));
      phrase_heights_.push_back(text_height(t, s.font, 0, s.pixels));
    }
  }

  void update() {
    if (!made_) return;
    measure_texts();
    const double gap = narrow_ ? 16 : 24;
    Measured m;
    m.kind = kind_in_;
    m.label = label_in_;
    m.reset_row = std::abs(kind_in_ - 3) < 1e-6;
    // One place-holder per choice (measured or not); the layout counts the
    // measured ones.
    m.choice_count = static_cast<int>(choices_in_.size());
    const int measured_choices = static_cast<int>(choice_widths_.size());
    const double value_width = content_width_ - label_column_width_;
    const double control_width = narrow_ ? 240 : (touch_ ? 2 * min_target_ : 96);
    const double slider_width = touch_ ? control_width + 196 : 284;
    const double choice_spacing = narrow_ ? 0 : static_cast<double>(static_cast<float>(1.2 * label_text_size_));
    double line_width = 0, widest_choice = 0, widest_phrase = 0, line_height = 0, choices_height = 0,
           phrases_height = 0;
    for (double w : choice_widths_) {
      line_width += std::max(w + (narrow_ ? 32 : 0), narrow_ ? 150.0 : 0.0);
      widest_choice = std::max(widest_choice, w);
    }
    line_width += choice_spacing * std::max(measured_choices - 1, 0);
    for (double w : phrase_widths_) widest_phrase = std::max(widest_phrase, w);
    for (double h : choice_heights_) {
      line_height = std::max(line_height, h);
      choices_height += h;
    }
    for (double h : phrase_heights_) phrases_height += h;
    m.choices_overflow = std::abs(kind_in_) < 1e-6 && line_width > value_width;
    m.stacked = (std::abs(kind_in_ - 1) < 1e-6 && slider_width > value_width) ||
                (m.choices_overflow && control_width + widest_choice > value_width) ||
                widest_phrase > label_column_width_ - gap;
    m.stacked_stepper = line_width > content_width_;

    // The body column: the detail, or the stacked label and card, between
    // paddings of 6 (none with large targets). A setting's detail asks the
    // height of its label wrapped in the label column less the gap, and
    // the reset row's what its detail asks; the stacked label its wrapped
    // height, the stacked card at least a control's height.
    const double padding = touch_ ? 0 : 6;
    const MenuText s = menu_text(true, label_text_size_);
    std::vector<Ask> cells(3, kAbsent);
    if (complete_ && !m.stacked) {
      if (!m.reset_row) {
        const double h = text_height(label_in_, s.font, std::max(0.0, label_column_width_ - gap), s.pixels);
        cells[0] = {h, h, kInf, 1, true};
      } else if (reset_present_) {
        cells[0] = {reset_ask_.minimum, reset_ask_.preferred, reset_ask_.maximum, 1, true};
      }
    }
    if (complete_ && m.stacked) {
      cells[1] = fixed(text_height(label_in_, s.font, content_width_, s.pixels));
      cells[2] = {touch_ ? min_target_ : 48, 0, kInf, 1, true};
    }
    Asked a;
    a.min_height = std::max(list_min_height_, along(cells, 0, 2 * padding).preferred);
    // The overlay of the choices on one line, the label's phrases one under
    // the other and the choices one under the other; the minimum raised to
    // the row's own.
    const Ask o = across({measured_choices > 0 ? fixed(line_height) : Ask{0, 0, kInf, 0, true},
                          !phrase_widths_.empty() ? open_column(phrases_height) : fixed(0),
                          measured_choices > 0 ? open_column(choices_height) : fixed(0)});
    a.vertical.minimum = std::max(o.minimum, a.min_height);
    a.vertical.maximum = std::max(o.maximum, a.vertical.minimum);
    a.vertical.preferred = clamp_between(o.preferred, a.vertical.minimum, a.vertical.maximum);
    a.vertical.stretch = std::min(o.stretch, 1.0);

    std::vector<BoxCell> box;
    for (const Ask& c : cells) box.push_back(cell_of(c));
    BoxParams p;
    p.length = static_cast<float>(length_);
    p.padding_start = static_cast<float>(padding);
    p.padding_end = static_cast<float>(padding);
    const Body b = first_slots<3>(solve_box(box, p));

    const bool measured = !(m == measured_), asked = !(a == asked_), body = b != body_;
    measured_ = m;
    asked_ = a;
    body_ = b;
    if (measured) emit measured_changed();
    if (asked) emit vertical_changed();
    if (body) emit body_changed();
  }

  QVariant record_;
  double kind_in_ = 0;
  QString label_in_;
  QStringList choices_in_, phrases_in_;
  bool complete_ = false;
  double label_text_size_ = 0, label_column_width_ = 0, content_width_ = 0, list_min_height_ = 0, min_target_ = 0,
         length_ = 0;
  bool narrow_ = false, touch_ = false;
  QVariant reset_vertical_;
  bool reset_present_ = false;
  Ask reset_ask_;
  bool made_ = false;

  bool measured_for_ = false, measured_complete_ = false;
  double measured_size_ = 0;
  QStringList measured_choices_, measured_phrases_;
  std::vector<double> choice_widths_, choice_heights_, phrase_widths_, phrase_heights_;

  Measured measured_;
  Asked asked_;
  Body body_{};
};

// A list length as the row reads it from its panel: a finite number, else 0.
double length_or_zero(const QVariant& v) {
  const double d = number_or(v, 0);
  return std::isfinite(d) ? d : 0;
}

// A slot's field {position, size} as a number, 0 for none.
double slot_field(const QVariant& v) { return length_or_zero(v); }

// The markup's SettingRowItem: the settings row's own item. It reads its
// panel's lengths and its slot in the panel's solved column of rows
// (rows_layout, by the row's index) and the list's position, and works out
// in one pass what the row's markup would otherwise follow in a chain of
// bindings, each evaluated again for every step of the panel's values: its
// place, y, width, height and opacity, the share of it inside the visible
// list and whether it is cut, near the visible list or in sight, and whether
// its parts are wanted and made. It hands its measurer (`measure`) the
// panel's lengths and its own height in one go. A panel without one of the
// lengths gives 0 for it; one without rows_placed or rows_settled counts as
// placed and settled.
class SettingRowItem : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(QObject* panel READ panel WRITE set_panel NOTIFY panel_changed)
  Q_PROPERTY(int index READ index WRITE set_index NOTIFY index_changed)
  Q_PROPERTY(double list_position READ list_position WRITE set_list_position NOTIFY list_position_changed)
  Q_PROPERTY(QObject* measure READ measure WRITE set_measure NOTIFY measure_changed)
  Q_PROPERTY(QVariant record READ record WRITE set_record NOTIFY record_changed)

  Q_PROPERTY(bool complete READ complete NOTIFY complete_changed)
  Q_PROPERTY(QVariant shown_record READ shown_record NOTIFY shown_record_changed)
  Q_PROPERTY(QVariantMap horizontal READ horizontal NOTIFY side_panel_width_changed)

  Q_PROPERTY(double side_panel_width READ side_panel_width NOTIFY side_panel_width_changed)
  Q_PROPERTY(double label_column_width READ label_column_width NOTIFY label_column_width_changed)
  Q_PROPERTY(double label_text_size READ label_text_size NOTIFY label_text_size_changed)
  Q_PROPERTY(double list_min_height READ list_min_height NOTIFY list_min_height_changed)
  Q_PROPERTY(double visible_list_height READ visible_list_height NOTIFY visible_list_height_changed)
  Q_PROPERTY(QVariantMap place READ place NOTIFY place_changed)
  Q_PROPERTY(double visible_fraction READ visible_fraction NOTIFY visible_fraction_changed)
  Q_PROPERTY(bool cut READ cut NOTIFY cut_changed)
  Q_PROPERTY(bool placed READ placed NOTIFY placed_changed)
  Q_PROPERTY(bool near READ near NOTIFY near_changed)
  Q_PROPERTY(bool in_sight READ in_sight NOTIFY in_sight_changed)
  Q_PROPERTY(bool parts_wanted READ parts_wanted NOTIFY parts_wanted_changed)
  Q_PROPERTY(bool card_made READ card_made NOTIFY card_made_changed)
  Q_PROPERTY(bool parts_active READ parts_active NOTIFY parts_active_changed)
  Q_PROPERTY(bool body_active READ body_active NOTIFY body_active_changed)
  Q_PROPERTY(int body_kind READ body_kind NOTIFY body_kind_changed)
  Q_PROPERTY(bool cover_active READ cover_active NOTIFY cover_active_changed)

 public:
  explicit SettingRowItem(QQuickItem* parent = nullptr) : QQuickItem(parent) {}

  QObject* panel() const { return panel_; }
  void set_panel(QObject* p) {
    if (p == panel_) return;
    if (panel_) disconnect(panel_, nullptr, this, nullptr);
    panel_ = p;
    find_panel_properties();
    emit panel_changed();
    show_record();
    lengths_dirty_ = kAllLengths;
    layout_dirty_ = flags_dirty_ = true;
    refresh();
  }
  int index() const { return index_; }
  void set_index(int v) {
    if (v == index_) return;
    index_ = v;
    emit index_changed();
    layout_dirty_ = true;
    refresh();
  }
  double list_position() const { return list_position_; }
  void set_list_position(double v) {
    if (v == list_position_) return;
    list_position_ = v;
    emit list_position_changed();
    refresh();
  }
  QObject* measure() const { return measure_; }
  void set_measure(QObject* m) {
    auto* measure = qobject_cast<SettingRowMeasure*>(m);
    if (measure == measure_) return;
    if (measure_) disconnect(measure_, nullptr, this, nullptr);
    measure_ = measure;
    if (measure_) connect(measure_, &SettingRowMeasure::measured_changed, this, &SettingRowItem::update_slots);
    emit measure_changed();
    hand_measure();
    if (measure_) {
      measure_->set_record(shown_record_);
      measure_->set_complete(complete_);
    }
    update_slots();
  }
  QVariant record() const { return record_; }
  void set_record(const QVariant& v) {
    record_ = v;
    emit record_changed();
    show_record();
  }
  bool complete() const { return complete_; }
  // The record the row shows: none without a panel.
  QVariant shown_record() const { return shown_record_; }
  QVariantMap horizontal() const {
    const double w = lengths_.side_panel_width;
    return {{QStringLiteral("minimum"), w},
            {QStringLiteral("maximum"), w},
            {QStringLiteral("preferred"), w},
            {QStringLiteral("stretch"), 0}};
  }

  double side_panel_width() const { return lengths_.side_panel_width; }
  double label_column_width() const { return lengths_.label_column_width; }
  double label_text_size() const { return lengths_.label_text_size; }
  double list_min_height() const { return lengths_.list_min_height; }
  double visible_list_height() const { return lengths_.visible_list_height; }
  QVariantMap place() const {
    return {{QStringLiteral("position"), place_.position}, {QStringLiteral("size"), place_.size}};
  }
  double visible_fraction() const { return state_.visible_fraction; }
  bool cut() const { return state_.cut; }
  bool placed() const { return state_.placed; }
  bool near() const { return state_.near; }
  bool in_sight() const { return state_.in_sight; }
  bool parts_wanted() const { return state_.parts_wanted; }
  bool card_made() const { return state_.card_made; }
  // The slots' wishes, for the row's markup: the parts (marker, touch area)
  // once the row is complete and its parts made; the body then too, or at
  // once for the page's reset row on one line (its height comes from its
  // detail); which body (0 a setting's detail, 1 the stacked label and card,
  // 2 the reset row's detail); the cover while the row is cut and placed.
  bool parts_active() const { return slots_.parts_active; }
  bool body_active() const { return slots_.body_active; }
  int body_kind() const { return slots_.body_kind; }
  bool cover_active() const { return slots_.cover_active; }

 signals:
  void panel_changed();
  void index_changed();
  void list_position_changed();
  void measure_changed();
  void record_changed();
  void complete_changed();
  void shown_record_changed();
  void side_panel_width_changed();
  void label_column_width_changed();
  void label_text_size_changed();
  void list_min_height_changed();
  void visible_list_height_changed();
  void place_changed();
  void visible_fraction_changed();
  void cut_changed();
  void placed_changed();
  void near_changed();
  void in_sight_changed();
  void parts_wanted_changed();
  void card_made_changed();
  void parts_active_changed();
  void body_active_changed();
  void body_kind_changed();
  void cover_active_changed();

 private slots:
  // Only the length that changed is read again: the others may be due to
  // change later in the same cascade (a new layout mode changes the row's
  // minimum and, through the list's height, the visible height), and a row
  // that took them early would change its ask while the view is still
  // working out the asks of the rows, which then keeps the old one.
  void panel_lengths_changed() {
    const int signal = senderSignalIndex();
    unsigned changed = 0;
    for (int f = 0; f < kLengthFields; ++f)
      if (signal >= 0 && notifies_[static_cast<std::size_t>(f)] == signal) changed |= 1u << f;
    lengths_dirty_ |= changed != 0 ? changed : kAllLengths;
    refresh();
  }
  void panel_layout_changed() {
    layout_dirty_ = true;
    refresh();
  }
  void panel_flags_changed() {
    flags_dirty_ = true;
    refresh();
  }

 protected:
  // The row's own parts are complete before it is: the measurer measures
  // from here on, with every input the row was made with.
  void componentComplete() override {
    QQuickItem::componentComplete();
    complete_ = true;
    emit complete_changed();
    if (measure_) measure_->set_complete(true);
    refresh();
  }
  void geometryChange(const QRectF& next, const QRectF& last) override {
    QQuickItem::geometryChange(next, last);
    if (next.height() != last.height()) hand_measure();
    if (next.y() != last.y() || next.height() != last.height()) refresh();
  }

 private:
  struct Lengths {
    double side_panel_width = 0, label_column_width = 0, label_text_size = 0, list_min_height = 0,
           visible_list_height = 0;
    bool operator==(const Lengths&) const = default;
  };
  struct Place {
    double position = 0, size = 0;
    bool operator==(const Place&) const = default;
  };
  struct Slots {
    bool parts_active = false, body_active = false, cover_active = false;
    int body_kind = 0;
    bool operator==(const Slots&) const = default;
  };
  struct State {
    double visible_fraction = 0;
    bool cut = true, placed = true, near = false, in_sight = false, parts_wanted = false, card_made = false;
    bool operator==(const State&) const = default;
  };
  // The panel's properties the row reads, by name, and which of the row's
  // slots hears each change.
  enum Field { kSidePanelWidth, kLabelColumnWidth, kLabelTextSize, kRowMinHeight, kVisibleListHeight, kRowsLayout,
               kRowsPlaced, kRowsSettled, kFields };
  static constexpr int kLengthFields = kRowsLayout;  // the fields before it are lengths
  static constexpr unsigned kAllLengths = (1u << kLengthFields) - 1;

  void find_panel_properties() {
    static const char* const names[kFields] = {"side_panel_width", "label_column_width", "label_text_size",
                                               "row_min_height",   "visible_list_height", "rows_layout",
                                               "rows_placed",      "rows_settled"};
    fields_.fill(-1);
    notifies_.fill(-1);
    if (!panel_) return;
    const QMetaObject* mo = panel_->metaObject();
    const QMetaObject& own = staticMetaObject;
    const int lengths = own.indexOfSlot("panel_lengths_changed()");
    const int layout = own.indexOfSlot("panel_layout_changed()");
    const int flags = own.indexOfSlot("panel_flags_changed()");
    for (int f = 0; f < kFields; ++f) {
      const int i = mo->indexOfProperty(names[f]);
      fields_[static_cast<std::size_t>(f)] = i;
      if (i < 0) continue;
      const QMetaProperty prop = mo->property(i);
      if (!prop.hasNotifySignal()) continue;
      notifies_[static_cast<std::size_t>(f)] = prop.notifySignalIndex();
      const int slot = f == kRowsLayout ? layout : f >= kRowsPlaced ? flags : lengths;
      QMetaObject::connect(panel_, prop.notifySignalIndex(), this, slot);
    }
  }
  QVariant read(Field f) const {
    const int i = fields_[static_cast<std::size_t>(f)];
    return panel_ && i >= 0 ? panel_->metaObject()->property(i).read(panel_) : QVariant();
  }
  // A flag of the panel's that counts as set unless it is false.
  bool flag(Field f) const {
    const QVariant v = read(f);
    return !(v.typeId() == QMetaType::Bool && !v.toBool());
  }

  // The row's slot in the panel's column, an empty one past its end.
  Place read_place() const {
    const QVariant v = read(kRowsLayout);
    if (index_ < 0) return {};
    if (v.metaType() == QMetaType::fromType<QJSValue>()) {
      const QJSValue column = v.value<QJSValue>();
      if (!column.isArray() || index_ >= column.property(QStringLiteral("length")).toInt()) return {};
      const QJSValue s = column.property(static_cast<quint32>(index_));
      if (!s.isObject()) return {};
      return {slot_field(s.property(QStringLiteral("position")).toVariant()),
              slot_field(s.property(QStringLiteral("size")).toVariant())};
    }
    const QVariantList column = v.toList();
    if (index_ >= column.size()) return {};
    const QVariantMap s = column[index_].toMap();
    return {slot_field(s.value(QStringLiteral("position"))), slot_field(s.value(QStringLiteral("size")))};
  }

  void show_record() {
    const bool shown = panel_ && record_.isValid() && !record_.isNull();
    shown_record_ = shown ? record_ : QVariant(QVariantMap());
    emit shown_record_changed();
    if (measure_) measure_->set_record(shown_record_);
  }

  void update_slots() {
    Slots s;
    const bool stacked = measure_ && measure_->stacked(), reset_row = measure_ && measure_->reset_row();
    s.parts_active = complete_ && state_.card_made;
    s.body_active = complete_ && (state_.card_made || (!stacked && reset_row));
    s.body_kind = stacked ? 1 : reset_row ? 2 : 0;
    s.cover_active = state_.cut && state_.placed;
    const Slots was = slots_;
    slots_ = s;
    if (s.body_kind != was.body_kind) emit body_kind_changed();
    if (s.parts_active != was.parts_active) emit parts_active_changed();
    if (s.body_active != was.body_active) emit body_active_changed();
    if (s.cover_active != was.cover_active) emit cover_active_changed();
  }

  void hand_measure() {
    if (measure_)
      measure_->set_row_lengths(lengths_.label_text_size, lengths_.label_column_width, lengths_.list_min_height,
                                height());
  }

  // Reads what changed and works the row out again. A change that comes
  // while the row is being worked out (its new height makes the panel lay
  // out its rows again) is taken in another pass once this one is done.
  void refresh() {
    if (busy_) {
      again_ = true;
      return;
    }
    busy_ = true;
    for (int pass = 0; pass < 8; ++pass) {
      again_ = false;
      work_out();
      if (!again_ && lengths_dirty_ == 0 && !layout_dirty_ && !flags_dirty_) break;
    }
    busy_ = false;
  }

  void work_out() {
    const bool lengths_read = lengths_dirty_ != 0, layout_read = layout_dirty_;
    if (lengths_dirty_ != 0) {
      const unsigned dirty = std::exchange(lengths_dirty_, 0u);
      Lengths l = lengths_;
      const auto take = [&](Field f, double& into) {
        if ((dirty & (1u << f)) != 0) into = length_or_zero(read(f));
      };
      take(kSidePanelWidth, l.side_panel_width);
      take(kLabelColumnWidth, l.label_column_width);
      take(kLabelTextSize, l.label_text_size);
      take(kRowMinHeight, l.list_min_height);
      take(kVisibleListHeight, l.visible_list_height);
      const Lengths was = lengths_;
      lengths_ = l;
      if (l.side_panel_width != was.side_panel_width) emit side_panel_width_changed();
      if (l.label_column_width != was.label_column_width) emit label_column_width_changed();
      if (l.label_text_size != was.label_text_size) emit label_text_size_changed();
      if (l.list_min_height != was.list_min_height) emit list_min_height_changed();
      if (l.visible_list_height != was.visible_list_height) emit visible_list_height_changed();
      if (!(l == was)) hand_measure();
    }
    if (layout_dirty_) {
      layout_dirty_ = false;
      const Place p = panel_ ? read_place() : Place{};
      if (!(p == place_)) {
        place_ = p;
        emit place_changed();
      }
    }
    if (flags_dirty_) {
      flags_dirty_ = false;
      placed_flag_ = !panel_ || flag(kRowsPlaced);
      settled_flag_ = !panel_ || flag(kRowsSettled);
    }
    if (lengths_read || layout_read) {
      setSize(QSizeF(lengths_.side_panel_width, place_.size));
      setY(place_.position);
    }

    State s;
    const double vlh = lengths_.visible_list_height;
    if (panel_) {
      const double top = static_cast<float>(y() + list_position_);
      const double bottom = static_cast<float>(y() + height() + list_position_);
      s.visible_fraction =
          static_cast<float>(std::max(std::min(bottom, vlh) - std::max(top, 0.0), 0.0) / std::max(height(), 1.0));
    }
    s.cut = s.visible_fraction < static_cast<double>(0.7f);
    s.placed = placed_flag_;
    if (panel_ && place_.size > 0) {
      const double top = place_.position + list_position_;
      s.near = top + place_.size >= -0.5 * vlh && top <= 1.5 * vlh;
      s.in_sight = top + place_.size > 0 && top < vlh;
    }
    s.parts_wanted = s.near && (s.in_sight || settled_flag_);
    // Once wanted, the parts are kept.
    s.card_made = s.parts_wanted || state_.card_made;
    setOpacity(std::min(std::max((s.visible_fraction - 0.7) / 0.3, 0.0), 1.0));

    const State was = state_;
    state_ = s;
    if (s.visible_fraction != was.visible_fraction) emit visible_fraction_changed();
    if (s.cut != was.cut) emit cut_changed();
    if (s.placed != was.placed) emit placed_changed();
    if (s.near != was.near) emit near_changed();
    if (s.in_sight != was.in_sight) emit in_sight_changed();
    if (s.parts_wanted != was.parts_wanted) emit parts_wanted_changed();
    if (s.card_made != was.card_made) emit card_made_changed();
    update_slots();
  }

  QObject* panel_ = nullptr;
  int index_ = -1;
  double list_position_ = 0;
  SettingRowMeasure* measure_ = nullptr;
  QVariant record_, shown_record_ = QVariantMap();
  bool complete_ = false;
  Slots slots_;
  std::array<int, kFields> fields_{};
  std::array<int, kFields> notifies_{};  // each field's change signal
  unsigned lengths_dirty_ = kAllLengths;   // the lengths to read again, one bit each
  bool layout_dirty_ = true, flags_dirty_ = true, busy_ = false, again_ = false;
  bool placed_flag_ = true, settled_flag_ = true;
  Lengths lengths_;
  Place place_;
  State state_;
};

// One row's whole label as the settings view's label column measures it
// (one of SettingsLabelMeasures' children), never drawn: the label on one line in the
// rows' serif at font_size. The page's reset row (kind 3) measures as an
// empty text, so that its label never widens the label column.
class SettingsLabelMeasure : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(QVariant row READ row WRITE set_row NOTIFY row_changed)
  Q_PROPERTY(int index READ index WRITE set_index NOTIFY index_changed)
  Q_PROPERTY(double font_size READ font_size WRITE set_font_size NOTIFY font_size_changed)
  Q_PROPERTY(bool reset_row READ reset_row NOTIFY measured_changed)
  Q_PROPERTY(QString text READ text NOTIFY measured_changed)
  Q_PROPERTY(double natural_width READ natural_width NOTIFY measured_changed)
  Q_PROPERTY(double natural_height READ natural_height NOTIFY measured_changed)

 public:
  explicit SettingsLabelMeasure(QQuickItem* parent = nullptr) : QQuickItem(parent) {}

  QVariant row() const { return row_; }
  void set_row(const QVariant& v) {
    row_ = v;
    emit row_changed();
    const QVariantMap m = v.toMap();
    const QVariant kind = m.value(QStringLiteral("kind"));
    reset_in_ = number_or(kind, -1) == 3;
    label_in_ = reset_in_ ? QString() : text_of(m.value(QStringLiteral("label")));
    update_measure();
  }
  int index() const { return index_; }
  void set_index(int v) {
    if (v == index_) return;
    index_ = v;
    emit index_changed();
  }
  double font_size() const { return font_size_; }
  void set_font_size(double v) {
    if (v == font_size_) return;
    font_size_ = v;
    emit font_size_changed();
    update_measure();
  }
  bool reset_row() const { return reset_; }
  QString text() const { return text_; }
  double natural_width() const { return natural_width_; }
  double natural_height() const { return natural_height_; }
  // For a measurer made in code, not by the markup: it measures from now on.
  void start() {
    made_ = true;
    update_measure();
  }

 signals:
  void row_changed();
  void index_changed();
  void font_size_changed();
  void measured_changed();

 protected:
  void componentComplete() override {
    QQuickItem::componentComplete();
    made_ = true;
    update_measure();
  }

 private:
  void update_measure() {
    if (!made_) return;
    const MenuText s = menu_text(true, font_size_);
    const double w = text_natural_width(label_in_, s.font, s.pixels);
    const double h = text_height(label_in_, s.font, 0, s.pixels);
    if (made_once_ && reset_in_ == reset_ && label_in_ == text_ && w == natural_width_ && h == natural_height_) return;
    made_once_ = true;
    reset_ = reset_in_;
    text_ = label_in_;
    natural_width_ = w;
    natural_height_ = h;
    emit measured_changed();
  }

  QVariant row_;
  int index_ = 0;
  double font_size_ = 0;
  bool reset_in_ = false, reset_ = false;
  QString label_in_, text_;
  double natural_width_ = 0, natural_height_ = 0;
  bool made_ = false, made_once_ = false;
};

// The markup's SettingsLabelMeasures: the settings view's label column's
// measurers, one SettingsLabelMeasure child per row of the rows' model (its
// `record` role), made in code and kept in step with the model's rows as
// they come, go and change, at font_size. It answers the widest label and
// one fixed cell per row of its label's height ({minimum, preferred,
// maximum, stretch}), once for every change of the model or the size rather
// than once for each measurer.
class SettingsLabelMeasures : public QQuickItem {
  Q_OBJECT
  Q_PROPERTY(QObject* model READ model WRITE set_model NOTIFY model_changed)
  Q_PROPERTY(double font_size READ font_size WRITE set_font_size NOTIFY font_size_changed)
  Q_PROPERTY(int count READ count NOTIFY measured_changed)
  Q_PROPERTY(double widest READ widest NOTIFY measured_changed)
  Q_PROPERTY(QVariantList cells READ cells NOTIFY measured_changed)

 public:
  explicit SettingsLabelMeasures(QQuickItem* parent = nullptr) : QQuickItem(parent) {}

  QObject* model() const { return model_; }
  void set_model(QObject* m) {
    auto* model = qobject_cast<QAbstractItemModel*>(m);
    if (model == model_) return;
    if (model_) disconnect(model_, nullptr, this, nullptr);
    model_ = model;
    if (model_) {
      const auto all = [this] { sync(0, -1); };
      connect(model_, &QAbstractItemModel::modelReset, this, all);
      connect(model_, &QAbstractItemModel::rowsInserted, this, all);
      connect(model_, &QAbstractItemModel::rowsRemoved, this, all);
      connect(model_, &QAbstractItemModel::rowsMoved, this, all);
      connect(model_, &QAbstractItemModel::layoutChanged, this, all);
      connect(model_, &QAbstractItemModel::dataChanged, this,
              [this](const QModelIndex& top, const QModelIndex& bottom) { sync(top.row(), bottom.row()); });
      connect(model_, &QObject::destroyed, this, [this] {
        model_ = nullptr;
        sync(0, -1);
      });
    }
    emit model_changed();
    sync(0, -1);
  }
  double font_size() const { return font_size_; }
  void set_font_size(double v) {
    if (v == font_size_) return;
    font_size_ = v;
    emit font_size_changed();
    for (SettingsLabelMeasure* m : measures_) m->set_font_size(v);
    answer();
  }
  int count() const { return static_cast<int>(measures_.size()); }
  double widest() const { return widest_; }
  QVariantList cells() const { return cells_; }

 signals:
  void model_changed();
  void font_size_changed();
  void measured_changed();

 protected:
  void componentComplete() override {
    QQuickItem::componentComplete();
    sync(0, -1);
  }

 private:
  // Matches the measurers to the model's rows and hands rows first to last
  // (all of them for last < 0) their records again.
  void sync(int first, int last) {
    if (!isComponentComplete()) return;
    const int rows = model_ ? model_->rowCount() : 0;
    int role = Qt::UserRole;
    if (model_) {
      const QHash<int, QByteArray> names = model_->roleNames();
      for (auto it = names.begin(); it != names.end(); ++it)
        if (it.value() == "record") role = it.key();
    }
    while (static_cast<int>(measures_.size()) > rows) {
      delete measures_.back();
      measures_.pop_back();
    }
    const int kept = static_cast<int>(measures_.size());
    for (int i = kept; i < rows; ++i) {
      auto* m = new SettingsLabelMeasure(this);
      m->setParentItem(this);
      m->set_index(i);
      m->set_font_size(font_size_);
      measures_.push_back(m);
    }
    if (last < 0 || last >= rows) last = rows - 1;
    for (int i = 0; i < rows; ++i) {
      const bool fresh = i >= kept;
      if (!fresh && (i < first || i > last)) continue;
      SettingsLabelMeasure* m = measures_[static_cast<std::size_t>(i)];
      m->set_row(model_->data(model_->index(i, 0), role));
      if (fresh) m->start();
    }
    answer();
  }
  void answer() {
    double widest = 0;
    QVariantList cells;
    cells.reserve(static_cast<qsizetype>(measures_.size()));
    for (const SettingsLabelMeasure* m : measures_) {
      widest = std::max(widest, m->natural_width());
      const double h = m->natural_height();
      cells.push_back(QVariantMap{{QStringLiteral("minimum"), h},
                                  {QStringLiteral("preferred"), h},
                                  {QStringLiteral("maximum"), h},
                                  {QStringLiteral("stretch"), 0}});
    }
    if (answered_ && widest == widest_ && cells == cells_) return;
    answered_ = true;
    widest_ = widest;
    cells_ = std::move(cells);
    emit measured_changed();
  }

  QPointer<QAbstractItemModel> model_;
  double font_size_ = 0;
  std::vector<SettingsLabelMeasure*> measures_;
  double widest_ = 0;
  QVariantList cells_;
  bool answered_ = false;
};

}  // namespace

void register_setting_row_types() {
  qmlRegisterType<SettingRowMeasure>("Velk", 1, 0, "SettingRowMeasure");
  qmlRegisterType<SettingsLabelMeasures>("Velk", 1, 0, "SettingsLabelMeasures");
  qmlRegisterType<SettingRowItem>("Velk", 1, 0, "SettingRowItem");
}

}  // namespace velk::markupui

#include "setting_row_qt.moc"
