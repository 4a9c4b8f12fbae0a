/*
 * Keeps a QPicture with the pixel size and dpi it was made at, and replays it into a rectangle or
 * turns it into bytes and back. The constructor derives the HIMETRIC size, which is not
 * serialized: Deserialize passes the stored size and dpi through the constructor again. Both
 * directions must stream the fields in the same order.
 */
#include "platform/picture.h"

#include <QBuffer>
#include <QDataStream>
#include <QPainter>
#include <cmath>

namespace platform {
namespace {

constexpr quint32 kMagic = 0x4B495650;  // "KIVP"
constexpr quint32 kVersion = 2;  // 1 had no text
constexpr double kHimetricPerInch = 2540.0;

// At 96 dpi, 480 pixels are 5 inches, so 12700 units.
int32_t Himetric(double pixels, double dpi) {
  return static_cast<int32_t>(std::lround(pixels / dpi * kHimetricPerInch));
}

}  // namespace

Picture::Picture(QPicture recording, QSizeF size_pixels, double dpi)
    : source_size_(size_pixels), dpi_(dpi > 0 ? dpi : 96) {
  // Set before the move, since copies then share the recording as const.
  recording.setBoundingRect(QRect(QPoint(0, 0), size_pixels.toSize()));
  recording_ = std::make_shared<const QPicture>(std::move(recording));
  width_ = Himetric(size_pixels.width(), dpi_);
  height_ = Himetric(size_pixels.height(), dpi_);
}

void Picture::Draw(QPainter& painter, const QRectF& target) const {
  if (!recording_ || source_size_.isEmpty()) return;
  painter.save();
  painter.translate(target.topLeft());
  painter.scale(target.width() / source_size_.width(), target.height() / source_size_.height());
  // A QPicture replays itself scaled from the resolution it was recorded at
  // to the device's; the scale above already maps it onto the target.
  if (const QPaintDevice* device = painter.device()) {
    // Recorded at 96 dpi and drawn at 1200, the factor is 0.08, cancelling the replay's own 12.5.
    painter.scale(static_cast<double>(recording_->logicalDpiX()) / device->logicalDpiX(),
                  static_cast<double>(recording_->logicalDpiY()) / device->logicalDpiY());
  }
  painter.drawPicture(0, 0, *recording_);
  painter.restore();
}

QByteArray Picture::Serialize() const {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out << kMagic << kVersion << source_size_ << dpi_;
  if (recording_) {
    QByteArray data(recording_->data(), static_cast<qsizetype>(recording_->size()));
    out << data;
  } else {
    out << QByteArray();
  }
  out << text_;
  return bytes;
}

Picture Picture::Deserialize(const QByteArray& bytes) {
  QDataStream in(bytes);
  quint32 magic = 0, version = 0;
  QSizeF size;
  double dpi = 0;
  QByteArray data;
  QString text;
  in >> magic >> version >> size >> dpi >> data;
  // Version 1 bytes end before the text; reading on would spoil the stream status checked next.
  if (version >= 2) in >> text;
  // An empty picture is written with no data, so it comes back empty here.
  if (in.status() != QDataStream::Ok || magic != kMagic || version < 1 || version > kVersion ||
      data.isEmpty() || size.isEmpty()) {
    return Picture();
  }
  QPicture recording;
  recording.setData(data.constData(), static_cast<uint>(data.size()));
  if (recording.isNull()) return Picture();
  Picture picture(std::move(recording), size, dpi);
  picture.set_text(std::move(text));
  return picture;
}

}  // namespace platform
