// The chart's design size: the size of the chart MSChart1 in the graph
// view's form, in twips.
//
// The view gives its chart this size when it makes it; a chart control takes
// it as its own size until a container places it, so that a chart made alone
// draws as it does in a new view.
#ifndef TALLYSCOPE_CHART_DESIGN_SIZE_H_
#define TALLYSCOPE_CHART_DESIGN_SIZE_H_

namespace chart {

inline constexpr int kDesignWidth = 5415;
inline constexpr int kDesignHeight = 5415;

}  // namespace chart

#endif  // TALLYSCOPE_CHART_DESIGN_SIZE_H_
