// What the chart draws: a picture of each kind, the legend, the clipboard's
// SVG with the chart's texts, and the picture that printing reads back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWidget>
#include <array>
#include <cmath>

#include "chart/members.h"
#include "platform/chart/chart_control.h"
#include "platform/chart/tests/chart_testkit.h"

namespace {

using chart_test::Call;
using chart_test::Put;
using com::Ref;
using com::Variant;

Ref<com::IUnknown> DrawnChart(const chart_test::Report& report) {
  Ref<com::IUnknown> chart;
  EXPECT_TRUE(platform::chart::CreateChartControl(nullptr, &chart).ok());
  const com::Status s = chart_test::DrawLikeTheView(chart, report);
  EXPECT_TRUE(s.ok()) << s.message();
  return chart;
}

// Pixels that are not the white background.
int InkedPixels(const QImage& image) {
  int inked = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) inked += image.pixel(x, y) != qRgb(255, 255, 255);
  }
  return inked;
}

int DifferentPixels(const QImage& a, const QImage& b) {
  int different = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) different += a.pixel(x, y) != b.pixel(x, y);
  }
  return different;
}

// The picture on screen: a chart never drawn shows its empty axes; drawn,
// each kind inks much more, and differently from every other kind. What
// each kind shows is chart_build_test.cpp.
TEST(ChartPictureTest, TheWidgetDrawsAPictureOfEachKind) {
  Ref<com::IUnknown> chart;
  ASSERT_TRUE(platform::chart::CreateChartControl(nullptr, &chart).ok());
  QWidget* widget = chart_test::WidgetOf(chart);
  ASSERT_NE(widget, nullptr);
  const QSize size = widget->size();
  EXPECT_EQ(size, QSize(361, 361));  // the form's 5415 twips at 96 dpi
  const QImage empty = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(InkedPixels(empty), 0);  // axes and grid lines

  ASSERT_TRUE(chart_test::DrawLikeTheView(chart, chart_test::TestsReport()).ok());
  std::array<QImage, 10> images;
  for (int32_t kind = 0; kind < 10; ++kind) {
    ASSERT_TRUE(Put(chart, ::chart::kChartKind, {Variant(kind)}).ok());
    images[kind] = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(images[kind].size(), size);
    EXPECT_GT(InkedPixels(images[kind]), size.width() * size.height() / 20) << "kind " << kind;
    EXPECT_GT(InkedPixels(images[kind]), 2 * InkedPixels(empty)) << "kind " << kind;
  }
  for (int a = 0; a < 10; ++a) {
    for (int b = a + 1; b < 10; ++b) {
      EXPECT_GT(DifferentPixels(images[a], images[b]), size.width() * size.height() / 50)
          << "kinds " << a << " and " << b << " look alike";
    }
  }
}

TEST(ChartPictureTest, DisplaySwitchShowsAndHidesTheLegend) {
  Ref<com::IUnknown> chart = DrawnChart(chart_test::TestsReport());  // legend on
  QWidget* widget = chart_test::WidgetOf(chart);
  // The legend stands under the title, above the plot.
  const QRect band(0, widget->height() / 10, widget->width(), widget->height() / 10);
  const QImage with_legend = widget->grab(band).toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_TRUE(Call(chart, ::chart::kCopyPicture).ok());
  EXPECT_TRUE(chart_test::ClipboardSvg().contains(">Deffered<"));
  ASSERT_TRUE(Put(chart, ::chart::kDisplaySwitch, {Variant(false)}).ok());
  const QImage without = widget->grab(band).toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_NE(with_legend, without);
  ASSERT_TRUE(Call(chart, ::chart::kCopyPicture).ok());
  EXPECT_FALSE(chart_test::ClipboardSvg().contains(">Deffered<"));
}

TEST(ChartPictureTest, TheClipboardSvgHoldsTheTitlesAndLabels) {
  chart_test::Report report = chart_test::TestsReport();
  report.rows[4] = u"R&D <new>";  // texts are shown as given, never as markup
  Ref<com::IUnknown> chart = DrawnChart(report);
  ASSERT_FALSE(chart_test::WidgetOf(chart)->isVisible());
  for (int32_t kind : {0, 3}) {  // categories along the bottom, and down the side
    ASSERT_TRUE(Put(chart, ::chart::kChartKind, {Variant(kind)}).ok());
    ASSERT_TRUE(Call(chart, ::chart::kCopyPicture).ok());
    const QByteArray svg = chart_test::ClipboardSvg();
    for (const char* text :
         {"Tests Summary", "Type of Tests", "Number of Entries", "Unit", "Integration", "System",
          "Acceptance", "R&amp;D &lt;new&gt;", "Not run", "Pass", "Failed", "Deffered",
          "Cancelled"}) {
      EXPECT_TRUE(svg.contains(QByteArray(">") + text + "<")) << "kind " << kind << ": " << text;
    }
  }
}

TEST(ChartPictureTest, ThePictureKeepsTheChartsProportionsAtAnySize) {
  Ref<com::IUnknown> chart = DrawnChart(chart_test::TestsReport());
  QWidget* widget = chart_test::WidgetOf(chart);
  widget->resize(600, 300);
  ASSERT_TRUE(Call(chart, ::chart::kCopyPicture).ok());
  const platform::Picture picture = chart_test::ClipboardPicture();
  ASSERT_FALSE(picture.empty());
  const double dpi = widget->logicalDpiX();
  EXPECT_EQ(picture.Width(), std::lround(600 / dpi * 2540));  // hundredths of a millimetre
  EXPECT_NEAR(static_cast<double>(picture.Width()) / picture.Height(), 2.0, 0.001);

  // Drawn twice as large, the chart fills the larger surface the same way.
  const QImage at_size = chart_test::ToImage(picture, QSize(600, 300));
  const QImage doubled = chart_test::ToImage(picture, QSize(1200, 600));
  const QImage back = doubled.scaled(600, 300, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_RGB32);
  EXPECT_GT(InkedPixels(doubled), 3 * InkedPixels(at_size));
  EXPECT_LT(DifferentPixels(at_size, back), 600 * 300 / 4);

  // A printer's page takes it too: the page with the chart carries far more
  // than a blank one.
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  const auto print = [&](const QString& name, bool with_chart) {
    const QString path = folder.filePath(name);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    QPainter painter;
    if (!painter.begin(&printer)) return QByteArray();
    const double width = printer.width();
    if (with_chart) {
      picture.Draw(painter, QRectF(0, 0, width, width * picture.Height() / picture.Width()));
    } else {
      painter.drawPoint(0, 0);
    }
    painter.end();
    QFile pdf(path);
    return pdf.open(QIODevice::ReadOnly) ? pdf.readAll() : QByteArray();
  };
  const QByteArray blank = print(QStringLiteral("blank.pdf"), false);
  const QByteArray printed = print(QStringLiteral("chart.pdf"), true);
  ASSERT_TRUE(printed.startsWith("%PDF"));
  EXPECT_GT(printed.size(), blank.size() + 4000);
}

}  // namespace
