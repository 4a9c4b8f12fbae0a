// The trend (history/trend.h) as a chart: the host's own, drawn by the same
// chart control as the add-in's reports, so that its pictures look like
// theirs. A row per run, oldest first, labelled with the run's label (its
// number where it has none); a column per verdict (Passed, Failed, Not Run,
// and Other when a run has such results), stacked: as areas over two runs
// or more, as bars for one, whose area would have no width.
//
// Needs a QGuiApplication (offscreen::HeadlessApplication); the commands
// that draw nothing never include this.
#ifndef TALLYSCOPE_KIV_CLI_TREND_CHART_H_
#define TALLYSCOPE_KIV_CLI_TREND_CHART_H_

#include <QByteArray>

#include "com/status.h"
#include "kiv/history/trend.h"
#include "platform/chart/chart_model.h"
#include "platform/picture.h"

namespace kiv::cli {

// The chart of `trend`, which has at least one point and at most
// ChartModel::kMaxRows.
com::Status TrendChart(const history::Trend& trend, platform::chart::ChartModel* model);

// The chart drawn in the light look as a picture (800 x 450 pixels at 96
// dpi), for PNG and SVG as platform/picture_files.h writes them.
platform::Picture DrawChart(const platform::chart::ChartModel& model);

// The picture on one landscape A4 page, as a PDF's bytes.
QByteArray ChartPdf(const platform::Picture& picture);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_TREND_CHART_H_
