// BuildChart: turns a ChartModel into a Qt Charts chart of a given size.
//
// Everything that depends on the size is chosen here: font sizes grow
// gently with the chart, category labels turn when they would not fit side
// by side, and the legend goes below the plot when it fits in one row and to
// its right otherwise. So the chart is built for one size; a chart that
// changes size is built again.
//
// Texts from the model are shown as they are: Qt Charts reads its texts as
// rich text, so they are escaped here, and rows with the same label stay
// apart.
#ifndef TALLYSCOPE_PLATFORM_CHART_CHART_BUILD_H_
#define TALLYSCOPE_PLATFORM_CHART_CHART_BUILD_H_

#include <QSizeF>
#include <memory>

#include "platform/chart/chart_model.h"

QT_BEGIN_NAMESPACE
class QChart;
class QGraphicsScene;
QT_END_NAMESPACE

namespace platform::chart {

// A chart for `model` laid out at `size` (pixels) in `scene`, which owns it.
QChart* BuildChart(const ChartModel& model, QSizeF size, QGraphicsScene& scene);

}  // namespace platform::chart

#endif  // TALLYSCOPE_PLATFORM_CHART_CHART_BUILD_H_
