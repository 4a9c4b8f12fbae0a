// trend: what `kiv trend --help` says. The command draws, so its run is in
// the drawing library (trend_command.cpp, drawn_commands.h).
#include "kiv/cli/commands.h"
#include "kiv/cli/drawing_library.h"

namespace kiv::cli {

// Holds only data and a function to call, so the help text is available without running the
// command. The option names are a contract with RunTrend, which looks up "runs" by name and picks
// the output format by comparing "png", "svg", "pdf" and "csv"; rename one here and it must be
// renamed there too. The limits 30 and 100 are plain text here, while RunTrend takes them from
// kDefaultTrendRuns and ChartModel::kMaxRows, so a change to either constant has to be repeated in
// these strings.
Command TrendCommand() {
  // The named members must stay in the order in which Command declares them, or this does not
  // compile.
  return {
      .name = "trend",
      .summary = "pass, fail and not run over the last runs below a group, as a table and a chart",
      .usage = "REPO [--group PATH] [--runs N] [--png F] [--svg F] [--pdf F] [--csv F] [--json F]",
      .description =
          "Prints how many tests passed, failed, did not run (and had another status) in each of the "
          "last N runs (30 by default, at most 100) with results below PATH (group names from the top "
          "joined by \"/\"; the whole repository without --group), oldest first, and draws them as "
          "the chart \"Test Trend\": the runs along the bottom, by their labels (--run at the import; "
          "their numbers where they have none), the counts stacked as areas (as bars for one run). "
          "A repository without runs has no trend: the command says so in one sentence and draws "
          "nothing.\n"
          "\n"
          "The outputs are a report's (kiv report --help): the chart as PNG and SVG, a PDF of it on "
          "a landscape A4 page, and the drawn table as CSV and JSON (kind \"Trend\"). F is a file, "
          "or '-' for standard output, which then carries that output alone, the table going to "
          "standard error. REPO may also be named by --repo, and may be a PostgreSQL connection.",
      .options = {{"repo", "REPO", "the repository to read (instead of the argument REPO)"},
                  {"group", "PATH", "the runs' results below this group (/ for the whole repository)"},
                  {"runs", "N", "the last N runs (default 30, at most 100)"},
                  {"png", "F", "write the chart as a PNG image to F"},
                  {"svg", "F", "write the chart as an SVG drawing to F"},
                  {"pdf", "F", "write the chart as a PDF to F"},
                  {"csv", "F", "write the drawn table as CSV to F"},
                  {"json", "F", "write the drawn table as JSON to F"}},
      .max_arguments = 1,
      .run = RunInDrawingLibrary,
      .example = "kiv trend ci.kiv --group CI/main --runs 20 --png trend.png",
  };
}

}  // namespace kiv::cli
