// ChartRenderer: draws a ChartModel, building its Qt Charts scene only when
// what it shows changed.
//
// Filling a grid cell by cell must cost nothing but the cells, so nothing is
// built while the model changes: the scene is built when the chart is drawn
// and the model or the size differs from the last build. A model that was
// changed but draws as the scene already does (a report drawn again over the
// same counts) is not built again, and its picture is the one recorded
// before: the same scene records the same picture. Bars whose counts
// changed alone are set anew in the scene they are in (UpdateChart). The screen, the
// clipboard's picture and any other device are drawn through the same
// renderer, so they show the same chart; the screen in the look of its
// window, pictures always light (a look that differs from the last build is
// built anew too).
#ifndef TALLYSCOPE_PLATFORM_CHART_CHART_RENDER_H_
#define TALLYSCOPE_PLATFORM_CHART_CHART_RENDER_H_

#include <QSize>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/chart/chart_build.h"
#include "platform/chart/chart_model.h"
#include "platform/picture.h"

QT_BEGIN_NAMESPACE
class QChart;
class QGraphicsScene;
class QPainter;
QT_END_NAMESPACE

namespace platform::chart {

class ChartRenderer {
 public:
  ChartRenderer();
  ~ChartRenderer();
  ChartRenderer(const ChartRenderer&) = delete;
  ChartRenderer& operator=(const ChartRenderer&) = delete;

  // Draws the model as it is now onto `painter`, filling a surface of
  // `size` pixels from its top left corner.
  void Paint(QPainter& painter, const ChartModel& model, QSize size, const ChartLook& look);
  // The drawing in the light look, recorded as a picture made at `dpi` dots
  // per inch.
  platform::Picture Record(const ChartModel& model, QSize size, double dpi);

  // The cell drawn under `point` when the model is drawn at `size` in
  // `look` (as the screen shows it), or none (chart_build.h's CellAt).
  std::optional<ChartPick> PickAt(const ChartModel& model, QSize size, const ChartLook& look,
                                  QPoint point);

  // Whether the scene built last shows `model` at `size` in `look`, so
  // that drawing it builds nothing.
  bool Shows(const ChartModel& model, QSize size, const ChartLook& look);

  // How many times a scene was built.
  int builds() const { return builds_; }
  // How many times the scene was built or brought up to date: what tells
  // one drawing from the next.
  int drawings() const { return drawings_; }

 private:
  // Brings the scene up to date in place when it can, or builds it.
  void Bring(const ChartModel& model, QSize size, const ChartLook& look);
  void Build(const ChartModel& model, QSize size, const ChartLook& look);

  std::unique_ptr<QGraphicsScene> scene_;
  QChart* chart_ = nullptr;  // owned by scene_
  ChartModel built_;         // what the scene shows
  uint64_t built_revision_ = 0;
  QSize built_size_;
  ChartLook built_look_;
  int builds_ = 0;
  int drawings_ = 0;
  // The last recording, and the drawing and resolution it was made from.
  platform::Picture recorded_;
  int recorded_drawing_ = 0;
  double recorded_dpi_ = 0;
};

}  // namespace platform::chart

#endif  // TALLYSCOPE_PLATFORM_CHART_CHART_RENDER_H_
