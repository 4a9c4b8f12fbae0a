// tests: the tests below a group and how each stands, or those of one run,
// the flaky ones, or the slowest (kiv/history's lists), as a table for a
// person or as CSV and JSON for a program.
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv/cli/commands.h"
#include "kiv/cli/list_json.h"
#include "kiv/cli/list_names.h"
#include "kiv/cli/list_table.h"
#include "kiv/cli/report_outputs.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/history/flaky.h"
#include "kiv/history/slowest.h"
#include "kiv/history/test_list.h"
#include "kiv/store/run_time.h"

namespace kiv::cli {
namespace {

// RunTests compares these names with ReportOutput::option, and treats whatever is not "csv" as
// JSON; a third format needs a branch in each of its lambdas.
constexpr OutputFormat kListFormats[] = {{"csv", "CSV"}, {"json", "JSON"}};

// A status as a cell: a missing one and the empty one told apart.
std::string StatusCell(const com::Text& status) {
  if (status.is_null()) return "(none)";
  if (status.view().empty()) return "\"\"";
  return ForTerminal(status.ToUtf8());
}

// For run numbers where 0 means that there is no such run, so that the table shows a dash and not
// a run 0.
std::string NumberCell(int64_t n) { return n == 0 ? "-" : std::to_string(n); }

// An empty group is the whole repository. The words are made to follow a noun, as in: no test
// record below "CI/main".
std::string Where(const std::string& group) {
  return group.empty() ? "in the repository" : "below " + QuotedForTerminal(group);
}

// The label is left out when empty: a run 12 labelled nightly reads run 12 (TIME, "nightly"), and
// without the label run 12 (TIME).
std::string RunDescribed(const store::Run& run) {
  std::string text = "run " + std::to_string(run.number) + " (" + store::FormatIsoTime(run.time);
  if (!run.label.empty()) text += ", " + QuotedForTerminal(run.label);
  return text + ")";
}

// What the filters asked for, for the line under the table.
std::string FilterText(const std::vector<com::Text>& statuses, bool failed, const std::vector<int32_t>& kinds) {
  std::vector<std::string> parts;
  std::string status;
  // Statuses are alternatives, so they are joined by "or": Pass and Not Run together with --failed
  // read: with status "Pass" or "Not Run" or "Fail".
  for (const com::Text& s : statuses) status += (status.empty() ? "" : " or ") + QuotedForTerminal(s.ToUtf8());
  if (failed) status += (status.empty() ? "" : " or ") + std::string("\"Fail\"");
  if (!status.empty()) parts.push_back("with status " + status);
  std::string kind;
  for (int32_t k : kinds) kind += (kind.empty() ? "" : " or ") + KindText(k);
  if (!kind.empty()) parts.push_back("of kind " + kind);
  std::string text;
  // Each part brings its own leading space, so the result can follow Where() directly, and is
  // empty when no filter was given.
  for (const std::string& p : parts) text += " " + p;
  return text;
}

// Where a list goes: `outputs` are the files or standard output asked for by option, `printed` is
// the stream for the table and the messages. `printed` is borrowed from Io, not owned, and
// `printed_fd` must be the descriptor of that same stream, as the table's width is taken from it.
struct Output {
  std::vector<ReportOutput> outputs;
  std::ostream* printed;
  int printed_fd;
};

// Asks `bytes` for the content of one output at a time, just before writing it. The first failure
// ends the loop, so outputs before it stay written and those after it are not tried.
int WriteAll(const Command& self, Io& io, const Output& o, const std::function<std::string(const ReportOutput&)>& bytes) {
  for (const ReportOutput& output : o.outputs) {
    const std::string b = bytes(output);
    const com::Status s = WriteOutput(output, b, "", io.out, *o.printed);
    if (!s.ok()) return Failure(self, io, s);
  }
  return kExitOk;
}

// ---- the tests and how each stands --------------------------------------

std::string TestsCsv(const history::TestList& list) {
  // The records below give their fields by position, so a column added or moved here must be added
  // or moved there too.
  std::string csv = CsvRecord({"path", "status", "kind", "duration", "run", "outcome", "attempts", "fail_since",
                               "last_pass", "message"});
  for (const history::TestRow& r : list.rows) {
    // A field that has no value is left empty rather than 0: the run and the attempts without a
    // result, the duration when none is known, and fail_since and last_pass when they are 0. The
    // kind is the number, where the table has its name.
    csv += CsvRecord({r.path, r.status.ToUtf8(), std::to_string(r.kind), r.duration ? Seconds(*r.duration) : "",
                      r.has_result ? std::to_string(r.run) : "", std::string(store::OutcomeName(r.outcome)),
                      r.has_result ? std::to_string(r.attempts) : "", r.fail_since ? std::to_string(r.fail_since) : "",
                      r.last_pass ? std::to_string(r.last_pass) : "", r.message});
  }
  return csv;
}

// `run` is empty for the list of test records and holds the run's number for the results of one
// run. It is written as "run" and also decides which keys each test has.
std::string TestsJson(const std::string& group, const std::optional<int64_t>& run, const history::TestList& list) {
  nlohmann::ordered_json out;
  out["group"] = group;
  out["run"] = run ? nlohmann::ordered_json(*run) : nlohmann::ordered_json(nullptr);
  out["from_records"] = list.from_records;
  out["note"] = list.note.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(list.note);
  out["total"] = list.total;
  nlohmann::ordered_json tests = nlohmann::ordered_json::array();
  for (const history::TestRow& r : list.rows) {
    nlohmann::ordered_json t;
    t["path"] = r.path;
    t["status"] = TextJson(r.status);
    t["kind"] = r.kind;
    t["duration_seconds"] = SecondsJson(r.duration);
    // Without a result the run, the outcome and the attempts are null, so that a reader does not
    // take a default value for a real one.
    t["run"] = r.has_result ? nlohmann::ordered_json(r.run) : nlohmann::ordered_json(nullptr);
    t["outcome"] = r.has_result ? nlohmann::ordered_json(store::OutcomeName(r.outcome)) : nlohmann::ordered_json(nullptr);
    t["attempts"] = r.has_result ? nlohmann::ordered_json(r.attempts) : nlohmann::ordered_json(nullptr);
    // Since when a test fails is told only in the list of records. The results of one run say
    // instead whether the test is still in the tree, as a run may have tests that are gone from
    // it.
    if (!run) {
      t["fail_since"] = RunNumberJson(r.fail_since);
      t["last_pass"] = RunNumberJson(r.last_pass);
    } else {
      t["in_tree"] = r.in_tree;
    }
    t["message"] = r.message.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.message);
    tests.push_back(std::move(t));
  }
  out["tests"] = std::move(tests);
  return JsonDocument(out);
}

// Builds the columns first and then each row's cells in the same order. Both branch on `of_run` in
// the same way, so a change to one branch needs the same change in the other: four shared columns,
// then one or three, then the message.
std::string TestsTable(const history::TestList& list, bool of_run, std::size_t width) {
  std::vector<TableColumn> columns = {{"test", false, true}, {"status"}, {"kind"}, {"time s", true}};
  if (of_run) {
    columns.push_back({"outcome"});
  } else {
    columns.push_back({"run", true});
    columns.push_back({"fails since", true});
    columns.push_back({"last passed", true});
  }
  columns.push_back({"message"});
  std::vector<std::vector<std::string>> rows;
  rows.reserve(list.rows.size());
  for (const history::TestRow& r : list.rows) {
    std::vector<std::string> row = {ForTerminal(r.path), StatusCell(r.status), KindText(r.kind),
                                    r.duration ? Seconds(*r.duration) : "-"};
    if (of_run) {
      row.push_back(r.outcome == store::Outcome::kNone ? "-" : std::string(store::OutcomeName(r.outcome)));
    } else {
      row.push_back(r.has_result ? std::to_string(r.run) : "-");
      row.push_back(NumberCell(r.fail_since));
      // Three cases: a last_pass of 7 shows 7; 0 with a result shows "never", as the test has run
      // but no pass is known; 0 without a result shows "-", as nothing can be said.
      row.push_back(r.last_pass ? std::to_string(r.last_pass) : r.has_result ? "never" : "-");
    }
    row.push_back(ForTerminal(r.message));
    rows.push_back(std::move(row));
  }
  return FormatTable(columns, rows, width);
}

// ---- flaky ------------------------------------------------------------

std::string Score(double score) {
  // Two decimals for the table and the CSV: 3 changes over 10 runs are 3/9, shown as 0.33.
  char text[16];
  std::snprintf(text, sizeof text, "%.2f", score);
  return text;
}

std::string FlakyCsv(const history::FlakyList& list) {
  // The column passed_on_retry is the field `retried`, which the table heads "on a retry"; the
  // names must stay in the order of the fields below.
  std::string csv =
      CsvRecord({"path", "score", "changes", "runs", "passed", "failed", "passed_on_retry", "status", "latest_run"});
  for (const history::FlakyRow& r : list.rows) {
    csv += CsvRecord({r.path, Score(r.score), std::to_string(r.changes), std::to_string(r.runs),
                      std::to_string(r.passed), std::to_string(r.failed), std::to_string(r.retried),
                      r.status.ToUtf8(), std::to_string(r.latest_run)});
  }
  return csv;
}

std::string FlakyJson(const std::string& group, const history::FlakyList& list) {
  nlohmann::ordered_json out;
  out["group"] = group;
  out["window"] = list.window;
  out["note"] = list.note.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(list.note);
  out["total"] = list.total;
  nlohmann::ordered_json tests = nlohmann::ordered_json::array();
  for (const history::FlakyRow& r : list.rows) {
    nlohmann::ordered_json t;
    t["path"] = r.path;
    // The score goes out as the number it is, not rounded to two decimals as Score does for the
    // CSV and the table.
    t["score"] = r.score;
    t["changes"] = r.changes;
    t["runs"] = r.runs;
    t["passed"] = r.passed;
    t["failed"] = r.failed;
    t["passed_on_retry"] = r.retried;
    t["status"] = TextJson(r.status);
    t["latest_run"] = r.latest_run;
    tests.push_back(std::move(t));
  }
  out["tests"] = std::move(tests);
  return JsonDocument(out);
}

// ---- slowest ----------------------------------------------------------

std::string RecentText(const std::vector<history::RecentDuration>& recent, const char* between) {
  // A run without a duration keeps its place as "-", so that the other times stay in line with
  // their runs.
  std::string text;
  for (const history::RecentDuration& d : recent) {
    if (!text.empty()) text += between;
    text += d.duration ? Seconds(*d.duration) : "-";
  }
  return text;
}

// Each row reads list.run, so a list with rows must have a run. RunTests keeps to this by writing
// the header alone when there is none.
std::string SlowCsv(const history::SlowList& list) {
  std::string csv = CsvRecord({"path", "duration", "status", "run", "recent"});
  for (const history::SlowRow& r : list.rows) {
    std::string recent;
    // All recent runs go into one field as RUN:SECONDS pairs parted by spaces. A run without a
    // duration keeps its number and the colon, as in "11:".
    for (const history::RecentDuration& d : r.recent) {
      recent += (recent.empty() ? "" : " ") + std::to_string(d.run) + ":" + (d.duration ? Seconds(*d.duration) : "");
    }
    csv += CsvRecord({r.path, Seconds(r.duration), r.status.ToUtf8(), std::to_string(list.run->number), recent});
  }
  return csv;
}

// Unlike SlowCsv this can be called for a list without a run: "run" is then null and the note, if
// there is one, says why.
std::string SlowJson(const std::string& group, const history::SlowList& list) {
  nlohmann::ordered_json out;
  out["group"] = group;
  out["run"] = list.run ? RunJson(*list.run) : nlohmann::ordered_json(nullptr);
  out["note"] = list.note.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(list.note);
  out["timed"] = list.timed;
  nlohmann::ordered_json tests = nlohmann::ordered_json::array();
  for (const history::SlowRow& r : list.rows) {
    nlohmann::ordered_json t;
    t["path"] = r.path;
    // Durations are held in millionths of a second: 2500000 is written as 2.5.
    t["duration_seconds"] = static_cast<double>(r.duration) / 1e6;
    t["status"] = TextJson(r.status);
    nlohmann::ordered_json recent = nlohmann::ordered_json::array();
    for (const history::RecentDuration& d : r.recent) {
      // The inner pairs each begin with a string, so nlohmann::json makes an object of them and
      // not an array of arrays.
      recent.push_back({{"run", d.run}, {"duration_seconds", SecondsJson(d.duration)}});
    }
    t["recent"] = std::move(recent);
    tests.push_back(std::move(t));
  }
  out["tests"] = std::move(tests);
  return JsonDocument(out);
}

// ---- the command --------------------------------------------------------

int RunTests(const Command& self, const Invocation& in, Io& io) {
  // Goes in three stages: the options are checked, the repository is opened, then one of three
  // lists is read (flaky, slowest, or the tests themselves). Each list is first printed for a
  // person and then written to the outputs by WriteAll. Usage errors are found before the
  // repository is opened, and a group that is not found ends the command before anything is
  // printed or written.
  std::string problem;
  const std::string* repo = NamedRepository(in, 0, &problem);
  if (!repo) return UsageError(self, io, problem);
  Output o;
  if (problem = CheckOutputs(in, kListFormats, *repo, &o.outputs); !problem.empty()) {
    return UsageError(self, io, problem);
  }
  // An output sent to "-" must have standard output to itself, so that a program can parse it; the
  // table and the messages then go to standard error.
  const bool to_stdout = AnyToStandardOutput(o.outputs);
  o.printed = to_stdout ? &io.err : &io.out;
  // Chosen by the same condition as the stream above. If the two parted, the table would be cut to
  // the width of the wrong descriptor.
  o.printed_fd = to_stdout ? STDERR_FILENO : STDOUT_FILENO;
  std::string group;
  if (!ListGroup(in, &group, &problem)) return UsageError(self, io, problem);

  const bool flaky = in.flag("flaky");
  const std::string* slowest = in.value("slowest");
  // Options that narrow the list of tests. The other two lists do not read them, so giving one
  // there is refused rather than passed over in silence.
  const bool filters = in.value("status") || in.value("kind") || in.flag("failed") || in.value("run");
  if (flaky && slowest) return UsageError(self, io, "--flaky and --slowest are two lists; ask for one");
  if ((flaky || slowest) && filters) {
    return UsageError(self, io, std::string(flaky ? "--flaky" : "--slowest") +
                                    " lists over the runs, below --group; --status, --kind, --failed and --run "
                                    "are for the list of tests");
  }
  int64_t window = history::kDefaultFlakyWindow;
  // Refused without --flaky or --slowest even when the number is good, as the list of tests has no
  // window. Without the option `window` keeps its default.
  if (const std::string* w = in.value("window")) {
    if (!flaky && !slowest) return UsageError(self, io, "--window goes with --flaky or --slowest");
    if (!ParseInteger(*w, 1, 100000, &window)) {
      return UsageError(self, io, "--window takes a whole number of runs from 1");
    }
  }
  // Stays 0 only when --slowest is absent, and is then not read. A given number lies between 1 and
  // 1000000, so the later cast to std::size_t keeps its value.
  int64_t slow_n = 0;
  if (slowest && !ParseInteger(*slowest, 1, 1000000, &slow_n)) {
    return UsageError(self, io, "--slowest takes a whole number of tests from 1");
  }
  std::vector<int32_t> kinds;
  if (!ParseKinds(in.values("kind"), &kinds, &problem)) return UsageError(self, io, problem);
  std::vector<com::Text> statuses;
  for (const std::string& s : in.values("status")) statuses.push_back(com::Text::FromUtf8(s));

  std::unique_ptr<store::Repository> repository;
  if (com::Status s = store::ResolveRepository(*repo, &repository); !s.ok()) return InputFailure(self, io, s);
  std::unique_ptr<history::Lists> lists;
  if (com::Status s = history::Lists::Open(*repository, &lists); !s.ok()) return InputFailure(self, io, s);
  std::ostream& printed = *o.printed;
  // Taken from the descriptor the table is printed to, which is standard error when an output has
  // standard output.
  const std::size_t width = TableWidth(o.printed_fd);

  if (flaky) {
    history::FlakyList list;
    // SIZE_MAX sets no limit on the rows, as the CSV and the JSON promise every row.
    if (com::Status s = history::FindFlaky(*lists, group, window, SIZE_MAX, &list); !s.ok()) {
      return Failure(self, io, s);
    }
    if (!list.group_found) return Failure(self, io, NoGroup(*repository, group));
    // A note takes the place of the table. The outputs are still written after it, and the JSON
    // carries the note.
    if (!list.note.empty()) {
      printed << MessageForTerminal(list.note) << '\n';
    } else if (list.rows.empty()) {
      printed << "no flaky test " << Where(group) << " within the last " << Counted(window, "run") << '\n';
    } else {
      std::vector<std::vector<std::string>> rows;
      // The cells follow the column list given to FormatTable below, by position. Path and status
      // go through the terminal escapes, as they may hold anything; the others are numbers.
      for (const history::FlakyRow& r : list.rows) {
        rows.push_back({ForTerminal(r.path), Score(r.score), std::to_string(r.changes), std::to_string(r.runs),
                        std::to_string(r.passed), std::to_string(r.failed), std::to_string(r.retried),
                        StatusCell(r.status)});
      }
      printed << FormatTable({{"test", false, true}, {"score", true}, {"changes", true}, {"runs", true},
                              {"passed", true}, {"failed", true}, {"on a retry", true}, {"now"}},
                             rows, width)
              << Counted(list.total, "flaky test") << " " << Where(group) << ", each over its last "
              << Counted(window, "run") << " that ran it\n";
    }
    // The lambda refers to `list` and `group`, which is sound because WriteAll has finished with
    // it before this function returns.
    return WriteAll(self, io, o, [&](const ReportOutput& out) {
      return out.option == "csv" ? FlakyCsv(list) : FlakyJson(group, list);
    });
  }

  if (slowest) {
    history::SlowList list;
    if (com::Status s = history::SlowestTests(*lists, group, static_cast<std::size_t>(slow_n),
                                              static_cast<std::size_t>(window), &list);
        !s.ok()) {
      return Failure(self, io, s);
    }
    if (!list.group_found) return Failure(self, io, NoGroup(*repository, group));
    // The order of the cases matters: the last two describe *list.run, so a missing run has to be
    // caught before them.
    if (!list.note.empty()) {
      printed << MessageForTerminal(list.note) << '\n';
    } else if (!list.run) {
      printed << "no run has results " << Where(group) << '\n';
    } else if (list.rows.empty()) {
      printed << "no test " << Where(group) << " has a duration in " << RunDescribed(*list.run) << '\n';
    } else {
      // A single row is "the slowest test" without a number; three rows are "the 3 slowest tests".
      // The count is of the rows found, which may be fewer than asked for, and list.timed is how
      // many tests they were chosen from.
      printed << "the " << (list.rows.size() == 1 ? std::string("slowest test") : std::to_string(list.rows.size()) + " slowest tests")
              << " of " << RunDescribed(*list.run) << " " << Where(group) << ", of " << list.timed
              << " with a duration; earlier runs after it, latest first:\n";
      std::vector<std::vector<std::string>> rows;
      for (const history::SlowRow& r : list.rows) {
        // The first recent entry is the run the table is about, whose time has its own column, so
        // it is dropped: of runs 12, 11 and 10 the cell shows 11 and 10. An empty list must start
        // at 0, as stepping past its end is undefined. CSV and JSON keep all the entries.
        const std::vector<history::RecentDuration> earlier(r.recent.begin() + (r.recent.empty() ? 0 : 1),
                                                           r.recent.end());
        rows.push_back({ForTerminal(r.path), Seconds(r.duration), StatusCell(r.status), RecentText(earlier, " ")});
      }
      printed << FormatTable({{"test", false, true}, {"time s", true}, {"status"}, {"earlier runs, s"}}, rows,
                             width);
    }
    // Without a run there are no rows to give, so the CSV is its header alone. The header must
    // stay the same as the one in SlowCsv, so that a reader finds the same columns in both cases.
    if (!list.run) {
      return WriteAll(self, io, o, [&](const ReportOutput& out) {
        return out.option == "csv" ? CsvRecord({"path", "duration", "status", "run", "recent"}) : SlowJson(group, list);
      });
    }
    return WriteAll(self, io, o, [&](const ReportOutput& out) {
      return out.option == "csv" ? SlowCsv(list) : SlowJson(group, list);
    });
  }

  history::TestQuery query;
  query.group = group;
  query.statuses = statuses;
  // --failed is passed on by itself and not added to `statuses`, so CheckStatuses below sees only
  // the texts the user typed.
  query.failed = in.flag("failed");
  query.kinds = kinds;
  // RUN may be a number or a label, and ResolveRun turns either into the number. When the option
  // is absent query.run stays empty, which is what selects the test records instead of the results
  // of a run.
  if (const std::string* run = in.value("run")) {
    int64_t number = 0;
    if (com::Status s = ResolveRun(*lists, *run, &number); !s.ok()) return Failure(self, io, s);
    query.run = number;
  }
  history::TestList list;
  if (com::Status s = history::ListTests(*lists, query, &list); !s.ok()) return Failure(self, io, s);
  if (!list.group_found) return Failure(self, io, NoGroup(*repository, group));
  // Only an empty list is worth the further look at whether the statuses given are plausible. It
  // comes before any printing, so a status that CheckStatuses refuses gives an error and no "no
  // test" line.
  if (list.total == 0 && !statuses.empty()) {
    if (com::Status s = CheckStatuses(*lists, group, statuses, query.run); !s.ok()) return Failure(self, io, s);
  }
  const std::string filter = FilterText(statuses, query.failed, kinds);
  if (query.run) {
    // Found again only for the heading. The status is dropped on purpose: if the run is not found
    // the pointer stays null, the heading is left out and the list is still shown.
    const store::Run* run = nullptr;
    (void)lists->FindRun(*query.run, &run);
    if (run) printed << RunDescribed(*run) << ", its results " << Where(group) << ":\n";
  }
  // The outputs are written for an empty list as well, so a program that reads them gets a header
  // or an empty "tests" array and not a missing file.
  if (list.rows.empty()) {
    printed << "no test " << (query.run ? "result " : "record ") << Where(group)
            << (filter.empty() ? "" : filter) << '\n';
  } else {
    // The wording follows the list: "test result" for the rows of a run, "test record" for the
    // current state. The filter text ends the line, so that a short list shows what it was
    // narrowed by.
    printed << TestsTable(list, query.run.has_value(), width) << Counted(list.total, query.run ? "test result" : "test record")
            << " " << Where(group) << filter << '\n';
  }
  // Here the note follows the table, unlike in the other two lists, because the rows are still of
  // use beside it.
  if (!list.note.empty()) printed << MessageForTerminal(list.note) << '\n';
  return WriteAll(self, io, o, [&](const ReportOutput& out) {
    return out.option == "csv" ? TestsCsv(list) : TestsJson(group, query.run, list);
  });
}

}  // namespace

// The last `true` on "status" and "kind" marks options that may be repeated, which RunTests reads
// with values(); it reads the others with value() or flag(). The 10 runs named in the texts are
// the default window written out, to be kept equal to history::kDefaultFlakyWindow.
Command TestsCommand() {
  return {
      .name = "tests",
      .summary = "list the tests below a group: status, duration, message, since when they fail",
      .usage = "REPO [--group PATH] [--status TEXT]... [--kind KIND]... [--failed] [--run RUN] "
               "[--flaky [--window N]] [--slowest N] [--csv F] [--json F]",
      .description =
          "Lists the test records below PATH (group names from the top joined by \"/\"; the whole "
          "repository without --group, or with --group /), one row each, as the Tests report counts "
          "them: the record's status and kind and, for a test whose results REPO keeps, its current "
          "result (the run its records are from: the duration, and the first line of its message) "
          "and since when it fails (the first run of the failures since it last passed) and the last "
          "run it passed in. A repository without runs (kiv demo, a JSON import) lists its records "
          "alone, and says so.\n"
          "\n"
          "--status and --kind keep the tests of any of the statuses (exact texts, such as Pass, "
          "Fail, \"Not Run\") and kinds given; --failed is short for --status Fail. --run RUN lists "
          "that run's results below PATH instead (a run is named by its number or its label), tests "
          "gone from the tree since among them.\n"
          "\n"
          "--flaky lists the flaky tests: those whose outcome both passed and failed within the last N "
          "runs that ran them (--window N, 10 unless given), of the tests that ran within the last N "
          "runs below PATH. A run ran a test when its result passed or failed; a run in which the "
          "test passed on a retry (failed, then passed when run again) counts as both, and as a "
          "change from the run before and to the run after. The score is the number of changes "
          "between the runs that follow each other, divided by the runs less one: 0 never changed, "
          "1 changed every time. The most flaky come first.\n"
          "\n"
          "--slowest N lists the N slowest tests of the latest run below PATH, with their durations "
          "in the runs before (as many as --window says); kiv runs has each run's total.\n"
          "\n"
          "The table is cut to the terminal's width. F is a file, or '-' for standard output (which "
          "then carries that output alone); CSV and JSON hold every row, whole. REPO may also be "
          "named by --repo, and may be a PostgreSQL connection, as for import.",
      .options = {{"repo", "REPO", "the repository to read (instead of the argument REPO)"},
                  {"group", "PATH", "the tests below this group (/ for the whole repository, the default)"},
                  {"status", "TEXT", "only tests with this status", true},
                  {"kind", "KIND", "only tests of this kind (1 to 5, or unit ... scenario)", true},
                  {"failed", "", "only failing tests (--status Fail)"},
                  {"run", "RUN", "the results of run RUN (its number or label) instead"},
                  {"flaky", "", "the flaky tests over the last runs"},
                  {"window", "N", "the runs --flaky looks at and --slowest shows (10)"},
                  {"slowest", "N", "the N slowest tests of the latest run"},
                  {"csv", "F", "write the list as CSV to F"},
                  {"json", "F", "write the list as JSON to F"}},
      .max_arguments = 1,
      .run = RunTests,
      .example = "kiv tests ci.kiv --group surefire-reports --failed",
  };
}

}  // namespace kiv::cli
