/*
 * Exercises the desktop half of the platform layer against real Qt objects: pictures, clipboard,
 * printing, picture files, message boxes, service replacement and text conversion. One small
 * two-colour drawing is the common input, so a mistake in scaling or placement shows in a few
 * sampled pixels. The printing tests give a DesktopPrinter a fake print service whose survey is
 * set before drawing starts, then read back the submitted jobs, the notices and the files left on
 * disk. In those tests ScaleWidth opens a document, PaintPicture draws into it and EndDoc delivers
 * it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <cmath>
#include <string>

#include "platform/desktop.h"
#include "platform/picture_files.h"
#include "platform/print_service.h"
#include "platform/qt_text.h"
#include "platform/services.h"

namespace {

using platform::Picture;

// A picture of a 300 by 150 pixel drawing: a red left half, a blue right
// half, and a caption.
Picture TwoColourPicture() {
  QPicture recording;
  QPainter painter(&recording);
  painter.fillRect(QRect(0, 0, 150, 150), Qt::red);
  painter.fillRect(QRect(150, 0, 150, 150), Qt::blue);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 0, 300, 150), Qt::AlignCenter, QStringLiteral("Tests Summary"));
  // The painter has to end before the recording is copied, because a QPicture is complete only
  // once its painter has finished.
  painter.end();
  return Picture(recording, QSizeF(300, 150), 96);
}

TEST(PictureTest, SizeInHimetricAndScaledDrawing) {
  const Picture picture = TwoColourPicture();
  EXPECT_EQ(picture.Width(), 7938);  // 300 px at 96 dpi = 3.125 in = 79.375 mm
  // 150 px at 96 dpi is 39.6875 mm, or 3968.75 hundredths of a millimetre, which rounds up to
  // 3969.
  EXPECT_EQ(picture.Height(), 3969);
  EXPECT_EQ(Picture().Width(), 0);

  // Drawn at twice the size, on devices of the screen's resolution and of a
  // printer's, the halves stay where they belong and nothing spills over.
  for (const int dpi : {96, 600}) {
    // The image is 400 rows high but the picture is given only the first 300, so the last 100 rows
    // must stay white. The pixel at (300, 350) checks that.
    QImage image(600, 400, QImage::Format_RGB32);
    // Qt stores resolution in dots per metre: 96 dpi becomes 3779 and 600 dpi becomes 23622 after
    // truncation. The target rectangle is in pixels, so both resolutions must give the same
    // result.
    image.setDotsPerMeterX(static_cast<int>(dpi / 0.0254));
    image.setDotsPerMeterY(static_cast<int>(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    picture.Draw(painter, QRectF(0, 0, 600, 300));
    painter.end();
    // At twice the size, (20, 280) is the drawing's own (10, 140), deep in the red half and clear
    // of the caption. A picture drawn unscaled would end at row 150 and leave this pixel white.
    EXPECT_EQ(image.pixelColor(20, 280), QColor(Qt::red)) << dpi;
    EXPECT_EQ(image.pixelColor(580, 280), QColor(Qt::blue)) << dpi;
    EXPECT_EQ(image.pixelColor(300, 350), QColor(Qt::white)) << dpi;
  }

  const Picture copy = Picture::Deserialize(picture.Serialize());
  EXPECT_EQ(copy.Width(), picture.Width());
  EXPECT_EQ(copy.Height(), picture.Height());
  // Bytes that are no picture give an empty picture, which callers detect with empty() instead of
  // an error.
  EXPECT_TRUE(Picture::Deserialize(QByteArray("garbage")).empty());
}

TEST(DesktopClipboardTest, OffersThePictureSvgAndPng) {
  platform::DesktopClipboard clipboard;
  ASSERT_TRUE(clipboard.SetPicture(TwoColourPicture()).ok());
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  // The caption is looked for in the raw SVG bytes, so it must be stored there as text and not as
  // glyph outlines.
  EXPECT_TRUE(mime->data(QStringLiteral("image/svg+xml")).contains("Tests Summary"));
  QImage png;
  ASSERT_TRUE(png.loadFromData(mime->data(QStringLiteral("image/png")), "PNG"));
  EXPECT_EQ(png.size(), QSize(300, 150));

  Picture back;
  ASSERT_TRUE(clipboard.GetPicture(platform::kPictureFormat, &back).ok());
  EXPECT_EQ(back.Width(), 7938);
  EXPECT_EQ(back.Height(), 3969);
  // An unsupported format is the caller's mistake and fails, unlike a clipboard that merely holds
  // no picture, which is checked at the end of this test.
  EXPECT_TRUE(clipboard.GetPicture(2, &back).Is(com::code::kInvalidArgument));

  // Without a text the picture must not announce text/plain, or a text editor would be offered an
  // empty paste.
  EXPECT_FALSE(mime->hasFormat(QStringLiteral("text/plain")));

  // A picture that carries its table offers it as text too, and keeps it.
  Picture table = TwoColourPicture();
  table.set_text(QStringLiteral("Kind\tPass\nUnit\t3\n"));
  ASSERT_TRUE(clipboard.SetPicture(table).ok());
  // The mime data belongs to the clipboard and is replaced with its contents, so the earlier
  // pointer must not be used after SetPicture.
  mime = QGuiApplication::clipboard()->mimeData();
  EXPECT_TRUE(mime->hasFormat(QStringLiteral("image/png")));
  EXPECT_EQ(mime->text(), QStringLiteral("Kind\tPass\nUnit\t3\n"));
  ASSERT_TRUE(clipboard.GetPicture(platform::kPictureFormat, &back).ok());
  EXPECT_EQ(back.text(), table.text());

  // Something else pasted over it: no picture, and no failure either.
  QGuiApplication::clipboard()->setText(QStringLiteral("plain text"));
  // `back` still holds the table picture here, so the zero width also shows that GetPicture clears
  // its output when it finds nothing.
  ASSERT_TRUE(clipboard.GetPicture(platform::kPictureFormat, &back).ok());
  EXPECT_EQ(back.Width(), 0);
}

// A print service of the test's own: what it says is set up, and the jobs
// handed to it.
class FakePrintService final : public platform::PrintService {
 public:
  platform::PrintSurvey Survey() override {
    // Counted so that a test can tell whether a document asked the service at all.
    ++surveys;
    return survey;
  }
  com::Status Submit(const QString& printer, const QString& pdf_file, const QString& title,
                     int* job) override {
    QFile file(pdf_file);
    // The file is inspected during the call because the printer removes it afterwards. If it
    // cannot be opened, the read is skipped and `whole` is false.
    const bool whole = file.open(QIODevice::ReadOnly) && file.read(5).startsWith("%PDF");
    submitted.push_back({printer, title, pdf_file, whole});
    // A refused job has already been recorded, so it counts in `submitted`, but it gets no job
    // number and `next_job` stays where it was.
    if (!refusal.ok()) return refusal;
    *job = next_job++;
    return com::Status::Ok();
  }

  // Two printers with "Office" as the default. "Lab" takes jobs even when "Office" does not, so a
  // refusal also shows that the job is not quietly sent to another printer.
  static platform::PrintSurvey Office(bool accepting = true) {
    platform::PrintSurvey s;
    s.service = QStringLiteral("CUPS");
    s.reach = platform::PrintSurvey::Reach::kAnswered;
    s.printers = {{QStringLiteral("Office"), accepting, false, QString()},
                  {QStringLiteral("Lab"), true, false, QString()}};
    s.default_printer = QStringLiteral("Office");
    return s;
  }

  struct Job {
    QString printer, title, file;
    // True when the file could be opened and began with the PDF signature at the moment of
    // submission.
    bool whole_pdf;
  };
  platform::PrintSurvey survey;
  // While this is ok, Submit takes the job; a test sets a failure here to have it refused at
  // handover.
  com::Status refusal;
  std::vector<Job> submitted;
  int surveys = 0;
  // The first accepted job is 7 and the next is 8, numbers that a zero or a simple count of jobs
  // would not match.
  int next_job = 7;
};

TEST(PlanPrintTest, WhereADocumentGoesFollowsWhatTheServiceHas) {
  using Reach = platform::PrintSurvey::Reach;
  using Where = platform::PrintPlan::Where;
  // Builds a survey whose printers all accept jobs and are not paused. The problem text is always
  // filled in, so the rows for other states also check that it appears only when the service could
  // not be asked.
  const auto survey = [](Reach reach, std::vector<QString> names, QString chosen = QString()) {
    platform::PrintSurvey s;
    s.service = QStringLiteral("CUPS");
    s.reach = reach;
    s.problem = QStringLiteral("Connection refused");
    for (const QString& n : names) s.printers.push_back({n, true, false, QString()});
    s.default_printer = chosen;
    return s;
  };
  // Refusing and paused are separate states: this printer turns jobs away, while the paused one
  // below still accepts them and merely holds them in its queue. The first therefore stops the
  // document and the second does not.
  platform::PrintSurvey refusing = FakePrintService::Office(false);
  refusing.printers[0].reasons = QStringLiteral("paused");
  platform::PrintSurvey paused = FakePrintService::Office();
  paused.printers[0].paused = true;
  paused.printers[0].reasons = QStringLiteral("paused,toner-low");
  // One row for each situation, with the exact wording expected. `what` is printed on failure to
  // tell the rows apart.
  const struct {
    const char* what;
    platform::PrintSurvey survey;
    Where where;
    const char* reason;
  } cases[] = {
      {"nothing answers, nothing known", survey(Reach::kNotRunning, {}), Where::kPdf,
       "the print service (CUPS) is not running"},
      {"nothing answers, a printer was set up", survey(Reach::kNotRunning, {"Office"}), Where::kPdf,
       "the printer \"Office\" is set up, but the print service (CUPS) is not running"},
      {"the service cannot be asked", survey(Reach::kFailed, {"A", "B", "C"}), Where::kPdf,
       "the printers \"A\", \"B\" and \"C\" are set up, but the print service (CUPS) did not "
       "answer (Connection refused)"},
      {"no printer", survey(Reach::kAnswered, {}), Where::kPdf, "no printer is set up"},
      {"no default", survey(Reach::kAnswered, {"A", "B"}), Where::kPdf,
       "the printers \"A\" and \"B\" are set up, but none is chosen as the default printer"},
      {"a default that is gone", survey(Reach::kAnswered, {"A"}, "Z"), Where::kPdf,
       "the printer \"A\" is set up, but none is chosen as the default printer"},
      {"a default that refuses jobs", refusing, Where::kRefused,
       "the printer \"Office\" is not accepting jobs (paused)"},
      {"a paused default", paused, Where::kPrinter,
       "the printer is paused (paused,toner-low): the job waits in its queue"},
      {"a default that takes jobs", FakePrintService::Office(), Where::kPrinter, ""},
  };
  for (const auto& c : cases) {
    const platform::PrintPlan plan = platform::PlanPrint(c.survey);
    EXPECT_EQ(plan.where, c.where) << c.what;
    EXPECT_EQ(plan.reason, QString::fromUtf8(c.reason)) << c.what;
    // The printer is named only when the job really goes to it. The refused plan leaves the field
    // empty even though its reason mentions "Office".
    EXPECT_EQ(plan.printer, c.where == Where::kPrinter ? QStringLiteral("Office") : QString())
        << c.what;
  }
}

// A temporary folder of the test's own as the process's, so that the
// print jobs' temporary files can be looked for while other tests run.
class OwnTemporaryFolder {
 public:
  // The folder is created before TMPDIR changes, since it is the first member, so it sits in the
  // previous temporary folder. Only files created later land inside it.
  OwnTemporaryFolder() : saved_(qgetenv("TMPDIR")) { qputenv("TMPDIR", folder_.path().toUtf8()); }
  // The body runs before the members are destroyed, so TMPDIR no longer points at the folder when
  // the folder is deleted.
  ~OwnTemporaryFolder() { qputenv("TMPDIR", saved_); }
  // The print jobs' files left in it.
  QString path() const { return folder_.path(); }
  // An empty list after a document means that its temporary file was removed.
  QStringList Jobs() const {
    return QDir(folder_.path()).entryList({QStringLiteral("tallyscope-job-*")}, QDir::Files);
  }

 private:
  QTemporaryDir folder_;
  QByteArray saved_;
};

// Drawn like the view prints: the width, a picture across it, the end.
com::Status PrintOnePage(platform::DesktopPrinter& printer) {
  float width = 0;
  // Asking for the width is what surveys the service and opens the document, so a printer that
  // refuses jobs fails here before anything is drawn.
  COM_RETURN_IF_ERROR(printer.ScaleWidth(&width));
  // Half the width as height keeps the drawing's 2 to 1 shape.
  COM_RETURN_IF_ERROR(printer.PaintPicture(TwoColourPicture(), 0, 0, width, width / 2.0));
  return printer.EndDoc();
}

TEST(DesktopPrinterTest, ADocumentForTheDefaultPrinterIsHandedToTheServiceAsOneJob) {
  // Declared first so that TMPDIR is redirected before the printer creates a file, and put back
  // only after the printer is gone.
  const OwnTemporaryFolder temporary;
  FakePrintService service;
  service.survey = FakePrintService::Office();
  platform::DesktopPrinter printer;
  printer.SetService(&service);
  std::vector<platform::PrintNotice> notices;
  printer.SetNotice([&](const platform::PrintNotice& n) { notices.push_back(n); });

  ASSERT_TRUE(PrintOnePage(printer).ok());
  ASSERT_EQ(service.submitted.size(), 1u);
  EXPECT_EQ(service.submitted[0].printer, QStringLiteral("Office"));
  EXPECT_EQ(service.submitted[0].title, QStringLiteral("Tallyscope chart"));
  EXPECT_TRUE(service.submitted[0].whole_pdf);
  // The job's file was in the redirected folder while the service read it; the empty job list
  // below shows that it was deleted after the handover.
  EXPECT_TRUE(service.submitted[0].file.startsWith(temporary.path()));
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].printer, QStringLiteral("Office"));
  EXPECT_EQ(notices[0].job, 7);
  EXPECT_EQ(notices[0].Summary(), QStringLiteral("Sent to the printer \"Office\" as job 7."));
  // last_pdf names only files meant to be kept, so a printed document leaves it empty.
  EXPECT_TRUE(printer.last_pdf().isEmpty());
  EXPECT_TRUE(temporary.Jobs().isEmpty());

  // Each document asks the service anew.
  ASSERT_TRUE(PrintOnePage(printer).ok());
  EXPECT_EQ(service.surveys, 2);
  EXPECT_EQ(notices.back().job, 8);
}

TEST(DesktopPrinterTest, APrinterThatRefusesJobsFailsTheDocumentAndSaysWhy) {
  const OwnTemporaryFolder temporary;
  FakePrintService service;
  service.survey = FakePrintService::Office(/*accepting=*/false);
  platform::DesktopPrinter printer;
  printer.SetService(&service);
  int notices = 0;
  printer.SetNotice([&](const platform::PrintNotice&) { ++notices; });
  float width = 0;
  const com::Status refused = printer.ScaleWidth(&width);
  EXPECT_TRUE(refused.Is(com::code::kIoError));
  // The survey gives no reasons here, so the text ends without the bracketed part that a paused
  // printer would add.
  EXPECT_EQ(refused.detail(), "the printer \"Office\" is not accepting jobs");
  // A document that failed to open leaves nothing pending, so ending it is harmless and the
  // printer can be used again.
  EXPECT_TRUE(printer.EndDoc().ok());  // nothing was drawn

  // Taken at first and refused when the job is handed over.
  service.survey = FakePrintService::Office();
  service.refusal = com::Status::IoError("the printer \"Office\" did not take the job: stopped");
  const com::Status failed = PrintOnePage(printer);
  EXPECT_TRUE(failed.Is(com::code::kIoError));
  EXPECT_EQ(failed.detail(), "the printer \"Office\" did not take the job: stopped");
  EXPECT_EQ(notices, 0);
  // Only the second document reached Submit. The first was stopped by the survey, so one
  // submission is the total for both.
  EXPECT_EQ(service.submitted.size(), 1u);
  EXPECT_TRUE(temporary.Jobs().isEmpty());
}

TEST(DesktopPrinterTest, WritesAPdfWhenNoPrinterCanTakeItAndSaysWhereAndWhy) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  FakePrintService service;  // not running, nothing known
  platform::DesktopPrinter printer;
  printer.SetService(&service);
  // A folder of the test's own, so that the listing below can prove that nothing was written.
  printer.SetPdfFolder(folder.path());
  std::vector<platform::PrintNotice> notices;
  printer.SetNotice([&](const platform::PrintNotice& n) { notices.push_back(n); });

  EXPECT_TRUE(printer.EndDoc().ok());  // nothing drawn: nothing written
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());

  float width = 0;
  ASSERT_TRUE(printer.ScaleWidth(&width).ok());
  // Widths are in twips, 1440 to the inch, so the bounds are 7200 and 17280. They are wide enough
  // for the common default paper sizes.
  EXPECT_GT(width, 5 * 1440);  // a page is wider than five inches
  EXPECT_LT(width, 12 * 1440);
  ASSERT_TRUE(printer.PaintPicture(TwoColourPicture(), 0, 0, width, width / 2.0).ok());
  ASSERT_TRUE(printer.EndDoc().ok());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(printer.last_pdf(), notices[0].pdf);
  // This survey carries no service name, so the reason has no "(CUPS)" in it.
  EXPECT_EQ(notices[0].reason, QStringLiteral("the print service is not running"));
  EXPECT_EQ(notices[0].Summary(), QStringLiteral("Written to %1 because %2.").arg(notices[0].pdf, notices[0].reason));
  QFile pdf(notices[0].pdf);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
  EXPECT_TRUE(service.submitted.empty());

  // The next document is a new file; a forced PDF gives no reason.
  printer.ForcePdf(true);
  ASSERT_TRUE(PrintOnePage(printer).ok());
  ASSERT_EQ(notices.size(), 2u);
  // Two documents written in quick succession must still get different names, or the second would
  // overwrite the first.
  EXPECT_NE(notices[0].pdf, notices[1].pdf);
  EXPECT_TRUE(notices[1].reason.isEmpty());
  // The only survey came from the first ScaleWidth. Neither ending an undrawn document nor a
  // forced PDF asks the service.
  EXPECT_EQ(service.surveys, 1);
}

TEST(DesktopPrinterTest, APdfFileNamedForTheNextDocumentAppearsOnlyWhenItEnds) {
  const OwnTemporaryFolder temporary;
  QTemporaryDir folder;
  FakePrintService service;
  service.survey = FakePrintService::Office();
  platform::DesktopPrinter printer;
  printer.SetService(&service);
  printer.SetPdfFolder(folder.path());
  float width = 0;
  ASSERT_TRUE(printer.ScaleWidth(&width).ok());  // readied for the printer before the name was given
  const QString target = folder.filePath(QStringLiteral("report.pdf"));
  // The name wins even though the document was already opened for "Office": nothing is submitted
  // and the pages go to this file.
  printer.SetPdfFile(target);
  // 2880 by 1440 twips is two inches by one.
  ASSERT_TRUE(printer.PaintPicture(TwoColourPicture(), 0, 0, 2880, 1440).ok());
  EXPECT_FALSE(QFile::exists(target));
  ASSERT_TRUE(printer.EndDoc().ok());
  EXPECT_EQ(printer.last_pdf(), target);
  // Comparing the whole listing also shows that no partial or temporary file is left beside the
  // report.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.pdf")});
  EXPECT_TRUE(service.submitted.empty());
  EXPECT_TRUE(temporary.Jobs().isEmpty());
}

TEST(PictureFilesTest, PngAndSvgAreWrittenWhole) {
  QTemporaryDir folder;
  const QString png = folder.filePath(QStringLiteral("chart.png"));
  const QString svg = folder.filePath(QStringLiteral("chart.svg"));
  // A scale of 2 turns the 300 by 150 drawing into 600 by 300 pixels.
  ASSERT_TRUE(platform::WritePng(TwoColourPicture(), png, 2).ok());
  ASSERT_TRUE(platform::WriteSvg(TwoColourPicture(), svg).ok());
  QImage image(png);
  EXPECT_EQ(image.size(), QSize(600, 300));
  EXPECT_FALSE(image.hasAlphaChannel());
  EXPECT_EQ(image.pixelColor(20, 280), QColor(Qt::red));
  EXPECT_EQ(image.pixelColor(580, 280), QColor(Qt::blue));
  QFile file(svg);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("Tests Summary"));
  // An empty picture is rejected as an argument error, while a path in a folder that does not
  // exist is an I/O error.
  EXPECT_TRUE(platform::WritePng(Picture(), png).Is(com::code::kInvalidArgument));
  EXPECT_TRUE(platform::WriteSvg(TwoColourPicture(), folder.filePath(QStringLiteral("no/such/dir.svg")))
                  .Is(com::code::kIoError));
}

TEST(PictureFilesTest, APngThatCannotBeEncodedFailsAndLeavesTheFileAsItWas) {
  QTemporaryDir folder;
  const QString png = folder.filePath(QStringLiteral("chart.png"));
  // A good file must exist first, so that the failing writes below have something they could
  // damage.
  ASSERT_TRUE(platform::WritePng(TwoColourPicture(), png).ok());
  QFile before(png);
  ASSERT_TRUE(before.open(QIODevice::ReadOnly));
  const QByteArray good = before.readAll();
  before.close();
  // No pixel after scaling; too many pixels to allocate.
  for (double scale : {0.0, 1e-4, -1.0, 1e6, std::nan("")}) {
    // At 1e-4 the drawing would be 0.03 by 0.015 pixels, and at 1e6 it would be 300 million by 150
    // million. NaN needs its own case because it compares false with every number, so a plain
    // "scale <= 0" test lets it pass.
    const com::Status s = platform::WritePng(TwoColourPicture(), png, scale);
    EXPECT_FALSE(s.ok()) << scale;
    EXPECT_NE(s.message().find("chart.png"), std::string::npos) << s.message();
    QFile after(png);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), good) << scale;
  }
  // Hidden files are listed too, because a temporary file left behind by a failed write could have
  // a name starting with a dot.
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList{QStringLiteral("chart.png")});
}

// Tall enough to be compressed in several strips: the file decodes to the
// very pixels drawn.
TEST(PictureFilesTest, PngHoldsThePixelsDrawn) {
  const Picture picture = TwoColourPicture();
  const double scale = 4;
  const QByteArray png = platform::RenderPng(picture, scale);
  // The eight bytes that open a PNG file.
  ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(png, "PNG"));
  ASSERT_EQ(decoded.size(), QSize(1200, 600));
  EXPECT_FALSE(decoded.hasAlphaChannel());

  // The reference repeats the drawing with the same size, white ground and antialiasing hints. Any
  // difference in these would change edge pixels and fail the comparison without a fault in the
  // encoder.
  QImage drawn(decoded.size(), QImage::Format_RGB32);
  drawn.fill(Qt::white);
  QPainter painter(&drawn);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  picture.Draw(painter, QRectF(QPointF(0, 0), QSizeF(drawn.size())));
  painter.end();
  // Both images need the same pixel layout before their values can be compared.
  decoded = decoded.convertToFormat(QImage::Format_RGB32);
  int differing = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
      // The mask drops the unused top byte, and the comparison adds 0 or 1. Counting gives a
      // single failure with a total instead of up to 720,000 separate messages.
      differing += (decoded.pixel(x, y) & 0xFFFFFF) != (drawn.pixel(x, y) & 0xFFFFFF);
    }
  }
  EXPECT_EQ(differing, 0);
}

TEST(DesktopMessageBoxTest, StyleSixteenIsAStopIconWithOk) {
  platform::DesktopMessageBox box;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString title, text;
  int buttons = 0;
  // Show blocks in the box's own event loop, so the check is queued beforehand and runs once that
  // loop starts.
  QTimer::singleShot(0, [&] {
    auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(shown, nullptr);
    icon = shown->icon();
    title = shown->windowTitle();
    text = shown->text();
    buttons = static_cast<int>(shown->standardButtons());
    // The click closes the box and lets Show return, so the properties have to be read before it.
    shown->button(QMessageBox::Ok)->click();
  });
  int32_t pressed = 0;
  ASSERT_TRUE(box.Show(u"Invalid Menu", platform::kStyleCritical, u"Tallyscope", &pressed).ok());
  EXPECT_EQ(pressed, platform::kButtonOk);
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(title, QStringLiteral("Tallyscope"));
  EXPECT_EQ(text, QStringLiteral("Invalid Menu"));
  // Equality, not a bit test, proves that OK is the only button.
  EXPECT_EQ(buttons, static_cast<int>(QMessageBox::Ok));
}

// Answers OK at once without opening a window, so a test neither blocks nor needs a click.
class CountingBox final : public platform::MessageBox {
 public:
  com::Status Show(const com::Text&, int32_t, const com::Text&, int32_t* button) override {
    ++shown;
    *button = platform::kButtonOk;
    return com::Status::Ok();
  }
  int shown = 0;
};

TEST(ServicesTest, ScopedReplacementIsRestored) {
  platform::MessageBox* desktop = &platform::message_box();
  CountingBox outer, inner;
  {
    // Only the message box is replaced. With null for the clipboard, the desktop one stays in use,
    // as checked below.
    platform::ScopedServices a(&outer, nullptr, nullptr, nullptr);
    {
      platform::ScopedServices b(&inner, nullptr, nullptr, nullptr);
      int32_t button;
      ASSERT_TRUE(platform::message_box().Show(u"x", 0, u"t", &button).ok());
    }
    // Leaving the inner scope brings back the box that was in place before it, which is `outer`
    // and not the desktop's.
    EXPECT_EQ(&platform::message_box(), &outer);
    EXPECT_EQ(&platform::clipboard(), &platform::desktop_clipboard());
  }
  EXPECT_EQ(inner.shown, 1);
  EXPECT_EQ(&platform::message_box(), desktop);
}

TEST(QtTextTest, NullAndEveryCharacterSurvive) {
  EXPECT_TRUE(platform::FromQString(QString()).is_null());
  // Null and empty are different texts, and the conversion must keep them apart.
  EXPECT_FALSE(platform::FromQString(QStringLiteral("")).is_null());
  // Four units: "a", a NUL, an unpaired surrogate and "z". The explicit length is needed because
  // the NUL would otherwise end the string, and the lone surrogate would be lost in a detour
  // through UTF-8.
  const com::Text odd(std::u16string_view(u"a\0\xD800z", 4));
  EXPECT_EQ(platform::FromQString(platform::ToQString(odd)), odd);
}

}  // namespace
