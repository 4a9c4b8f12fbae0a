// What a reader gets from the chart beyond its shapes: colours that mean
// what the legend says, a chart that follows a dark window while its
// pictures stay light, pictures that print with readable letters, its table
// on the clipboard as text, and a chart that a screen reader can read out.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPalette>
#include <QWidget>
#include <vector>

#include "chart/members.h"
#include "platform/chart/chart_control.h"
#include "platform/chart/series_colours.h"
#include "platform/chart/tests/chart_testkit.h"

namespace {

using chart_test::Call;
using com::Ref;
using com::Variant;

Ref<com::IUnknown> DrawnChart(const chart_test::Report& report, QSize size = QSize(600, 400)) {
  Ref<com::IUnknown> chart;
  EXPECT_TRUE(platform::chart::CreateChartControl(nullptr, &chart).ok());
  chart_test::WidgetOf(chart)->resize(size);
  const com::Status s = chart_test::DrawLikeTheView(chart, report);
  EXPECT_TRUE(s.ok()) << s.message();
  return chart;
}

// One row, a column per label, every value the same: the bars stand side
// by side at one height.
chart_test::Report OneRow(const std::vector<com::Text>& columns) {
  chart_test::Report r;
  r.title = u"Summary";
  r.rows = {u"All"};
  r.columns = columns;
  r.values = {std::vector<com::Text>(columns.size(), u"10")};
  return r;
}

// The colours of the bars from left to right, along a line through the
// middle of the plot: runs of one colour at least as wide as a thin bar,
// other than the ground.
std::vector<QRgb> BarColours(const QImage& image, QRgb ground) {
  std::vector<QRgb> colours;
  const int y = image.height() / 2;
  int run = 0;
  for (int x = 1; x < image.width(); ++x) {
    const QRgb here = image.pixel(x, y) & 0xFFFFFF;
    run = here == (image.pixel(x - 1, y) & 0xFFFFFF) ? run + 1 : 0;
    if (run == 6 && here != (ground & 0xFFFFFF) && (colours.empty() || colours.back() != here)) {
      colours.push_back(here);
    }
  }
  return colours;
}

TEST(ChartReadingTest, SeriesAreColouredByWhatTheirLabelsMean) {
  const QRgb pass = 0x59A14F, fail = 0xE15759, not_run = 0xBAB0AC, waiting = 0xEDA247,
             dropped = 0x79706E, blank = 0xB07AA1, open = 0x4E79A7;
  const struct {
    std::vector<com::Text> columns;
    std::vector<QRgb> colours;
  } cases[] = {
      // The statuses of both reports.
      {{u"Not run", u"Pass", u"Failed", u"Deffered", u"Cancelled", u" "},
       {not_run, pass, fail, waiting, dropped, blank}},
      {{u"New", u"Verified", u"Complete"}, {open, waiting, pass}},
      // Wherever they stand, and however they are written.
      {{u"FAILED", u" passed "}, {fail, pass}},
      // Other labels keep the palette's colour for their place.
      {{u"Alpha", u"Beta", u"Pass", u"Gamma"},
       {platform::chart::PaletteColour(0).rgb() & 0xFFFFFF,
        platform::chart::PaletteColour(1).rgb() & 0xFFFFFF, pass,
        platform::chart::PaletteColour(3).rgb() & 0xFFFFFF}},
  };
  for (const auto& c : cases) {
    Ref<com::IUnknown> chart = DrawnChart(OneRow(c.columns));
    const QImage image = chart_test::WidgetOf(chart)->grab().toImage();
    EXPECT_EQ(BarColours(image, 0xFFFFFF), c.colours) << c.columns[0].ToUtf8();
  }
  // An empty label is no status: the palette's colour.
  EXPECT_EQ(platform::chart::SeriesColour(com::Text(u""), 2), platform::chart::PaletteColour(2));
}

QPalette DarkPalette() {
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x2B2B2B));
  dark.setColor(QPalette::Base, QColor(0x1E1E1E));
  dark.setColor(QPalette::Text, QColor(0xE8E8E8));
  dark.setColor(QPalette::WindowText, QColor(0xE8E8E8));
  return dark;
}

TEST(ChartReadingTest, TheScreenFollowsADarkWindowWhileThePictureStaysLight) {
  Ref<com::IUnknown> chart = DrawnChart(chart_test::TestsReport());
  QWidget* widget = chart_test::WidgetOf(chart);
  const QImage light = widget->grab().toImage();
  EXPECT_EQ(light.pixel(3, 3) & 0xFFFFFF, 0xFFFFFFu);

  widget->setPalette(DarkPalette());
  const QImage dark = widget->grab().toImage();
  EXPECT_EQ(dark.pixel(3, 3) & 0xFFFFFF, 0x1E1E1Eu);
  int light_ink = 0;  // the title and labels in the palette's light text colour
  for (int y = 0; y < dark.height(); ++y) {
    for (int x = 0; x < dark.width(); ++x) light_ink += qGray(dark.pixel(x, y)) > 200;
  }
  EXPECT_GT(light_ink, 200);
  // The bars keep their colours.
  EXPECT_EQ(BarColours(dark, 0x1E1E1E).size(), BarColours(light, 0xFFFFFF).size());

  ASSERT_TRUE(Call(chart, ::chart::kCopyPicture).ok());
  const QImage picture = chart_test::ToImage(chart_test::ClipboardPicture(), widget->size());
  EXPECT_EQ(picture.pixel(3, 3) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(BarColours(picture, 0xFFFFFF), BarColours(light, 0xFFFFFF));
}

// Across a maximized window the chart's letters are large on the screen
// and would be tiny once the picture is scaled to a page's width: the
// picture is laid out no wider than a page, in the window's proportions.
TEST(ChartReadingTest, APictureOfAWideChartPrintsWithReadableLetters) {
  Ref<com::IUnknown> chart = DrawnChart(chart_test::TestsReport(), QSize(1800, 1000));
  const double dpi = chart_test::WidgetOf(chart)->logicalDpiX();
  ASSERT_TRUE(Call(chart, ::chart::kCopyPicture).ok());
  const platform::Picture picture = chart_test::ClipboardPicture();
  EXPECT_EQ(picture.SourceSize().width(), std::lround(7.5 * dpi));
  EXPECT_NEAR(picture.SourceSize().width() / picture.SourceSize().height(), 1.8, 0.01);
  EXPECT_NEAR(static_cast<double>(picture.Width()) / picture.Height(), 1.8, 0.01);

  // Printed eight inches wide, the title, a category, a legend entry and a
  // value label are each at least 7 points high.
  const QString svg = QString::fromUtf8(chart_test::ClipboardSvg());
  for (const char* text : {"Tests Summary", "Integration", "Cancelled", "800"}) {
    const qsizetype at = svg.indexOf(QStringLiteral(">%1<").arg(QLatin1String(text)));
    ASSERT_GE(at, 0) << text;
    const qsizetype size = svg.lastIndexOf(QStringLiteral("font-size=\""), at);
    ASSERT_GE(size, 0) << text;
    const double pixels = svg.mid(size + 11).section(QLatin1Char('"'), 0, 0).toDouble();
    const double points = pixels / picture.SourceSize().width() * 8 * 72;
    EXPECT_GE(points, 7.0) << text << ": " << pixels << " px of " << picture.SourceSize().width();
  }

  // A chart no wider than a page is pictured at its own size.
  Ref<com::IUnknown> small = DrawnChart(chart_test::TestsReport(), QSize(600, 300));
  EXPECT_EQ(chart_test::ClipboardPicture().SourceSize(), QSizeF(600, 300));
}

TEST(ChartReadingTest, TheClipboardHoldsTheTableAsTextBesideThePictures) {
  Ref<com::IUnknown> chart = DrawnChart(chart_test::MaintenanceReport());
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  EXPECT_TRUE(mime->hasFormat(QStringLiteral("image/png")));
  EXPECT_TRUE(mime->hasFormat(QStringLiteral("image/svg+xml")));
  EXPECT_EQ(mime->text(), QStringLiteral("Type of Maintenance\tNew\tVerified\tComplete\n"
                                         "Defects\t31\t12\t140\n"
                                         "Changes\t8\t27\t96\n"
                                         "Issues\t17\t3\t22\n"
                                         "Tasks\t5\t0\t61\n"));
  // The blank label stays a column of its own.
  DrawnChart(chart_test::TestsReport());
  EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->text().startsWith(
      QStringLiteral("Type of Tests\tNot run\tPass\tFailed\tDeffered\tCancelled\t \n"
                     "Unit\t112\t846\t97\t23\t12\t4\n")));
}

TEST(ChartReadingTest, AScreenReaderFindsANamedChartThatReadsOutItsTable) {
  Ref<com::IUnknown> chart = DrawnChart(chart_test::TestsReport());
  QAccessibleInterface* read = QAccessible::queryAccessibleInterface(chart_test::WidgetOf(chart));
  ASSERT_NE(read, nullptr);
  EXPECT_EQ(read->role(), QAccessible::Chart);
  EXPECT_EQ(read->text(QAccessible::Name), QStringLiteral("Chart: Tests Summary"));
  const QStringList lines = read->text(QAccessible::Description).split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines[0], QStringLiteral("Grouped bars of Number of Entries by Type of Tests."));
  EXPECT_EQ(lines[1], QStringLiteral("Unit: Not run 112, Pass 846, Failed 97, Deffered 23, "
                                     "Cancelled 12, (blank) 4."));
  EXPECT_EQ(lines[5].left(10), QStringLiteral("Scenario: "));

  // It follows what the chart shows.
  ASSERT_TRUE(chart_test::Put(chart, ::chart::kChartKind, {Variant(int32_t{9})}).ok());
  EXPECT_TRUE(read->text(QAccessible::Description).startsWith(QStringLiteral("Pie of row totals")));

  Ref<com::IUnknown> blank;
  ASSERT_TRUE(platform::chart::CreateChartControl(nullptr, &blank).ok());
  QAccessibleInterface* empty = QAccessible::queryAccessibleInterface(chart_test::WidgetOf(blank));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->text(QAccessible::Name), QStringLiteral("Chart"));
  EXPECT_EQ(empty->text(QAccessible::Description), QStringLiteral("Grouped bars.\nNo data."));
}

}  // namespace
