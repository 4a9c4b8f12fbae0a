#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>
#include <string_view>
#include <utility>

#include "com/atomic_file.h"
#include "platform/desktop.h"
#include "platform/twips.h"

namespace platform {
namespace {

const QString kDocumentName = QStringLiteral("Tallyscope chart");

}  // namespace

QString PrintNotice::Summary() const {
  if (pdf.isEmpty()) {
    QString line = QStringLiteral("Sent to the printer \"%1\" as job %2.").arg(printer).arg(job);
    if (!reason.isEmpty()) line += QLatin1Char(' ') + reason.left(1).toUpper() + reason.mid(1) + QLatin1Char('.');
    return line;
  }
  return reason.isEmpty() ? QStringLiteral("Written to %1.").arg(pdf)
                          : QStringLiteral("Written to %1 because %2.").arg(pdf, reason);
}

DesktopPrinter::DesktopPrinter() = default;

DesktopPrinter::~DesktopPrinter() {
  // An open document is abandoned, not printed; a PDF in memory is dropped.
  if (painter_ && printer_ && !pdf_writer_) printer_->abort();
  painter_.reset();
  if (!job_file_.isEmpty()) QFile::remove(job_file_);
}

void DesktopPrinter::SetPdfFile(const QString& path) {
  pdf_file_ = path;
  if (!painter_) {  // a printer readied for the old rule is dropped
    printer_.reset();
    if (!job_file_.isEmpty()) QFile::remove(job_file_);
    job_file_.clear();
  }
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
  if (force_pdf_ || !pdf_file_.isEmpty()) {
    PrepareForPdf(QString());
    return com::Status::Ok();
  }
  const PrintPlan plan = PlanPrint(service().Survey());
  switch (plan.where) {
    case PrintPlan::Where::kRefused:
      return com::Status::IoError(plan.reason.toStdString());
    case PrintPlan::Where::kPdf:
      PrepareForPdf(plan.reason);
      break;
    case PrintPlan::Where::kPrinter:
      PrepareForPrinter(plan.printer);
      open_.reason = plan.reason;
      break;
  }
  return com::Status::Ok();
}

void DesktopPrinter::PrepareForPrinter(const QString& name) {
  // The document is drawn on the printer's own page and handed to the
  // service as a PDF: the service then answers with the job or its refusal,
  // which Qt's own printing to CUPS does not pass on.
  const QPrinterInfo info = QPrinterInfo::printerInfo(name);
  printer_ = info.isNull() ? std::make_unique<QPrinter>(QPrinter::HighResolution)
                           : std::make_unique<QPrinter>(info, QPrinter::HighResolution);
  const QPageLayout page = printer_->pageLayout();
  printer_->setOutputFormat(QPrinter::PdfFormat);
  printer_->setPageLayout(page);
  QTemporaryFile job(QDir::temp().filePath(QStringLiteral("tallyscope-job-XXXXXX.pdf")));
  job.setAutoRemove(false);
  job_file_ = job.open() ? job.fileName() : QString();
  printer_->setOutputFileName(job_file_);
  printer_->setDocName(kDocumentName);
  open_ = PrintNotice{name, 0, QString(), QString()};
}

void DesktopPrinter::PrepareForPdf(const QString& reason) {
  // The printer gives the page (size, margins, resolution) as a PDF printer
  // has it; the document is drawn into memory (PaintPicture).
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  printer_->setOutputFormat(QPrinter::PdfFormat);
  // A file named by the caller keeps that name in every message.
  const QString pdf = pdf_file_.isEmpty() ? NextPdfPath() : pdf_file_;
  pdf_file_.clear();
  printer_->setDocName(kDocumentName);
  open_ = PrintNotice{QString(), 0, pdf, reason};
  job_file_.clear();
}

com::Status DesktopPrinter::ScaleWidth(float* width) {
  COM_RETURN_IF_ERROR(Prepare());
  *width = static_cast<float>(printer_->width() * static_cast<double>(kTwipsPerInch) /
                              printer_->resolution());
  return com::Status::Ok();
}

com::Status DesktopPrinter::PaintPicture(const Picture& picture, float left, float top,
                                         float width, double height) {
  COM_RETURN_IF_ERROR(Prepare());
  if (!painter_) {
    auto painter = std::make_unique<QPainter>();
    if (job_file_.isEmpty() && open_.pdf.isEmpty()) {
      printer_.reset();
      return com::Status::IoError("cannot make a temporary file for the print job in " +
                                  QDir::tempPath().toStdString());
    }
    QPaintDevice* device = printer_.get();
    if (!open_.pdf.isEmpty()) {
      pdf_bytes_ = std::make_unique<QBuffer>();
      pdf_bytes_->open(QIODevice::WriteOnly);
      pdf_writer_ = std::make_unique<QPdfWriter>(pdf_bytes_.get());
      pdf_writer_->setPageLayout(printer_->pageLayout());
      pdf_writer_->setResolution(printer_->resolution());
      pdf_writer_->setTitle(kDocumentName);
      device = pdf_writer_.get();
    }
    if (!painter->begin(device)) {
      const QString where = open_.pdf.isEmpty() ? QStringLiteral("the printer \"%1\"").arg(open_.printer)
                                                : open_.pdf;
      pdf_writer_.reset();
      pdf_bytes_.reset();
      printer_.reset();
      return com::Status::IoError("cannot start printing on " + where.toStdString());
    }
    painter->setRenderHint(QPainter::Antialiasing);
    painter_ = std::move(painter);
  }
  const double scale = printer_->resolution() / static_cast<double>(kTwipsPerInch);
  picture.Draw(*painter_, QRectF(left * scale, top * scale, width * scale, height * scale));
  return com::Status::Ok();
}

com::Status DesktopPrinter::EndDoc() {
  if (!painter_) return com::Status::Ok();  // nothing was drawn: nothing to send
  bool written = painter_->end();
  painter_.reset();
  printer_.reset();  // the next document asks for the default printer anew
  PrintNotice done = open_;
  if (!job_file_.isEmpty()) {
    const QString job_file = std::exchange(job_file_, QString());
    com::Status sent = written ? service().Submit(done.printer, job_file, kDocumentName, &done.job)
                               : com::Status::IoError("cannot write the print job for the printer \"" +
                                                      done.printer.toStdString() + "\"");
    QFile::remove(job_file);
    COM_RETURN_IF_ERROR(sent);
  } else {
    const std::unique_ptr<QPdfWriter> writer = std::move(pdf_writer_);
    const std::unique_ptr<QBuffer> bytes = std::move(pdf_bytes_);
    // Only a document whose every byte reached the disk counts as printed.
    if (!written || !bytes || bytes->data().isEmpty()) {
      return com::Status::IoError(done.pdf.toStdString() + ": the PDF could not be made");
    }
    COM_RETURN_IF_ERROR(com::WriteOutputFile(
        QFile::encodeName(done.pdf).toStdString(),
        std::string_view(bytes->data().constData(), static_cast<std::size_t>(bytes->data().size()))));
  }
  last_ = done;
  if (notice_) notice_(done);
  return com::Status::Ok();
}

DesktopPrinter& desktop_printer() {
  // Never destroyed: a printer torn down after the application would touch
  // a print system that is already gone.
  static DesktopPrinter* instance = new DesktopPrinter;
  return *instance;
}

}  // namespace platform
