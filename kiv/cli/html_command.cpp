// html's run, in the drawing library (drawn_commands.h; its description is
// html_description.cpp), for the trend's chart: one self-contained page of the tests below a group, for a build
// to publish (html_page.h): the digest (run_digest.h), the failing tests'
// details, the trend drawn as `kiv trend` draws it, and the add-in's two
// reports drawn by `kiv report` (page_reports.h).
#include <optional>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "kiv/cli/commands.h"
#include "kiv/cli/drawn_commands.h"
#include "kiv/cli/html_page.h"
#include "kiv/cli/list_names.h"
#include "kiv/cli/page_reports.h"
#include "kiv/cli/report_outputs.h"
#include "kiv/cli/run_digest.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/cli/trend_chart.h"
#include "kiv/offscreen/offscreen.h"
#include "kiv/store/run_time.h"
#include "platform/picture_files.h"

namespace kiv::cli {
namespace {

constexpr OutputFormat kHtmlFormats[] = {{"html", "HTML", ".html .htm"}};

// The details of the results the page shows in full.
com::Status ReadDetails(history::Lists& lists, const RunDigest& d, PageInput* page) {
  std::vector<int64_t> ids;
  for (const history::TestRow& r : d.failing.rows) ids.push_back(r.detail);
  for (const history::DiffRow& r : d.diff.new_failures.rows) ids.push_back(r.detail);
  for (int64_t id : ids) {
    if (id == 0 || page->details.count(id)) continue;
    store::Detail detail;
    COM_RETURN_IF_ERROR(lists.history().DetailOf(id, &detail));
    page->details.emplace(id, std::move(detail));
  }
  return com::Status::Ok();
}

std::optional<PageChart> TrendForPage(const history::Trend& trend) {
  if (trend.from_records || trend.points.empty()) return std::nullopt;
  platform::chart::ChartModel model;
  PageChart chart;
  chart.title = "Test Trend";
  if (com::Status s = TrendChart(trend, &model); !s.ok()) {
    chart.error = s.message();
    return chart;
  }
  offscreen::HeadlessApplication app;
  const QByteArray svg = platform::RenderSvg(DrawChart(model));
  chart.svg = InlineSvg(std::string_view(svg.constData(), static_cast<std::size_t>(svg.size())));
  return chart;
}

}  // namespace

int RunHtml(const Command& self, const Invocation& in, Io& io) {
  std::string problem;
  const std::string* repo = NamedRepository(in, 0, &problem);
  if (!repo) return UsageError(self, io, problem);
  std::vector<ReportOutput> outputs;
  if (problem = CheckOutputs(in, kHtmlFormats, *repo, &outputs); !problem.empty()) {
    return UsageError(self, io, problem);
  }
  if (outputs.empty()) return UsageError(self, io, "name the page's file: --html FILE ('-' for standard output)");
  std::string group;
  if (!ListGroup(in, &group, &problem)) return UsageError(self, io, problem);
  std::ostream& printed = AnyToStandardOutput(outputs) ? io.err : io.out;

  std::unique_ptr<store::Repository> repository;
  if (com::Status s = store::ResolveRepository(*repo, &repository); !s.ok()) return InputFailure(self, io, s);
  std::unique_ptr<history::Lists> lists;
  if (com::Status s = history::Lists::Open(*repository, &lists); !s.ok()) return InputFailure(self, io, s);
  RunDigest digest;
  DigestBounds bounds;
  bounds.failing = 2000;  // the page's bytes cut the list sooner when messages are long
  if (com::Status s = ReadDigest(*repository, *lists, group, bounds, &digest); !s.ok()) return Failure(self, io, s);
  PageInput page;
  page.digest = &digest;
  page.repository = *repo;
  page.written = store::FormatIsoTime(store::NowMicros());
  if (com::Status s = ReadDetails(*lists, digest, &page); !s.ok()) return Failure(self, io, s);
  page.trend = TrendForPage(digest.trend);
  for (const char* kind : {"Tests", "Maintenance"}) {
    page.reports.push_back(DrawReportForPage(kind, *repo, group));
    if (!page.reports.back().error.empty()) {
      io.err << "kiv html: the " << kind << " report cannot be drawn, and the page says so: "
             << MessageForTerminal(page.reports.back().error) << '\n';
    }
  }
  const std::string html = HtmlPage(page);
  if (com::Status s = WriteOutput(outputs.front(), html,
                                  std::to_string(html.size()) + " bytes", io.out, printed);
      !s.ok()) {
    return Failure(self, io, s);
  }
  return kExitOk;
}

}  // namespace kiv::cli
