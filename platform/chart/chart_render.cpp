#include "platform/chart/chart_render.h"

#include <QChart>
#include <QGraphicsScene>
#include <QPainter>
#include <QPicture>

#include "platform/chart/chart_build.h"

namespace platform::chart {

ChartRenderer::ChartRenderer() = default;
ChartRenderer::~ChartRenderer() = default;

bool ChartRenderer::Shows(const ChartModel& model, QSize size, const ChartLook& look) {
  if (!scene_ || built_size_ != size || built_look_ != look) return false;
  if (built_revision_ == model.revision()) return true;
  // Told of changes that leave the drawing as it is: the scene stays.
  if (!model.DrawsLike(built_)) return false;
  built_revision_ = model.revision();
  return true;
}

void ChartRenderer::Bring(const ChartModel& model, QSize size, const ChartLook& look) {
  // Counts changed alone: the same scene, its bars and scale set anew.
  if (scene_ && built_size_ == size && built_look_ == look &&
      UpdateChart(chart_, built_, model, QSizeF(size), look)) {
    built_ = model;
    built_revision_ = model.revision();
    ++drawings_;
    return;
  }
  Build(model, size, look);
}

void ChartRenderer::Build(const ChartModel& model, QSize size, const ChartLook& look) {
  // A fresh scene each time: Qt Charts keeps no state we want to carry over,
  // and the old chart goes with its scene.
  scene_ = std::make_unique<QGraphicsScene>();
  chart_ = BuildChart(model, QSizeF(size), *scene_, look);
  built_look_ = look;
  scene_->setSceneRect(QRectF(QPointF(0, 0), QSizeF(size)));
  built_ = model;
  built_revision_ = model.revision();
  built_size_ = size;
  ++builds_;
  ++drawings_;
}

void ChartRenderer::Paint(QPainter& painter, const ChartModel& model, QSize size,
                          const ChartLook& look) {
  if (size.isEmpty()) return;
  if (!Shows(model, size, look)) Bring(model, size, look);
  const QRectF area(QPointF(0, 0), QSizeF(size));
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  scene_->render(&painter, area, area, Qt::IgnoreAspectRatio);
  painter.restore();
}

std::optional<ChartPick> ChartRenderer::PickAt(const ChartModel& model, QSize size,
                                              const ChartLook& look, QPoint point) {
  if (size.isEmpty()) return std::nullopt;
  // A picture recorded since may have built the scene at another size.
  if (!Shows(model, size, look)) Bring(model, size, look);
  return CellAt(chart_, built_, QPointF(point));
}

platform::Picture ChartRenderer::Record(const ChartModel& model, QSize size, double dpi) {
  if (size.isEmpty()) return platform::Picture();
  const ChartLook light = ChartLook::Light();
  if (Shows(model, size, light) && !recorded_.empty() && recorded_drawing_ == drawings_ &&
      recorded_dpi_ == dpi) {
    return recorded_;
  }
  QPicture recording;
  QPainter painter(&recording);
  Paint(painter, model, size, light);
  painter.end();
  recorded_ = platform::Picture(std::move(recording), QSizeF(size), dpi);
  recorded_drawing_ = drawings_;
  recorded_dpi_ = dpi;
  return recorded_;
}

}  // namespace platform::chart
