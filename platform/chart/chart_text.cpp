/*
 * Turns a chart model into a tab-separated table, a name and a spoken description, only reading
 * the model. Labels go through Cell first, so that one can't add a field or a line of its own, and
 * values go through Number. Nothing is kept between calls, so their order does not matter.
 */
#include "platform/chart/chart_text.h"

#include <QStringList>
#include <cmath>

#include "platform/qt_text.h"

namespace platform::chart {
namespace {

// A label on one line of its own.
QString Cell(const com::Text& text) {
  QString s = ToQString(text);
  // Replaced one for one, so a carriage return and line feed pair leaves two spaces.
  for (QChar& c : s) {
    if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
      c = QLatin1Char(' ');
    }
  }
  return s.isNull() ? QStringLiteral("") : s;
}

// Whole numbers print in full: 1234567890123 stays so, where 12 digits would give
// 1.23456789012e+12. The 1e15 bound also keeps the cast to qint64 in range; infinities and NaN
// fail the test and take the last line.
QString Number(std::optional<double> value) {
  if (!value) return QString();
  const double v = *value;
  if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(static_cast<qint64>(v));
  return QString::number(v, 'g', 12);
}

// A label as a screen reader should say it: blanks and nothing are read as
// what they are.
QString Spoken(const com::Text& text) {
  const QString s = Cell(text).trimmed();
  return s.isEmpty() ? QStringLiteral("(blank)") : s;
}

}  // namespace

QString TableText(const ChartModel& model) {
  if (model.rows() == 0 || model.columns() == 0) return QString();
  QStringList lines;
  // The axis title fills the corner above the row labels, so with three columns each line has four
  // fields.
  QStringList head{Cell(model.axis_title(0))};
  for (int32_t c = 0; c < model.columns(); ++c) head << Cell(model.column_label(c));
  lines << head.join(QLatin1Char('\t'));
  for (int32_t r = 0; r < model.rows(); ++r) {
    QStringList row{Cell(model.row_label(r))};
    for (int32_t c = 0; c < model.columns(); ++c) row << Number(model.value(r, c));
    lines << row.join(QLatin1Char('\t'));
  }
  return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString AccessibleName(const ChartModel& model) {
  const QString title = Cell(model.title()).trimmed();
  return title.isEmpty() ? QStringLiteral("Chart") : QStringLiteral("Chart: ") + title;
}

QString AccessibleDescription(const ChartModel& model) {
  QString head = QString::fromLatin1(ChartKindName(model.kind()));
  const QString values = Cell(model.axis_title(1)).trimmed();
  const QString categories = Cell(model.axis_title(0)).trimmed();
  // A blank title drops its phrase, leaving for example "Grouped bars by Unit."
  if (!values.isEmpty()) head += QStringLiteral(" of ") + values;
  if (!categories.isEmpty()) head += QStringLiteral(" by ") + categories;
  QStringList lines{head + QLatin1Char('.')};
  if (model.rows() == 0 || model.columns() == 0) lines << QStringLiteral("No data.");
  for (int32_t r = 0; r < model.rows(); ++r) {
    QStringList cells;
    for (int32_t c = 0; c < model.columns(); ++c) {
      // Empty only for a cell without a value; a zero comes back as "0" and is read out.
      const QString value = Number(model.value(r, c));
      cells << Spoken(model.column_label(c)) + QLatin1Char(' ') +
                   (value.isEmpty() ? QStringLiteral("no value") : value);
    }
    lines << Spoken(model.row_label(r)) + QStringLiteral(": ") + cells.join(QStringLiteral(", ")) +
                 QLatin1Char('.');
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace platform::chart
