/*
 * Checks the statistics view from the outside: what it draws, where it puts its buttons, and how
 * printing, refreshing and failing calls end. A fixture puts recording doubles in place of the
 * chart, message box, clipboard and printer, so a test compares logs and snapshots. Tests either
 * fill the module's global table and sizes and call Plotize themselves, or build a small host tree
 * and run ShowGraph, which counts into that table and draws into the view held in GraphControl.
 * That module state outlives a single test, so it is reset before and after each one.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <algorithm>
#include <vector>

#include "com/activation.h"
#include "graphdata/graph_run.h"
#include "graphdata/module_state.h"
#include "platform/services.h"
#include "platform/twips.h"
#include "testkit/memory_host.h"
#include "testkit/recording_chart.h"
#include "testkit/recording_services.h"
#include "view/user_control.h"

namespace {

using com::Ref;
using com::Status;
using com::Text;
using com::Variant;
using view::UserControl1;
namespace code = com::code;

// A picture `width` by `height` pixels at 96 dpi.
platform::Picture PictureOf(int width, int height) {
  QPicture recording;
  QPainter painter(&recording);
  painter.fillRect(QRect(0, 0, width, height), Qt::darkGreen);
  // Ending the painter finishes the recording; the picture is complete only after this, so it must
  // come before the copy into platform::Picture.
  painter.end();
  return platform::Picture(recording, QSizeF(width, height), 96);
}

// Views made from "Tallyscope.UserControl1" over recording charts and
// recording platform services, as a host would make them.
class ViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    graphdata::ResetGraphData();
    // CreateObject finds the view by this name, so the class has to be registered before the first
    // MakeView.
    com::RegisterLocalClass("Tallyscope.UserControl1", [](com::Ref<com::IUnknown>* made) {
      return UserControl1::Create(made);
    });
  }
  // Runs before the fixture's members are destroyed: the reset lets go of a view still held in
  // GraphControl while the recording services it may use are alive.
  void TearDown() override {
    graphdata::ResetGraphData();
    com::UnregisterLocalClass("Tallyscope.UserControl1");
  }

  Ref<UserControl1> MakeView() {
    Ref<com::IUnknown> made;
    EXPECT_TRUE(com::CreateObject(Text(graphdata::kUserControl1ClassName), &made).ok());
    Ref<graphdata::IUserControl1> control;
    EXPECT_TRUE(made.As(&control).ok());
    // The cast down holds because the factory registered in SetUp makes nothing but UserControl1.
    auto* raw = static_cast<UserControl1*>(control.get());
    raw->widget()->show();  // offscreen: resizes arrive at once
    return Ref<UserControl1>::Share(raw);
  }

  // The report `source` over `host` into a new view, as the add-in's menu
  // click runs it once the host has opened the view.
  Ref<UserControl1> RunReport(testkit::MemoryHost& host, const char16_t* source) {
    Ref<UserControl1> view = MakeView();
    // ShowGraph takes no view as an argument: it draws into the one found here, so this must be
    // set first. A second report replaces it, and the earlier view lives on through the Ref its
    // test holds.
    graphdata::GraphControl() = Ref<graphdata::IUserControl1>(view);
    Ref<host::IRepository> repository = host.repository();
    Text Source(source);
    Status s = graphdata::ShowGraph(repository, Source);
    EXPECT_TRUE(s.ok()) << s.message();
    return view;
  }

  // Reads the chart's state through its snapshot interface, so a test can check what is shown
  // without depending on the order of the calls that led there.
  static platform::ChartSnapshot Shown(const UserControl1& view) {
    Ref<platform::IChartSnapshot> snapshot;
    EXPECT_TRUE(view.chart().As(&snapshot).ok());
    platform::ChartSnapshot shown;
    EXPECT_TRUE(snapshot->Snapshot(&shown).ok());
    return shown;
  }

  testkit::ChartClass charts_;
  testkit::RecordingMessageBox box_;
  testkit::RecordingClipboard clipboard_;
  testkit::RecordingPrinter printer_;
  testkit::RecordingEventFailures failures_;
  // Declared after the doubles whose addresses it takes: members are built in order and destroyed
  // in reverse, so the services stop pointing at the doubles before those go.
  platform::ScopedServices services_{&box_, &clipboard_, &printer_, &failures_};
};

// Row i, column j of the table. A failed ASSERT returns from this helper alone, before the write
// through the unset pointer; the calling test runs on.
void SetCell(com::SafeArray& table, int32_t i, int32_t j, Variant value) {
  Variant* cell;
  ASSERT_TRUE(table.At(i, j, &cell).ok());
  *cell = std::move(value);
}

TEST_F(ViewTest, DrawingCallsTheChartInOrderAndReleasesEveryPart) {
  Ref<UserControl1> view = MakeView();
  // Set by hand, since no report runs here. The table keeps labels in row 0 and column 0 and the
  // counts of code n at index n + 1, so a 2 by 2 chart reads its counts from cells (2, 2) to (3,
  // 3).
  graphdata::GraphRows() = 2;
  graphdata::GraphColumns() = 2;
  com::SafeArray& table = graphdata::GraphArr();
  SetCell(table, 1, 0, Variant(u"Defects"));
  SetCell(table, 2, 0, Variant(u"Changes"));
  SetCell(table, 0, 1, Variant(u"New"));
  SetCell(table, 0, 2, Variant(u"Verified"));
  SetCell(table, 2, 2, Variant(int16_t{7}));
  // Too large for 16 bits, to show that a widened count is drawn as it is.
  SetCell(table, 3, 2, Variant(int32_t{40000}));
  SetCell(table, 2, 3, Variant(int16_t{0}));  // (3, 3) stays empty
  SetCell(table, 1, 1, Variant(int16_t{99}));  // code 0: never drawn
  Text source(u"Maintenance");
  Status drawn = view->Plotize(table, source);
  ASSERT_TRUE(drawn.ok()) << drawn.message();

  // The whole conversation with the chart, in order. Row labels come first, then each column's
  // label followed by that column's values. Member 4 takes the column and member 12 the row: 40000
  // from cell (3, 2) is written after 4 is put to 1 and 12 to 2. The empty cell (3, 3) is still
  // written, as an empty text.
  const std::vector<std::string> expected = {
      "chart put 3 Int32(0)",
      "chart put 5 &Int16(2)",
      "chart put 13 &Int16(2)",
      "chart get 26",
      "heading put 1 Text(Maintenance Summary)",
      "chart get 40",
      "plot get 1 Int32(0)",
      "axis 0 get 1",
      "axis heading 0 put 1 Text(Type of Maintenance)",
      "chart get 40",
      "plot get 1 Int32(1)",
      "axis 1 get 1",
      "axis heading 1 put 1 Text(Number of Entries)",
      "chart get 39",
      "grid put 1 Int16(1), Int16(1), Text(Defects)",
      "chart get 39",
      "grid put 1 Int16(2), Int16(1), Text(Changes)",
      "chart get 39",
      "grid put 2 Int16(1), Int16(1), Text(New)",
      "chart put 4 &Int16(1)",
      "chart put 12 &Int16(1)",
      "chart put 9 Text(7)",
      "chart put 4 &Int16(1)",
      "chart put 12 &Int16(2)",
      "chart put 9 Text(40000)",
      "chart get 39",
      "grid put 2 Int16(2), Int16(1), Text(Verified)",
      "chart put 4 &Int16(2)",
      "chart put 12 &Int16(1)",
      "chart put 9 Text(0)",
      "chart put 4 &Int16(2)",
      "chart put 12 &Int16(2)",
      "chart put 9 Text()",
      "chart put 19 Bool(True)",
      "chart call 56 Int16(4), &Int16(0), &Int16(0), &Int16(0), &Int16(0)",
      "chart call 50",
      "chart call 56 Int16(3), &Int16(1), &Int16(1), &Int16(1), &Int16(1)",
      "chart call 49",
  };
  testkit::RecordingChart& chart = charts_.last();
  EXPECT_EQ(chart.LogLines(), expected);
  // Every heading, plot, axis and grid the chart handed out has been given back.
  EXPECT_EQ(chart.live_parts(), 0);
  EXPECT_EQ(view->ChartCycle(), 1);
  EXPECT_EQ(view->GraphSource(), Text(u"Maintenance"));
  EXPECT_EQ(clipboard_.count(testkit::RecordingClipboard::kSetPicture), 1);
}

TEST_F(ViewTest, EmptySourceGivesTitlesWithTheirBlanks) {
  Ref<UserControl1> view = MakeView();
  Text source;
  // The titles are joined from fixed pieces around the source and are not trimmed, so the
  // separating blank remains at the front of one and at the end of the other.
  ASSERT_TRUE(view->Plotize(graphdata::GraphArr(), source).ok());
  const platform::ChartSnapshot shown = Shown(*view);
  EXPECT_EQ(shown.title, Text(u" Summary"));
  EXPECT_EQ(shown.axis_titles[0], Text(u"Type of "));
  EXPECT_EQ(shown.axis_titles[1], Text(u"Number of Entries"));
  EXPECT_EQ(shown.rows, 0);  // sizes 0 before any run: no labels, no values
}

TEST_F(ViewTest, AFailedDrawingKeepsWhatItSetAndGoesNoFurther) {
  Ref<UserControl1> view = MakeView();
  graphdata::GraphRows() = 4;
  graphdata::GraphColumns() = 3;
  testkit::RecordingChart& chart = charts_.last();
  // The first five calls are three puts, the fetch of the heading and its text. The failing call
  // is logged too, hence a log of exactly 5 entries below. The cycle and the source are already
  // set by then, and the heading is released although its text failed.
  chart.FailNth(5);  // the heading's text
  Text source(u"Maintenance");
  EXPECT_TRUE(view->Plotize(graphdata::GraphArr(), source).Is(code::kFailed));
  EXPECT_EQ(view->ChartCycle(), 1);
  EXPECT_EQ(view->GraphSource(), Text(u"Maintenance"));
  EXPECT_EQ(chart.log().size(), 5u);
  EXPECT_EQ(chart.live_parts(), 0);

  // Sizes the table cannot hold end with subscript out of range.
  chart.ClearLog();
  // The counts of chart row 30 would sit in table row 31, one past the table's last row, 30.
  graphdata::GraphRows() = 30;
  Status s = view->Plotize(graphdata::GraphArr(), source);
  EXPECT_TRUE(s.Is(code::kSubscriptOutOfRange)) << s.message();
  // A table that is not two-dimensional likewise.
  com::SafeArray flat({{0, 30}});
  // Back to a size the real table could hold, so that only the missing second dimension can cause
  // the error.
  graphdata::GraphRows() = 1;
  EXPECT_TRUE(view->Plotize(flat, source).Is(code::kSubscriptOutOfRange));
}

TEST_F(ViewTest, AReportRunDrawsTheCountsOfTheCurrentGroup) {
  testkit::MemoryHost host;
  auto top = host.Group("Products");
  auto a1 = host.Item(top, "a1");
  // Three tests of kind 1. The chart row is the kind less 1 and the column the status code less 1,
  // so these land in counts[0][1].
  host.AddTests(a1, 3, 1, u"Pass");
  host.AddTest(a1, 2, u"Fail");
  host.AddTest(a1, 5, u"");
  host.AddTest(a1, 1, u"Blocked");  // not listed: never drawn
  auto sub = host.Group(top, "Sub");
  // Placed in a subgroup, so the count also shows that the walk goes below the current group.
  // 40000 is more than a 16-bit cell can hold (32767), which makes the cell widen on the way.
  host.AddTests(host.Item(sub, "b1"), 40000, 4, u"Deferred");
  host.SetCurrentGroup(top);

  Ref<UserControl1> view = RunReport(host, u"Tests");
  const platform::ChartSnapshot shown = Shown(*view);
  EXPECT_EQ(shown.kind, 0);
  EXPECT_EQ(shown.title, Text(u"Tests Summary"));
  EXPECT_EQ(shown.axis_titles[0], Text(u"Type of Tests"));
  ASSERT_EQ(shown.rows, 5);
  ASSERT_EQ(shown.columns, 6);
  EXPECT_EQ(shown.row_labels,
            (std::vector<Text>{u"Unit", u"Integration", u"System", u"Acceptance", u"Scenario"}));
  EXPECT_EQ(shown.column_labels,
            (std::vector<Text>{u"Not run", u"Pass", u"Failed", u"Deffered", u"Cancelled", u" "}));
  // Cells without records are expected as 0.0, not as missing values: the run zeroes the table
  // before it counts.
  std::vector<std::vector<std::optional<double>>> counts(5, std::vector<std::optional<double>>(6, 0.0));
  counts[0][1] = 3;      // Unit, Pass
  counts[1][2] = 1;      // Integration, Failed
  counts[3][3] = 40000;  // Acceptance, Deffered: widened past 16 bits
  counts[4][5] = 1;      // Scenario, empty status
  EXPECT_EQ(shown.values, counts);
}

TEST_F(ViewTest, ChangeChartStepsThroughTenKindsAndStopsAtTheTop) {
  // A new view's counter is 0, and a click shows the counter modulo 10 before raising it, so the
  // first click on an undrawn view leaves kind 0.
  Ref<UserControl1> never_drawn = MakeView();
  ASSERT_TRUE(never_drawn->Chart2d_Click().ok());
  EXPECT_EQ(Shown(*never_drawn).kind, 0);

  Ref<UserControl1> view = MakeView();
  Text source(u"Tests");
  // A drawing shows kind 0 and sets the counter to 1. The first click therefore shows kind 1, the
  // tenth shows 10 mod 10 = 0 and the eleventh 1 again.
  ASSERT_TRUE(view->Plotize(graphdata::GraphArr(), source).ok());
  std::vector<int32_t> kinds;
  for (int click = 0; click < 11; ++click) {
    ASSERT_TRUE(view->Chart2d_Click().ok());
    kinds.push_back(Shown(*view).kind);
  }
  EXPECT_EQ(kinds, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1}));
  ASSERT_TRUE(view->Plotize(graphdata::GraphArr(), source).ok());
  EXPECT_EQ(Shown(*view).kind, 0);  // a drawing starts again at kind 0

  while (view->ChartCycle() < 32767) ASSERT_TRUE(view->Chart2d_Click().ok());
  // At 32767 the kind is put first, 32767 mod 10 = 7, and only then does raising the 16-bit
  // counter overflow. The click reports the error with the chart already changed, and a repeated
  // click ends the same way.
  for (int again = 0; again < 2; ++again) {
    EXPECT_TRUE(view->Chart2d_Click().Is(code::kOverflow));
    EXPECT_EQ(view->ChartCycle(), 32767);
    EXPECT_EQ(Shown(*view).kind, 7);
  }
  // A failing chart leaves the counter alone.
  ASSERT_TRUE(view->Plotize(graphdata::GraphArr(), source).ok());
  // Counts chart calls from here on, so it is the click's own first call that fails, before the
  // counter is raised.
  charts_.last().FailNth(1);
  EXPECT_FALSE(view->Chart2d_Click().ok());
  EXPECT_EQ(view->ChartCycle(), 1);
}

TEST_F(ViewTest, LayoutFollowsTheChartsLowerRightCorner) {
  Ref<UserControl1> view = MakeView();
  QWidget* form = view->widget();
  const int dpi_x = form->logicalDpiX(), dpi_y = form->logicalDpiY();
  const struct {
    float width, height;
  } sizes[] = {{6000, 4500}, {3000, 4500}, {9930, 400}};
  // The sizes cover an ordinary view, one narrower than the buttons' row, and one lower than the
  // 600 twips the buttons stand above the bottom edge, which gives them a negative top.
  for (const auto& size : sizes) {
    form->resize(platform::TwipsToPixels(size.width, dpi_x),
                 platform::TwipsToPixels(size.height, dpi_y));
    // Expected places are worked out from the size the widget really took. At 96 dpi a pixel is 15
    // twips, so a height of 400 twips cannot come back as 400.
    const float w = platform::PixelsToTwips(form->width(), dpi_x);
    const float h = platform::PixelsToTwips(form->height(), dpi_y);
    const view::TwipRect chart = view->MSChart1().geometry();
    EXPECT_EQ(chart.left, 0);
    EXPECT_EQ(chart.top, 0);
    EXPECT_EQ(chart.width, w);
    EXPECT_EQ(chart.height, h);
    const struct {
      const view::ControlSite& site;
      float from_right;
    } buttons[] = {{view->cmdUpdate(), 3800}, {view->Chart2d(), 2600}, {view->cmdPrint(), 1400}};
    for (const auto& b : buttons) {
      EXPECT_EQ(b.site.Left(), w - b.from_right) << size.width;
      EXPECT_EQ(b.site.Top(), h - 600) << size.height;
      // The size reads back as the exact twips set, however the widget's pixels were rounded.
      EXPECT_EQ(b.site.Width(), 1215);
      EXPECT_EQ(b.site.Height(), 375);
      EXPECT_EQ(b.site.widget()->x(), platform::TwipsToPixels(w - b.from_right, dpi_x));
    }
    // Narrower than 3800 twips: "Update" starts left of the view.
    if (w < 3800) {
      EXPECT_LT(view->cmdUpdate().Left(), 0);
    }
  }
}

// The buttons keep the form's places and sizes, overlapping by 15 twips,
// yet are drawn apart, in one font that fits every caption, and Tab goes
// along them in their order on the screen.
TEST_F(ViewTest, TheButtonsStandApartInOneFontAndTabInTheirScreenOrder) {
  Ref<UserControl1> view = MakeView();
  QWidget* form = view->widget();
  const auto button = [&](const char* name) {
    return form->findChild<QPushButton*>(QString::fromLatin1(name));
  };
  QPushButton* update = button("cmdUpdate");
  QPushButton* change = button("Chart2d");
  QPushButton* print = button("cmdPrint");
  for (QPushButton* b : {update, change, print}) {
    EXPECT_EQ(b->font(), update->font()) << b->text().toStdString();
    EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()), b->width() - 10)
        << b->text().toStdString();
    EXPECT_EQ(b->width(), platform::TwipsToPixels(1215, form->logicalDpiX()));
  }
  // At 96 dpi the buttons are 1215 / 15 = 81 pixels wide but start 1200 / 15 = 80 pixels apart, so
  // they share one column. Without an overlap the pixel comparison below would prove nothing.
  ASSERT_LE(change->x(), update->x() + update->width() - 1);  // they do overlap

  // Where Update and Change Chart overlap, and where Change Chart and Print
  // do, the view shows what lies beside the buttons, not a button's frame.
  const QImage image = form->grab().toImage();
  const int middle = update->y() + update->height() / 2;
  const int above = update->y() - 4;
  // The left edge of the right-hand button is the shared column. Its pixel at half height must
  // match the one 4 pixels above the buttons, where the bare view shows.
  for (const QPushButton* right : {change, print}) {
    EXPECT_EQ(image.pixel(right->x(), middle), image.pixel(right->x(), above))
        << right->text().toStdString();
  }

  // The next widget that takes Tab. The focus chain is a ring, so the walk passes over widgets
  // without Tab focus and ends at the start if there is no other.
  const auto next_tab = [&](QWidget* from) {
    QWidget* w = from->nextInFocusChain();
    while (w != from && !(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
    return w;
  };
  EXPECT_EQ(next_tab(update), change);
  EXPECT_EQ(next_tab(change), print);
}

// The buttons' font follows the desktop's, a larger one too, as far as the
// captions fit the buttons' fixed size; a font that changes while the view
// is open is followed as well. The layout's numbers stay as they are.
TEST_F(ViewTest, TheButtonsFollowTheDesktopsFontAsFarAsTheCaptionsFit) {
  // The application's font belongs to the whole program, so the original is kept here and put back
  // at the end for the tests that follow.
  const QFont desktop = QApplication::font();
  // Whether a caption fits its button in a given font, with room for the drawn frame and an inset
  // on each side. At 96 dpi the inset is 30 / 15 = 2 pixels; with a frame of 1 pixel, an 81-pixel
  // button leaves 81 - 4 - 8 = 69 pixels for the text.
  const auto captions_fit = [](QPushButton* b, const QFont& font) {
    const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const QFontMetrics metrics(font);
    const int inset = std::max(1, platform::TwipsToPixels(30, b->logicalDpiX()));
    return metrics.horizontalAdvance(b->text()) + 2 * (frame + 3) <= b->width() - 2 * inset &&
           metrics.height() + 2 * frame <= b->height();
  };
  // The three buttons share one font, every caption fits it, and it is the
  // desktop's or, where that does not fit, the largest that does.
  const auto check = [&](UserControl1& view, const QFont& followed, const char* when) {
    QWidget* form = view.widget();
    std::vector<QPushButton*> buttons;
    for (const char* name : {"cmdUpdate", "Chart2d", "cmdPrint"}) {
      buttons.push_back(form->findChild<QPushButton*>(QString::fromLatin1(name)));
    }
    const QFont font = buttons[0]->font();
    EXPECT_EQ(font.family(), followed.family()) << when;
    EXPECT_LE(font.pointSizeF(), followed.pointSizeF()) << when;
    QFont larger = font;
    larger.setPointSizeF(font.pointSizeF() + 0.5);
    // Starts true only if the buttons use a smaller font than the one followed. It stays true if
    // all three captions would also fit half a point more, which means the font was cut down
    // further than needed. At the followed size nothing larger is wanted.
    bool all_fit_larger = font.pointSizeF() < followed.pointSizeF();
    for (QPushButton* b : buttons) {
      EXPECT_EQ(b->font(), font) << when;
      EXPECT_TRUE(captions_fit(b, font)) << when << ": " << b->text().toStdString();
      all_fit_larger = all_fit_larger && captions_fit(b, larger);
      EXPECT_EQ(b->width(), platform::TwipsToPixels(1215, form->logicalDpiX())) << when;
      EXPECT_EQ(b->height(), platform::TwipsToPixels(375, form->logicalDpiY())) << when;
    }
    EXPECT_FALSE(all_fit_larger) << when << ": " << font.pointSizeF() << " pt, where a larger one fits";
    return font.pointSizeF();
  };

  QFont small = desktop;
  small.setPointSizeF(7);
  QApplication::setFont(small);
  Ref<UserControl1> view = MakeView();
  EXPECT_EQ(check(*view, small, "made under 7 pt"), 7);
  QFont large = desktop;
  large.setPointSizeF(11);
  QApplication::setFont(large);
  // Lets pending events arrive, so the open view has seen the font change before it is checked.
  QApplication::processEvents();
  EXPECT_GT(check(*view, large, "the desktop's font grew to 11 pt"), 7);
  QFont huge = desktop;
  huge.setPointSizeF(20);
  QApplication::setFont(huge);
  QApplication::processEvents();
  const double fitted = check(*view, huge, "grew to 20 pt");
  EXPECT_LT(fitted, 20) << "cut down to fit";
  Ref<UserControl1> made_large = MakeView();
  // A view made under the large font must end at the same size as one that grew into it; the
  // result may not depend on the fonts the view had before.
  EXPECT_EQ(check(*made_large, huge, "made under 20 pt"), fitted);
  QApplication::setFont(desktop);
}

TEST_F(ViewTest, AHostReadsTheChildrenAsTheLayoutPlacedThem) {
  Ref<UserControl1> view = MakeView();
  // 6000 by 4500 twips are 400 by 300 pixels at 96 dpi, with no rounding, so the places below are
  // exact: Update's left is 6000 - 3800 = 2200 and the buttons' top 4500 - 600 = 3900.
  view->widget()->resize(platform::TwipsToPixels(6000, view->widget()->logicalDpiX()),
                         platform::TwipsToPixels(4500, view->widget()->logicalDpiY()));
  Ref<platform::IContainer> container;
  ASSERT_TRUE(Ref<com::IUnknown>::Share(view->Identity()).As(&container).ok());
  std::vector<platform::ChildControl> children;
  ASSERT_TRUE(container->ChildControls(&children).ok());
  std::vector<std::string> seen;
  for (const auto& c : children) {
    seen.push_back(c.name.ToUtf8() + " " + std::to_string(int(c.left)) + "," +
                   std::to_string(int(c.top)) + " " + std::to_string(int(c.width)) + "x" +
                   std::to_string(int(c.height)));
  }
  // The container's own order, which differs from the order on the screen: Print comes before
  // Change Chart, and the chart is last, at index 3.
  EXPECT_EQ(seen, (std::vector<std::string>{"cmdUpdate 2200,3900 1215x375",
                                            "cmdPrint 4600,3900 1215x375",
                                            "Chart2d 3400,3900 1215x375",
                                            "MSChart1 0,0 6000x4500"}));
  Ref<platform::IChartSnapshot> chart;
  EXPECT_TRUE(children[3].object.As(&chart).ok());
  // A button is listed with its name and place but hands out no object; the chart hands out one
  // that can be asked for its snapshot.
  EXPECT_FALSE(children[0].object);
}

TEST_F(ViewTest, PrintScalesThePictureToThePageWidth) {
  Ref<UserControl1> view = MakeView();
  charts_.last().SetPicture(PictureOf(400, 200));
  printer_.set_scale_width(10000);
  ASSERT_TRUE(view->cmdPrint_Click().ok());
  // The picture's size is in hundredths of a millimetre: 400 pixels at 96 dpi are 400 / 96 * 2540,
  // rounded to 10583, and 200 pixels give 5292. The page width of 10000 fixes the scale, so the
  // height is 10000 / 10583 * 5292, slightly more than half because both sizes were rounded first.
  EXPECT_EQ(printer_.log(), (std::vector<std::string>{"ScaleWidth", "ScaleWidth",
                                                      "PaintPicture(10583x5292 at 0, 0 size "
                                                      "10000 x 5000.47246)",
                                                      "EndDoc"}));
  ASSERT_EQ(printer_.documents().size(), 1u);
  const testkit::RecordingPrinter::Painted& p = printer_.documents()[0][0];
  EXPECT_EQ(p.width, 10000.0f);
  EXPECT_DOUBLE_EQ(p.height, 10000.0 / 10583 * 5292);
}

TEST_F(ViewTest, PrintFailuresEndTheDocumentOnlyAfterADrawing) {
  Ref<UserControl1> view = MakeView();
  testkit::RecordingChart& chart = charts_.last();

  chart.SetPicture(platform::Picture());  // a picture of width 0
  // The scale divides by the picture's width. The division fails after both reads of the page
  // width, so nothing is painted and no document is ended.
  EXPECT_TRUE(view->cmdPrint_Click().Is(code::kDivisionByZero));
  EXPECT_EQ(printer_.log(), (std::vector<std::string>{"ScaleWidth", "ScaleWidth"}));

  chart.SetPicture(PictureOf(300, 300));
  printer_.FailNth(testkit::RecordingPrinter::kPaintPicture, 1);
  EXPECT_FALSE(view->cmdPrint_Click().ok());
  EXPECT_EQ(printer_.count(testkit::RecordingPrinter::kEndDoc), 0);
  // The picture reaches the clipboard before printing starts, so a failed painting does not take
  // it back.
  EXPECT_EQ(clipboard_.picture().Width(), PictureOf(300, 300).Width());  // the copy stays

  chart.FailNth(1);  // CopyPicture
  EXPECT_FALSE(view->cmdPrint_Click().ok());
  // Still the two reads of each earlier attempt: when the copy fails, the printer is not asked at
  // all.
  EXPECT_EQ(printer_.count(testkit::RecordingPrinter::kScaleWidth), 4);
}

TEST_F(ViewTest, UpdateCountsTheCurrentGroupAgainIntoThePressedView) {
  testkit::MemoryHost host;
  auto first = host.Group("First");
  host.AddTest(host.Item(first, "f1"), 1, u"Pass");
  host.AddMaintenance(host.Item(first, "f2"), u"Defect", u"New");
  auto second = host.Group("Second");
  host.AddTests(host.Item(second, "s1"), 2, 1, u"Pass");
  host.SetCurrentGroup(first);

  Ref<UserControl1> tests = RunReport(host, u"Tests");
  // From here GraphControl and the module's sizes belong to the Maintenance view, so the refresh
  // below cannot rely on them for the Tests view.
  Ref<UserControl1> maintenance = RunReport(host, u"Maintenance");
  EXPECT_EQ(Shown(*tests).values[0][1], 1.0);
  EXPECT_EQ(Shown(*maintenance).values[0][0], 1.0);

  host.SetCurrentGroup(second);
  // The group is looked up anew at each refresh, so the count is Second's 2 and not First's 1,
  // while the view keeps the kind it was drawn with.
  ASSERT_TRUE(tests->cmdUpdate_click().ok());  // the earlier view, its own kind
  const platform::ChartSnapshot shown = Shown(*tests);
  EXPECT_EQ(shown.rows, 5);
  EXPECT_EQ(shown.column_labels[1], Text(u"Pass"));
  EXPECT_EQ(shown.values[0][1], 2.0);
  EXPECT_EQ(Shown(*maintenance).values[0][0], 1.0);  // left as it was

  // Late-bound, the same refresh.
  com::Variant none[1];
  // The span of length 0 passes no arguments; the array has one element only because C++ allows no
  // empty array.
  ASSERT_TRUE(com::InvokeByName(Ref<com::IUnknown>::Share(tests->Identity()), u"cmdUpdate_click",
                                com::InvokeKind::kMethod, std::span<Variant>(none, 0))
                  .ok());
}

TEST_F(ViewTest, AnOlderViewWhoseRunFailedIsRedrawnUnderItsRunsLabels) {
  testkit::MemoryHost host;
  auto group = host.Group("G");
  host.AddMaintenance(host.Item(group, "g1"), u"Defect", u"New");
  host.SetCurrentGroup(group);
  Ref<UserControl1> failed = MakeView();
  // RunReport expects success, so the failing run is spelled out here.
  graphdata::GraphControl() = Ref<graphdata::IUserControl1>(failed);
  // Fails the first request for an item's maintenance records. The sizes and labels are set by
  // then, but nothing is counted or drawn, so the view has no source yet.
  host.calls().FailNth(kiv::hostobj::HostOp::kMaintenanceRecords, 1);
  Ref<host::IRepository> repository = host.repository();
  Text maintenance(u"Maintenance");
  ASSERT_TRUE(graphdata::ShowGraph(repository, maintenance).Is(code::kHostFailure));
  Ref<UserControl1> tests = RunReport(host, u"Tests");

  // By now the module state describes the Tests run, 5 by 6. The older view is still drawn 4 by 3
  // under its own labels, so it must keep those itself. Having no source, it gets the bare title
  // and zeros, although the group holds one new defect.
  ASSERT_TRUE(failed->cmdUpdate_click().ok());
  const platform::ChartSnapshot shown = Shown(*failed);
  EXPECT_EQ(shown.title, Text(u" Summary"));
  ASSERT_EQ(shown.rows, 4);
  ASSERT_EQ(shown.columns, 3);
  EXPECT_EQ(shown.row_labels, (std::vector<Text>{u"Defects", u"Changes", u"Issues", u"Tasks"}));
  EXPECT_EQ(shown.column_labels, (std::vector<Text>{u"New", u"Verified", u"Complete"}));
  EXPECT_EQ(shown.values, (std::vector<std::vector<std::optional<double>>>(
                              4, std::vector<std::optional<double>>(3, 0.0))));
  EXPECT_EQ(Shown(*tests).rows, 5);  // the latest view is left as it was
  EXPECT_EQ(graphdata::GraphRows(), 5);
}

TEST_F(ViewTest, TheRealButtonsRunTheHandlersAndFailuresReachTheDispatch) {
  Ref<UserControl1> view = MakeView();
  QWidget* form = view->widget();
  const auto button = [&](const char* name) {
    auto* b = form->findChild<QPushButton*>(QString::fromLatin1(name));
    EXPECT_NE(b, nullptr) << name;
    return b;
  };
  EXPECT_EQ(button("cmdUpdate")->text(), QStringLiteral("Update"));
  EXPECT_EQ(button("Chart2d")->text(), QStringLiteral("Change Chart"));
  EXPECT_EQ(button("cmdPrint")->text(), QStringLiteral("Print"));

  button("Chart2d")->click();
  // Two clicks on an undrawn view show kind 0 and then kind 1.
  button("Chart2d")->click();
  EXPECT_EQ(Shown(*view).kind, 1);
  EXPECT_TRUE(failures_.lines().empty());

  printer_.FailNth(testkit::RecordingPrinter::kScaleWidth, 1);
  button("cmdPrint")->click();
  button("cmdUpdate")->click();  // no report has run: nothing to count
  // A click has no caller to return a status to, so a failure is reported to the event failure
  // service under the control's and the event's name. The successful clicks before left no line.
  EXPECT_EQ(failures_.lines(), (std::vector<std::string>{"cmdPrint Click: failed",
                                                      "cmdUpdate Click: no object"}));
}

TEST_F(ViewTest, AViewOutlivesItsWindowSafely) {
  Ref<UserControl1> view = MakeView();
  auto* window = new QWidget;
  // As a child of the window, the widget is destroyed with it, while the Ref keeps the view object
  // itself alive.
  view->widget()->setParent(window);
  delete window;  // the host closed the window
  EXPECT_EQ(view->widget(), nullptr);
  // Without a widget there is no size to lay out by, so the resize ends with an error and does not
  // touch the vanished form.
  EXPECT_TRUE(view->UserControl_Resize().Is(code::kNoObject));
  EXPECT_TRUE(view->Chart2d_Click().ok());  // the chart object is still there
}

}  // namespace
