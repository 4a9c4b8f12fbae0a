// What the chart control does that its recording double does not: its
// widget's lifetime, its repaints, and CodedAction leaving its integers
// alone. What both take and refuse is chart_conformance_test.cpp.
#include <gtest/gtest.h>

#include <QApplication>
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

}  // namespace
