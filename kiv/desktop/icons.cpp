#include "kiv/desktop/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace kiv::desktop {
namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128};

// Draws `paint` into a square of side 1 at every size.
QIcon Drawn(const std::function<void(QPainter&)>& paint) {
  QIcon icon;
  for (const int side : kSizes) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(side, side);
    paint(painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

// Three bars on a base line, in the chart's own colours.
void Bars(QPainter& painter, double left, double bottom, double width, double height) {
  const struct {
    double share;
    QColor colour;
  } bars[] = {{0.55, QColor(0x4E79A7)}, {1.0, QColor(0x59A14F)}, {0.35, QColor(0xE15759)}};
  const double slot = width / 3;
  for (int i = 0; i < 3; ++i) {
    const double h = height * bars[i].share;
    painter.fillRect(QRectF(left + i * slot + slot * 0.12, bottom - h, slot * 0.76, h),
                     bars[i].colour);
  }
}

}  // namespace

QIcon KivIcon() {
  return Drawn([](QPainter& painter) {
    // A folder of records: a rounded sheet with a tab, the bars on it.
    QPainterPath sheet;
    sheet.addRoundedRect(QRectF(0.06, 0.18, 0.88, 0.74), 0.08, 0.08);
    sheet.addRoundedRect(QRectF(0.06, 0.1, 0.38, 0.16), 0.06, 0.06);
    painter.fillPath(sheet.simplified(), QColor(0x3B5B7E));
    painter.fillRect(QRectF(0.14, 0.3, 0.72, 0.54), QColor(0xF4F6F8));
    Bars(painter, 0.18, 0.8, 0.64, 0.42);
  });
}

QIcon ViewIcon() {
  return Drawn([](QPainter& painter) {
    painter.fillRect(QRectF(0.04, 0.04, 0.92, 0.92), QColor(0xF4F6F8));
    painter.setPen(QPen(QColor(0x6A6A6A), 0.06));
    painter.drawLine(QPointF(0.12, 0.1), QPointF(0.12, 0.88));
    painter.drawLine(QPointF(0.12, 0.88), QPointF(0.92, 0.88));
    Bars(painter, 0.18, 0.85, 0.72, 0.7);
  });
}

}  // namespace kiv::desktop
