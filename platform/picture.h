// Picture: a chart as the clipboard and the printer carry it.
//
// It is a resolution-independent vector recording (a QPicture) that can be
// drawn at any position and size, with a width and height of its own in
// HIMETRIC units (hundredths of a millimetre), as a picture object of the
// platform reports them. An empty picture (never recorded) has width and
// height 0 and draws nothing.
//
// A picture may also carry what it shows as text (a chart's table), for the
// programs a copy is pasted into that take no pictures.
//
// Pictures are cheap to copy: copies share the recording.
#ifndef TALLYSCOPE_PLATFORM_PICTURE_H_
#define TALLYSCOPE_PLATFORM_PICTURE_H_

#include <QPicture>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <cstdint>
#include <memory>

class QPainter;

namespace platform {

class Picture {
 public:
  Picture() = default;
  // `recording` was painted onto a surface of `size_pixels` at `dpi` dots
  // per inch; its width and height follow from them.
  Picture(QPicture recording, QSizeF size_pixels, double dpi);

  bool empty() const { return !recording_; }
  int32_t Width() const { return width_; }    // HIMETRIC
  int32_t Height() const { return height_; }  // HIMETRIC
  // The size the recording was made at, in its own pixels.
  QSizeF SourceSize() const { return source_size_; }
  // What it shows as text; "" when nothing was given.
  const QString& text() const { return text_; }
  void set_text(QString text) { text_ = std::move(text); }

  // Draws the whole recording scaled into `target` (in the painter's
  // coordinates).
  void Draw(QPainter& painter, const QRectF& target) const;

  // The recording's bytes (QPicture's own format), and back.
  QByteArray Serialize() const;
  static Picture Deserialize(const QByteArray& bytes);

 private:
  std::shared_ptr<const QPicture> recording_;
  QSizeF source_size_;
  double dpi_ = 96;
  int32_t width_ = 0;
  int32_t height_ = 0;
  QString text_;
};

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_PICTURE_H_
