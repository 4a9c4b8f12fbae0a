// The page `kiv html` writes: one self-contained HTML file a build
// publishes, which a QA lead opens every morning.
//
// Self-contained: no request leaves it (no script, style, font or picture
// from elsewhere, and a Content-Security-Policy that forbids them), and
// nothing lies beside it: the charts are inline SVG. It reads whole with
// scripts off; a small inline script only sorts the tables by a click on a
// heading and filters the failing tests by a typed text.
//
// What it holds, top to bottom: the group, the latest run's number, label
// and time, the totals and pass rate; the new failures and the fixed
// tests against the run before; the failing tests, each with its message,
// and its type, full message and trace collapsed under it (<details>, one
// click to open); the trend as a chart and a table; the add-in's two
// reports as their charts with their tables and the line saying how many
// records each shows and leaves out; the slowest and the flaky tests.
//
// Every text from a result file or a repository is escaped: markup shows
// as text, and control characters as the terminal shows them (\e,
// \u{202E}); line breaks and tabs of a trace are kept. The lists are
// bounded (the failing tests by bytes, `failing_budget`, the new failures
// and the fixed tests each by a third of it), the rest said
// as "and N more", so that a run of 10^5 tests with 1 % failing makes a
// page of well under 5 MB.
//
// No Qt: the charts come in as SVG text.
#ifndef TALLYSCOPE_KIV_CLI_HTML_PAGE_H_
#define TALLYSCOPE_KIV_CLI_HTML_PAGE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kiv/cli/run_digest.h"
#include "kiv/store/history.h"

namespace kiv::cli {

// A chart on the page: its picture and the table it draws.
struct PageChart {
  std::string title;
  std::string svg;    // an <svg> element; "" when it could not be drawn
  std::string error;  // why not, then
  std::string row_heading;
  std::vector<std::string> columns;
  std::vector<std::string> rows;
  std::vector<std::vector<std::optional<double>>> values;
  std::string note;  // the shown/left-out sentence
};

struct PageInput {
  const RunDigest* digest = nullptr;
  std::string repository;  // as named on the command line
  std::string written;     // when, ISO 8601
  std::optional<PageChart> trend;
  std::vector<PageChart> reports;
  // The details (store::History::DetailOf) of the failing tests shown.
  std::unordered_map<int64_t, store::Detail> details;
};

inline constexpr std::size_t kFailingBudget = std::size_t{3} << 20;

std::string HtmlPage(const PageInput& input, std::size_t failing_budget = kFailingBudget);

// `text` as HTML text: markup escaped, control characters shown as
// escapes; with `lines`, line breaks and tabs kept (for a <pre>).
std::string HtmlText(std::string_view text, bool lines = false);

// The <svg> element of an SVG document (what precedes it, the XML
// declaration and any DOCTYPE, dropped); "" when there is none.
std::string InlineSvg(std::string_view document);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_HTML_PAGE_H_
