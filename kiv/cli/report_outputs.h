// The outputs of a command, each to a file or to standard output ("-"):
// first what `kiv report` writes besides its printed table, the chart's
// picture (PNG, SVG), its print (PDF) and its drawn table (CSV, JSON).
//
// Any command with outputs goes the report's way: it names its formats
// (OutputFormat, one option each), checks the outputs the command line asks
// for before it does any work (CheckOutputs), makes each output's bytes and
// hands them to WriteOutput, which writes them to standard output or to the
// file and says so.
//
// Outputs are checked before the report runs, so that a report of a large
// repository does not end in an error it could have given at once: a name
// whose suffix is another format's (--png x.jpg would be a PNG named as a
// JPEG: refused, not converted), a folder that does not exist, a folder
// where a file is to go, the repository itself, two outputs that are one
// file, and more than one output on standard output, which then carries
// that output alone (the printed table goes to standard error instead).
// Names are followed through their symbolic links (com/write_target.h), so
// a link to the repository is the repository, and the folder that must
// exist is the one the links lead to. An output that is no file (/dev/null,
// a FIFO, a terminal) is written into where it is; two outputs may go into
// the same one, in the order they are written.
//
// The drawn table is the chart's own, as it shows it: the row labels down
// the side, the column labels along the top, the values in the cells.
// CSV is RFC 4180 (comma-separated, CRLF line ends, a field quoted when it
// holds a comma, a quote, a line break or blanks at an end) with a header
// row of the column labels after the category axis title; a cell without a
// value is empty. JSON holds the report's kind, the chart's title, the
// group counted, the axis titles, the row and column labels, the values
// (null where none) and, when the host knows the report, how many records
// below the group the chart shows and leaves out.
#ifndef TALLYSCOPE_KIV_CLI_REPORT_OUTPUTS_H_
#define TALLYSCOPE_KIV_CLI_REPORT_OUTPUTS_H_

#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "kiv/cli/command.h"
#include "kiv/hostobj/report_coverage.h"
#include "platform/chart_snapshot.h"

namespace kiv::cli {

// One format of output a command offers, by the option that names its file.
struct OutputFormat {
  std::string_view option;  // "png", as in --png
  std::string_view format;  // "PNG"
  // The suffixes a file's name may end in, each with its dot, the first
  // the one to name it with (".md .markdown"); "" for "." and the option.
  std::string_view suffixes = {};
};

// An output the command line asks for.
struct ReportOutput {
  std::string_view option;  // "png", as in --png
  std::string_view format;  // "PNG"
  std::string file;         // as given; "-" for standard output
  std::string_view suffixes = {};  // OutputFormat's

  bool to_standard_output() const { return file == "-"; }
};

// The report's formats, in the order its outputs are written.
inline constexpr OutputFormat kReportFormats[] = {
    {"png", "PNG"}, {"svg", "SVG"}, {"pdf", "PDF"}, {"csv", "CSV"}, {"json", "JSON"}};

// The outputs `invocation` asks for among `formats`, in their order, checked
// as above against each other and against `repository` (when it is a file;
// "" for a command without one). "" when they can be written, otherwise what
// is wrong, for UsageError.
std::string CheckOutputs(const Invocation& invocation, std::span<const OutputFormat> formats,
                         const std::string& repository, std::vector<ReportOutput>* outputs);
// The report's: CheckOutputs with kReportFormats.
std::string CheckReportOutputs(const Invocation& invocation, const std::string& repository,
                               std::vector<ReportOutput>* outputs);
// Whether one of `outputs` goes to standard output, which it then carries
// alone: what the command prints goes to standard error instead.
bool AnyToStandardOutput(const std::vector<ReportOutput>& outputs);

// Writes `bytes` as `output`, saying nothing: to `out` when it goes to
// standard output, else to its file as every output is written
// (com::WriteOutputFile: atomically, through links, into a device or FIFO
// directly); failures name the file as given.
com::Status WriteOutput(const ReportOutput& output, std::string_view bytes, std::ostream& out);
// Writes `bytes`, the whole of `output`, to `standard_output` or atomically
// to its file, and says so on `printed`: "wrote t.csv (CSV)" or "wrote the
// CSV to standard output", with `detail` ("1324 x 1024 pixels") in the
// parentheses when there is one. A file that cannot be written is the
// failure (and nothing is said).
com::Status WriteOutput(const ReportOutput& output, std::string_view bytes,
                        const std::string& detail, std::ostream& standard_output,
                        std::ostream& printed);
// Says on `printed` that `output`, which a printer wrote to its file itself,
// is there: "printed to t.pdf (PDF)".
void SayPrinted(const ReportOutput& output, const std::string& detail, std::ostream& printed);

std::string TableCsv(const platform::ChartSnapshot& chart);

// One CSV record of `fields` as TableCsv writes its rows: RFC 4180, a
// field quoted when it must be, CRLF at the end. For the other commands'
// tables (kiv runs).
std::string CsvRecord(const std::vector<std::string>& fields);

std::string TableJson(const com::Text& kind, const com::Text& group,
                      const platform::ChartSnapshot& chart,
                      const std::optional<hostobj::ReportCoverage>& coverage);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_REPORT_OUTPUTS_H_
