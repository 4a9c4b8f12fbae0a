// RecordingChart: a chart control that records how it is called, in place
// of MSChart20Lib.MSChart in tests of the graph view.
//
// It serves every member declared in chart/members.h, from those
// declarations, and the sub-objects behind HeadingObject, PlotObject
// (AxisObject, AxisHeadingObject) and GridObject, each made anew for every
// get. Every dispatch call on the chart or on one of its sub-objects is
// logged in order, with the arguments as the caller passed them (before any
// conversion), and is then served as the chart control serves it: it takes
// and refuses the same calls, with the same status codes (the chart's tests
// run one suite of cases against both):
//
//   ChartKind 0 to 9; RowTotal and ColumnTotal 0 to 100 (they resize the
//   data and keep the cursor, which starts at row 1, column 1); CursorRow
//   and CursorColumn within them; CursorValue a decimal number, or an empty
//   or blank text for a blank point (the snapshot shows no value there), at
//   a cursor within the grid; row and column labels with a number within
//   the totals and label index 1; AxisObject 0 or 1, with index 1 or none;
//   CodedAction 4 or 3; CopyPicture puts picture() on platform::clipboard().
//
// One thing it does that the control does not: CodedAction adds 1 to each
// of its four by-reference integers, so a call that gets the same variables
// shows what the previous one left in them. FailNth makes a chosen call fail
// before it does anything; it is still logged, marked as failed.
//
// What the chart was told is readable through platform::IChartSnapshot. It
// also offers platform::IControl: a blank widget, made when first asked for
// (when a QApplication exists), that a view can place and size like the
// real control.
//
//   testkit::ChartClass charts;            // serves "MSChart20Lib.MSChart"
//   ... make a view, draw ...
//   EXPECT_EQ(charts.last().log()[1].ToString(), "chart put 5 &Int16(6)");
#ifndef TALLYSCOPE_TESTKIT_RECORDING_CHART_H_
#define TALLYSCOPE_TESTKIT_RECORDING_CHART_H_

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chart/members.h"
#include "com/dispatch_table.h"
#include "com/ref.h"
#include "platform/chart_snapshot.h"
#include "platform/control.h"
#include "platform/picture.h"

class QWidget;

namespace testkit {

// One dispatch call on the chart or on one of its sub-objects.
struct ChartCall {
  // "chart", "heading", "plot", "axis 0", "axis 1", "axis heading 0",
  // "axis heading 1" or "grid".
  std::string object;
  com::DispId member = 0;
  com::InvokeKind kind = com::InvokeKind::kMethod;
  // Each as "<type>(<value>)", "&" in front when passed by reference:
  // "Int32(0)", "&Int16(6)", "Text(Tests Summary)", "Bool(True)".
  std::vector<std::string> args;
  bool failed = false;  // FailNth made it fail

  // "<object> <get|put|call> <member> <args, comma-separated>", e.g.
  // "grid put 1 Int16(1), Int16(1), Text(Unit)"; " failed" at the end when
  // it was made to fail.
  std::string ToString() const;
};

class RecordingChart final
    : public com::Dispatchable<RecordingChart, chart::IChart, platform::IChartSnapshot,
                               platform::IControl> {
 public:
  RecordingChart();
  ~RecordingChart() override;

  static const com::DispatchTable<RecordingChart>& Table();
  com::Status Invoke(com::DispId id, com::InvokeKind kind, std::span<com::Variant> args,
                     com::Variant* result) override;

  // platform::IChartSnapshot.
  com::Status Snapshot(platform::ChartSnapshot* snapshot) override;
  // platform::IControl.
  QWidget* widget() override;

  // Every call so far, on the chart and its sub-objects, in order.
  const std::vector<ChartCall>& log() const;
  // The log as ToString() lines.
  std::vector<std::string> LogLines() const;
  void ClearLog();
  // The n-th call from now (from 1, over the chart and its sub-objects)
  // fails with `failure`.
  void FailNth(int64_t n, com::Status failure = com::Status::Failed("chart call failed"));

  // Sub-objects (heading, plot, axis, axis heading, grid) alive now.
  int64_t live_parts() const;
  int64_t copies() const;  // CopyPicture calls served
  bool display_switch() const;

  // What CopyPicture puts on the clipboard; by default a drawing of 400 by
  // 300 pixels at 96 dpi (made when first needed; it needs Qt's GUI).
  void SetPicture(platform::Picture picture);
  platform::Picture picture();

  struct State;  // shared with the sub-objects

 private:
  std::shared_ptr<State> state_;
  QPointer<QWidget> widget_;
};

// Serves the class "MSChart20Lib.MSChart" from this process with
// RecordingCharts (com::RegisterLocalClass) while it lives, and keeps every
// chart it made. A local class of that name registered before is replaced,
// and the name is unregistered when this goes.
class ChartClass {
 public:
  // `configure` (optional) is applied to each chart before it is handed out.
  explicit ChartClass(std::function<void(RecordingChart&)> configure = {});
  ~ChartClass();
  ChartClass(const ChartClass&) = delete;
  ChartClass& operator=(const ChartClass&) = delete;

  const std::vector<com::Ref<RecordingChart>>& charts() const { return *charts_; }
  // The chart made last; there must be one.
  RecordingChart& last() const;
  // Fails the next creation with `failure`.
  void FailNextCreate(com::Status failure);

 private:
  std::shared_ptr<std::vector<com::Ref<RecordingChart>>> charts_;
  std::shared_ptr<com::Status> next_failure_;
};

}  // namespace testkit

#endif  // TALLYSCOPE_TESTKIT_RECORDING_CHART_H_
