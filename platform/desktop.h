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
#include "platform/print_service.h"
#include "platform/printer.h"

class QBuffer;
class QPainter;
class QPdfWriter;
class QPrinter;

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

// Where a document that the desktop printer ended went, for its host to
// tell the user.
struct PrintNotice {
  QString printer;  // the printer the job went to; "" when it went to a PDF file
  int job = 0;      // the print service's number of that job
  QString pdf;      // the PDF file written instead of printing; "" for a printer
  // Why a PDF was written and not printed, or what is worth knowing of the
  // printer ("it is paused: the job waits in its queue"); "" when nothing.
  QString reason;

  // One line for a status bar: "Sent to the printer "Office" as job 12." or
  // "Written to /home/a/chart.pdf because no printer is set up."
  QString Summary() const;
};

// The system's default printer, without a dialog. Before each document it
// asks the print service what is set up (print_service.h): a document for
// the default printer is drawn with that printer's page and handed to the
// service as one job when it ends; a default printer that refuses jobs fails
// the document before anything is drawn, naming the printer and why. When
// no printer can take the document (none set up, none chosen as the
// default, the service not running), or when a PDF folder is forced, each
// document is written as a PDF into the PDF folder instead. The notice
// callback is told where every ended document went. A PDF is made in memory
// and written when its document ends, as an output the user named
// (com/atomic_file.h): a file appears whole or, when writing fails, the
// document's end fails and the file is left as it was; what is no file
// (/dev/null, a FIFO) is written into.
class DesktopPrinter final : public Printer {
 public:
  DesktopPrinter();
  ~DesktopPrinter() override;

  // Folder for PDF output; "" is the current folder.
  void SetPdfFolder(const QString& folder) { pdf_folder_ = folder; }
  // Writes PDFs even when a printer exists (scripted sessions, tests).
  void ForcePdf(bool force) { force_pdf_ = force; }
  // The next document is written as a PDF to exactly this file, printer or
  // not, named in notices and failures as given; later ones go back to the
  // usual rule.
  void SetPdfFile(const QString& path);
  // The print service asked before each document; null (the start) is CUPS.
  // Not owned; it must outlive its setting.
  void SetService(PrintService* service) { service_ = service; }
  // Told where each document went, once it has ended.
  void SetNotice(std::function<void(const PrintNotice&)> notice) { notice_ = std::move(notice); }
  // Where the last ended document went.
  const PrintNotice& last() const { return last_; }
  // The PDF of the last ended document, or "" when it went to a printer.
  QString last_pdf() const { return last_.pdf; }

  com::Status ScaleWidth(float* width) override;
  com::Status PaintPicture(const Picture& picture, float left, float top, float width,
                           double height) override;
  com::Status EndDoc() override;

 private:
  com::Status Prepare();  // the QPrinter of the document to come
  void PrepareForPrinter(const QString& name);
  void PrepareForPdf(const QString& reason);
  QString NextPdfPath() const;
  PrintService& service() const { return service_ ? *service_ : cups_print_service(); }

  QString pdf_folder_;
  QString pdf_file_;
  bool force_pdf_ = false;
  PrintService* service_ = nullptr;
  std::function<void(const PrintNotice&)> notice_;
  std::unique_ptr<QPrinter> printer_;
  std::unique_ptr<QPainter> painter_;  // open while a document is
  PrintNotice open_;     // where the open document goes
  std::unique_ptr<QBuffer> pdf_bytes_;      // for a PDF: the document while it is drawn
  std::unique_ptr<QPdfWriter> pdf_writer_;  // drawing into pdf_bytes_
  QString job_file_;     // for a printer: the PDF handed to the service
  PrintNotice last_;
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
