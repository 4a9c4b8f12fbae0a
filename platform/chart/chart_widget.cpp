#include "platform/chart/chart_widget.h"

#include <QPaintEvent>
#include <QPainter>
#include <cmath>

namespace platform::chart {

QSize DesignSize(double dpi) {
  constexpr double kTwips = 5415, kTwipsPerInch = 1440;
  const int side = static_cast<int>(std::lround(kTwips * dpi / kTwipsPerInch));
  return QSize(side, side);
}

ChartWidget::ChartWidget(std::shared_ptr<const ChartModel> model,
                         std::shared_ptr<const void> keepalive)
    : keepalive_(std::move(keepalive)), model_(std::move(model)) {
  // The chart paints every pixel itself, background included.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  resize(sizeHint());
}

ChartWidget::~ChartWidget() = default;

QSize ChartWidget::sizeHint() const { return DesignSize(logicalDpiX()); }

platform::Picture ChartWidget::Record() {
  return renderer_.Record(*model_, size(), logicalDpiX());
}

void ChartWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  renderer_.Paint(painter, *model_, size());
}

}  // namespace platform::chart
