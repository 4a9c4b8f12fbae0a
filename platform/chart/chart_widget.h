// ChartWidget: the chart on screen.
//
// The widget paints a chart model that its control changes; it builds the
// chart only when it paints after a change (ChartRenderer), so a control can
// fill the grid cell by cell and the screen follows with one build and one
// paint. It shares the model with its control, and holds `keepalive` for as
// long as it lives: a widget that outlives its control (its container still
// shows it) still paints the last chart, and a library that served it stays
// loaded.
//
// Its design size is the form's 5415 by 5415 twips, at its logical dpi.
#ifndef TALLYSCOPE_PLATFORM_CHART_CHART_WIDGET_H_
#define TALLYSCOPE_PLATFORM_CHART_CHART_WIDGET_H_

#include <QWidget>
#include <memory>

#include "platform/chart/chart_model.h"
#include "platform/chart/chart_render.h"
#include "platform/picture.h"

namespace platform::chart {

class ChartWidget final : public QWidget {
 public:
  ChartWidget(std::shared_ptr<const ChartModel> model, std::shared_ptr<const void> keepalive);
  ~ChartWidget() override;

  // The chart as the widget draws it now, at its current size and logical
  // dpi, whether or not it is shown; empty when the widget has no area.
  platform::Picture Record();

  // How many times the chart was built (for tests: a fill builds once).
  int builds() const { return renderer_.builds(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::shared_ptr<const void> keepalive_;  // first in, last out
  std::shared_ptr<const ChartModel> model_;
  ChartRenderer renderer_;
};

// The form's chart size, 5415 twips square, in pixels at `dpi`.
QSize DesignSize(double dpi);

}  // namespace platform::chart

#endif  // TALLYSCOPE_PLATFORM_CHART_CHART_WIDGET_H_
