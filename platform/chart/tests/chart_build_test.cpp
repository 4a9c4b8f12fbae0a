// What each of the ten kinds builds, read off the Qt Charts chart: its
// series in order with their values, the axes with their categories, sides,
// titles and ranges, and the legend as it reads. The grid is two rows by
// three columns whose cell (r, c) holds 10 r + c, so a swapped row and
// column, a wrong stacking order or a wrong scale changes what is read.
#include <gtest/gtest.h>

#include <QAbstractBarSeries>
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QScatterSeries>
#include <QValueAxis>
#include <QXYSeries>
#include <algorithm>
#include <functional>
#include <map>
#include <cmath>
#include <string>
#include <vector>

#include "platform/chart/chart_build.h"
#include "platform/chart/chart_model.h"
#include "platform/chart/chart_render.h"
#include "platform/chart/chart_widget.h"
#include "platform/chart/series_colours.h"
#include "platform/chart_picks.h"

namespace {

using platform::chart::ChartKind;
using platform::chart::ChartModel;
using Lines = std::vector<std::string>;

std::string Str(const QString& s) { return s.toStdString(); }
std::string Num(double v) { return Str(QString::number(v, 'g', 6)); }

// Unit and System by Pass, Failed and Deffered; cell (r, c) is 10 r + c.
ChartModel Fixture(ChartKind kind, bool legend = true) {
  ChartModel m;
  EXPECT_TRUE(m.SetRows(2).ok());
  EXPECT_TRUE(m.SetColumns(3).ok());
  m.SetTitle(u"Tests Summary");
  EXPECT_TRUE(m.SetAxisTitle(0, u"Type of Tests").ok());
  EXPECT_TRUE(m.SetAxisTitle(1, u"Number of Entries").ok());
  const char16_t* rows[] = {u"Unit", u"System"};
  const char16_t* columns[] = {u"Pass", u"Failed", u"Deffered"};
  for (int r = 1; r <= 2; ++r) EXPECT_TRUE(m.SetRowLabel(r, 1, rows[r - 1]).ok());
  for (int c = 1; c <= 3; ++c) {
    EXPECT_TRUE(m.SetColumnLabel(c, 1, columns[c - 1]).ok());
    for (int r = 1; r <= 2; ++r) {
      EXPECT_TRUE(m.SetCursorRow(r).ok());
      EXPECT_TRUE(m.SetCursorColumn(c).ok());
      EXPECT_TRUE(m.SetCursorValue(com::Text::FromUtf8(std::to_string(10 * r + c))).ok());
    }
  }
  EXPECT_TRUE(m.SetKind(static_cast<int32_t>(kind)).ok());
  m.SetLegendVisible(legend);
  return m;
}

std::string Points(const QList<QPointF>& points) {
  std::string out;
  for (const QPointF& p : points) out += " (" + Num(p.x()) + "," + Num(p.y()) + ")";
  return out.empty() ? " nothing" : out;
}

const char* ShapeName(QScatterSeries::MarkerShape shape) {
  switch (shape) {
    case QScatterSeries::MarkerShapeCircle: return "circle";
    case QScatterSeries::MarkerShapeRectangle: return "rectangle";
    case QScatterSeries::MarkerShapeTriangle: return "triangle";
    case QScatterSeries::MarkerShapeRotatedRectangle: return "diamond";
    case QScatterSeries::MarkerShapePentagon: return "pentagon";
    case QScatterSeries::MarkerShapeStar: return "star";
  }
  return "?";
}

// The chart's series as lines of text, in the order the chart holds them.
Lines SeriesOf(QChart* chart) {
  Lines lines;
  for (QAbstractSeries* series : chart->series()) {
    switch (series->type()) {
      case QAbstractSeries::SeriesTypeBar:
      case QAbstractSeries::SeriesTypeStackedBar:
      case QAbstractSeries::SeriesTypePercentBar:
      case QAbstractSeries::SeriesTypeHorizontalBar: {
        const char* name = series->type() == QAbstractSeries::SeriesTypeBar           ? "bars"
                           : series->type() == QAbstractSeries::SeriesTypeStackedBar  ? "stacked"
                           : series->type() == QAbstractSeries::SeriesTypePercentBar  ? "percent"
                                                                                      : "horizontal";
        for (QBarSet* set : static_cast<QAbstractBarSeries*>(series)->barSets()) {
          std::string line = std::string(name) + " " + Str(set->label()) + ":";
          for (int i = 0; i < set->count(); ++i) line += " " + Num(set->at(i));
          lines.push_back(line);
        }
        break;
      }
      case QAbstractSeries::SeriesTypeLine:
      case QAbstractSeries::SeriesTypeSpline: {
        auto* xy = static_cast<QXYSeries*>(series);
        const std::string name =
            series->type() == QAbstractSeries::SeriesTypeSpline ? "spline" : "line";
        lines.push_back(name + (xy->pointsVisible() ? " marked " : " ") + Str(xy->name()) + ":" +
                        Points(xy->points()));
        break;
      }
      case QAbstractSeries::SeriesTypeScatter: {
        auto* dots = static_cast<QScatterSeries*>(series);
        lines.push_back(std::string("scatter ") + ShapeName(dots->markerShape()) + " " +
                        Str(dots->name()) + ":" + Points(dots->points()));
        break;
      }
      case QAbstractSeries::SeriesTypeArea: {
        auto* area = static_cast<QAreaSeries*>(series);
        lines.push_back("area " + Str(area->name()) + ":" + Points(area->upperSeries()->points()) +
                        " over" +
                        (area->lowerSeries() ? Points(area->lowerSeries()->points()) : " nothing"));
        break;
      }
      case QAbstractSeries::SeriesTypePie: {
        auto* pie = static_cast<QPieSeries*>(series);
        for (QPieSlice* slice : pie->slices()) {
          lines.push_back(std::string(pie->holeSize() > 0 ? "ring " : "pie ") +
                          Num(slice->value()) + " labelled " + Str(slice->label()));
        }
        break;
      }
      default:
        lines.push_back("unexpected series");
    }
  }
  return lines;
}

// The legend's entries in the order a reader meets them.
Lines LegendOf(QChart* chart) {
  Lines entries;
  if (!chart->legend()->isVisible()) return entries;
  for (QLegendMarker* marker : chart->legend()->markers()) {
    if (marker->isVisible()) entries.push_back(Str(marker->label()));
  }
  if (chart->legend()->reverseMarkers()) std::reverse(entries.begin(), entries.end());
  return entries;
}

const char* Side(Qt::Alignment side) {
  if (side & Qt::AlignBottom) return "bottom";
  if (side & Qt::AlignLeft) return "left";
  if (side & Qt::AlignTop) return "top";
  return "right";
}

// The category axis: its side, title and categories as stored.
std::string CategoriesOf(QChart* chart) {
  for (QAbstractAxis* axis : chart->axes()) {
    if (auto* categories = qobject_cast<QBarCategoryAxis*>(axis)) {
      std::string out = std::string(Side(axis->alignment())) + " \"" + Str(axis->titleText()) + "\":";
      for (const QString& c : categories->categories()) out += " " + Str(c);
      return out;
    }
  }
  return "none";
}

QValueAxis* ValueAxisOf(QChart* chart) {
  for (QAbstractAxis* axis : chart->axes()) {
    if (auto* values = qobject_cast<QValueAxis*>(axis)) return values;
  }
  return nullptr;
}

struct Expected {
  ChartKind kind;
  Lines series;
  std::string categories;  // side, title, categories as stored; "none" for a ring
  const char* value_side;  // null: no value axis
  double reach;            // the value axis runs from 0 to at least this
  bool percent;            // 0 to 100 % exactly
  Lines legend;
};

class ChartBuildTest : public ::testing::Test {
 protected:
  QChart* Build(const ChartModel& model) {
    return platform::chart::BuildChart(model, QSizeF(platform::chart::DesignSize(96)), scene_);
  }
  QGraphicsScene scene_;
};

TEST_F(ChartBuildTest, EachKindBuildsItsSeriesAxesAndLegend) {
  const Lines columns = {"Pass", "Failed", "Deffered"};
  const Expected cases[] = {
      {ChartKind::kGroupedBars,
       {"bars Pass: 11 21", "bars Failed: 12 22", "bars Deffered: 13 23"},
       "bottom \"Type of Tests\": Unit System", "left", 23, false, columns},
      // Stacked from the first column up: the axis reaches the tallest stack.
      {ChartKind::kStackedBars,
       {"stacked Pass: 11 21", "stacked Failed: 12 22", "stacked Deffered: 13 23"},
       "bottom \"Type of Tests\": Unit System", "left", 66, false, columns},
      {ChartKind::kPercentBars,
       {"percent Pass: 11 21", "percent Failed: 12 22", "percent Deffered: 13 23"},
       "bottom \"Type of Tests\": Unit System", "left", 100, true, columns},
      // Qt draws the first category and set at the bottom: both go in
      // backwards so that rows read from the top down and the legend, turned
      // round, in column order.
      {ChartKind::kHorizontalBars,
       {"horizontal Deffered: 23 13", "horizontal Failed: 22 12", "horizontal Pass: 21 11"},
       "left \"Type of Tests\": System Unit", "bottom", 23, false, columns},
      {ChartKind::kLines,
       {"line marked Pass: (0,11) (1,21)", "line marked Failed: (0,12) (1,22)",
        "line marked Deffered: (0,13) (1,23)"},
       "bottom \"Type of Tests\": Unit System", "left", 23, false, columns},
      {ChartKind::kSplines,
       {"spline Pass: (0,11) (1,21)", "spline Failed: (0,12) (1,22)",
        "spline Deffered: (0,13) (1,23)"},
       "bottom \"Type of Tests\": Unit System", "left", 23, false, columns},
      // Each area lies on the one before: its lower edge is that one's upper.
      {ChartKind::kStackedAreas,
       {"area Pass: (0,11) (1,21) over nothing", "area Failed: (0,23) (1,43) over (0,11) (1,21)",
        "area Deffered: (0,36) (1,66) over (0,23) (1,43)"},
       "bottom \"Type of Tests\": Unit System", "left", 66, false, columns},
      {ChartKind::kSteps,
       {"line Pass: (-0.5,11) (0.5,11) (0.5,21) (1.5,21)",
        "line Failed: (-0.5,12) (0.5,12) (0.5,22) (1.5,22)",
        "line Deffered: (-0.5,13) (0.5,13) (0.5,23) (1.5,23)"},
       "bottom \"Type of Tests\": Unit System", "left", 23, false, columns},
      // A row's dots stand side by side, in column order, around the row.
      {ChartKind::kScatter,
       {"scatter circle Pass: (-0.14,11) (0.86,21)", "scatter rectangle Failed: (0,12) (1,22)",
        "scatter triangle Deffered: (0.14,13) (1.14,23)"},
       "bottom \"Type of Tests\": Unit System", "left", 23, false, columns},
      // Row totals 36 and 66 of 102; with the legend naming the rows, the
      // slices carry the shares.
      {ChartKind::kPie, {"ring 36 labelled 35%", "ring 66 labelled 65%"}, "none", nullptr, 0,
       false, {"Unit", "System"}},
  };
  for (const Expected& e : cases) {
    SCOPED_TRACE(platform::chart::ChartKindName(e.kind));
    QChart* chart = Build(Fixture(e.kind));
    EXPECT_EQ(Str(chart->title()), "Tests Summary");
    EXPECT_EQ(SeriesOf(chart), e.series);
    EXPECT_EQ(CategoriesOf(chart), e.categories);
    EXPECT_EQ(LegendOf(chart), e.legend);

    QValueAxis* values = ValueAxisOf(chart);
    if (!e.value_side) {
      EXPECT_EQ(values, nullptr);
      EXPECT_TRUE(chart->axes().isEmpty());
      continue;
    }
    ASSERT_NE(values, nullptr);
    EXPECT_STREQ(Side(values->alignment()), e.value_side);
    EXPECT_EQ(Str(values->titleText()), "Number of Entries");
    for (QAbstractSeries* series : chart->series()) {
      EXPECT_EQ(series->attachedAxes().size(), 2) << "every series on both axes";
    }
    EXPECT_EQ(values->min(), 0);
    if (e.percent) {
      EXPECT_EQ(values->max(), 100);
      EXPECT_EQ(Str(values->labelFormat()), "%.0f%%");
      continue;
    }
    // Whole counts in whole, round steps; the top a step or less above the
    // data, with a little headroom.
    const double step = values->tickInterval();
    EXPECT_GE(step, 1);
    EXPECT_EQ(step, std::floor(step));
    const double magnitude = std::pow(10.0, std::floor(std::log10(step)));
    const double mantissa = step / magnitude;
    EXPECT_TRUE(mantissa == 1 || mantissa == 2 || mantissa == 2.5 || mantissa == 5) << step;
    EXPECT_GE(values->max(), e.reach * 1.04);
    EXPECT_LT(values->max() - step, e.reach * 1.04);
    EXPECT_EQ(std::fmod(values->max(), step), 0) << "the top is a tick";
  }
}

// DisplaySwitch decides the legend; a ring without a legend names its rows
// beside their shares, and a grid of zeros keeps a sensible scale and an
// empty ring.
TEST_F(ChartBuildTest, TheLegendFollowsTheSwitchAndEmptyGridsStayTidy) {
  QChart* bars = Build(Fixture(ChartKind::kGroupedBars, /*legend=*/false));
  EXPECT_FALSE(bars->legend()->isVisible());

  QChart* ring = Build(Fixture(ChartKind::kPie, /*legend=*/false));
  EXPECT_FALSE(ring->legend()->isVisible());
  EXPECT_EQ(SeriesOf(ring), (Lines{"ring 36 labelled Unit 35%", "ring 66 labelled System 65%"}));

  ChartModel zeros;
  ASSERT_TRUE(zeros.SetRows(2).ok());
  ASSERT_TRUE(zeros.SetColumns(2).ok());
  zeros.SetLegendVisible(true);
  QChart* flat = Build(zeros);
  EXPECT_EQ(SeriesOf(flat), (Lines{"bars : 0 0", "bars : 0 0"}));
  QValueAxis* values = ValueAxisOf(flat);
  ASSERT_NE(values, nullptr);
  EXPECT_EQ(values->min(), 0);
  EXPECT_EQ(values->max(), 5);
  EXPECT_EQ(values->tickInterval(), 1);

  ASSERT_TRUE(zeros.SetKind(static_cast<int32_t>(ChartKind::kPie)).ok());
  QChart* empty_ring = Build(zeros);
  EXPECT_EQ(SeriesOf(empty_ring), (Lines{"ring 1 labelled "}));  // one grey placeholder
  EXPECT_FALSE(empty_ring->legend()->isVisible());
}

// Sets every cell of `m` from `value(r, c)` (rows and columns from 1); an
// empty text clears the cell.
template <class Value>
void Fill(ChartModel& m, Value value) {
  for (int r = 1; r <= m.rows(); ++r) {
    for (int c = 1; c <= m.columns(); ++c) {
      ASSERT_TRUE(m.SetCursorRow(r).ok());
      ASSERT_TRUE(m.SetCursorColumn(c).ok());
      ASSERT_TRUE(m.SetCursorValue(com::Text::FromUtf8(value(r, c))).ok());
    }
  }
}

// A ring's slices are the table's rows. Test kinds drew in the palette's
// red and green ("System" red), which read as failing and passing: slices
// take the colours of meaning only where the rows are statuses.
TEST_F(ChartBuildTest, ARingColoursItsSlicesByMeaningOnlyWhereTheRowsAreStatuses) {
  const QRgb pass = 0x59A14F, fail = 0xE15759, not_run = 0xBAB0AC, waiting = 0xEDA247;
  const auto slice_colours = [&](const std::vector<const char16_t*>& rows) {
    ChartModel m;
    EXPECT_TRUE(m.SetRows(static_cast<int16_t>(rows.size())).ok());
    EXPECT_TRUE(m.SetColumns(1).ok());
    for (std::size_t r = 0; r < rows.size(); ++r) {
      EXPECT_TRUE(m.SetRowLabel(static_cast<int16_t>(r + 1), 1, rows[r]).ok());
    }
    Fill(m, [](int r, int) { return std::to_string(r); });
    EXPECT_TRUE(m.SetKind(static_cast<int32_t>(ChartKind::kPie)).ok());
    m.SetLegendVisible(true);
    std::vector<QRgb> colours;
    for (QAbstractSeries* series : Build(m)->series()) {
      for (QPieSlice* slice : static_cast<QPieSeries*>(series)->slices()) {
        colours.push_back(slice->color().rgb() & 0xFFFFFF);
      }
    }
    return colours;
  };

  const std::vector<QRgb> kinds =
      slice_colours({u"Unit", u"Integration", u"System", u"Acceptance", u"Scenario", u"Smoke",
                     u"Load", u"Fuzz", u"Manual", u"Security"});
  ASSERT_EQ(kinds.size(), 10u);
  for (std::size_t r = 0; r < kinds.size(); ++r) {
    EXPECT_NE(kinds[r], fail) << "row " << r;
    EXPECT_NE(kinds[r], pass) << "row " << r;
    EXPECT_NE(kinds[r], not_run) << "row " << r;
    EXPECT_NE(kinds[r], kinds[(r + 1) % kinds.size()]) << "neighbours " << r;
  }
  EXPECT_EQ(slice_colours({u"Defects", u"Changes", u"Issues", u"Tasks"}),
            std::vector<QRgb>(kinds.begin(), kinds.begin() + 4))
      << "every ring of other rows is coloured alike";
  // Rows that are statuses keep their meanings, wherever they stand.
  const std::vector<QRgb> statuses = slice_colours({u"Unit", u"Failed", u"Pass", u"Not run", u"Deferred"});
  EXPECT_EQ(std::vector<QRgb>(statuses.begin() + 1, statuses.end()),
            (std::vector<QRgb>{fail, pass, not_run, waiting}));
  EXPECT_EQ(statuses[0], kinds[0]);
}

// Bars whose counts change alone are set anew in the chart they are in; the
// picture is, to the byte, the one a chart built afresh for the new counts
// records: through scales that grow, shrink, turn fractional or negative,
// cleared cells, and category labels that must be fitted again.
TEST_F(ChartBuildTest, BarsUpdatedInPlaceDrawWhatAFreshBuildDraws) {
  const std::vector<std::function<std::string(int, int)>> counts = {
      [](int r, int c) { return std::to_string(10 * r + c); },
      [](int r, int c) { return std::to_string(10 * r + c + (r == 1 && c == 2)); },
      [](int r, int c) { return std::to_string(100000 * r + 7 * c); },
      [](int r, int c) { return std::to_string(r) + "." + std::to_string(c); },
      [](int r, int c) { return std::to_string(c - 2 * r); },
      [](int r, int c) { return r == c ? std::string() : std::to_string(r + c); },
      [](int, int) { return std::string("0"); },
      [](int r, int c) { return std::to_string(10 * r + c); },
  };
  const auto long_labels = [](ChartKind kind) {
    ChartModel m = Fixture(kind);
    EXPECT_TRUE(m.SetRows(5).ok());
    for (int r = 1; r <= 5; ++r) {
      EXPECT_TRUE(m.SetRowLabel(r, 1, u"Acceptance of everything " + com::Text::FromUtf8(std::to_string(r))).ok());
    }
    return m;
  };
  for (const QSize size : {QSize(361, 361), QSize(230, 200)}) {
    for (const ChartKind kind : {ChartKind::kGroupedBars, ChartKind::kStackedBars,
                                 ChartKind::kPercentBars, ChartKind::kHorizontalBars}) {
      for (ChartModel model : {Fixture(kind), long_labels(kind)}) {
        platform::chart::ChartRenderer kept;
        // Only the chart the recording keeps matters here, not its picture.
        (void)kept.Record(model, size, 96);
        for (std::size_t i = 0; i < counts.size(); ++i) {
          Fill(model, counts[i]);
          const QByteArray updated = kept.Record(model, size, 96).Serialize();
          platform::chart::ChartRenderer fresh;
          EXPECT_EQ(updated, fresh.Record(model, size, 96).Serialize())
              << platform::chart::ChartKindName(kind) << ", " << model.rows() << " rows at "
              << size.width() << " by " << size.height() << ", counts " << i;
        }
        EXPECT_EQ(kept.builds(), 1) << platform::chart::ChartKindName(kind);
      }
    }
  }
}

}  // namespace

namespace {

// A click picks the cell drawn under the pointer: of the points that pick
// a cell, most are drawn in that cell's colour (its column's for bars, its
// row's slice for a pie; the rest are seams, edges and labels), and
// every cell can be picked. Horizontal bars, which Qt stacks from the
// bottom up, are where a pick would go to the wrong row or column first.
class ChartPickTest : public ::testing::TestWithParam<ChartKind> {};

TEST_P(ChartPickTest, APickIsTheCellDrawnUnderThePointer) {
  const ChartModel model = Fixture(GetParam());
  const QSize size = platform::chart::DesignSize(96);
  QImage image(size, QImage::Format_ARGB32);
  platform::chart::ChartRenderer renderer;
  {
    QPainter painter(&image);
    renderer.Paint(painter, model, size, platform::chart::ChartLook::Light());
  }
  const bool pie = GetParam() == ChartKind::kPie;
  std::map<std::pair<int, int>, std::pair<int, int>> seen;  // cell: (points, in its colour)
  for (int y = 1; y < size.height(); y += 3) {
    for (int x = 1; x < size.width(); x += 3) {
      const auto pick = renderer.PickAt(model, size, platform::chart::ChartLook::Light(), QPoint(x, y));
      if (!pick) continue;
      const QColor drawn = image.pixelColor(x, y);
      const QColor colour = pie ? platform::chart::SliceColour(model.row_label(pick->row), pick->row)
                                : platform::chart::SeriesColour(model.column_label(pick->column), pick->column);
      auto& [points, coloured] = seen[{pick->row, pick->column}];
      ++points;
      if (drawn.rgb() == colour.rgb()) ++coloured;
    }
  }
  std::vector<std::pair<int, int>> cells;
  for (int r = 0; r < 2; ++r) {
    if (pie) cells.emplace_back(r, platform::ChartPick::kWholeRow);
    for (int c = 0; c < 3 && !pie; ++c) cells.emplace_back(r, c);
  }
  for (const auto& cell : cells) {
    const auto [points, coloured] = seen[cell];
    EXPECT_GT(points, 0) << "cell " << cell.first << "," << cell.second;
    EXPECT_GE(coloured * 4, points * 3) << "cell " << cell.first << "," << cell.second << ": " << coloured
                                         << " of " << points << " points in its colour";
  }
  EXPECT_EQ(seen.size(), cells.size()) << "no pick outside the grid";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ChartPickTest,
                         ::testing::Values(ChartKind::kGroupedBars, ChartKind::kStackedBars,
                                           ChartKind::kPercentBars, ChartKind::kHorizontalBars,
                                           ChartKind::kPie),
                         [](const ::testing::TestParamInfo<ChartKind>& info) {
                           std::string name = platform::chart::ChartKindName(info.param);
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

}  // namespace
