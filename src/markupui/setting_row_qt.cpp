// The settings row's measurer: everything a row works out from its record's
// texts and the list's lengths, in one object instead of a chain of markup
// bindings (a page makes a few dozen rows at once, and each binding of a row
// costs its creation as much as the texts' measuring).
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtGui/QFont>
#include <QtQml/QQmlParserStatus>
#include <QtQml/qqml.h>
#include <QtQuick/QQuickItem>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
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

Ask ask_of(const QVariant& v) {
  const QVariantMap m = v.toMap();
  return {m.value(QStringLiteral("minimum")).toDouble(), m.value(QStringLiteral("preferred")).toDouble(),
          m.value(QStringLiteral("maximum"), kInf).toDouble(), m.value(QStringLiteral("stretch")).toDouble(), true};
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

// The markup's SettingsLabelMeasure: one row's whole label as the settings
// view's label column measures it, never drawn: the label on one line in the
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

}  // namespace

void register_setting_row_types() {
  qmlRegisterType<SettingRowMeasure>("Velk", 1, 0, "SettingRowMeasure");
  qmlRegisterType<SettingsLabelMeasure>("Velk", 1, 0, "SettingsLabelMeasure");
}

}  // namespace velk::markupui

#include "setting_row_qt.moc"
