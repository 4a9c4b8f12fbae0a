// The chart control: the class "MSChart20Lib.MSChart" of our own, on Qt
// Charts.
//
// A chart control is one object with four faces: com::IDispatch with the
// members of chart/members.h (by number, with exactly those types and
// passing), platform::IControl (the widget a container places and sizes),
// platform::IChartSnapshot (what it shows now) and, for its host alone,
// platform::IChartPicks (which cell a click landed on; the component's
// members know nothing of it). Its grid, titles and labels
// are a ChartModel (chart_model.h, which also lists the failures); its ten
// kinds are ChartKind there.
//
// The members whose effect is ours to choose:
//   DisplaySwitch (19)   true shows the legend, false hides it; the legend
//                        is hidden until first shown. Never fails.
//   CodedAction (56)     code 4 holds repaints: changes are kept but the
//                        screen is not asked to repaint; code 3 releases one
//                        hold (holds nest) and, when none is left, repaints
//                        once. The four by-reference integers are neither
//                        read nor written. Any other code fails with
//                        InvalidArgument. CopyPicture always records the
//                        current chart, held or not.
//   ClosingAction (49)   ends an update: releases every hold and repaints
//                        once. Never fails.
//   CopyPicture (50)     puts the chart, as drawn now at the widget's size
//                        (no wider than a page) and logical dpi, in the
//                        light look, on the clipboard (platform::
//                        clipboard(): the picture in format 3, SVG and PNG,
//                        and its table as text), shown or not. Fails when
//                        the widget is gone or has no area.
// The screen is never rebuilt per change: a change asks for a repaint, and
// the repaint builds the chart once (ChartRenderer).
//
// Sub-objects (heading, plot, axis, axis heading, data grid; their members
// are declared in chart/members.h) are each a separate counted object that
// keeps the chart alive while it lives. AxisObject takes axis 0 or 1 and an
// optional index that may only be 1.
//
// Lifetime: the control owns its widget until a container gives the widget
// a parent; from then on the widget goes with its parent, widget() answers
// null afterwards, and every member but CopyPicture keeps working on the
// grid. A widget that outlives the control goes on painting the last chart.
#ifndef TALLYSCOPE_PLATFORM_CHART_CHART_CONTROL_H_
#define TALLYSCOPE_PLATFORM_CHART_CHART_CONTROL_H_

#include <memory>

#include "com/guid.h"
#include "com/ref.h"
#include "com/status.h"
#include "com/unknown.h"

namespace platform::chart {

// The class identifier under which the chart's own library registers it.
inline constexpr com::Guid kChartClsid = com::Guid::Parse("{D6225BE6-C988-4E1C-A14E-2C1D64482149}");

// A new chart control with the design settings. `keepalive` (may be null) is
// held by the control, its sub-objects and its widget for as long as any of
// them lives: a serving library's module lock. Needs a QApplication.
com::Status CreateChartControl(std::shared_ptr<const void> keepalive,
                               com::Ref<com::IUnknown>* instance);

// Serves ::chart::kClassName from this process (com::RegisterLocalClass), for
// hosts that offer the chart themselves.
void RegisterLocalChartClass();

}  // namespace platform::chart

#endif  // TALLYSCOPE_PLATFORM_CHART_CHART_CONTROL_H_
