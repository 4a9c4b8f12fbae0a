// trend's run, in the drawing library (drawn_commands.h; its description
// is trend_description.cpp): pass, fail and not run in each of the last runs below a group,
// printed as a table and drawn as the host's own chart (trend_chart.h),
// with the outputs of a report: PNG, SVG, PDF, and the drawn table as CSV
// and JSON (report_outputs.h).
#include <unistd.h>

#include <QByteArray>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "kiv/cli/commands.h"
#include "kiv/cli/drawn_commands.h"
#include "kiv/cli/list_names.h"
#include "kiv/cli/list_table.h"
#include "kiv/cli/report_outputs.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/cli/trend_chart.h"
#include "kiv/history/trend.h"
#include "kiv/offscreen/offscreen.h"
#include "kiv/store/run_time.h"
#include "platform/picture_files.h"

namespace kiv::cli {
namespace {

constexpr double kPngScale = 2.0;  // as a report's: crisp when zoomed or printed

// One row per point, in the trend's order, with cells in the order of the headings below. Each
// point must have a run, since p.run is read unchecked; RunTrend returns before this for a trend
// made from records. A run with no timed test shows "-" rather than a duration of zero.
std::string TrendTable(const history::Trend& trend, std::size_t width) {
  std::vector<std::vector<std::string>> rows;
  for (const history::TrendPoint& p : trend.points) {
    rows.push_back({std::to_string(p.run->number), store::FormatIsoTime(p.run->time),
                    std::to_string(p.tally.passed), std::to_string(p.tally.failed),
                    std::to_string(p.tally.not_run), std::to_string(p.tally.other),
                    p.tally.timed > 0 ? Seconds(p.tally.duration) : "-", ForTerminal(p.run->label)});
  }
  return FormatTable({{"run", true}, {"time"}, {"pass", true}, {"fail", true}, {"not run", true},
                      {"other", true}, {"duration s", true}, {"label"}},
                     rows, width);
}

}  // namespace

// Checks the whole command line before it opens the repository, so a mistyped option is a usage
// error whatever state the repository is in. Then it counts the trend, prints the table, and only
// if outputs were asked for builds the chart and writes them one by one.
int RunTrend(const Command& self, const Invocation& in, Io& io) {
  std::string problem;
  const std::string* repo = NamedRepository(in, 0, &problem);
  if (!repo) return UsageError(self, io, problem);
  std::vector<ReportOutput> outputs;
  if (problem = CheckOutputs(in, kReportFormats, *repo, &outputs); !problem.empty()) {
    return UsageError(self, io, problem);
  }
  std::string group;
  if (!ListGroup(in, &group, &problem)) return UsageError(self, io, problem);
  // Stays at the default when --runs is absent. The upper bound is the chart's own row limit, so
  // no more runs are asked for than TrendChart accepts.
  int64_t runs = static_cast<int64_t>(history::kDefaultTrendRuns);
  if (const std::string* v = in.value("runs");
      v && !ParseInteger(*v, 1, platform::chart::ChartModel::kMaxRows, &runs)) {
    return UsageError(self, io, "--runs takes a number of runs from 1 to 100, not " + QuotedForTerminal(*v));
  }
  // With an output on standard output, as in --csv -, the table and messages move to standard
  // error, so that a program reading the output gets nothing else.
  const bool to_stdout = AnyToStandardOutput(outputs);
  std::ostream& printed = to_stdout ? io.err : io.out;

  std::unique_ptr<store::Repository> repository;
  if (com::Status s = store::ResolveRepository(*repo, &repository); !s.ok()) return InputFailure(self, io, s);
  std::unique_ptr<history::Lists> lists;
  if (com::Status s = history::Lists::Open(*repository, &lists); !s.ok()) return InputFailure(self, io, s);
  history::Trend trend;
  if (com::Status s = history::RunTrend(*lists, group, static_cast<std::size_t>(runs), &trend); !s.ok()) {
    return Failure(self, io, s);
  }
  // A group that does not exist is a failure; one that exists but has no runs gets the sentence
  // below and a successful exit.
  if (!trend.group_found) return Failure(self, io, NoGroup(*repository, group));
  // A trend of no runs is a sentence: a chart of the records now would
  // look like a trend, and one of nothing is empty.
  if (trend.from_records || trend.points.empty()) {
    std::string sentence = trend.from_records ? trend.note : "No run has results below " + ShownGroup(group) + ".";
    if (!outputs.empty()) sentence += " No chart was written.";
    printed << MessageForTerminal(sentence) << '\n';
    return kExitOk;
  }
  // The number is that of the points found, which can differ from --runs. The table width is taken
  // from the stream that printed writes to.
  printed << "the last " << Counted(static_cast<int64_t>(trend.points.size()), "run") << " "
          << (group.empty() ? std::string("in the repository") : "below " + ShownGroup(group)) << ":\n"
          << TrendTable(trend, TableWidth(to_stdout ? STDERR_FILENO : STDOUT_FILENO));
  if (outputs.empty()) return kExitOk;
  printed << '\n';

  // Built once for all outputs. CSV and JSON are taken from its snapshot, so they hold the chart's
  // columns, not the time and duration of the printed table.
  platform::chart::ChartModel chart;
  if (com::Status s = TrendChart(trend, &chart); !s.ok()) return Failure(self, io, s);
  // Started only for the first PNG, SVG or PDF; CSV and JSON do without it. It is declared before
  // picture so that the picture is destroyed first, while the application still exists.
  std::optional<offscreen::HeadlessApplication> app;
  platform::Picture picture;
  for (const ReportOutput& output : outputs) {
    QByteArray bytes;
    std::string detail;
    if (output.option == "png" || output.option == "svg" || output.option == "pdf") {
      // An empty app also means that nothing has been drawn yet: with --png and --pdf together,
      // the second output reuses the picture of the first.
      if (!app) {
        app.emplace();
        picture = DrawChart(chart);
      }
      if (output.option == "png") {
        bytes = platform::RenderPng(picture, kPngScale);
        // The size reported to the user: 800 x 450 at scale 2 gives "1600 x 900 pixels".
        const QSizeF size = picture.SourceSize() * kPngScale;
        detail = std::to_string(qRound(size.width())) + " x " + std::to_string(qRound(size.height())) + " pixels";
      } else if (output.option == "svg") {
        bytes = platform::RenderSvg(picture);
      } else {
        bytes = ChartPdf(picture);
      }
      // The renderers return bytes and no status, so an empty result is what counts as failure
      // here.
      if (bytes.isEmpty()) return Failure(self, io, com::Status::Failed("the chart cannot be drawn as " + std::string(output.format)));
    } else {
      // Whatever is not a picture or CSV is written as JSON, so a new format needs its own branch
      // before this one. The whole repository, an empty group here, is named "/" in the JSON.
      const std::string table = output.option == "csv"
                                    ? TableCsv(chart.Snapshot())
                                    : TableJson(com::Text(u"Trend"), com::Text::FromUtf8(group.empty() ? "/" : group),
                                                chart.Snapshot(), std::nullopt);
      // Copies the text, because table ends with this branch while bytes is still to be written.
      bytes = QByteArray(table.data(), static_cast<qsizetype>(table.size()));
    }
    // The first output that fails ends the command; outputs already written are left in place, and
    // later ones are not tried.
    if (com::Status s = WriteOutput(output, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), detail, io.out, printed); !s.ok()) return Failure(self, io, s);
  }
  return kExitOk;
}

}  // namespace kiv::cli
