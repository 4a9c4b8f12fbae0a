#include "platform/chart/chart_widget.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <utility>

#include "chart/design_size.h"
#include "platform/chart/chart_text.h"
#include "platform/twips.h"

namespace platform::chart {
namespace {

// What a screen reader is told of a chart widget; the texts are made from
// the model only when it asks.
class ChartAccessible final : public QAccessibleWidget {
 public:
  explicit ChartAccessible(ChartWidget* widget) : QAccessibleWidget(widget, QAccessible::Chart) {}

  QString text(QAccessible::Text t) const override {
    const auto* chart = static_cast<const ChartWidget*>(widget());
    switch (t) {
      case QAccessible::Name: return AccessibleName(chart->model());
      case QAccessible::Description: return AccessibleDescription(chart->model());
      default: return QAccessibleWidget::text(t);
    }
  }
};

QAccessibleInterface* MakeAccessible(const QString&, QObject* object) {
  if (auto* chart = dynamic_cast<ChartWidget*>(object)) return new ChartAccessible(chart);
  return nullptr;
}

// The factory is in place while widgets of this copy of the code live: a
// library that serves charts may be unloaded after its last one is gone,
// and Qt must not call into it then.
int widgets_alive = 0;

}  // namespace

QSize DesignSize(double dpi) {
  const auto pixels = [dpi](int twips) {
    return static_cast<int>(std::lround(twips * dpi / platform::kTwipsPerInch));
  };
  return QSize(pixels(::chart::kDesignWidth), pixels(::chart::kDesignHeight));
}

QSize PictureSize(QSize shown, double dpi) {
  const double widest = kPictureWidthInches * dpi;
  if (shown.width() <= widest || shown.isEmpty()) return shown;
  const double scale = widest / shown.width();
  return QSize(static_cast<int>(std::lround(widest)),
               std::max(1, static_cast<int>(std::lround(shown.height() * scale))));
}

ChartWidget::ChartWidget(std::shared_ptr<const ChartModel> model,
                         std::shared_ptr<const void> keepalive)
    : keepalive_(std::move(keepalive)), model_(std::move(model)) {
  if (widgets_alive++ == 0) QAccessible::installFactory(&MakeAccessible);
  // The chart paints every pixel itself, background included.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);
  resize(sizeHint());
}

ChartWidget::~ChartWidget() {
  if (--widgets_alive == 0) QAccessible::removeFactory(&MakeAccessible);
}

QSize ChartWidget::sizeHint() const { return DesignSize(logicalDpiX()); }

platform::Picture ChartWidget::Record() {
  const double dpi = logicalDpiX();
  platform::Picture picture = renderer_.Record(*model_, PictureSize(size(), dpi), dpi);
  if (!picture.empty()) picture.set_text(TableText(*model_));
  return picture;
}

void ChartWidget::Changed() {
  if (!QAccessible::isActive()) return;
  QAccessibleEvent name(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name);
  QAccessibleEvent description(this, QAccessible::DescriptionChanged);
  QAccessible::updateAccessibility(&description);
}

void ChartWidget::Refresh() {
  if (painted_drawing_ == renderer_.drawings() &&
      renderer_.Shows(*model_, size(), ChartLook::Following(palette()))) {
    return;
  }
  update();
}

void ChartWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  renderer_.Paint(painter, *model_, size(), ChartLook::Following(palette()));
  painted_drawing_ = renderer_.drawings();
}

std::optional<ChartPick> ChartWidget::PickAt(QPoint point) {
  return renderer_.PickAt(*model_, size(), ChartLook::Following(palette()), point);
}

void ChartWidget::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && picked_) pressed_at_ = event->position().toPoint();
  QWidget::mousePressEvent(event);
}

void ChartWidget::mouseReleaseEvent(QMouseEvent* event) {
  // A click, not a drag that began on one cell and ended on another.
  const std::optional<QPoint> pressed = std::exchange(pressed_at_, std::nullopt);
  const QPoint at = event->position().toPoint();
  if (event->button() == Qt::LeftButton && pressed && picked_ &&
      (at - *pressed).manhattanLength() <= 4) {
    if (const std::optional<ChartPick> pick = PickAt(at)) {
      // The host may close the view from its function: call a copy.
      const auto picked = picked_;
      picked(*pick);
      return;
    }
  }
  QWidget::mouseReleaseEvent(event);
}

void ChartWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::PaletteChange) update();
}

}  // namespace platform::chart
