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
// On screen the chart follows the window's palette (dark in a dark theme);
// its pictures are always light, for paper and for other programs. A
// picture is laid out at the widget's size, but never wider than a page's
// width (kPictureWidthInches): a chart laid out across a large window and
// then scaled down to a page would print its texts too small to read. It
// carries the chart's table as text (chart_text.h).
//
// Screen readers find it as a chart named after its title, with its table
// as its description, both read from the model when they are asked for.
//
// A click on a bar, a slice, a point or an area calls the function given
// with SetPicked (chart_picks.h) with its cell, as the chart looks on screen.
//
// Its size until a container places it is the chart's design size
// (chart/design_size.h), at its logical dpi.
#ifndef TALLYSCOPE_PLATFORM_CHART_CHART_WIDGET_H_
#define TALLYSCOPE_PLATFORM_CHART_CHART_WIDGET_H_

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/chart/chart_model.h"
#include "platform/chart/chart_render.h"
#include "platform/chart_picks.h"
#include "platform/picture.h"

namespace platform::chart {

// The widest a chart's picture is laid out: a page's width less margins.
inline constexpr double kPictureWidthInches = 7.5;

class ChartWidget final : public QWidget {
 public:
  ChartWidget(std::shared_ptr<const ChartModel> model, std::shared_ptr<const void> keepalive);
  ~ChartWidget() override;

  // The chart as a picture, in the light look, at the widget's size and
  // logical dpi (no wider than kPictureWidthInches), whether or not it is
  // shown; empty when the widget has no area.
  platform::Picture Record();

  // Tells screen readers that what the chart shows has changed.
  void Changed();

  // Asks for a repaint, unless the screen shows the chart as it is already
  // (a drawing that changed nothing needs none).
  void Refresh();

  const ChartModel& model() const { return *model_; }

  // What a click on a cell calls; empty: nothing.
  void SetPicked(std::function<void(const ChartPick&)> picked) { picked_ = std::move(picked); }
  // The cell drawn under `point` (widget coordinates) now, or none.
  std::optional<ChartPick> PickAt(QPoint point);

  // How many times the chart was built (for tests: a fill builds once).
  int builds() const { return renderer_.builds(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::shared_ptr<const void> keepalive_;  // first in, last out
  std::shared_ptr<const ChartModel> model_;
  ChartRenderer renderer_;
  int painted_drawing_ = -1;  // the renderer's drawing the screen shows
  std::function<void(const ChartPick&)> picked_;
  std::optional<QPoint> pressed_at_;
};

// The chart's design size (chart/design_size.h) in pixels at `dpi`.
QSize DesignSize(double dpi);

// The size a picture of a chart `shown` pixels large at `dpi` is laid out
// at: the same, or as wide as kPictureWidthInches in the same proportions.
QSize PictureSize(QSize shown, double dpi);

}  // namespace platform::chart

#endif  // TALLYSCOPE_PLATFORM_CHART_CHART_WIDGET_H_
