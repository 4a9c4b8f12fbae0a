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

#include "platform/desktop.h"
#include "platform/picture_files.h"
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
  painter.end();
  return Picture(recording, QSizeF(300, 150), 96);
}

TEST(PictureTest, SizeInHimetricAndScaledDrawing) {
  const Picture picture = TwoColourPicture();
  EXPECT_EQ(picture.Width(), 7938);  // 300 px at 96 dpi = 3.125 in = 79.375 mm
  EXPECT_EQ(picture.Height(), 3969);
  EXPECT_EQ(Picture().Width(), 0);

  // Drawn at twice the size, on devices of the screen's resolution and of a
  // printer's, the halves stay where they belong and nothing spills over.
  for (const int dpi : {96, 600}) {
    QImage image(600, 400, QImage::Format_RGB32);
    image.setDotsPerMeterX(static_cast<int>(dpi / 0.0254));
    image.setDotsPerMeterY(static_cast<int>(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    picture.Draw(painter, QRectF(0, 0, 600, 300));
    painter.end();
    EXPECT_EQ(image.pixelColor(20, 280), QColor(Qt::red)) << dpi;
    EXPECT_EQ(image.pixelColor(580, 280), QColor(Qt::blue)) << dpi;
    EXPECT_EQ(image.pixelColor(300, 350), QColor(Qt::white)) << dpi;
  }

  const Picture copy = Picture::Deserialize(picture.Serialize());
  EXPECT_EQ(copy.Width(), picture.Width());
  EXPECT_EQ(copy.Height(), picture.Height());
  EXPECT_TRUE(Picture::Deserialize(QByteArray("garbage")).empty());
}

TEST(DesktopClipboardTest, OffersThePictureSvgAndPng) {
  platform::DesktopClipboard clipboard;
  ASSERT_TRUE(clipboard.SetPicture(TwoColourPicture()).ok());
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_TRUE(mime->data(QStringLiteral("image/svg+xml")).contains("Tests Summary"));
  QImage png;
  ASSERT_TRUE(png.loadFromData(mime->data(QStringLiteral("image/png")), "PNG"));
  EXPECT_EQ(png.size(), QSize(300, 150));

  Picture back;
  ASSERT_TRUE(clipboard.GetPicture(platform::kPictureFormat, &back).ok());
  EXPECT_EQ(back.Width(), 7938);
  EXPECT_EQ(back.Height(), 3969);
  EXPECT_TRUE(clipboard.GetPicture(2, &back).Is(com::code::kInvalidArgument));

  // Something else pasted over it: no picture, and no failure either.
  QGuiApplication::clipboard()->setText(QStringLiteral("plain text"));
  ASSERT_TRUE(clipboard.GetPicture(platform::kPictureFormat, &back).ok());
  EXPECT_EQ(back.Width(), 0);
}

TEST(DesktopPrinterTest, WritesAPdfWhenThereIsNoPrinterAndSaysWhere) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  platform::DesktopPrinter printer;
  printer.ForcePdf(true);
  printer.SetPdfFolder(folder.path());
  QStringList notices;
  printer.SetNotice([&](const QString& path) { notices << path; });

  EXPECT_TRUE(printer.EndDoc().ok());  // nothing drawn: nothing written
  EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files).isEmpty());

  float width = 0;
  ASSERT_TRUE(printer.ScaleWidth(&width).ok());
  EXPECT_GT(width, 5 * 1440);  // a page is wider than five inches
  EXPECT_LT(width, 12 * 1440);
  ASSERT_TRUE(printer.PaintPicture(TwoColourPicture(), 0, 0, width, width / 2.0).ok());
  ASSERT_TRUE(printer.EndDoc().ok());
  ASSERT_EQ(notices.size(), 1);
  EXPECT_EQ(printer.last_pdf(), notices[0]);
  QFile pdf(notices[0]);
  ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));

  // The next document is a new file.
  ASSERT_TRUE(printer.PaintPicture(TwoColourPicture(), 0, 0, 1440, 720).ok());
  ASSERT_TRUE(printer.EndDoc().ok());
  ASSERT_EQ(notices.size(), 2);
  EXPECT_NE(notices[0], notices[1]);
}

TEST(DesktopPrinterTest, APdfFileNamedForTheNextDocumentAppearsOnlyWhenItEnds) {
  QTemporaryDir folder;
  platform::DesktopPrinter printer;
  printer.SetPdfFolder(folder.path());
  float width = 0;
  ASSERT_TRUE(printer.ScaleWidth(&width).ok());  // readied before the name was given
  const QString target = folder.filePath(QStringLiteral("report.pdf"));
  printer.SetPdfFile(target);
  ASSERT_TRUE(printer.PaintPicture(TwoColourPicture(), 0, 0, 2880, 1440).ok());
  EXPECT_FALSE(QFile::exists(target));
  ASSERT_TRUE(printer.EndDoc().ok());
  EXPECT_EQ(printer.last_pdf(), target);
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("report.pdf")});
}

TEST(PictureFilesTest, PngAndSvgAreWrittenWhole) {
  QTemporaryDir folder;
  const QString png = folder.filePath(QStringLiteral("chart.png"));
  const QString svg = folder.filePath(QStringLiteral("chart.svg"));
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
  EXPECT_TRUE(platform::WritePng(Picture(), png).Is(com::code::kInvalidArgument));
  EXPECT_TRUE(platform::WriteSvg(TwoColourPicture(), folder.filePath(QStringLiteral("no/such/dir.svg")))
                  .Is(com::code::kIoError));
}

// Tall enough to be compressed in several strips: the file decodes to the
// very pixels drawn.
TEST(PictureFilesTest, PngHoldsThePixelsDrawn) {
  const Picture picture = TwoColourPicture();
  const double scale = 4;
  const QByteArray png = platform::RenderPng(picture, scale);
  ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
  QImage decoded;
  ASSERT_TRUE(decoded.loadFromData(png, "PNG"));
  ASSERT_EQ(decoded.size(), QSize(1200, 600));
  EXPECT_FALSE(decoded.hasAlphaChannel());

  QImage drawn(decoded.size(), QImage::Format_RGB32);
  drawn.fill(Qt::white);
  QPainter painter(&drawn);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  picture.Draw(painter, QRectF(QPointF(0, 0), QSizeF(drawn.size())));
  painter.end();
  decoded = decoded.convertToFormat(QImage::Format_RGB32);
  int differing = 0;
  for (int y = 0; y < drawn.height(); ++y) {
    for (int x = 0; x < drawn.width(); ++x) {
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
  QTimer::singleShot(0, [&] {
    auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(shown, nullptr);
    icon = shown->icon();
    title = shown->windowTitle();
    text = shown->text();
    buttons = static_cast<int>(shown->standardButtons());
    shown->button(QMessageBox::Ok)->click();
  });
  int32_t pressed = 0;
  ASSERT_TRUE(box.Show(u"Invalid Menu", platform::kStyleCritical, u"Tallyscope", &pressed).ok());
  EXPECT_EQ(pressed, platform::kButtonOk);
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(title, QStringLiteral("Tallyscope"));
  EXPECT_EQ(text, QStringLiteral("Invalid Menu"));
  EXPECT_EQ(buttons, static_cast<int>(QMessageBox::Ok));
}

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
    platform::ScopedServices a(&outer, nullptr, nullptr, nullptr);
    {
      platform::ScopedServices b(&inner, nullptr, nullptr, nullptr);
      int32_t button;
      ASSERT_TRUE(platform::message_box().Show(u"x", 0, u"t", &button).ok());
    }
    EXPECT_EQ(&platform::message_box(), &outer);
    EXPECT_EQ(&platform::clipboard(), &platform::desktop_clipboard());
  }
  EXPECT_EQ(inner.shown, 1);
  EXPECT_EQ(&platform::message_box(), desktop);
}

TEST(QtTextTest, NullAndEveryCharacterSurvive) {
  EXPECT_TRUE(platform::FromQString(QString()).is_null());
  EXPECT_FALSE(platform::FromQString(QStringLiteral("")).is_null());
  const com::Text odd(std::u16string_view(u"a\0\xD800z", 4));
  EXPECT_EQ(platform::FromQString(platform::ToQString(odd)), odd);
}

}  // namespace
