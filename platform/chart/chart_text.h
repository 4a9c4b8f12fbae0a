// The chart as text, for whatever cannot look at its picture: the table
// that a copy of the chart pastes into a spreadsheet or a mail, and what a
// screen reader reads out.
#ifndef TALLYSCOPE_PLATFORM_CHART_CHART_TEXT_H_
#define TALLYSCOPE_PLATFORM_CHART_CHART_TEXT_H_

#include <QString>

#include "platform/chart/chart_model.h"

namespace platform::chart {

// The grid as tab-separated lines: first the category axis title and the
// column labels, then each row's label and its values. A cell without a
// value is empty; tabs and line breaks inside labels become spaces. ""
// for a grid without rows or columns.
QString TableText(const ChartModel& model);

// "Chart: " and the title, or "Chart" for a chart without one.
QString AccessibleName(const ChartModel& model);
// The kind and what the axes show, then one line per row: its label and
// each column's label and value ("Unit: Not run 112, Pass 846, ...").
QString AccessibleDescription(const ChartModel& model);

}  // namespace platform::chart

#endif  // TALLYSCOPE_PLATFORM_CHART_CHART_TEXT_H_
