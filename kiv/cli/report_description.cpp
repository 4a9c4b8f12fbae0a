// report: what `kiv report --help` says. The command draws, so its run is in
// the drawing library (report_command.cpp, drawn_commands.h).
#include "com/atomic_file.h"
#include "kiv/cli/commands.h"
#include "kiv/cli/drawing_library.h"

namespace kiv::cli {

// The description below spells this wait out as "within 2 s", and plain text cannot follow a
// constant. 2000 ms is 2 s; another value stops the build here, and the sentence on the FIFO's
// reader has to change together with this number. The check sees only the constant, so an edit of
// the wording alone goes unnoticed.
static_assert(com::kFifoReaderWaitMs == 2000, "ReportCommand's help names the wait");

// Builds the command's entry from constant text and does no report work itself: .run only names
// the function. The options png, svg, pdf, csv and json must be spelled as in kReportFormats,
// because CheckOutputs asks the invocation for each file by that name. What the description says
// of refused suffixes, folders and links is put into effect by CheckOutputs and CheckFile, so a
// changed rule there needs a changed sentence here.
Command ReportCommand() {
  // Designated initializers must keep the order in which Command declares its fields. The pieces
  // of the description are joined with nothing between them, so a piece that ends inside a
  // sentence needs its own blank at the end. One argument is the least because --repo can name the
  // repository and leave KIND alone; the example has two, Tests and my.kiv.
  return {
      .name = "report",
      .summary = "write the chart of a report and its table to files, without a display",
      .usage = "KIND REPO [--group PATH] [--png F] [--svg F] [--pdf F] [--csv F] [--json F]",
      .description =
          "Does what a click on the report entry KIND (\"Tests\", \"Maintenance\") of an "
          "add-in's menu does, in a window that is never shown: the registry's add-ins for Kiv "
          "are loaded and connected to the repository REPO (only read; it may also be named "
          "by --repo), the current group is PATH (group names from the top joined by \"/\"; "
          "the first top-level group by default, and \"/\" the whole repository) and the "
          "current item the first item below it, and the add-in whose menu offers KIND is "
          "clicked.\n"
          "\n"
          "Prints the chart's labels and counts, and under them how many of the records below "
          "the group the chart shows and how many it leaves out: a report draws only the "
          "statuses and kinds (or categories) it lists, as 'kiv info REPO --group PATH' shows. "
          "Writes the picture the drawing left on the clipboard as PNG and SVG, presses the "
          "view's \"Print\" with the printer writing to a PDF, and writes the table the chart "
          "draws, with its labels, as CSV (RFC 4180, a header row of the column labels) and "
          "JSON (kind, title, group, axis titles, rows, columns, values, and the records "
          "shown and left out).\n"
          "\n"
          "F is a file, or '-' for standard output, which then carries that output alone (one "
          "at most): what is printed goes to standard error. A file's name ends in the "
          "suffix of its format (.png, .svg, .pdf, .csv, .json), or has no suffix at all: "
          "--png chart.jpg is refused rather than written as a PNG under a JPEG's name. Every "
          "output is checked before the report runs: a folder that does not exist, an output "
          "that is the repository or another output are refused at once. A link is followed "
          "to the file it leads to, which is replaced while the link stays; what is no file "
          "(/dev/null, a FIFO, a terminal) is written into, as the shell's '>' would; a FIFO's "
          "reader must have it open within 2 s.\n"
          "\n"
          "REPO may be a PostgreSQL connection, as for 'kiv import': the report reads the "
          "group's records in one snapshot of the repository.\n"
          "\n"
          "Exit status 2 when REPO, PATH, KIND or an output cannot be used (the error lists "
          "the reports offered, or the nearest groups), 1 when a step of the report fails.",
      .options = {{"repo", "REPO", "the repository to read (instead of the argument REPO)"},
                  {"group", "PATH",
                   "the group to report on (default: the first top-level group; / for the whole "
                   "repository)"},
                  {"png", "F", "write the chart as a PNG image to F"},
                  {"svg", "F", "write the chart as an SVG drawing to F"},
                  {"pdf", "F", "print the chart to the PDF file F"},
                  {"csv", "F", "write the drawn table as CSV to F"},
                  {"json", "F", "write the drawn table as JSON to F"}},
      .min_arguments = 1,
      .max_arguments = 2,
      .run = RunInDrawingLibrary,
      .example = "kiv report Tests my.kiv --group \"Billing/Web UI\" --png tests.png --csv tests.csv",
  };
}

}  // namespace kiv::cli
