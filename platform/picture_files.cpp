#include "platform/picture_files.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <cmath>
#include <vector>

#include <png.h>

namespace platform {
namespace {

// With libpng's fast setting (no row filters, light compression) rather
// than QImage::save, which has libpng try every filter on every row: a
// chart is a few flat colours on white, so the file comes out a fifth
// larger and five times sooner, and encoding was most of the time a report
// written to a file took. The pixels are repacked here, row by row, because
// Qt converts an image this large on a pool of threads that a short-lived
// process pays to start. `drawn` is opaque (RGB32); an empty result is a
// failure.
QByteArray EncodePng(const QImage& drawn) {
  const int width = drawn.width();
  const int height = drawn.height();
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * 3 * static_cast<std::size_t>(height));
  unsigned char* out = rgb.data();
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
    for (int x = 0; x < width; ++x) {
      *out++ = static_cast<unsigned char>(qRed(row[x]));
      *out++ = static_cast<unsigned char>(qGreen(row[x]));
      *out++ = static_cast<unsigned char>(qBlue(row[x]));
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  image.flags = PNG_IMAGE_FLAG_FAST;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
  QByteArray png(static_cast<qsizetype>(size), Qt::Uninitialized);
  if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), width * 3, nullptr)) {
    png_image_free(&image);
    return {};
  }
  png.resize(static_cast<qsizetype>(size));
  return png;
}

}  // namespace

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
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  picture.Draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  painter.end();
  return EncodePng(image);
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
