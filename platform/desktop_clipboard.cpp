/*
 * Puts a chart picture on the system clipboard and reads it back. SetPicture hands Qt a data
 * object that keeps the picture and produces each form on request; GetPicture looks only for the
 * private vector form, which it rebuilds from its serialized bytes. Both need a running GUI
 * application and return a failed status without one.
 */
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "platform/desktop.h"
#include "platform/picture_files.h"

namespace platform {
namespace {

// The vector picture (clipboard format 3) travels under this type.
const QString kPictureMime = QStringLiteral("application/x-kiv-picture");

// The clipboard's content for one picture, and the text it carries. The
// SVG and PNG forms are only rendered when a program asks for them, so a
// drawing's copy stays cheap.
class PictureMimeData final : public QMimeData {
 public:
  explicit PictureMimeData(Picture picture) : picture_(std::move(picture)) {}

  QStringList formats() const override {
    QStringList formats{kPictureMime, QStringLiteral("image/svg+xml"), QStringLiteral("image/png")};
    // Text is offered only when the picture has some, so a program that prefers text is not handed
    // an empty paste.
    if (!picture_.text().isEmpty()) formats << QStringLiteral("text/plain");
    return formats;
  }
  // Answers from the same list, so text/plain is reported only when retrieveData has text to give.
  bool hasFormat(const QString& mime_type) const override {
    return formats().contains(mime_type);
  }

 protected:
  QVariant retrieveData(const QString& mime_type, QMetaType) const override {
    if (mime_type == kPictureMime) return picture_.Serialize();
    if (mime_type == QLatin1String("image/svg+xml")) return RenderSvg(picture_);
    if (mime_type == QLatin1String("image/png")) return RenderPng(picture_);
    if (mime_type == QLatin1String("text/plain") && !picture_.text().isEmpty()) {
      return picture_.text();
    }
    return {};
  }

 private:
  // Held by value, because a paste may ask for it long after SetPicture has returned.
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
  // Refused before the clipboard is touched, so its earlier content survives.
  if (picture.empty()) return com::Status::InvalidArgument("an empty picture");
  clipboard->setMimeData(new PictureMimeData(picture));  // the clipboard takes it over
  return com::Status::Ok();
}

com::Status DesktopClipboard::GetPicture(int32_t format, Picture* picture) {
  // Checked before the session, so format 2 is an invalid argument even with no application
  // running.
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
