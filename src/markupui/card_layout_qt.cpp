// The setting cards' layouts: the slots a range card works out from its
// widths and the layout mode, solved by the box solver in one object (a page
// makes a dozen cards at once, and each markup binding of a card costs its
// creation).
#include <QtCore/QObject>
#include <QtQml/QQmlParserStatus>
#include <QtQml/qqml.h>

#include <array>

#include "markupui/box_ask.hpp"
#include "markupui/box_layout.hpp"
#include "markupui/card_layout.hpp"

namespace velk::markupui {
namespace {

// A cell of a fixed length that takes part of a shortfall.
BoxCell fixed_cell(float length, bool present = true) { return {length, 0, length, 1, present}; }

// What both layouts share: inputs kept until the markup has set them all
// (nothing is solved before), then solved again on each change.
class CardLayoutBase : public QObject, public QQmlParserStatus {
  Q_OBJECT
  Q_INTERFACES(QQmlParserStatus)

 public:
  using QObject::QObject;
  void classBegin() override {}
  void componentComplete() override {
    made_ = true;
    update();
  }

 signals:
  void inputs_changed();
  void solved_changed();

 protected:
  virtual void solve() = 0;
  template <typename T>
  void set(T& field, const T& v) {
    if (field == v) return;
    field = v;
    emit inputs_changed();
    update();
  }
  void update() {
    if (!made_) return;
    solve();
    emit solved_changed();
  }

 private:
  bool made_ = false;
};

// The markup's SliderRowLayout. The card's row holds the decrease button,
// the track area (the bar, at least 60, then label A in the touch layout),
// the increase button and, outside the touch layout, label B (100 wide),
// 8 apart (touching in the touch layout); the buttons are there while
// show_steps. The track area pads its bar by 14 and 12 in the touch layout
// and keeps label A 70 wide, 12 after the bar.
class SliderRowLayout : public CardLayoutBase {
  Q_OBJECT
  Q_PROPERTY(double width READ width WRITE set_width NOTIFY inputs_changed)
  Q_PROPERTY(bool touch READ touch WRITE set_touch NOTIFY inputs_changed)
  Q_PROPERTY(bool show_steps READ show_steps WRITE set_show_steps NOTIFY inputs_changed)
  Q_PROPERTY(double decrease_width READ decrease_width WRITE set_decrease_width NOTIFY inputs_changed)
  Q_PROPERTY(double increase_width READ increase_width WRITE set_increase_width NOTIFY inputs_changed)

  Q_PROPERTY(double decrease_x READ decrease_x NOTIFY solved_changed)
  Q_PROPERTY(double track_x READ track_x NOTIFY solved_changed)
  Q_PROPERTY(double track_width READ track_width NOTIFY solved_changed)
  Q_PROPERTY(double increase_x READ increase_x NOTIFY solved_changed)
  Q_PROPERTY(double label_b_x READ label_b_x NOTIFY solved_changed)
  Q_PROPERTY(double bar_x READ bar_x NOTIFY solved_changed)
  Q_PROPERTY(double bar_width READ bar_width NOTIFY solved_changed)
  Q_PROPERTY(double label_a_x READ label_a_x NOTIFY solved_changed)

 public:
  using CardLayoutBase::CardLayoutBase;

  double width() const { return width_; }
  void set_width(double v) { set(width_, v); }
  bool touch() const { return touch_; }
  void set_touch(bool v) { set(touch_, v); }
  bool show_steps() const { return show_steps_; }
  void set_show_steps(bool v) { set(show_steps_, v); }
  double decrease_width() const { return decrease_width_; }
  void set_decrease_width(double v) { set(decrease_width_, v); }
  double increase_width() const { return increase_width_; }
  void set_increase_width(double v) { set(increase_width_, v); }

  double decrease_x() const { return row_[0].position; }
  double track_x() const { return row_[1].position; }
  double track_width() const { return row_[1].size; }
  double increase_x() const { return row_[2].position; }
  double label_b_x() const { return row_[3].position; }
  double bar_x() const { return track_[0].position; }
  double bar_width() const { return track_[0].size; }
  double label_a_x() const { return track_[1].position; }

 private:
  void solve() override {
    const float pad_start = touch_ ? 14 : 0, pad_end = touch_ ? 12 : 0;
    const float track_min = 60 + (touch_ ? 12 + 70 : 0) + pad_start + pad_end;
    const std::array<BoxCell, 4> row{
        fixed_cell(static_cast<float>(decrease_width_), show_steps_),
        BoxCell{track_min, track_min, BoxCell{}.maximum, 1, true},
        fixed_cell(static_cast<float>(increase_width_), show_steps_),
        BoxCell{100, 100, 100, 0, !touch_},
    };
    row_ = first_slots<4>(solve_box(row, {static_cast<float>(width_), touch_ ? 0.0f : 8.0f, 0, 0, BoxAlign::Stretch}));
    const std::array<BoxCell, 2> track{
        BoxCell{60, 0, BoxCell{}.maximum, 1, true},
        BoxCell{70, 70, 70, 0, touch_},
    };
    track_ = first_slots<2>(solve_box(track, {row_[1].size, 12, pad_start, pad_end, BoxAlign::Stretch}));
  }

  double width_ = 0, decrease_width_ = 0, increase_width_ = 0;
  bool touch_ = false, show_steps_ = true;
  std::array<BoxSlot, 4> row_{};
  std::array<BoxSlot, 2> track_{};
};

}  // namespace

void register_card_layout_types() {
  qmlRegisterType<SliderRowLayout>("Velk", 1, 0, "SliderRowLayout");
}

}  // namespace velk::markupui

#include "card_layout_qt.moc"
