// The game window's pointer and touch input as Qt events of the menu window.
#include "markupui/input.hpp"

#include <QtCore/QCoreApplication>
#include <QtGui/QEventPoint>
#include <QtGui/QMouseEvent>
#include <QtGui/QPointingDevice>
#include <QtGui/QWheelEvent>
#include <QtGui/qtestsupport_gui.h>
#include <QtQuick/QQuickWindow>

#include <algorithm>
#include <cmath>

#include "markupui/host.hpp"

namespace velk::markupui {
namespace {

// Far outside any window: a release there clicks nothing.
constexpr float OUTSIDE = -100000.0f;

Qt::KeyboardModifiers qt_modifiers(std::uint32_t m) {
  Qt::KeyboardModifiers out;
  if (m & 1u) out |= Qt::ShiftModifier;
  if (m & 2u) out |= Qt::ControlModifier;
  if (m & 4u) out |= Qt::AltModifier;
  return out;
}

Qt::MouseButton qt_button(std::uint8_t button) {
  switch (button) {
    case 1: return Qt::LeftButton;
    case 2: return Qt::MiddleButton;
    case 3: return Qt::RightButton;
    default: return Qt::NoButton;
  }
}

Qt::MouseButtons qt_buttons(std::uint8_t bits) {
  Qt::MouseButtons out;
  if (bits & 1u) out |= Qt::LeftButton;
  if (bits & 2u) out |= Qt::MiddleButton;
  if (bits & 4u) out |= Qt::RightButton;
  return out;
}

// The one touch screen the menu's touches come from, made once per process
// (Qt keeps the devices it was told of).
QPointingDevice* touch_screen() {
  static QPointingDevice* device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
  return device;
}

// Qt's touch sequence of the test support, built per event (a commit carries
// only the points set on it).
class TouchSequence final : public QTest::QTouchEventSequence {
 public:
  TouchSequence(QWindow* window, QPointingDevice* device) : QTouchEventSequence(window, device, false) {}
};

void send_touch(QQuickWindow& window, std::uint64_t id, TouchPhase phase, float x, float y) {
  TouchSequence seq(&window, touch_screen());
  // The point ids Qt keeps are ints; the followed touch is the only one.
  const int point = static_cast<int>(id & 0x7FFFFFFFu);
  const QPoint at(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
  switch (phase) {
    case TouchPhase::Started: seq.press(point, at, &window); break;
    case TouchPhase::Moved: seq.move(point, at, &window); break;
    case TouchPhase::Ended:
    case TouchPhase::Cancelled: seq.release(point, at, &window); break;
  }
  seq.commit(false);
}

void send_mouse(QQuickWindow& window, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
                std::uint32_t modifiers) {
  QMouseEvent e(type, at, at, at, button, held, qt_modifiers(modifiers));
  QCoreApplication::sendEvent(&window, &e);
}

bool finite(float v) { return std::isfinite(v); }

}  // namespace

std::optional<ForwardedInput> forward_pointer_event(MarkupWindow& window, PointerTracking& pointer,
                                                    const WindowEvent& event, std::uint32_t modifiers) {
  const float scale = window.scale_factor;
  if (!(scale > 0.0f) || !std::isfinite(scale)) return std::nullopt;
  QQuickWindow& qw = window.window();
  if (const auto* p = std::get_if<PointerMoved>(&event)) {
    if (!finite(p->x) || !finite(p->y)) return std::nullopt;
    const std::array<float, 2> at{p->x / scale, p->y / scale};
    pointer.position = at;
    send_mouse(qw, QEvent::MouseMove, QPointF(at[0], at[1]), Qt::NoButton, qt_buttons(pointer.buttons), modifiers);
    return ForwardedInput::Pointer;
  }
  if (const auto* b = std::get_if<MouseButton>(&event)) {
    const Qt::MouseButton button = qt_button(b->button);
    if (button == Qt::NoButton) return std::nullopt;
    const auto bit = static_cast<std::uint8_t>(1u << (b->button - 1));
    if (b->pressed) pointer.buttons |= bit;
    else pointer.buttons &= static_cast<std::uint8_t>(~bit);
    const std::array<float, 2> at = pointer.position.value_or(std::array<float, 2>{OUTSIDE, OUTSIDE});
    send_mouse(qw, b->pressed ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, QPointF(at[0], at[1]), button,
               qt_buttons(pointer.buttons), modifiers);
    return ForwardedInput::Pointer;
  }
  if (const auto* w = std::get_if<MouseWheel>(&event)) {
    if (!finite(w->x) || !finite(w->y)) return std::nullopt;
    // One wheel step is 120 eighths of a degree, as Qt counts it; a step
    // beyond ±1000 is clamped before it becomes an int.
    const auto angle = [](float v) { return static_cast<int>(std::lround(std::clamp(v, -1000.0f, 1000.0f) * 120.0f)); };
    const std::array<float, 2> at = pointer.position.value_or(std::array<float, 2>{0, 0});
    const QPointF pos(at[0], at[1]);
    QWheelEvent e(pos, pos, QPoint(), QPoint(angle(w->x), angle(w->y)), qt_buttons(pointer.buttons),
                  qt_modifiers(modifiers), Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&qw, &e);
    return ForwardedInput::Pointer;
  }
  if (const auto* t = std::get_if<TouchEvent>(&event)) {
    if (!finite(t->x) || !finite(t->y)) return std::nullopt;
    if (!pointer.touch) {
      if (t->phase != TouchPhase::Started) return ForwardedInput::Touch;
      pointer.touch = t->id;
    } else if (*pointer.touch != t->id) {
      return ForwardedInput::Touch;  // a second finger is not followed
    }
    const std::array<float, 2> at{t->x / scale, t->y / scale};
    pointer.position = at;
    send_touch(qw, t->id, t->phase, at[0], at[1]);
    if (t->phase == TouchPhase::Ended || t->phase == TouchPhase::Cancelled) pointer.touch.reset();
    return ForwardedInput::Touch;
  }
  if (std::holds_alternative<PointerLeft>(event)) {
    send_pointer_exit(window, pointer);
    return ForwardedInput::Exit;
  }
  return std::nullopt;
}

void send_pointer_exit(MarkupWindow& window, PointerTracking& pointer) {
  QQuickWindow& qw = window.window();
  const QPointF outside(OUTSIDE, OUTSIDE);
  // What is held moves out of every item first, so that letting go clicks nothing.
  if (pointer.touch) {
    send_touch(qw, *pointer.touch, TouchPhase::Moved, OUTSIDE, OUTSIDE);
    send_touch(qw, *pointer.touch, TouchPhase::Ended, OUTSIDE, OUTSIDE);
  }
  if (pointer.buttons != 0) send_mouse(qw, QEvent::MouseMove, outside, Qt::NoButton, qt_buttons(pointer.buttons), 0);
  for (std::uint8_t b = 1; b <= 3; ++b) {
    const auto bit = static_cast<std::uint8_t>(1u << (b - 1));
    if ((pointer.buttons & bit) == 0) continue;
    pointer.buttons &= static_cast<std::uint8_t>(~bit);
    send_mouse(qw, QEvent::MouseButtonRelease, outside, qt_button(b), qt_buttons(pointer.buttons), 0);
  }
  pointer = {};
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&qw, &leave);
}

}  // namespace velk::markupui
