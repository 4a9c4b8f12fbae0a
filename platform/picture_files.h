// Writing a chart's picture to files a person opens: PNG and SVG.
//
// Both are written as outputs the user named (com/atomic_file.h): a file
// atomically (a temporary file beside the target, renamed over it, through
// links), so a reader never sees half a file and a failed write leaves what
// was there; what is no file (/dev/null, a FIFO) is written into. The PNG is drawn at the picture's own size times `scale`,
// on white.
#ifndef TALLYSCOPE_PLATFORM_PICTURE_FILES_H_
#define TALLYSCOPE_PLATFORM_PICTURE_FILES_H_

#include <QByteArray>
#include <QString>

#include "com/status.h"
#include "platform/picture.h"

namespace platform {

QByteArray RenderSvg(const Picture& picture);
// Empty when the picture cannot be encoded: a size that rounds to no pixel,
// more than 2^28 pixels, or no memory for the image.
QByteArray RenderPng(const Picture& picture, double scale = 1.0);

// Fails, leaving `path` as it was, when RenderPng gives nothing.
com::Status WritePng(const Picture& picture, const QString& path, double scale = 1.0);
com::Status WriteSvg(const Picture& picture, const QString& path);
// Writes `bytes` to `path` as such an output.
com::Status WriteOutputFile(const QString& path, const QByteArray& bytes);

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_PICTURE_FILES_H_
