// The desktop implementations of the platform services, on Qt: the ones in
// place until a host or test sets its own (services.h). They need a
// QApplication (a QGuiApplication for the clipboard) and fail with a clear
// status when there is none.
#ifndef TALLYSCOPE_PLATFORM_DESKTOP_H_
#define TALLYSCOPE_PLATFORM_DESKTOP_H_

#include <QString>
#include <functional>
#include <memory>

#include "platform/clipboard.h"
#include "platform/event_failures.h"
#include "platform/message_box.h"
#include "platform/printer.h"

class QPrinter;
class QPainter;

namespace platform {

// QMessageBox, modal, with the icon and buttons the style asks for.
class DesktopMessageBox final : public MessageBox {
 public:
  com::Status Show(const com::Text& prompt, int32_t style, const com::Text& title,
                   int32_t* button) override;
};

// The system clipboard (QClipboard).
class DesktopClipboard final : public Clipboard {
 public:
  com::Status SetPicture(const Picture& picture) override;
  com::Status GetPicture(int32_t format, Picture* picture) override;
};

// The system's default printer through Qt's print support (CUPS), without a
// dialog. When the system has no printer at all, or when a PDF folder is
// forced, each document is written as a PDF into the PDF folder instead and
// the notice callback is told the file's path. A PDF appears under its name
// only once its document has ended; until then it is written beside it.
class DesktopPrinter final : public Printer {
 public:
  DesktopPrinter();
  ~DesktopPrinter() override;

  // Folder for PDF output; "" is the current folder.
  void SetPdfFolder(const QString& folder) { pdf_folder_ = folder; }
  // Writes PDFs even when a printer exists (scripted sessions, tests).
  void ForcePdf(bool force) { force_pdf_ = force; }
  // The next document is written as a PDF to exactly this file, printer or
  // not; later ones go back to the usual rule.
  void SetPdfFile(const QString& path);
  // Told where each PDF went, once its document has ended.
  void SetNotice(std::function<void(const QString& pdf_path)> notice) {
    notice_ = std::move(notice);
  }
  // The PDF of the last ended document, or "" when it went to a printer.
  QString last_pdf() const { return last_pdf_; }

  com::Status ScaleWidth(float* width) override;
  com::Status PaintPicture(const Picture& picture, float left, float top, float width,
                           double height) override;
  com::Status EndDoc() override;

 private:
  com::Status Prepare();  // the QPrinter of the document to come
  QString NextPdfPath() const;

  QString pdf_folder_;
  QString pdf_file_;
  bool force_pdf_ = false;
  std::function<void(const QString&)> notice_;
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<QPainter> painter_;  // open while a document is
  QString pdf_path_;     // where the open document's PDF goes; "" for a printer
  QString partial_pdf_;  // what it is written to until it ends
  QString last_pdf_;
};

// Shows a failed handler in a modal warning box.
class DesktopEventFailures final : public EventFailures {
 public:
  void HandlerFailed(const com::Text& control, const com::Text& event,
                     const com::Status& failure) override;
};

// The instances services.h falls back to.
DesktopMessageBox& desktop_message_box();
DesktopClipboard& desktop_clipboard();
DesktopPrinter& desktop_printer();
DesktopEventFailures& desktop_event_failures();

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_DESKTOP_H_
