#include "kiv/desktop/workspace.h"

#include <QMdiSubWindow>
#include <QPainter>

namespace kiv::desktop {

Workspace::Workspace(QWidget* parent) : QMdiArea(parent) {
  // Closing the last view brings the hint back.
  connect(this, &QMdiArea::subWindowActivated, viewport(), [this] { viewport()->update(); });
}

void Workspace::SetHint(const QString& hint) {
  hint_ = hint;
  viewport()->update();
}

void Workspace::paintEvent(QPaintEvent* event) {
  QMdiArea::paintEvent(event);
  if (hint_.isEmpty() || !subWindowList().isEmpty()) return;
  QPainter painter(viewport());
  // Light letters on a dark background and dark ones on a light one, in the
  // window's own font, a little larger.
  const QColor ground = background().color();
  painter.setPen(ground.lightness() < 128 ? QColor(0xF0F0F0) : QColor(0x303030));
  QFont font = painter.font();
  font.setPointSizeF(font.pointSizeF() * 1.25);
  painter.setFont(font);
  const QRect area = viewport()->rect().adjusted(24, 24, -24, -24);
  painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, hint_);
}

}  // namespace kiv::desktop
