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
// apart. The series take their colours by their labels (series_colours.h);
// everything around them takes the colours of a ChartLook.
#ifndef TALLYSCOPE_PLATFORM_CHART_CHART_BUILD_H_
#define TALLYSCOPE_PLATFORM_CHART_CHART_BUILD_H_

#include <QColor>
#include <QPalette>
#include <QSizeF>
#include <memory>
#include <optional>

#include "platform/chart/chart_model.h"
#include "platform/chart_picks.h"

QT_BEGIN_NAMESPACE
class QChart;
class QPointF;
class QGraphicsScene;
QT_END_NAMESPACE

namespace platform::chart {

// The colours around the series: the chart's ground, its texts, the axis
// lines, the grid and the ring of a pie with nothing to share out.
struct ChartLook {
  QColor ground = QColor(0xFFFFFF);
  QColor text = QColor(0x303030);
  QColor axis_line = QColor(0x9A9A9A);
  QColor grid = QColor(0xE4E4E4);
  QColor empty = QColor(0xE8E8E8);

  // Dark letters on white: pictures, files and prints.
  static ChartLook Light();
  // A window's look: light in a light window; in a dark one its base as the
  // ground, its text colour for the texts, and lines between the two.
  static ChartLook Following(const QPalette& palette);

  friend bool operator==(const ChartLook&, const ChartLook&) = default;
};

// Brings `chart`, which BuildChart made for `built` at `size` in `look`, to
// show `model` in place, when the two differ in their values alone and the
// kind is one of bars (every report draws bars first); the chart then draws
// as one that BuildChart made for `model`. False, with the chart as it was,
// when it cannot: it is built anew then.
bool UpdateChart(QChart* chart, const ChartModel& built, const ChartModel& model, QSizeF size,
                 const ChartLook& look = ChartLook());

// A chart for `model` laid out at `size` (pixels) in `scene`, which owns it.
QChart* BuildChart(const ChartModel& model, QSizeF size, QGraphicsScene& scene,
                   const ChartLook& look = ChartLook());

// The cell of `built` drawn under `point` (scene coordinates) of `chart`,
// which BuildChart or UpdateChart made for it: the bar, slice, point or
// area that Qt Charts finds there, so that a pick is what the user sees
// under the pointer. None where no series is drawn.
std::optional<ChartPick> CellAt(QChart* chart, const ChartModel& built, const QPointF& point);

}  // namespace platform::chart

#endif  // TALLYSCOPE_PLATFORM_CHART_CHART_BUILD_H_
