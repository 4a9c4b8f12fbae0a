/*
 * Drives RecordingChart through late-bound dispatch calls, the way a graph view drives the real
 * chart, and checks the log, the snapshot and the clipboard against what was sent. The fixture
 * installs a recording clipboard as the platform service, so CopyPicture has somewhere to put its
 * picture. The last test creates charts by class name through ChartClass instead of making them
 * directly.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "chart/members.h"
#include "com/activation.h"
#include "com/dispatch.h"
#include "platform/services.h"
#include "testkit/recording_chart.h"
#include "testkit/recording_services.h"

namespace {

using com::InvokeKind;
using com::Ref;
using com::Status;
using com::Text;
using com::Variant;
using testkit::RecordingChart;
namespace code = com::code;

// Arguments keep the form the caller gave them: one made with Variant::ByRef still refers to the
// caller's variable, and the log shows it with "&".
Status Put(com::IDispatch* object, com::DispId id, std::vector<Variant> args) {
  return com::Invoke(object, id, InvokeKind::kPropertyPut, args);
}

// Uses EXPECT because the fatal ASSERT macros need a function returning void. The returned
// reference keeps the sub-object alive; in a nested call such as Put(Get(...).get(), ...) it lasts
// until the whole expression has ended.
Ref<com::IDispatch> Get(com::IDispatch* object, com::DispId id, std::vector<Variant> args = {}) {
  Ref<com::IUnknown> got;
  Ref<com::IDispatch> part;
  EXPECT_TRUE(com::GetObject(object, id, args, &got).ok());
  EXPECT_TRUE(got.As(&part).ok());
  return part;
}

class RecordingChartTest : public ::testing::Test {
 protected:
  // Declared before services_, which points to it, so that it is destroyed after the service has
  // been taken down.
  testkit::RecordingClipboard clipboard_;
  platform::ScopedServices services_{nullptr, &clipboard_, nullptr, nullptr};
  Ref<RecordingChart> chart_ = com::Make<RecordingChart>();
  com::IDispatch* dispatch() { return chart_.get(); }
};

TEST_F(RecordingChartTest, LogsEveryCallAsPassedAndKeepsWhatItWasTold) {
  // Named variables, since ByRef needs something that outlives the call. Their int16_t type shows
  // up in the log as &Int16.
  Variant columns(int16_t{2}), rows(int16_t{1}), column(int16_t{2}), row(int16_t{1});
  ASSERT_TRUE(Put(dispatch(), chart::kChartKind, {Variant(int32_t{0})}).ok());
  // The totals go first: labels and cursor positions are accepted only within them, and column 2
  // is used below.
  ASSERT_TRUE(Put(dispatch(), chart::kColumnTotal, {Variant::ByRef(columns)}).ok());
  ASSERT_TRUE(Put(dispatch(), chart::kRowTotal, {Variant::ByRef(rows)}).ok());
  ASSERT_TRUE(Put(Get(dispatch(), chart::kHeadingObject).get(), chart::kHeadingText,
                  {Variant(u"Tests Summary")})
                  .ok());
  {
    // The block releases axis before live_parts() is checked. The plot object it came from is a
    // temporary and is already gone.
    Ref<com::IDispatch> axis =
        Get(Get(dispatch(), chart::kPlotObject).get(), chart::kAxisObject, {Variant(int32_t{1})});
    ASSERT_TRUE(Put(Get(axis.get(), chart::kAxisHeadingObject).get(), chart::kAxisHeadingText,
                    {Variant(u"Number of Entries")})
                    .ok());
  }
  ASSERT_TRUE(Put(Get(dispatch(), chart::kGridObject).get(), chart::kColumnLabel,
                  {Variant(int16_t{2}), Variant(int16_t{1}), Variant(u"Pass")})
                  .ok());
  // Moves the cursor to row 1, column 2, the point that the next CursorValue fills.
  ASSERT_TRUE(Put(dispatch(), chart::kCursorColumn, {Variant::ByRef(column)}).ok());
  ASSERT_TRUE(Put(dispatch(), chart::kCursorRow, {Variant::ByRef(row)}).ok());
  // The value is sent as text and converted by the chart. 40000 is above 32767, so it would not
  // fit the Int16 used for the other numbers.
  ASSERT_TRUE(Put(dispatch(), chart::kCursorValue, {Variant(u"40000")}).ok());
  ASSERT_TRUE(Put(dispatch(), chart::kDisplaySwitch, {Variant(true)}).ok());
  Variant actions[4] = {int16_t{0}, int16_t{0}, int16_t{0}, int16_t{0}};
  // Both calls pass the same four variables. The first is logged with 0 in each and adds 1 to
  // them, so the second is logged with 1, which proves that they were written through the
  // reference.
  for (int16_t action : {4, 3}) {
    std::vector<Variant> args = {Variant(action)};
    for (Variant& a : actions) args.push_back(Variant::ByRef(a));
    ASSERT_TRUE(com::Invoke(dispatch(), chart::kCodedAction, InvokeKind::kMethod, args).ok());
  }
  ASSERT_TRUE(com::Invoke(dispatch(), chart::kCopyPicture, InvokeKind::kMethod, {}).ok());
  ASSERT_TRUE(com::Invoke(dispatch(), chart::kClosingAction, InvokeKind::kMethod, {}).ok());

  EXPECT_EQ(chart_->LogLines(),
            (std::vector<std::string>{
                "chart put 3 Int32(0)",
                "chart put 5 &Int16(2)",
                "chart put 13 &Int16(1)",
                "chart get 26",
                "heading put 1 Text(Tests Summary)",
                "chart get 40",
                "plot get 1 Int32(1)",
                "axis 1 get 1",
                "axis heading 1 put 1 Text(Number of Entries)",
                "chart get 39",
                "grid put 2 Int16(2), Int16(1), Text(Pass)",
                "chart put 4 &Int16(2)",
                "chart put 12 &Int16(1)",
                "chart put 9 Text(40000)",
                "chart put 19 Bool(True)",
                "chart call 56 Int16(4), &Int16(0), &Int16(0), &Int16(0), &Int16(0)",
                "chart call 56 Int16(3), &Int16(1), &Int16(1), &Int16(1), &Int16(1)",
                "chart call 50",
                "chart call 49",
            }));
  platform::ChartSnapshot shown;
  ASSERT_TRUE(chart_->Snapshot(&shown).ok());
  EXPECT_EQ(shown.rows, 1);
  EXPECT_EQ(shown.columns, 2);
  EXPECT_EQ(shown.title, Text(u"Tests Summary"));
  EXPECT_EQ(shown.axis_titles[1], Text(u"Number of Entries"));
  EXPECT_TRUE(shown.axis_titles[0].is_null());
  EXPECT_EQ(shown.column_labels, (std::vector<Text>{Text(), Text(u"Pass")}));
  // The snapshot counts from 0 where the cursor counts from 1, so row 1, column 2 is values[0][1].
  // Column 1 was never written and has no value, just as its label is null.
  EXPECT_EQ(shown.values[0][1], 40000.0);
  EXPECT_FALSE(shown.values[0][0].has_value());
  EXPECT_TRUE(chart_->display_switch());
  // Every sub-object fetched above was held by a temporary or inside the block, so a number above
  // 0 would mean a leaked reference.
  EXPECT_EQ(chart_->live_parts(), 0);
  EXPECT_EQ(chart_->copies(), 1);
  EXPECT_EQ(clipboard_.picture().Width(), chart_->picture().Width());
  EXPECT_GT(clipboard_.picture().Width(), 0);
}

TEST_F(RecordingChartTest, FailsTheNthCallBeforeDoingAnything) {
  // ChartKind is call 1 and the first RowTotal call 2. The same RowTotal call is then repeated as
  // call 3 and succeeds, so the failure is used up once.
  chart_->FailNth(2, Status::HostFailure("chart gone"));
  Variant rows(int16_t{3});
  ASSERT_TRUE(Put(dispatch(), chart::kChartKind, {Variant(int32_t{4})}).ok());
  EXPECT_TRUE(Put(dispatch(), chart::kRowTotal, {Variant::ByRef(rows)}).Is(code::kHostFailure));
  ASSERT_TRUE(Put(dispatch(), chart::kRowTotal, {Variant::ByRef(rows)}).ok());
  EXPECT_EQ(chart_->LogLines(),
            (std::vector<std::string>{"chart put 3 Int32(4)", "chart put 13 &Int16(3) failed",
                                      "chart put 13 &Int16(3)"}));
  // Here the chart call itself is not made to fail; the clipboard behind it is. The chart must
  // pass that status on and must not count the copy as served.
  clipboard_.FailNth(testkit::RecordingClipboard::kSetPicture, 1);
  EXPECT_TRUE(
      com::Invoke(dispatch(), chart::kCopyPicture, InvokeKind::kMethod, {}).Is(code::kFailed));
  EXPECT_EQ(chart_->copies(), 0);
}

TEST_F(RecordingChartTest, ServesTheChartClassWhileRegistered) {
  {
    // The function runs on each new chart before the caller gets it, so the first call on the
    // created chart already fails.
    testkit::ChartClass charts([](RecordingChart& c) { c.FailNth(1); });
    Ref<com::IDispatch> made;
    ASSERT_TRUE(com::CreateObject(Text(chart::kClassName), &made).ok());
    ASSERT_EQ(charts.charts().size(), 1u);
    // The chart kept by charts and the one handed to the client must be one object, or a test
    // would read the log of the wrong chart.
    EXPECT_EQ(static_cast<com::IDispatch*>(&charts.last()), made.get());
    EXPECT_FALSE(Put(made.get(), chart::kChartKind, {Variant(int32_t{1})}).ok());  // configured

    Ref<platform::IControl> control;
    ASSERT_TRUE(made.As(&control).ok());
    QWidget* widget = control->widget();
    ASSERT_NE(widget, nullptr);
    // The widget is made on the first request and kept, so a view that places it twice works on
    // the same one.
    EXPECT_EQ(control->widget(), widget);

    // Applies to one creation only. The failed one adds no chart, so three creations leave two in
    // the list.
    charts.FailNextCreate(Status::OutOfMemory());
    EXPECT_TRUE(com::CreateObject(Text(chart::kClassName), &made).Is(code::kOutOfMemory));
    EXPECT_TRUE(com::CreateObject(Text(chart::kClassName), &made).ok());
    EXPECT_EQ(charts.charts().size(), 2u);
  }
  // The ChartClass has gone with the block and taken its registration with it, so the name is
  // unknown again.
  Ref<com::IUnknown> none;
  EXPECT_TRUE(com::CreateObject(Text(chart::kClassName), &none).Is(code::kClassNotRegistered));
}

}  // namespace
