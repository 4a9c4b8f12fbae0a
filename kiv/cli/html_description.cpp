// html: what `kiv html --help` says. The page's trend is drawn with Qt, so
// its run is in the drawing library (html_command.cpp, drawn_commands.h).
#include "kiv/cli/commands.h"
#include "kiv/cli/drawing_library.h"

namespace kiv::cli {

// The name ties this description to its run: RunInDrawingLibrary finds the function by it, so a
// rename here needs the same rename in the library's table. The option name html and the suffixes
// in the text are spelled again in kHtmlFormats, beside RunHtml, which answers a missing --html
// with a usage error.
Command HtmlCommand() {
  // Designated initializers have to keep the order in which Command declares its fields. The 10^5
  // tests with 1 % failing in the text are 1000 failing tests, below the 2000 rows RunHtml asks
  // for, so there only the page's byte budget can shorten that list.
  return {
      .name = "html",
      .summary = "one self-contained HTML page of the tests below a group, for a build to publish",
      .usage = "REPO [--group PATH] --html F",
      .description =
          "Writes one HTML page of the tests below PATH (group names from the top joined by \"/\"; the "
          "whole repository without --group): the latest run's number, label and time; the totals and "
          "the pass rate; the new failures and the fixed tests against the run before; the failing "
          "tests with their messages, their traces one click away; the trend of the last 30 runs; the "
          "add-in's \"Tests\" and \"Maintenance\" reports, each as its chart and table with how many "
          "records it shows and leaves out (drawn by 'kiv report', so the add-in must be registered); "
          "the slowest and the flaky tests. The page needs nothing beside it and asks nothing of the "
          "network; it reads whole with scripts off, and a little script sorts its tables and filters "
          "the failing tests. Names and messages from result files show as text, whatever they hold. "
          "Long lists end in \"and N more\", so that a run of 10^5 tests with 1 % failing makes a page "
          "of a few MB.\n"
          "\n"
          "F is a file (named .html, .htm or without a suffix), or '-' for standard output. REPO may "
          "also be named by --repo, and may be a PostgreSQL connection.",
      .options = {{"repo", "REPO", "the repository to read (instead of the argument REPO)"},
                  {"group", "PATH", "the tests below this group (/ for the whole repository)"},
                  {"html", "F", "write the page to F"}},
      .max_arguments = 1,
      .run = RunInDrawingLibrary,
      .example = "kiv html ci.kiv --group CI/main --html tests.html",
  };
}

}  // namespace kiv::cli
