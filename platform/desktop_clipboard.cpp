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

// The clipboard's content for one picture. The SVG and PNG forms are only
// rendered when a program asks for them, so a drawing's copy stays cheap.
class PictureMimeData final : public QMimeData {
 public:
  explicit PictureMimeData(Picture picture) : picture_(std::move(picture)) {}

  QStringList formats() const override {
    return {kPictureMime, QStringLiteral("image/svg+xml"), QStringLiteral("image/png")};
  }
  bool hasFormat(const QString& mime_type) const override {
    return formats().contains(mime_type);
  }

 protected:
  QVariant retrieveData(const QString& mime_type, QMetaType) const override {
    if (mime_type == kPictureMime) return picture_.Serialize();
    if (mime_type == QLatin1String("image/svg+xml")) return RenderSvg(picture_);
    if (mime_type == QLatin1String("image/png")) return RenderPng(picture_);
    return {};
  }

 private:
  Picture picture_;
};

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
  clipboard->setMimeData(new PictureMimeData(picture));  // the clipboard takes it over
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
