// Windows of views without a screen, with a small control class of the
// test's own served as a local class.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QResizeEvent>
#include <QWidget>

#include "com/activation.h"
#include "com/collection.h"
#include "com/object.h"
#include "kiv/hostobj/headless_views.h"
#include "kiv/hostobj/session.h"
#include "kiv/model/model.h"
#include "platform/control.h"

namespace kiv {
namespace {

// Checks hostobj::HeadlessViews by opening windows around a control whose widget counts its resize
// events and keeps the last size. Two local classes are registered before the first test and
// removed after the last: one serves this control, the other a plain collection that is no
// control. The tests open views by class name, go from the returned control to its widget through
// the fixture's cast, and compare it with the window the view holds. They also cover classes that
// cannot be opened, controls kept longer than their views, and views opened through a session's
// repository.
class ProbeWidget final : public QWidget {
 public:
  int resizes = 0;
  QSize last;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    ++resizes;
    last = event->size();
  }
};

// A control of 300 by 200 pixels at its design size.
class ProbeControl final : public com::Object<platform::IControl> {
 public:
  ProbeControl() : widget_(new ProbeWidget) { widget_->resize(300, 200); }
  ~ProbeControl() override {
    // Once the widget has a parent, Qt deletes it with that parent, so it is deleted here only
    // while it has none.
    if (widget_ && !widget_->parent()) delete widget_.data();
  }
  QWidget* widget() override { return widget_.data(); }
  ProbeWidget* probe() { return widget_.data(); }

 private:
  // QPointer turns null when Qt deletes the widget, so the control can outlive its window without
  // a dangling pointer.
  QPointer<ProbeWidget> widget_;
};

constexpr char kProbe[] = "KivTest.Probe";
constexpr char kNotAControl[] = "KivTest.NotAControl";

class KivHeadlessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    com::RegisterLocalClass(kProbe, [](com::Ref<com::IUnknown>* out) {
      *out = com::Make<ProbeControl, com::IUnknown>();
      return com::Status::Ok();
    });
    com::RegisterLocalClass(kNotAControl, [](com::Ref<com::IUnknown>* out) {
      *out = com::Make<com::VectorCollection, com::IUnknown>(std::vector<com::Variant>{});
      return com::Status::Ok();
    });
  }
  static void TearDownTestSuite() {
    com::UnregisterLocalClass(kProbe);
    com::UnregisterLocalClass(kNotAControl);
  }

  // The static_cast is unchecked and holds only for controls made under kProbe. The result is
  // borrowed: the local reference ends on return, so the caller must keep the control.
  static ProbeControl* Probe(const com::Ref<com::IUnknown>& control) {
    com::Ref<platform::IControl> placeable;
    EXPECT_TRUE(control.As(&placeable).ok());
    return static_cast<ProbeControl*>(placeable.get());
  }
};

TEST_F(KivHeadlessTest, AViewIsATitledWindowHoldingTheControlAtItsDesignSize) {
  hostobj::HeadlessViews views;
  com::Ref<com::IUnknown> first;
  com::Ref<com::IUnknown> second;
  ASSERT_TRUE(views.AddView(u"Tests Graph", com::Text::FromUtf8(kProbe), &first).ok());
  ASSERT_TRUE(views.AddView(u"Maintenance Graph", com::Text::FromUtf8(kProbe), &second).ok());
  ASSERT_EQ(views.views().size(), 2u);
  // Views are numbered from 1 in the order they were added.
  const hostobj::HeadlessViews::View* view = views.view(1);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->number, 1);
  EXPECT_EQ(view->title, com::Text(u"Tests Graph"));
  EXPECT_EQ(view->class_name, com::Text::FromUtf8(kProbe));
  EXPECT_EQ(view->control, first);
  EXPECT_EQ(views.view(2)->title, com::Text(u"Maintenance Graph"));

  ProbeWidget* widget = Probe(first)->probe();
  ASSERT_NE(widget, nullptr);
  EXPECT_EQ(widget->window(), view->window.data());
  EXPECT_EQ(view->window->windowTitle(), QStringLiteral("Tests Graph"));
  EXPECT_EQ(view->window->size(), QSize(300, 200));
  EXPECT_EQ(widget->geometry(), QRect(0, 0, 300, 200));
  EXPECT_TRUE(widget->isVisible()) << "counted as shown, so resizes arrive";
}

TEST_F(KivHeadlessTest, AResizeReachesTheControlAtOnce) {
  hostobj::HeadlessViews views;
  com::Ref<com::IUnknown> control;
  ASSERT_TRUE(views.AddView(u"t", com::Text::FromUtf8(kProbe), &control).ok());
  ProbeWidget* widget = Probe(control)->probe();
  // Taken after AddView, since opening the view may already have resized the widget.
  const int before = widget->resizes;
  ASSERT_TRUE(views.Resize(1, QSize(420, 260)).ok());
  EXPECT_EQ(views.view(1)->window->size(), QSize(420, 260));
  // No event loop runs after Resize, so the event must have been delivered before it returned.
  EXPECT_GT(widget->resizes, before);
  EXPECT_EQ(widget->last, QSize(420, 260));
  EXPECT_TRUE(views.Resize(2, QSize(10, 10)).Is(com::code::kInvalidArgument));
}

TEST_F(KivHeadlessTest, AClassThatIsNoControlOrNotThereOpensNoWindow) {
  hostobj::HeadlessViews views;
  // Compared as before and after, so windows left by others do not matter.
  const auto windows = QApplication::topLevelWidgets().size();
  com::Ref<com::IUnknown> control;
  EXPECT_TRUE(views.AddView(u"t", com::Text::FromUtf8(kNotAControl), &control)
                  .Is(com::code::kTypeMismatch));
  EXPECT_TRUE(views.AddView(u"t", u"KivTest.Nowhere", &control).Is(com::code::kClassNotRegistered));
  EXPECT_FALSE(control);
  EXPECT_TRUE(views.views().empty());
  EXPECT_EQ(QApplication::topLevelWidgets().size(), windows);
}

TEST_F(KivHeadlessTest, ControlsOutliveTheirWindowsSafely) {
  const std::size_t baseline = com::LiveObjectCount();
  com::Ref<com::IUnknown> control;
  {
    hostobj::HeadlessViews views;
    ASSERT_TRUE(views.AddView(u"t", com::Text::FromUtf8(kProbe), &control).ok());
  }
  // The views are gone here, but the caller's reference still keeps the control object alive.
  com::Ref<platform::IControl> placeable;
  ASSERT_TRUE(control.As(&placeable).ok());
  EXPECT_EQ(placeable->widget(), nullptr) << "the widget went with its window";
  placeable.reset();
  control.reset();
  EXPECT_EQ(com::LiveObjectCount(), baseline);
}

TEST_F(KivHeadlessTest, TheSessionsAddViewOpensItsWindowsHere) {
  hostobj::HeadlessViews views;
  // Declared after the views, so the session, which is given their address, is destroyed first.
  hostobj::HostSession session(std::make_shared<const model::Model>(model::Model::Parts{}));
  session.SetViewHost(&views);
  com::Ref<com::IUnknown> control;
  ASSERT_TRUE(session.repository()->AddView(u"Tests Graph", com::Text::FromUtf8(kProbe), &control).ok());
  ASSERT_EQ(views.views().size(), 1u);
  EXPECT_EQ(views.view(1)->control, control);
}

}  // namespace
}  // namespace kiv
