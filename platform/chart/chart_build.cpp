#include "platform/chart/chart_build.h"

#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCoreApplication>
#include <QChart>
#include <QFontMetricsF>
#include <QGraphicsLayout>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QHorizontalBarSeries>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPercentBarSeries>
#include <QPieSeries>
#include <QPieSlice>
#include <QScatterSeries>
#include <QSplineSeries>
#include <QStackedBarSeries>
#include <QTextDocumentFragment>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <vector>

#include "chart/design_size.h"
#include "platform/chart/series_colours.h"
#include "platform/qt_text.h"
#include "platform/twips.h"

namespace platform::chart {
namespace {

// The side at which the chart first appears at 96 dpi, its design size.
constexpr double kDesignSide =
    std::min(::chart::kDesignWidth, ::chart::kDesignHeight) * 96.0 / platform::kTwipsPerInch;

// Fonts, pens and spacing for one size of chart, and its colours.
struct Style {
  ChartLook look;
  QSizeF size;
  double scale = 1;
  double margin = 8;
  QFont title;
  QFont axis_title;
  QFont labels;
  QFont legend;
  double line_width = 2;
  double marker = 5;  // points on lines
  double dot = 8;     // scatter markers
};

Style StyleFor(QSizeF size, const ChartLook& look) {
  Style s;
  s.look = look;
  s.size = size;
  const double side = std::min(size.width(), size.height());
  // Text grows more slowly than the chart: a large window shows more plot,
  // not only larger letters.
  s.scale = std::clamp(std::sqrt(side / kDesignSide), 0.75, 1.6);
  const QFont base = QGuiApplication::font();
  const auto sized = [&](double pixels, bool bold) {
    QFont f(base);
    f.setPixelSize(std::max(8, static_cast<int>(std::lround(pixels * s.scale))));
    f.setBold(bold);
    return f;
  };
  s.title = sized(15, true);
  s.axis_title = sized(12, true);
  s.labels = sized(11, false);
  s.legend = sized(11, false);
  s.margin = std::round(6 * s.scale);
  s.line_width = 2.2 * s.scale;
  s.marker = 5 * s.scale;
  s.dot = 8 * s.scale;
  return s;
}

// Qt Charts reads texts as rich text; the model's texts are plain.
QString Plain(const com::Text& text) {
  QString s = platform::ToQString(text).toHtmlEscaped();
  return s.isNull() ? QStringLiteral("") : s;
}

// Category names must differ from each other; rows with the same label
// (several empty ones, say) get invisible zero-width spaces to tell them
// apart.
QStringList CategoryNames(const ChartModel& model) {
  QStringList names;
  for (int32_t r = 0; r < model.rows(); ++r) {
    QString name = Plain(model.row_label(r));
    while (name.isEmpty() || names.contains(name)) name += QChar(0x200B);
    names << name;
  }
  return names;
}

double Cell(const ChartModel& model, int32_t r, int32_t c) { return model.value(r, c).value_or(0); }

bool AllWhole(const ChartModel& model) {
  for (int32_t r = 0; r < model.rows(); ++r) {
    for (int32_t c = 0; c < model.columns(); ++c) {
      const double v = Cell(model, r, c);
      if (v != std::floor(v)) return false;
    }
  }
  return true;
}

// The values the value axis must reach: every cell, or every stack.
void ValueExtent(const ChartModel& model, bool stacked, double* lo, double* hi) {
  *lo = 0;
  *hi = 0;
  for (int32_t r = 0; r < model.rows(); ++r) {
    double up = 0, down = 0;
    for (int32_t c = 0; c < model.columns(); ++c) {
      const double v = Cell(model, r, c);
      if (stacked) {
        (v >= 0 ? up : down) += v;
      } else {
        up = std::max(up, v);
        down = std::min(down, v);
      }
    }
    *hi = std::max(*hi, up);
    *lo = std::min(*lo, down);
  }
}

// Row totals for a pie; a negative total counts as none, since a slice
// cannot be negative.
std::vector<double> RowTotals(const ChartModel& model, double* total) {
  std::vector<double> sums(model.rows(), 0.0);
  *total = 0;
  for (int32_t r = 0; r < model.rows(); ++r) {
    for (int32_t c = 0; c < model.columns(); ++c) sums[r] += Cell(model, r, c);
    sums[r] = std::max(0.0, sums[r]);
    *total += sums[r];
  }
  return sums;
}

bool HasShares(const ChartModel& model) {
  double total = 0;
  RowTotals(model, &total);
  return total > 0;
}

struct Scale {
  double lo = 0;
  double hi = 5;
  double step = 1;
};

// A range from 0 (or below, for negative values) in round steps of 1, 2,
// 2.5 or 5 times a power of ten, with at most `max_steps` steps. Whole
// counts get whole steps.
Scale NiceScale(double lo, double hi, int max_steps, bool whole) {
  Scale s;
  max_steps = std::max(max_steps, 2);
  if (hi - lo <= 0) {
    s.hi = whole ? 5 : 1;
    s.step = whole ? 1 : 0.2;
    return s;
  }
  const double raw = (hi - lo) / max_steps;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  s.step = 10 * magnitude;
  for (double m : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    const double step = m * magnitude;
    if (whole && step != std::floor(step)) continue;
    if (step >= raw) {
      s.step = step;
      break;
    }
  }
  if (whole) s.step = std::max(1.0, s.step);
  // A little headroom, so that the tallest bar does not touch the frame.
  s.lo = std::floor(lo * 1.04 / s.step) * s.step;
  s.hi = std::ceil(hi * 1.04 / s.step) * s.step;
  if (s.hi <= s.lo) s.hi = s.lo + s.step;
  return s;
}

QString LabelFormat(double step) {
  if (step == std::floor(step)) return QStringLiteral("%.0f");
  if (step * 10 == std::floor(step * 10)) return QStringLiteral("%.1f");
  return QStringLiteral("%.2f");
}

void StyleAxis(QAbstractAxis* axis, const Style& style, const QString& title, bool grid) {
  axis->setLabelsFont(style.labels);
  axis->setLabelsColor(style.look.text);
  axis->setTitleFont(style.axis_title);
  axis->setTitleBrush(style.look.text);
  axis->setTitleText(title);
  axis->setTitleVisible(!title.isEmpty());
  axis->setLinePen(QPen(style.look.axis_line, 1));
  axis->setGridLineVisible(grid);
  axis->setGridLinePen(QPen(style.look.grid, 1));
  axis->setMinorGridLineVisible(false);
  axis->setShadesVisible(false);
}

void SetScale(QValueAxis* axis, Scale scale, bool percent) {
  axis->setRange(scale.lo, scale.hi);
  axis->setTickType(QValueAxis::TicksDynamic);
  axis->setTickAnchor(scale.lo);
  axis->setTickInterval(scale.step);
  axis->setMinorTickCount(0);
  axis->setLabelFormat(percent ? QStringLiteral("%.0f%%") : LabelFormat(scale.step));
}

QValueAxis* ValueAxis(const Style& style, const QString& title, Scale scale, bool percent) {
  auto* axis = new QValueAxis;
  StyleAxis(axis, style, title, /*grid=*/true);
  SetScale(axis, scale, percent);
  return axis;
}

// How many steps an axis of `length` has room for, each at least
// `per_step` long so that its labels stand well apart.
int StepsThatFit(double length, double per_step) {
  return std::clamp(static_cast<int>(length / per_step), 2, 10);
}

// Lays the chart out again after a change of its parts, at once.
void Relayout(QChart* chart) {
  chart->layout()->invalidate();
  chart->layout()->activate();
}

// Where the bar kinds put row r and column c among their bars: in the order
// given, except that Qt stacks horizontal bars from the bottom up, so to
// read from the top down their rows and columns go in backwards (and the
// legend turns them round again).
struct BarOrder {
  bool backwards;
  int32_t rows, columns;

  int32_t row(int32_t j) const { return backwards ? rows - 1 - j : j; }
  int32_t column(int32_t i) const { return backwards ? columns - 1 - i : i; }
};

BarOrder BarOrderOf(const ChartModel& model) {
  return {model.kind() == ChartKind::kHorizontalBars, model.rows(), model.columns()};
}

// Everything one kind needs to know while it builds.
struct Builder {
  const ChartModel& model;
  const Style& style;
  QChart* chart;
  QStringList categories;
  QString category_title;
  QString value_title;
  bool whole;

  static Builder For(const ChartModel& model, const Style& style, QChart* chart) {
    return {model,
            style,
            chart,
            CategoryNames(model),
            Plain(model.axis_title(0)),
            Plain(model.axis_title(1)),
            AllWhole(model)};
  }

  // Rough size of the plot, for choosing steps before Qt lays it out.
  double PlotWidth() const { return style.size.width() * 0.78; }
  double PlotHeight() const { return style.size.height() * 0.62; }

  QBarCategoryAxis* CategoryAxis(bool grid) const {
    auto* axis = new QBarCategoryAxis;
    axis->append(categories);
    StyleAxis(axis, style, category_title, grid);
    HideIfEmpty(axis);
    return axis;
  }

  // Qt Charts lays out no axis without categories, and would leave a stray
  // dot of its line in the corner.
  void HideIfEmpty(QBarCategoryAxis* axis) const {
    if (categories.isEmpty()) axis->setVisible(false);
  }

  // The value scale along a vertical axis, whose labels are one line high
  // each.
  Scale UprightScale(bool stacked) const {
    double lo, hi;
    ValueExtent(model, stacked, &lo, &hi);
    const double per_step = 2.2 * QFontMetricsF(style.labels).height();
    return NiceScale(lo, hi, StepsThatFit(PlotHeight(), per_step), whole);
  }

  // The value scale along a horizontal axis, whose labels are as wide as
  // the largest number.
  Scale LevelScale() const {
    double lo, hi;
    ValueExtent(model, false, &lo, &hi);
    const QString widest = QString::number(std::max(std::fabs(lo), std::fabs(hi)), 'f', 0);
    const double per_step = 1.6 * QFontMetricsF(style.labels).horizontalAdvance(widest + QLatin1Char('0'));
    return NiceScale(lo, hi, StepsThatFit(PlotWidth(), per_step), whole);
  }

  void AddAxes(QAbstractAxis* categories_axis, Qt::Alignment category_side,
               QAbstractAxis* values_axis, Qt::Alignment value_side) const {
    chart->addAxis(categories_axis, category_side);
    chart->addAxis(values_axis, value_side);
  }

  // The value scale of the bar kinds.
  Scale BarScale() const {
    const ChartKind kind = model.kind();
    if (kind == ChartKind::kPercentBars) {
      const bool roomy = PlotHeight() >= 10 * QFontMetricsF(style.labels).height();
      return {0, 100, roomy ? 20.0 : 25.0};
    }
    return kind == ChartKind::kHorizontalBars ? LevelScale()
                                              : UprightScale(kind == ChartKind::kStackedBars);
  }

  void Bars() const {
    const ChartKind kind = model.kind();
    const bool horizontal = kind == ChartKind::kHorizontalBars;
    const bool stacked = kind == ChartKind::kStackedBars;
    const bool percent = kind == ChartKind::kPercentBars;
    QAbstractBarSeries* series = nullptr;
    if (horizontal) {
      series = new QHorizontalBarSeries;
    } else if (stacked) {
      series = new QStackedBarSeries;
    } else if (percent) {
      series = new QPercentBarSeries;
    } else {
      series = new QBarSeries;
    }
    const BarOrder order = BarOrderOf(model);
    const int32_t rows = model.rows(), columns = model.columns();
    for (int32_t i = 0; i < columns; ++i) {
      const int32_t c = order.column(i);
      auto* set = new QBarSet(Plain(model.column_label(c)));
      for (int32_t j = 0; j < rows; ++j) set->append(Cell(model, order.row(j), c));
      series->append(set);
    }
    series->setBarWidth(stacked || percent ? 0.6 : horizontal ? 0.78 : 0.82);
    chart->addSeries(series);
    const QList<QBarSet*> sets = series->barSets();
    for (int i = 0; i < sets.size(); ++i) {
      const int32_t c = order.column(i);
      const QColor colour = SeriesColour(model.column_label(c), c);
      sets[i]->setColor(colour);
      // Stacked segments are told apart by a thin seam of the ground.
      sets[i]->setBorderColor(stacked || percent ? style.look.ground : colour);
    }
    chart->legend()->setReverseMarkers(horizontal);

    auto* categories_axis = new QBarCategoryAxis;
    for (int32_t j = 0; j < rows; ++j) categories_axis->append(categories[order.row(j)]);
    StyleAxis(categories_axis, style, category_title, /*grid=*/false);
    HideIfEmpty(categories_axis);
    QValueAxis* values_axis = ValueAxis(style, value_title, BarScale(), percent);
    // Horizontal bars turn the axes round.
    AddAxes(categories_axis, horizontal ? Qt::AlignLeft : Qt::AlignBottom, values_axis,
            horizontal ? Qt::AlignBottom : Qt::AlignLeft);
    series->attachAxis(categories_axis);
    series->attachAxis(values_axis);
  }

  // Lines, curves, steps and dots: one series per column over the row
  // positions 0, 1, ...; the category axis puts row r at r.
  void Points() const {
    const ChartKind kind = model.kind();
    QAbstractAxis* categories_axis = CategoryAxis(/*grid=*/kind != ChartKind::kSteps);
    QValueAxis* values_axis = ValueAxis(style, value_title, UprightScale(false), false);
    AddAxes(categories_axis, Qt::AlignBottom, values_axis, Qt::AlignLeft);

    static constexpr QScatterSeries::MarkerShape kShapes[] = {
        QScatterSeries::MarkerShapeCircle, QScatterSeries::MarkerShapeRectangle,
        QScatterSeries::MarkerShapeTriangle, QScatterSeries::MarkerShapeRotatedRectangle,
        QScatterSeries::MarkerShapePentagon, QScatterSeries::MarkerShapeStar};
    const int columns = model.columns();
    // Dots of one row stand side by side within its category.
    const double spread = columns > 1 ? std::min(0.7 / columns, 0.14) : 0;

    for (int32_t c = 0; c < columns; ++c) {
      QXYSeries* series = nullptr;
      if (kind == ChartKind::kSplines) {
        series = new QSplineSeries;
      } else if (kind == ChartKind::kScatter) {
        series = new QScatterSeries;
      } else {
        series = new QLineSeries;
      }
      series->setName(Plain(model.column_label(c)));
      for (int32_t r = 0; r < model.rows(); ++r) {
        const std::optional<double> v = model.value(r, c);
        if (kind == ChartKind::kSteps) {
          series->append(r - 0.5, v.value_or(0));
          series->append(r + 0.5, v.value_or(0));
        } else if (v) {
          const double x = kind == ChartKind::kScatter ? r + (c - (columns - 1) / 2.0) * spread : r;
          series->append(x, *v);
        }
      }
      chart->addSeries(series);
      const QColor colour = SeriesColour(model.column_label(c), c);
      if (auto* dots = qobject_cast<QScatterSeries*>(series)) {
        dots->setMarkerShape(kShapes[c % std::size(kShapes)]);
        dots->setMarkerSize(style.dot);
        dots->setColor(colour);
        dots->setBorderColor(colour.darker(130));
      } else {
        QPen pen(colour, style.line_width);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        series->setPen(pen);
        series->setPointsVisible(kind == ChartKind::kLines);
        series->setMarkerSize(style.marker);
      }
      series->attachAxis(categories_axis);
      series->attachAxis(values_axis);
    }
  }

  void Areas() const {
    QAbstractAxis* categories_axis = CategoryAxis(/*grid=*/true);
    QValueAxis* values_axis = ValueAxis(style, value_title, UprightScale(true), false);
    AddAxes(categories_axis, Qt::AlignBottom, values_axis, Qt::AlignLeft);
    std::vector<double> below(model.rows(), 0.0);
    QLineSeries* previous = nullptr;
    for (int32_t c = 0; c < model.columns(); ++c) {
      auto* area = new QAreaSeries;
      auto* upper = new QLineSeries(area);
      for (int32_t r = 0; r < model.rows(); ++r) {
        below[r] += Cell(model, r, c);
        upper->append(r, below[r]);
      }
      QLineSeries* lower = nullptr;
      if (previous) {
        lower = new QLineSeries(area);
        lower->append(previous->points());
      }
      area->setUpperSeries(upper);
      if (lower) area->setLowerSeries(lower);
      area->setName(Plain(model.column_label(c)));
      chart->addSeries(area);
      const QColor colour = SeriesColour(model.column_label(c), c);
      QColor fill = colour;
      fill.setAlphaF(0.85);
      area->setBrush(fill);
      area->setPen(QPen(colour.darker(125), std::max(1.0, style.line_width / 2)));
      area->attachAxis(categories_axis);
      area->attachAxis(values_axis);
      previous = upper;
    }
  }

  void Pie() const {
    auto* series = new QPieSeries;
    double total = 0;
    const std::vector<double> sums = RowTotals(model, &total);
    // With the legend naming the rows, the ring carries the shares; without
    // it, labels around the pie say name and share.
    const bool inside = model.legend_visible();
    series->setPieSize(inside ? 0.86 : 0.62);
    series->setHoleSize(inside ? 0.4 : 0.3);
    chart->addSeries(series);
    if (total <= 0) {
      // Nothing to share out: an empty grey ring keeps the place tidy.
      QPieSlice* ring = series->append(QString(), 1);
      ring->setColor(style.look.empty);
      ring->setBorderColor(style.look.empty);
      return;
    }
    QFont label_font = style.labels;
    if (inside) label_font.setBold(true);
    for (int32_t r = 0; r < model.rows(); ++r) {
      const QString name = Plain(model.row_label(r));
      QPieSlice* slice = series->append(name, sums[r]);
      const double share = sums[r] / total;
      const QString percent = QString::number(std::lround(share * 100)) + QStringLiteral("%");
      slice->setLabel(inside ? percent : name + QStringLiteral(" ") + percent);
      // Slivers would crowd their neighbours' labels.
      slice->setLabelVisible(share >= (inside ? 0.06 : 0.03));
      slice->setLabelFont(label_font);
      slice->setLabelColor(inside ? QColor(Qt::white) : style.look.text);
      slice->setLabelPosition(inside ? QPieSlice::LabelInsideHorizontal : QPieSlice::LabelOutside);
      slice->setLabelArmLengthFactor(0.1);
      slice->setColor(SliceColour(model.row_label(r), r));
      slice->setBorderColor(style.look.ground);
      slice->setBorderWidth(1);
    }
    // The legend speaks of the rows by their own labels.
    const QList<QLegendMarker*> markers = chart->legend()->markers(series);
    for (int i = 0; i < markers.size() && i < model.rows(); ++i) {
      markers[i]->setLabel(Plain(model.row_label(i)));
    }
  }
};

// Whether Qt Charts had to shorten an entry of the legend: it does so, with
// "...", when the entries do not fit side by side.
bool LegendShortened(QLegend* legend, const QStringList& entries) {
  QList<QGraphicsItem*> items = legend->childItems();
  while (!items.isEmpty()) {
    QGraphicsItem* item = items.takeLast();
    items += item->childItems();
    const auto* text = dynamic_cast<const QGraphicsTextItem*>(item);
    if (text && text->isVisible() && text->toPlainText().endsWith(QLatin1String("..."))) {
      const QString shown = text->toPlainText();
      const bool whole = std::any_of(entries.begin(), entries.end(), [&](const QString& entry) {
        return QTextDocumentFragment::fromHtml(entry).toPlainText() == shown;
      });
      if (!whole) return true;
    }
  }
  return false;
}

void PlaceLegend(QChart* chart, const ChartModel& model, const Style& style) {
  QLegend* legend = chart->legend();
  legend->setFont(style.legend);
  legend->setLabelColor(style.look.text);
  legend->setBackgroundVisible(false);
  legend->setShowToolTips(true);
  // The legend names the columns, or for a pie the rows with a share.
  QStringList entries;
  if (model.kind() != ChartKind::kPie) {
    for (int32_t c = 0; c < model.columns(); ++c) entries << Plain(model.column_label(c));
  } else if (HasShares(model)) {
    for (int32_t r = 0; r < model.rows(); ++r) entries << Plain(model.row_label(r));
  }
  const bool visible = model.legend_visible() && !entries.isEmpty();
  legend->setVisible(visible);
  if (!visible) return;
  // Dots are told apart by their shapes; everything else by colour alone.
  const bool dots = model.kind() == ChartKind::kScatter;
  legend->setMarkerShape(dots ? QLegend::MarkerShapeFromSeries : QLegend::MarkerShapeRectangle);
  // A pie in a wide chart has room beside it; everything else keeps the
  // plot's width and puts the legend above it, under the title, when it
  // fits there (the foot belongs to the form's buttons).
  const bool beside = model.kind() == ChartKind::kPie && style.size.width() > 1.2 * style.size.height();
  legend->setAlignment(beside ? Qt::AlignRight : Qt::AlignTop);
}

// A legend above the plot that had to shorten its entries tries letters a
// pixel smaller, then plain colour squares for markers, then goes to the
// right of the plot, one entry a line.
void MoveLegendIfShortened(QChart* chart) {
  QLegend* legend = chart->legend();
  if (!legend->isVisible() || legend->alignment() != Qt::AlignTop) return;
  QStringList entries;
  for (QLegendMarker* marker : legend->markers()) entries << marker->label();
  if (!LegendShortened(legend, entries)) return;
  // Whether the legend, laid out again after `change`, shows every entry whole.
  const auto whole_after = [&](const auto& change) {
    change();
    Relayout(chart);
    return !LegendShortened(legend, entries);
  };
  const QLegend::MarkerShape shape = legend->markerShape();
  const QFont font = legend->font();
  if (font.pixelSize() > 9 && whole_after([&] {
        QFont smaller = font;
        smaller.setPixelSize(font.pixelSize() - 1);
        legend->setFont(smaller);
      })) {
    return;
  }
  if (shape != QLegend::MarkerShapeRectangle &&
      whole_after([&] { legend->setMarkerShape(QLegend::MarkerShapeRectangle); })) {
    return;
  }
  legend->setMarkerShape(shape);
  legend->setFont(font);
  legend->setAlignment(Qt::AlignRight);
  Relayout(chart);
}

// Whether labels turned half way stay apart. Qt Charts hides a turned label
// when, measured along the axis, the text before it (as if unturned) reaches
// past its start; short slots and long labels run into that.
bool HalfTurnKeepsEveryLabel(const ChartModel& model, const QFont& font, double slot) {
  const QFontMetricsF metrics(font);
  constexpr double kDocumentMargins = 4;  // Qt lays labels out as rich text
  double previous = 0;
  for (int32_t r = 0; r < model.rows(); ++r) {
    const double width =
        metrics.horizontalAdvance(platform::ToQString(model.row_label(r))) + kDocumentMargins;
    const double reach = width / 2 + (previous > 0 ? 0.21 * previous + 0.71 * metrics.height() : 0);
    if (reach + 2 > slot) return false;
    previous = width;
  }
  return true;
}

// Category labels that Qt had to shorten get a slightly smaller font first;
// if that is not enough they are shown whole, turned half way or, when even
// that would hide some, upright.
void FitCategoryLabels(QChart* chart, const ChartModel& model, const Style& style) {
  for (QAbstractAxis* axis : chart->axes(Qt::Horizontal)) {
    if (axis->type() != QAbstractAxis::AxisTypeBarCategory || model.rows() == 0) continue;
    const int smallest = std::max(8, style.labels.pixelSize() - 2);
    for (int pixels = style.labels.pixelSize() - 1;
         axis->labelsTruncated() && pixels >= smallest; --pixels) {
      QFont font = style.labels;
      font.setPixelSize(pixels);
      axis->setLabelsFont(font);
      Relayout(chart);
    }
    if (!axis->labelsTruncated()) continue;
    const double slot = chart->plotArea().width() / model.rows();
    axis->setLabelsFont(style.labels);
    axis->setTruncateLabels(false);
    axis->setLabelsAngle(HalfTurnKeepsEveryLabel(model, style.labels, slot) ? -45 : -90);
    Relayout(chart);
  }
}

}  // namespace

ChartLook ChartLook::Light() { return ChartLook(); }

ChartLook ChartLook::Following(const QPalette& palette) {
  const QColor ground = palette.color(QPalette::Base);
  // A light window keeps the chart's own light look.
  if (ground.lightness() >= 128) return Light();
  const QColor text = palette.color(QPalette::Text);
  const auto towards_text = [&](double share) {
    return QColor::fromRgbF(
        static_cast<float>(ground.redF() + (text.redF() - ground.redF()) * share),
        static_cast<float>(ground.greenF() + (text.greenF() - ground.greenF()) * share),
        static_cast<float>(ground.blueF() + (text.blueF() - ground.blueF()) * share));
  };
  ChartLook look;
  look.ground = ground;
  look.text = text;
  look.axis_line = towards_text(0.5);
  look.grid = towards_text(0.16);
  look.empty = towards_text(0.12);
  return look;
}

bool UpdateChart(QChart* chart, const ChartModel& built, const ChartModel& model, QSizeF size,
                 const ChartLook& look) {
  const ChartKind kind = model.kind();
  const bool bars = kind == ChartKind::kGroupedBars || kind == ChartKind::kStackedBars ||
                    kind == ChartKind::kPercentBars || kind == ChartKind::kHorizontalBars;
  if (!bars || !model.DrawsLikeButForValues(built)) return false;
  const QList<QAbstractSeries*> all = chart->series();
  auto* series = all.size() == 1 ? qobject_cast<QAbstractBarSeries*>(all.front()) : nullptr;
  if (!series) return false;
  QValueAxis* values_axis = nullptr;
  QBarCategoryAxis* categories_axis = nullptr;
  for (QAbstractAxis* axis : series->attachedAxes()) {
    if (auto* v = qobject_cast<QValueAxis*>(axis)) values_axis = v;
    if (auto* c = qobject_cast<QBarCategoryAxis*>(axis)) categories_axis = c;
  }
  const QList<QBarSet*> sets = series->barSets();
  const int32_t rows = model.rows(), columns = model.columns();
  if (!values_axis || !categories_axis || sets.size() != columns) return false;

  const Style style = StyleFor(size, look);
  const Builder builder = Builder::For(model, style, chart);
  // In the order Bars put them in.
  const BarOrder order = BarOrderOf(model);
  for (int32_t i = 0; i < columns; ++i) {
    const int32_t c = order.column(i);
    for (int32_t j = 0; j < rows; ++j) {
      const double value = Cell(model, order.row(j), c);
      if (sets[i]->at(j) != value) sets[i]->replace(j, value);
    }
  }
  // Steps first, with the ticks fixed meanwhile: a range far larger than
  // the old steps would otherwise lay out a label for each of them.
  const Scale scale = builder.BarScale();
  values_axis->setTickType(QValueAxis::TicksFixed);
  values_axis->setTickAnchor(scale.lo);
  values_axis->setTickInterval(scale.step);
  SetScale(values_axis, scale, kind == ChartKind::kPercentBars);
  // The category labels as Bars made them, fitted to the new plot again.
  categories_axis->setLabelsFont(style.labels);
  categories_axis->setTruncateLabels(true);
  categories_axis->setLabelsAngle(0);
  Relayout(chart);
  FitCategoryLabels(chart, model, style);
  return true;
}

QChart* BuildChart(const ChartModel& model, QSizeF size, QGraphicsScene& scene,
                   const ChartLook& look) {
  const Style style = StyleFor(size, look);
  auto* chart = new QChart;
  scene.addItem(chart);
  chart->setAnimationOptions(QChart::NoAnimation);
  chart->setTheme(QChart::ChartThemeLight);
  chart->setLocalizeNumbers(false);
  chart->setBackgroundRoundness(0);
  chart->setBackgroundBrush(style.look.ground);
  chart->setBackgroundPen(Qt::NoPen);
  chart->setDropShadowEnabled(false);
  chart->layout()->setContentsMargins(0, 0, 0, 0);
  const int margin = static_cast<int>(style.margin);
  // Without a title above it, the top value label needs room of its own.
  const int top = model.title().empty()
                      ? margin + static_cast<int>(QFontMetricsF(style.labels).height() / 2 + 1)
                      : margin;
  // The foot of the chart is left free: the form that holds the chart puts
  // its command buttons over the lower right corner (600 twips up).
  constexpr int kFootForButtons = 40;
  chart->setMargins(QMargins(margin, top, margin, std::max(margin, kFootForButtons)));
  chart->setTitleFont(style.title);
  chart->setTitleBrush(style.look.text);
  chart->setTitle(Plain(model.title()));

  const Builder builder = Builder::For(model, style, chart);
  switch (model.kind()) {
    case ChartKind::kGroupedBars:
    case ChartKind::kStackedBars:
    case ChartKind::kPercentBars:
    case ChartKind::kHorizontalBars:
      builder.Bars();
      break;
    case ChartKind::kLines:
    case ChartKind::kSplines:
    case ChartKind::kSteps:
    case ChartKind::kScatter:
      builder.Points();
      break;
    case ChartKind::kStackedAreas:
      builder.Areas();
      break;
    case ChartKind::kPie:
      builder.Pie();
      break;
  }
  PlaceLegend(chart, model, style);
  chart->setGeometry(QRectF(QPointF(0, 0), size));
  chart->layout()->activate();
  MoveLegendIfShortened(chart);
  FitCategoryLabels(chart, model, style);
  return chart;
}

}  // namespace platform::chart

namespace platform::chart {

std::optional<ChartPick> CellAt(QChart* chart, const ChartModel& built, const QPointF& point) {
  QGraphicsScene* scene = chart ? chart->scene() : nullptr;
  if (!scene) return std::nullopt;
  std::optional<ChartPick> pick;
  const int32_t rows = built.rows();
  const auto row_near = [rows](double x) -> std::optional<int32_t> {
    const auto r = static_cast<int32_t>(std::lround(x));
    if (r < 0 || r >= rows) return std::nullopt;
    return r;
  };
  // Qt Charts knows which of its items lies under the point: its series
  // say so through their click signals, wired for this one click.
  std::vector<QMetaObject::Connection> wires;
  const BarOrder order = BarOrderOf(built);
  const QList<QAbstractSeries*> series = chart->series();
  for (qsizetype s = 0; s < series.size(); ++s) {
    const auto column = static_cast<int32_t>(s);
    if (auto* bars = qobject_cast<QAbstractBarSeries*>(series[s])) {
      wires.push_back(QObject::connect(bars, &QAbstractBarSeries::clicked, [&, bars](int index, QBarSet* set) {
        const auto i = static_cast<int32_t>(bars->barSets().indexOf(set));
        if (i >= 0 && index >= 0 && index < rows) pick = ChartPick{order.row(index), order.column(i)};
      }));
    } else if (auto* pie = qobject_cast<QPieSeries*>(series[s])) {
      wires.push_back(QObject::connect(pie, &QPieSeries::clicked, [&, pie](QPieSlice* slice) {
        const auto r = static_cast<int32_t>(pie->slices().indexOf(slice));
        // An empty pie draws one grey ring, which is no row.
        if (r >= 0 && r < rows && pie->count() == rows) pick = ChartPick{r, ChartPick::kWholeRow};
      }));
    } else if (auto* area = qobject_cast<QAreaSeries*>(series[s])) {
      wires.push_back(QObject::connect(area, &QAreaSeries::clicked, [&, column](const QPointF& at) {
        if (const auto r = row_near(at.x())) pick = ChartPick{*r, column};
      }));
    } else if (auto* xy = qobject_cast<QXYSeries*>(series[s])) {
      wires.push_back(QObject::connect(xy, &QXYSeries::clicked, [&, column](const QPointF& at) {
        if (const auto r = row_near(at.x())) pick = ChartPick{*r, column};
      }));
    }
  }
  for (const QEvent::Type type : {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
    QGraphicsSceneMouseEvent event(type);
    event.setScenePos(point);
    event.setScreenPos(point.toPoint());
    event.setButtonDownScenePos(Qt::LeftButton, point);
    event.setButtonDownScreenPos(Qt::LeftButton, point.toPoint());
    event.setLastScenePos(point);
    event.setButton(Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMousePress ? Qt::LeftButton : Qt::NoButton);
    QCoreApplication::sendEvent(scene, &event);
  }
  for (const QMetaObject::Connection& wire : wires) QObject::disconnect(wire);
  if (pick && pick->column >= built.columns()) return std::nullopt;
  return pick;
}

}  // namespace platform::chart
