#include "platform/chart/chart_render.h"

#include <QChart>
#include <QGraphicsScene>
#include <QPainter>
#include <QPicture>

#include "platform/chart/chart_build.h"

namespace platform::chart {

ChartRenderer::ChartRenderer() = default;
ChartRenderer::~ChartRenderer() = default;

void ChartRenderer::Build(const ChartModel& model, QSize size, const ChartLook& look) {
  // A fresh scene each time: Qt Charts keeps no state we want to carry over,
  // and the old chart goes with its scene.
  scene_ = std::make_unique<QGraphicsScene>();
  chart_ = BuildChart(model, QSizeF(size), *scene_, look);
  built_look_ = look;
  scene_->setSceneRect(QRectF(QPointF(0, 0), QSizeF(size)));
  built_revision_ = model.revision();
  built_size_ = size;
  ++builds_;
}

void ChartRenderer::Paint(QPainter& painter, const ChartModel& model, QSize size,
                          const ChartLook& look) {
  if (size.isEmpty()) return;
  if (!scene_ || built_revision_ != model.revision() || built_size_ != size ||
      built_look_ != look) {
    Build(model, size, look);
  }
  const QRectF area(QPointF(0, 0), QSizeF(size));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  scene_->render(&painter, area, area, Qt::IgnoreAspectRatio);
  painter.restore();
}

platform::Picture ChartRenderer::Record(const ChartModel& model, QSize size, double dpi) {
  if (size.isEmpty()) return platform::Picture();
  QPicture recording;
  QPainter painter(&recording);
  Paint(painter, model, size, ChartLook::Light());
  painter.end();
  return platform::Picture(std::move(recording), QSizeF(size), dpi);
}

}  // namespace platform::chart
