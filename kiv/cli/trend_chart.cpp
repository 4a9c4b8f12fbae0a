/*
 * Turns counted test runs into a chart model, records that model as a picture and lays the picture
 * on a PDF page. The functions form a chain and share no state: TrendChart fills the model,
 * DrawChart takes it, and ChartPdf takes the picture DrawChart returned. Only TrendChart returns a
 * status, so it has to be checked before the drawing starts.
 */
#include "kiv/cli/trend_chart.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <string>
#include <vector>

#include "platform/chart/chart_render.h"

namespace kiv::cli {

using com::Text;
using platform::chart::ChartKind;
using platform::chart::ChartModel;

com::Status TrendChart(const history::Trend& trend, ChartModel* model) {
  const auto rows = static_cast<int32_t>(trend.points.size());
  if (rows == 0 || rows > ChartModel::kMaxRows) {
    return com::Status::InvalidArgument("a trend chart draws 1 to 100 runs");
  }
  // One run with other results gives the whole chart the fourth column; runs without any then
  // carry a 0 there.
  bool other = false;
  for (const history::TrendPoint& p : trend.points) other = other || p.tally.other > 0;
  const std::vector<std::u16string> columns = other ? std::vector<std::u16string>{u"Passed", u"Failed", u"Not Run", u"Other"}
                                                    : std::vector<std::u16string>{u"Passed", u"Failed", u"Not Run"};
  *model = ChartModel();
  COM_RETURN_IF_ERROR(model->SetKind(static_cast<int32_t>(rows > 1 ? ChartKind::kStackedAreas : ChartKind::kStackedBars)));
  COM_RETURN_IF_ERROR(model->SetRows(rows));
  COM_RETURN_IF_ERROR(model->SetColumns(static_cast<int32_t>(columns.size())));
  model->SetTitle(Text(u"Test Trend"));
  COM_RETURN_IF_ERROR(model->SetAxisTitle(0, Text(u"Run")));
  COM_RETURN_IF_ERROR(model->SetAxisTitle(1, Text(u"Number of Tests")));
  for (std::size_t c = 0; c < columns.size(); ++c) {
    COM_RETURN_IF_ERROR(model->SetColumnLabel(static_cast<int32_t>(c) + 1, 1, Text(columns[c])));
  }
  for (int32_t r = 1; r <= rows; ++r) {
    const history::TrendPoint& p = trend.points[static_cast<std::size_t>(r) - 1];
    // A point without a run is labelled "now"; run 12 with an empty label becomes "12".
    const std::string label = !p.run ? "now" : p.run->label.empty() ? std::to_string(p.run->number) : p.run->label;
    COM_RETURN_IF_ERROR(model->SetRowLabel(r, 1, Text::FromUtf8(label)));
    COM_RETURN_IF_ERROR(model->SetCursorRow(r));
    // Same order as columns. Other stands last, so leaving that column out only ends the loop
    // below one value earlier.
    const int64_t values[] = {p.tally.passed, p.tally.failed, p.tally.not_run, p.tally.other};
    for (std::size_t c = 0; c < columns.size(); ++c) {
      // Model rows and columns count from 1: the failed count (c = 1) of the third point goes to
      // row 3, column 2.
      COM_RETURN_IF_ERROR(model->SetCursorColumn(static_cast<int32_t>(c) + 1));
      COM_RETURN_IF_ERROR(model->SetCursorValue(Text::FromUtf8(std::to_string(values[c]))));
    }
  }
  model->SetLegendVisible(true);
  return com::Status::Ok();
}

platform::Picture DrawChart(const ChartModel& model) {
  platform::chart::ChartRenderer renderer;
  return renderer.Record(model, QSize(800, 450), 96);
}

QByteArray ChartPdf(const platform::Picture& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Landscape, QMarginsF(15, 15, 15, 15),
                                   QPageLayout::Millimeter));
  writer.setResolution(300);
  writer.setTitle(QStringLiteral("Test Trend"));
  writer.setCreator(QStringLiteral("kiv trend"));
  QPainter painter(&writer);
  const QRectF page = painter.viewport();
  // The largest size of the picture's shape that fits inside the margins. At 300 dpi the page has
  // about 3153 x 2126 dots, so an 800 x 450 picture becomes about 3153 x 1774, at the top of the
  // page.
  const QSizeF size = picture.SourceSize().scaled(page.size(), Qt::KeepAspectRatio);
  picture.Draw(painter, QRectF(page.topLeft(), size));
  // Ending the painter completes the PDF in the buffer, so it must come before bytes is returned.
  painter.end();
  return bytes;
}

}  // namespace kiv::cli
