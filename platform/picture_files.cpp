#include "platform/picture_files.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <cmath>

namespace platform {

QByteArray RenderSvg(const Picture& picture) {
  QByteArray svg;
  QBuffer buffer(&svg);
  buffer.open(QIODevice::WriteOnly);
  QSvgGenerator generator;
  generator.setOutputDevice(&buffer);
  const QSizeF size = picture.SourceSize();
  generator.setSize(size.toSize());
  generator.setViewBox(QRectF(QPointF(0, 0), size));
  generator.setTitle(QStringLiteral("Tallyscope chart"));
  QPainter painter(&generator);
  picture.Draw(painter, QRectF(QPointF(0, 0), size));
  painter.end();
  return svg;
}

QByteArray RenderPng(const Picture& picture, double scale) {
  const QSize size(static_cast<int>(std::lround(picture.SourceSize().width() * scale)),
                   static_cast<int>(std::lround(picture.SourceSize().height() * scale)));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  picture.Draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

com::Status WriteFileAtomically(const QString& path, const QByteArray& bytes) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    return com::Status::IoError("cannot write " + path.toStdString() + ": " +
                                file.errorString().toStdString());
  }
  return com::Status::Ok();
}

com::Status WritePng(const Picture& picture, const QString& path, double scale) {
  if (picture.empty()) return com::Status::InvalidArgument("no picture to write");
  return WriteFileAtomically(path, RenderPng(picture, scale));
}

com::Status WriteSvg(const Picture& picture, const QString& path) {
  if (picture.empty()) return com::Status::InvalidArgument("no picture to write");
  return WriteFileAtomically(path, RenderSvg(picture));
}

}  // namespace platform
