// What the chart control does that its recording double does not: its
// widget's lifetime, its repaints, and CodedAction leaving its integers
// alone. What both take and refuse is chart_conformance_test.cpp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <memory>

#include "chart/members.h"
#include "com/object.h"
#include "platform/chart/chart_control.h"
#include "platform/chart/chart_widget.h"
#include "platform/chart/tests/chart_testkit.h"
#include "platform/control.h"

namespace {

using chart_test::Call;
using chart_test::I16;
using chart_test::Put;
using chart_test::SetCell;
using chart_test::SetSize;
using chart_test::SnapshotOf;
using com::Ref;
using com::Status;
using com::Variant;

Ref<com::IUnknown> NewChart() {
  Ref<com::IUnknown> chart;
  EXPECT_TRUE(platform::chart::CreateChartControl(nullptr, &chart).ok());
  return chart;
}

// Counts the paint events of the object it watches.
class PaintCounter final : public QObject {
 public:
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// What a drawing leaves on the clipboard: the picture's own bytes and its
// SVG.
struct Copied {
  QByteArray picture, svg;
  friend bool operator==(const Copied&, const Copied&) = default;
};

Copied Drawn(const Ref<com::IUnknown>& chart, const chart_test::Report& report) {
  EXPECT_TRUE(chart_test::DrawLikeTheView(chart, report).ok());
  QApplication::processEvents();
  return {chart_test::ClipboardPicture().Serialize(), chart_test::ClipboardSvg()};
}

TEST(ChartMembersTest, CodedActionLeavesItsIntegersAlone) {
  Ref<com::IUnknown> chart = NewChart();
  for (int code : {4, 3}) {
    Variant a = I16(11), b = I16(-2), c = I16(0), d = I16(32767);
    ASSERT_TRUE(Call(chart, ::chart::kCodedAction,
                     {I16(code), Variant::ByRef(a), Variant::ByRef(b), Variant::ByRef(c),
                      Variant::ByRef(d)})
                    .ok());
    EXPECT_EQ(a, I16(11));
    EXPECT_EQ(b, I16(-2));
    EXPECT_EQ(c, I16(0));
    EXPECT_EQ(d, I16(32767));
  }
}

TEST(ChartMembersTest, AWidgetTakenByItsContainerGoesWithIt) {
  Ref<com::IUnknown> chart = NewChart();
  Ref<platform::IControl> control;
  ASSERT_TRUE(chart.As(&control).ok());
  auto container = std::make_unique<QWidget>();
  ASSERT_NE(control->widget(), nullptr);
  control->widget()->setParent(container.get());
  container->resize(400, 300);
  control->widget()->resize(400, 300);
  container.reset();

  EXPECT_EQ(control->widget(), nullptr);
  EXPECT_TRUE(SetSize(chart, 2, 2).ok());
  EXPECT_TRUE(SetCell(chart, 2, 2, u"7").ok());
  EXPECT_TRUE(Call(chart, ::chart::kClosingAction).ok());
  EXPECT_TRUE(Call(chart, ::chart::kCopyPicture).Is(com::code::kNoObject));
  EXPECT_EQ(SnapshotOf(chart).values[1][1], 7.0);
}

// Filling the grid builds nothing; the chart is built once afterwards, and
// a hold keeps the screen from repainting until it is released.
TEST(ChartMembersTest, FillingBuildsOnceAndHoldsDelayTheRepaint) {
  Ref<com::IUnknown> chart = NewChart();
  auto* widget = dynamic_cast<platform::chart::ChartWidget*>(chart_test::WidgetOf(chart));
  ASSERT_NE(widget, nullptr);
  widget->show();
  QApplication::processEvents();
  const int shown = widget->builds();

  ASSERT_TRUE(chart_test::DrawLikeTheView(chart, chart_test::TestsReport()).ok());
  QApplication::processEvents();
  EXPECT_EQ(widget->builds(), shown + 1);  // for the copy; the repaint reuses it

  Variant a = I16(0);
  ASSERT_TRUE(
      Call(chart, ::chart::kCodedAction,
           {I16(4), Variant::ByRef(a), Variant::ByRef(a), Variant::ByRef(a), Variant::ByRef(a)})
          .ok());
  ASSERT_TRUE(Put(chart, ::chart::kChartKind, {Variant(int32_t{3})}).ok());
  QApplication::processEvents();
  EXPECT_EQ(widget->builds(), shown + 1);
  ASSERT_TRUE(
      Call(chart, ::chart::kCodedAction,
           {I16(3), Variant::ByRef(a), Variant::ByRef(a), Variant::ByRef(a), Variant::ByRef(a)})
          .ok());
  QApplication::processEvents();
  EXPECT_EQ(widget->builds(), shown + 2);
}

// Drawing the same report again (an Update over unchanged counts) builds
// nothing and repaints nothing, and copies the picture a fresh chart of
// that report copies; a report with one count changed is set in the chart
// it is in, repaints once and copies what a fresh chart of it copies.
TEST(ChartMembersTest, ADrawingThatChangesNothingBuildsAndRepaintsNothing) {
  Ref<com::IUnknown> chart = NewChart();
  auto* widget = dynamic_cast<platform::chart::ChartWidget*>(chart_test::WidgetOf(chart));
  ASSERT_NE(widget, nullptr);
  widget->show();
  PaintCounter counter;
  widget->installEventFilter(&counter);
  QApplication::processEvents();

  const chart_test::Report report = chart_test::TestsReport();
  const Copied first = Drawn(chart, report);
  const int builds = widget->builds();
  const int paints = counter.paints;
  EXPECT_EQ(Drawn(chart, report), first);
  EXPECT_EQ(widget->builds(), builds);
  EXPECT_EQ(counter.paints, paints);
  EXPECT_EQ(Drawn(NewChart(), report), first);

  chart_test::Report changed = report;
  changed.values[2][3] = u"999";
  const Copied second = Drawn(chart, changed);
  EXPECT_EQ(widget->builds(), builds);
  EXPECT_EQ(counter.paints, paints + 1);
  EXPECT_NE(second, first);
  EXPECT_EQ(Drawn(NewChart(), changed), second);
}

}  // namespace
