#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QPainter>
#include <QSvgGenerator>

#include "platform/desktop.h"

namespace platform {
namespace {

// The vector picture (clipboard format 3) travels under this type.
const QString kPictureMime = QStringLiteral("application/x-kiv-picture");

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

QByteArray RenderPng(const Picture& picture) {
  QImage image(picture.SourceSize().toSize(), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  picture.Draw(painter, QRectF(QPointF(0, 0), picture.SourceSize()));
  painter.end();
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

com::Status NeedClipboard(QClipboard** clipboard) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    return com::Status::Failed("no desktop session: the clipboard is not available");
  }
  *clipboard = QGuiApplication::clipboard();
  return com::Status::Ok();
}

}  // namespace

com::Status DesktopClipboard::SetPicture(const Picture& picture) {
  QClipboard* clipboard = nullptr;
  COM_RETURN_IF_ERROR(NeedClipboard(&clipboard));
  if (picture.empty()) return com::Status::InvalidArgument("an empty picture");
  auto* mime = new QMimeData;  // the clipboard takes it over
  mime->setData(kPictureMime, picture.Serialize());
  mime->setData(QStringLiteral("image/svg+xml"), RenderSvg(picture));
  mime->setData(QStringLiteral("image/png"), RenderPng(picture));
  clipboard->setMimeData(mime);
  return com::Status::Ok();
}

com::Status DesktopClipboard::GetPicture(int32_t format, Picture* picture) {
  if (format != kPictureFormat) {
    return com::Status::InvalidArgument("clipboard format " + std::to_string(format));
  }
  QClipboard* clipboard = nullptr;
  COM_RETURN_IF_ERROR(NeedClipboard(&clipboard));
  const QMimeData* mime = clipboard->mimeData();
  *picture = mime && mime->hasFormat(kPictureMime) ? Picture::Deserialize(mime->data(kPictureMime))
                                                   : Picture();
  return com::Status::Ok();
}

DesktopClipboard& desktop_clipboard() {
  static DesktopClipboard instance;
  return instance;
}

}  // namespace platform
