// The game window's pointer and touch input in the menu's Qt window: at a
// scale factor of 2, clicks and taps land on the item under the halved
// position, the tap from a touch screen; a pointer exit lets go of a press
// without a click.
#include <gtest/gtest.h>

#include <QtGui/QPointingDevice>
#include <QtGui/QTouchEvent>

#include "markupui/input.hpp"
#include "markupui/menu_window.hpp"
#include "qml_fixture.hpp"

namespace velk::markupui {
namespace {

using testing::install;

// Notes the touch events a window is sent and the kind of device they came from.
class TouchSeen final : public QObject {
 public:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::TouchBegin) {
      ++begins;
      screen = static_cast<QTouchEvent*>(e)->device()->type() == QInputDevice::DeviceType::TouchScreen;
    }
    return QObject::eventFilter(o, e);
  }
  int begins = 0;
  bool screen = false;
};

TEST(MarkupInput, ClicksAndTapsAtScaleTwoReachTheItemUnderTheHalvedPosition) {
  install();
  auto made = MarkupHost::create_renderer();
  ASSERT_TRUE(made) << made.error();
  MarkupHost::take_window();
  MarkupWindow& window = **made;
  PointerTracking pointer;
  EXPECT_EQ(forward_pointer_event(window, pointer, PointerMoved{10, 10}, 0), std::nullopt)
      << "nothing goes to a window without a scale";

  QQmlEngine engine;
  QQuickItem* scene = testing::load_scene(engine, window, R"(import QtQuick
Item {
    width: 400; height: 300
    MouseArea {
        objectName: "area"
        x: 100; y: 50; width: 80; height: 40
        property int clicks: 0
        property real cx: -1
        property real cy: -1
        onClicked: (mouse) => { clicks++; cx = mouse.x; cy = mouse.y }
    }
})");
  ASSERT_NE(scene, nullptr);
  window.scale_factor = 2;
  window.size = {800, 600};
  auto target = testing::rgba_target(*testing::shared_device(), 800, 600);
  ASSERT_TRUE(window.render(*target));
  QObject* area = scene->findChild<QObject*>("area");
  ASSERT_NE(area, nullptr);
  TouchSeen touches;
  window.window().installEventFilter(&touches);

  // Pixel (240, 120) is point (120, 60): inside the area, 20 and 10 from its corner.
  for (const WindowEvent& e : {WindowEvent{PointerMoved{240, 120}}, WindowEvent{MouseButton{1, true}},
                               WindowEvent{MouseButton{1, false}}})
    EXPECT_EQ(forward_pointer_event(window, pointer, e, 0), ForwardedInput::Pointer);
  EXPECT_EQ(area->property("clicks").toInt(), 1);
  EXPECT_DOUBLE_EQ(area->property("cx").toDouble(), 20);
  EXPECT_DOUBLE_EQ(area->property("cy").toDouble(), 10);
  // Pixel (120, 60) unhalved would have been inside; halved it is not.
  for (const WindowEvent& e : {WindowEvent{PointerMoved{120, 60}}, WindowEvent{MouseButton{1, true}},
                               WindowEvent{MouseButton{1, false}}})
    forward_pointer_event(window, pointer, e, 0);
  EXPECT_EQ(area->property("clicks").toInt(), 1);

  // A tap at pixel (300, 160), point (150, 80); a second finger meanwhile is not followed.
  EXPECT_EQ(forward_pointer_event(window, pointer, TouchEvent{TouchPhase::Started, 5, 300, 160}, 0),
            ForwardedInput::Touch);
  EXPECT_EQ(forward_pointer_event(window, pointer, TouchEvent{TouchPhase::Started, 6, 10, 10}, 0),
            ForwardedInput::Touch);
  EXPECT_EQ(pointer.touch, std::optional<std::uint64_t>(5));
  forward_pointer_event(window, pointer, TouchEvent{TouchPhase::Ended, 5, 300, 160}, 0);
  run_ui_events();
  EXPECT_EQ(pointer.touch, std::nullopt);
  EXPECT_EQ(area->property("clicks").toInt(), 2);
  EXPECT_DOUBLE_EQ(area->property("cx").toDouble(), 50);
  EXPECT_DOUBLE_EQ(area->property("cy").toDouble(), 30);
  EXPECT_EQ(touches.begins, 1);
  EXPECT_TRUE(touches.screen) << "Qt sees a touch screen";

  // A press, then the pointer leaves: released without a click, nothing held.
  forward_pointer_event(window, pointer, PointerMoved{240, 120}, 0);
  forward_pointer_event(window, pointer, MouseButton{1, true}, 0);
  EXPECT_TRUE(area->property("pressed").toBool());
  EXPECT_EQ(forward_pointer_event(window, pointer, PointerLeft{}, 0), ForwardedInput::Exit);
  EXPECT_FALSE(area->property("pressed").toBool());
  EXPECT_EQ(area->property("clicks").toInt(), 2);
  EXPECT_EQ(pointer, PointerTracking{});
  window.window().removeEventFilter(&touches);
  delete scene;
}

}  // namespace
}  // namespace velk::markupui
