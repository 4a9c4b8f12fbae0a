#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "platform/desktop.h"

namespace platform {
namespace {

constexpr double kTwipsPerInch = 1440.0;

}  // namespace

DesktopPrinter::DesktopPrinter() = default;

DesktopPrinter::~DesktopPrinter() {
  // An open document is abandoned, not printed.
  if (painter_ && printer_) printer_->abort();
  painter_.reset();
  if (!partial_pdf_.isEmpty()) QFile::remove(partial_pdf_);
}

void DesktopPrinter::SetPdfFile(const QString& path) {
  pdf_file_ = path;
  if (!painter_) printer_.reset();  // a printer readied for the old rule is dropped
}

QString DesktopPrinter::NextPdfPath() const {
  const QDir folder(pdf_folder_.isEmpty() ? QDir::currentPath() : pdf_folder_);
  const QString stem = QStringLiteral("tallyscope-print-") +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  QString path = folder.absoluteFilePath(stem + QStringLiteral(".pdf"));
  for (int n = 2; QFileInfo::exists(path); ++n) {
    path = folder.absoluteFilePath(stem + QStringLiteral("-%1.pdf").arg(n));
  }
  return path;
}

com::Status DesktopPrinter::Prepare() {
  if (printer_) return com::Status::Ok();
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    return com::Status::Failed("no desktop session: printing is not available");
  }
  const QPrinterInfo default_printer =
      force_pdf_ || !pdf_file_.isEmpty() ? QPrinterInfo() : QPrinterInfo::defaultPrinter();
  if (!default_printer.isNull()) {
    printer_ = std::make_unique<QPrinter>(default_printer, QPrinter::HighResolution);
    pdf_path_.clear();
    partial_pdf_.clear();
  } else {
    printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setOutputFormat(QPrinter::PdfFormat);
    pdf_path_ = pdf_file_.isEmpty() ? NextPdfPath() : QFileInfo(pdf_file_).absoluteFilePath();
    pdf_file_.clear();
    partial_pdf_ = pdf_path_ + QStringLiteral(".part");
    printer_->setOutputFileName(partial_pdf_);
  }
  printer_->setDocName(QStringLiteral("Tallyscope chart"));
  return com::Status::Ok();
}

com::Status DesktopPrinter::ScaleWidth(float* width) {
  COM_RETURN_IF_ERROR(Prepare());
  *width = static_cast<float>(printer_->width() * kTwipsPerInch / printer_->resolution());
  return com::Status::Ok();
}

com::Status DesktopPrinter::PaintPicture(const Picture& picture, float left, float top,
                                         float width, double height) {
  COM_RETURN_IF_ERROR(Prepare());
  if (!painter_) {
    auto painter = std::make_unique<QPainter>();
    if (!painter->begin(printer_.get())) {
      const QString where = pdf_path_.isEmpty() ? printer_->printerName() : pdf_path_;
      printer_.reset();
      return com::Status::IoError("cannot start printing on " + where.toStdString());
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter_ = std::move(painter);
  }
  const double scale = printer_->resolution() / kTwipsPerInch;
  picture.Draw(*painter_, QRectF(left * scale, top * scale, width * scale, height * scale));
  return com::Status::Ok();
}

com::Status DesktopPrinter::EndDoc() {
  if (!painter_) return com::Status::Ok();  // nothing was drawn: nothing to send
  bool sent = painter_->end();
  painter_.reset();
  const QString pdf = pdf_path_;
  printer_.reset();  // the next document asks for the default printer anew
  if (!partial_pdf_.isEmpty()) {
    if (sent) {
      QFile::remove(pdf);
      sent = QFile::rename(partial_pdf_, pdf);
    }
    if (!sent) QFile::remove(partial_pdf_);
    partial_pdf_.clear();
  }
  if (!sent) {
    return com::Status::IoError(pdf.isEmpty() ? std::string("the printer did not take the document")
                                              : "cannot write " + pdf.toStdString());
  }
  last_pdf_ = pdf;
  if (!pdf.isEmpty() && notice_) notice_(pdf);
  return com::Status::Ok();
}

DesktopPrinter& desktop_printer() {
  // Never destroyed: a printer torn down after the application would touch
  // a print system that is already gone.
  static DesktopPrinter* instance = new DesktopPrinter;
  return *instance;
}

}  // namespace platform
