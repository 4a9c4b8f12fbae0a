// runs and prune: the runs a repository keeps (kiv/store/history.h),
// listed, and the old ones removed.
//
// `kiv runs` reads the runs and their tallies below the group, written
// with each run, and never a result: listing a thousand runs of ten
// thousand tests reads a few thousand rows.
#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv/cli/commands.h"
#include "kiv/cli/list_table.h"
#include "kiv/cli/report_outputs.h"
#include "kiv/cli/suggestions.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/store/history.h"
#include "kiv/store/repository.h"
#include "kiv/store/run_time.h"

namespace kiv::cli {
namespace {

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 continue a character, and so
// counts code points: "é" is the two bytes C3 A9 and counts as 1. Padding by bytes would shift the
// columns after such a label.
std::size_t Width(const std::string& utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// The files of a run as a table's cell: the one, or the first and how many.
std::string FilesCell(const std::vector<std::string>& files) {
  // A dash keeps the cell from being blank; with three files the last return gives the first name
  // and "and 2 more".
  if (files.empty()) return "-";
  if (files.size() == 1) return ForTerminal(files.front());
  return ForTerminal(files.front()) + " and " + std::to_string(files.size() - 1) + " more";
}

// The runs as a table for a terminal: numbers to the right, texts to the
// left, the files last and unpadded. Built in one string, cell by cell, a
// thousand runs being a thousand rows.
std::string Table(const std::vector<store::RunTally>& runs) {
  // The cells lie in one flat vector, row after row, so cell k belongs to column k % 9. The
  // headings, the alignment flags and the cells pushed for each run must all have this many
  // entries in the same order; one cell too few would shift every row after it.
  constexpr std::size_t kColumns = 9;
  static constexpr bool kRight[kColumns] = {true, false, false, true, true, true, true, true, false};
  std::vector<std::string> cells = {"run", "time", "label", "pass", "fail", "not run", "other",
                                    "duration s", "files"};
  cells.reserve(kColumns * (runs.size() + 1));
  for (const store::RunTally& r : runs) {
    // Reads the optional without a test: RunRuns passes on only the runs that have a tally. Csv
    // and Json rely on the same.
    const store::Tally& t = *r.tally;
    cells.push_back(std::to_string(r.run.number));
    cells.push_back(store::FormatIsoTime(r.run.time));
    cells.push_back(r.run.label.empty() ? "-" : ForTerminal(r.run.label));
    cells.push_back(std::to_string(t.passed));
    cells.push_back(std::to_string(t.failed));
    cells.push_back(std::to_string(t.not_run));
    cells.push_back(std::to_string(t.other));
    // Without a timed result a sum of 0 would read as a measured time, so a dash stands for "not
    // known".
    cells.push_back(t.timed > 0 ? Seconds(t.duration) : "-");
    cells.push_back(FilesCell(r.run.files));
  }
  std::vector<std::size_t> widths(cells.size());
  // One pass finds the widest cell of each column, headings included, and the bytes of all cells.
  // Widths count characters for the padding, bytes count storage for the reserve.
  std::size_t column_width[kColumns] = {};
  std::size_t bytes = 0;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    widths[k] = Width(cells[k]);
    column_width[k % kColumns] = std::max(column_width[k % kColumns], widths[k]);
    bytes += cells[k].size();
  }
  // An upper bound for the padding and gaps of one row: the widths of all columns but the last,
  // and two spaces after each. Together with the bytes of the cells and a newline per row it
  // covers the whole text, so the string need not grow while it is filled.
  std::size_t line = 0;
  for (std::size_t c = 0; c + 1 < kColumns; ++c) line += column_width[c] + 2;
  std::string text;
  text.reserve(bytes + (runs.size() + 1) * (line + 1));
  for (std::size_t row = 0; row * kColumns < cells.size(); ++row) {
    for (std::size_t c = 0; c < kColumns; ++c) {
      const std::size_t k = row * kColumns + c;
      // The column's width is the largest of its cells, so the subtraction cannot wrap below zero.
      // A cell "42" in a column 5 wide gets 3 spaces, before it when aligned right and after it
      // when aligned left. The last column gets none, so that no line ends in padding.
      const std::size_t fill = c + 1 == kColumns ? 0 : column_width[c] - widths[k];
      if (c) text.append(2, ' ');
      if (kRight[c]) text.append(fill, ' ');
      text += cells[k];
      if (!kRight[c]) text.append(fill, ' ');
    }
    text.push_back('\n');
  }
  return text;
}

// The runs as CSV for other programs: labels and file names go in as they are, without the
// terminal escaping that Table applies. A run without timed results has an empty duration, and the
// timed column tells how many results the sum covers.
std::string Csv(const std::vector<store::RunTally>& runs) {
  std::string csv = CsvRecord({"run", "time", "label", "pass", "fail", "not run", "other",
                               "duration", "timed", "files"});
  for (const store::RunTally& r : runs) {
    const store::Tally& t = *r.tally;
    std::string files;
    // All the file names share one field, one to a line, so that a run stays one record however
    // many files it has.
    for (const std::string& f : r.run.files) files += (files.empty() ? "" : "\n") + f;
    csv += CsvRecord({std::to_string(r.run.number), store::FormatIsoTime(r.run.time), r.run.label,
                      std::to_string(t.passed), std::to_string(t.failed), std::to_string(t.not_run),
                      std::to_string(t.other), t.timed > 0 ? Seconds(t.duration) : "",
                      std::to_string(t.timed), files});
  }
  return csv;
}

std::string Json(const std::string& group, const std::vector<store::RunTally>& runs) {
  nlohmann::ordered_json out;
  out["group"] = group;
  // Set before the loop so that a list without runs is written as [] and not left out.
  out["runs"] = nlohmann::ordered_json::array();
  for (const store::RunTally& r : runs) {
    const store::Tally& t = *r.tally;
    nlohmann::ordered_json run;
    run["number"] = r.run.number;
    run["time"] = store::FormatIsoTime(r.run.time);
    run["imported"] = store::FormatIsoTime(r.run.imported);
    run["label"] = r.run.label;
    run["files"] = r.run.files;
    run["pass"] = t.passed;
    run["fail"] = t.failed;
    run["not_run"] = t.not_run;
    run["other"] = t.other;
    // Durations are held in microseconds: 1500000 becomes 1.5. Null, unlike 0, says that no result
    // had a time.
    run["duration_seconds"] = t.timed > 0 ? nlohmann::ordered_json(static_cast<double>(t.duration) / 1e6)
                                          : nlohmann::ordered_json(nullptr);
    run["timed"] = t.timed;
    out["runs"].push_back(std::move(run));
  }
  // Written on one line. The replace handler puts U+FFFD where a label or file name is not valid
  // UTF-8; the default handler would throw there.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

// Checks the arguments and outputs first, then opens the repository, prints the table or the
// reason there is none, and writes the requested files last. A failure on the way returns before
// any of those files is written.
int RunRuns(const Command& self, const Invocation& in, Io& io) {
  std::string problem;
  const std::string* repo = NamedRepository(in, 0, &problem);
  if (!repo) return UsageError(self, io, problem);
  std::vector<ReportOutput> outputs;
  if (problem = CheckReportOutputs(in, *repo, &outputs); !problem.empty()) {
    return UsageError(self, io, problem);
  }
  // When CSV or JSON goes to standard output, the table and all messages move to standard error,
  // so that a program reading the pipe gets the data alone.
  const bool on_stdout = std::any_of(outputs.begin(), outputs.end(),
                                     [](const ReportOutput& o) { return o.to_standard_output(); });
  std::ostream& printed = on_stdout ? io.err : io.out;
  std::unique_ptr<store::Repository> repository;
  if (com::Status s = store::ResolveRepository(*repo, &repository); !s.ok()) {
    return InputFailure(self, io, s);
  }
  std::unique_ptr<store::History> history;
  if (com::Status s = repository->OpenHistory(&history); !s.ok()) return InputFailure(self, io, s);
  const std::string group = in.value_or("group", "");
  // An empty group means the whole repository further on, so an empty value given by hand, as from
  // an unset shell variable, is refused instead of quietly widening the list.
  if (in.value("group") && group.empty()) return UsageError(self, io, "--group needs a group's path");
  std::vector<store::RunTally> all;
  if (com::Status s = history->Runs(group, &all); !s.ok()) return Failure(self, io, s);
  std::vector<store::RunTally> runs;
  // A run without a tally has no result below the group. The kept ones are moved out of the full
  // list, so after this loop only its size may be used.
  for (store::RunTally& r : all) {
    if (r.tally) runs.push_back(std::move(r));
  }
  // The order of these cases matters: each later one takes for granted that the earlier reasons
  // for an empty list are ruled out, so that the message names the real one.
  if (!history->keeps_runs()) {
    printed << MessageForTerminal(*repo) << " keeps no runs: it was written by a kiv that kept "
               "only the latest records; the next import of test results starts keeping them\n";
  } else if (all.empty()) {
    printed << MessageForTerminal(*repo) << " holds no runs yet: a run is one import of test "
               "results (kiv import FILE... --repo REPO)\n";
  } else if (runs.empty() && !group.empty()) {
    // A group that no run touched: one the tree has, or a mistyped one.
    std::shared_ptr<const model::Model> model;
    // The tree is opened only here, to tell a known group without results from a name that does
    // not exist; the usual listing does without it.
    if (com::Status s = repository->Open(&model); !s.ok()) return InputFailure(self, io, s);
    int32_t found = -1;
    if (!model->FindGroup(com::Text::FromUtf8(group), &found).ok()) {
      return Failure(self, io,
                     com::Status::InvalidArgument(
                         *repo + ": no group \"" + group + "\"" +
                         DidYouMean(NearestGroups(*model, group), QuotedForTerminal)));
    }
    printed << "no run has results below " << QuotedForTerminal(group) << '\n';
  } else {
    printed << Table(runs);
    // With 15 runs kept and 12 shown this says that 3 more runs have no results below the group.
    // Without a group the two sizes are expected to agree and nothing is added.
    if (runs.size() < all.size()) {
      printed << Counted(static_cast<int64_t>(all.size() - runs.size()), "more run")
              << " of the repository " << (all.size() - runs.size() == 1 ? "has" : "have")
              << " no results below " << QuotedForTerminal(group) << '\n';
    }
  }
  // Reached for an empty list too: the CSV then holds its heading alone and the JSON an empty
  // array, so a pipeline still finds its files. A mistyped group has returned before this.
  for (const ReportOutput& output : outputs) {
    const std::string bytes = output.option == "csv" ? Csv(runs) : Json(group, runs);
    if (com::Status s = WriteOutput(output, bytes, io.out); !s.ok()) return Failure(self, io, s);
    if (output.to_standard_output()) {
      printed << "wrote the " << output.format << " to standard output\n";
    } else {
      printed << "wrote " << MessageForTerminal(output.file) << " (" << output.format << ")\n";
    }
  }
  return kExitOk;
}

// Turns exactly one of the two options into a PruneRequest, has the repository carry it out and
// reports what was removed, kept and freed. Nothing is opened until the options have been read
// without error.
int RunPrune(const Command& self, const Invocation& in, Io& io) {
  std::string problem;
  const std::string* repo = NamedRepository(in, 0, &problem);
  if (!repo) return UsageError(self, io, problem);
  const std::string* keep = in.value("keep");
  const std::string* before = in.value("before");
  // True when both are given and when neither is: the two tests then have the same value.
  if ((keep != nullptr) == (before != nullptr)) {
    return UsageError(self, io, "name --keep N or --before DATE, one of the two");
  }
  store::PruneRequest request;
  if (keep) {
    int64_t n = 0;
    // The lower bound of 1 refuses --keep 0, which would ask for every run to go.
    if (!ParseInteger(*keep, 1, INT64_MAX, &n)) {
      return UsageError(self, io, "--keep takes a whole number from 1: the runs to keep (a prune "
                                  "never removes every run)");
    }
    request.keep = n;
  } else {
    int64_t micros = 0;
    std::string why;
    if (!store::ParseIsoTime(*before, &micros, &why)) {
      return UsageError(self, io, "--before " + *before + ": " + why);
    }
    // Microseconds, as ParseIsoTime gives them; the other field of the request is left as it was
    // constructed.
    request.before = micros;
  }
  std::unique_ptr<store::Repository> repository;
  if (com::Status s = store::ResolveRepository(*repo, &repository); !s.ok()) {
    return InputFailure(self, io, s);
  }
  store::PruneSummary summary;
  if (com::Status s = repository->Prune(request, &summary); !s.ok()) return Failure(self, io, s);
  io.out << "removed " << Counted(summary.runs_removed, "run") << ", "
         << Counted(summary.results_removed, "result") << " and "
         << Counted(summary.texts_removed, "stored text")
         << " that nothing referred to any more; " << Counted(summary.runs_left, "run") << " left\n";
  // Explains why more runs may be left than --keep asked for.
  if (summary.runs_kept_for_tests > 0) {
    io.out << "kept " << Counted(summary.runs_kept_for_tests, "older run")
           << " that hold the latest result of some test, which a prune never removes\n";
  }
  if (summary.bytes_freed > 0) {
    io.out << "gave " << summary.bytes_freed << " bytes back to the file system\n";
  }
  if (!summary.how_to_shrink.empty()) io.out << MessageForTerminal(summary.how_to_shrink) << '\n';
  return kExitOk;
}

}  // namespace

// The entry for runs. REPO may come as an argument or by --repo, so no least number of arguments
// is set and RunRuns reports a missing name itself. The option names here must match the ones it
// looks up, and "csv" also picks the format there.
Command RunsCommand() {
  return {
      .name = "runs",
      .summary = "list the runs of test results a repository keeps",
      .usage = "REPO [--group PATH] [--csv F] [--json F]",
      .description =
          "Lists the runs REPO keeps, oldest first and newest last: each run's number, time "
          "(UTC), label and files, and how many of its results below PATH (group names from "
          "the top joined by \"/\"; the whole repository without --group) passed, failed, did "
          "not run or have another status, with their total duration. A run is one import of "
          "test results; runs are in order of time, then of number. With --group, the runs "
          "that have no result below the group are left out, and counted.\n"
          "\n"
          "The counts are written with each run, so listing them reads no result. F is a file, "
          "or '-' for standard output (which then carries that output alone); outputs are "
          "written whole or not at all. REPO may also be named by --repo, and may be a "
          "PostgreSQL connection, as for import.\n"
          "\n"
          "Example: kiv runs ci.kiv --group surefire-reports --csv runs.csv",
      .options = {{"repo", "REPO", "the repository to read (instead of the argument REPO)"},
                  {"group", "PATH", "count the results below this group"},
                  {"csv", "F", "write the runs as CSV to F"},
                  {"json", "F", "write the runs as JSON to F"}},
      .max_arguments = 1,
      .run = RunRuns,
  };
}

// The entry for prune. The table of options cannot say that --keep and --before exclude each
// other, so the usage line states it and RunPrune enforces it.
Command PruneCommand() {
  return {
      .name = "prune",
      .summary = "remove old runs and their results from a repository",
      .usage = "REPO (--keep N | --before DATE)",
      .description =
          "Removes the oldest runs of REPO, keeping the newest N (--keep N), or the runs that "
          "took place before DATE (--before, ISO 8601: 2024-05-01, or with a time; without a "
          "zone, UTC), with their results and tallies and the messages and details nothing "
          "refers to any more, in one write. A run that holds the latest result of some test "
          "is kept, whatever its age; the records the reports count are never touched. A "
          "prune that would remove every run, and a date in the future, are refused. On a "
          "file, the room freed is given back to the file system. REPO may also be named by "
          "--repo, and may be a PostgreSQL connection.\n"
          "\n"
          "Example: kiv prune ci.kiv --keep 200",
      .options = {{"repo", "REPO", "the repository to prune (instead of the argument REPO)"},
                  {"keep", "N", "keep the newest N runs"},
                  {"before", "DATE", "remove the runs before DATE"}},
      .max_arguments = 1,
      .run = RunPrune,
  };
}

}  // namespace kiv::cli
