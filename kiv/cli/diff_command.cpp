// diff: what changed between two runs below a group (kiv/history/
// run_diff.h): new failures, fixed, still failing, new tests and gone
// tests, each with its count.
#include <unistd.h>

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
#include "kiv/history/run_diff.h"
#include "kiv/store/run_time.h"

namespace kiv::cli {
namespace {

// RunDiff builds one JSON text and writes the same bytes to each requested output, which holds
// only while this table has a single format. A second entry would need its own bytes chosen in the
// loop at the end of RunDiff.
constexpr OutputFormat kDiffFormats[] = {{"json", "JSON"}};

// Keeps three cases apart that would otherwise all look blank in the table: an absent optional
// gives "-", a null text "(none)", an empty text a pair of quotes.
std::string StatusCell(const std::optional<com::Text>& status) {
  if (!status) return "-";
  if (status->is_null()) return "(none)";
  if (status->view().empty()) return "\"\"";
  return ForTerminal(status->ToUtf8());
}

// With a label the result reads `run 41 (TIME, LABEL)`; without one the bracket closes right after
// the time.
std::string RunLine(const store::Run& run) {
  std::string text = "run " + std::to_string(run.number) + " (" + store::FormatIsoTime(run.time);
  if (!run.label.empty()) text += ", " + QuotedForTerminal(run.label);
  return text + ")";
}

// `list` points into the RunDiff the section was made from and owns nothing, so that diff must
// outlive the section.
struct Section {
  const char* key;       // in the JSON
  const char* heading;   // on the terminal
  const history::DiffList* list;
};

// Both the JSON and the terminal text walk this table, so a list added here appears in both, in
// the same order. Never pass a temporary: the returned pointers would dangle.
std::vector<Section> Sections(const history::RunDiff& d) {
  return {{"new_failures", "new failures", &d.new_failures},
          {"fixed", "fixed", &d.fixed},
          {"still_failing", "still failing", &d.still_failing},
          {"new_tests", "new tests", &d.new_tests},
          {"gone_tests", "gone tests", &d.gone_tests}};
}

// Absent values are written as null rather than left out, so a reader can count on the keys;
// "current" is the exception and appears only when the diff carries it.
std::string DiffJson(const std::string& group, const history::RunDiff& d) {
  nlohmann::ordered_json out;
  out["group"] = group;
  out["before"] = d.before ? RunJson(*d.before) : nlohmann::ordered_json(nullptr);
  out["after"] = d.after ? RunJson(*d.after) : nlohmann::ordered_json(nullptr);
  out["note"] = d.note.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(d.note);
  if (d.current) {
    out["current"] = {{"records", d.current->records}, {"pass", d.current->passed}, {"fail", d.current->failed},
                      {"not_run", d.current->not_run}, {"other", d.current->other}};
  }
  for (const Section& s : Sections(d)) {
    nlohmann::ordered_json list;
    // The list's own count, not the number of rows written under "tests".
    list["total"] = s.list->total;
    nlohmann::ordered_json tests = nlohmann::ordered_json::array();
    for (const history::DiffRow& r : s.list->rows) {
      nlohmann::ordered_json t;
      t["path"] = r.path;
      t["before"] = r.before ? TextJson(*r.before) : nlohmann::ordered_json(nullptr);
      t["after"] = r.after ? TextJson(*r.after) : nlohmann::ordered_json(nullptr);
      t["duration_seconds"] = SecondsJson(r.duration);
      t["message"] = r.message.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(r.message);
      tests.push_back(std::move(t));
    }
    list["tests"] = std::move(tests);
    out[s.key] = std::move(list);
  }
  return JsonDocument(out);
}

// Everything that can be refused from the command line and the output paths is refused before the
// repository is opened.
int RunDiff(const Command& self, const Invocation& in, Io& io) {
  std::string problem;
  const std::vector<std::string>& args = in.arguments();
  const bool by_option = in.value("repo") != nullptr;
  // With --repo, the index is one past the last argument, so no argument is taken for the
  // repository and all of them are runs. `--repo ci.kiv 41 42` passes index 2; `ci.kiv 41 42`
  // passes 0.
  const std::string* repo = NamedRepository(in, by_option ? args.size() : 0, &problem);
  if (!repo) return UsageError(self, io, problem);
  // Skipping the first argument is valid because NamedRepository has already returned null if
  // there was neither an argument nor --repo.
  const std::vector<std::string> runs(args.begin() + (by_option ? 0 : 1), args.end());
  // The limit of three arguments does not cover this: `--repo ci.kiv 40 41 42` passes it with
  // three runs.
  if (runs.size() > 2) return UsageError(self, io, "name at most two runs: the earlier and the later");
  std::vector<ReportOutput> outputs;
  if (problem = CheckOutputs(in, kDiffFormats, *repo, &outputs); !problem.empty()) {
    return UsageError(self, io, problem);
  }
  const bool to_stdout = AnyToStandardOutput(outputs);
  // When the JSON goes to standard output, the readable text moves to stderr so that the two never
  // mix.
  std::ostream& printed = to_stdout ? io.err : io.out;
  std::string group;
  if (!ListGroup(in, &group, &problem)) return UsageError(self, io, problem);

  std::unique_ptr<store::Repository> repository;
  if (com::Status s = store::ResolveRepository(*repo, &repository); !s.ok()) return InputFailure(self, io, s);
  std::unique_ptr<history::Lists> lists;
  if (com::Status s = history::Lists::Open(*repository, &lists); !s.ok()) return InputFailure(self, io, s);
  history::DiffQuery query;
  query.group = group;
  for (std::size_t k = 0; k < runs.size(); ++k) {
    int64_t number = 0;
    if (com::Status s = ResolveRun(*lists, runs[k], &number); !s.ok()) return Failure(self, io, s);
    (k == 0 ? query.before : query.after) = number;
  }
  history::RunDiff diff;
  if (com::Status s = history::DiffRuns(*lists, query, &diff); !s.ok()) return Failure(self, io, s);
  if (!diff.group_found) return Failure(self, io, NoGroup(*repository, group));

  // Measured on the stream that receives the text, which may be a terminal while the other is a
  // pipe.
  const std::size_t width = TableWidth(to_stdout ? STDERR_FILENO : STDOUT_FILENO);
  // A note replaces the comparison. The other branch dereferences both runs unchecked, so it
  // relies on DiffRuns setting `before` and `after` whenever the note is empty.
  if (!diff.note.empty()) {
    printed << MessageForTerminal(diff.note) << '\n';
    if (diff.current) {
      const history::Totals& t = *diff.current;
      printed << (group.empty() ? std::string("in the repository") : "below " + QuotedForTerminal(group)) << ": "
              << Counted(t.records, "test record") << ", " << t.passed << " pass, " << t.failed << " fail, "
              << t.not_run << " not run, " << t.other << " other\n";
    }
  } else {
    printed << RunLine(*diff.before) << " to " << RunLine(*diff.after) << ", "
            << (group.empty() ? std::string("in the repository") : "below " + QuotedForTerminal(group)) << ":\n";
    for (const Section& s : Sections(diff)) {
      // An empty list still gets its heading, as `fixed (0)`; the colon comes only when a table
      // follows.
      printed << '\n' << s.heading << " (" << s.list->total << ")" << (s.list->rows.empty() ? "\n" : ":\n");
      if (s.list->rows.empty()) continue;
      std::vector<std::vector<std::string>> rows;
      for (const history::DiffRow& r : s.list->rows) {
        // Paths and messages go through ForTerminal here, while DiffJson writes them as they are.
        rows.push_back({ForTerminal(r.path), StatusCell(r.before), StatusCell(r.after),
                        r.duration ? Seconds(*r.duration) : "-", ForTerminal(r.message)});
      }
      printed << FormatTable({{"test", false, true},
                              {"before"},
                              {"after"},
                              {"time s", true},
                              {"message"}},
                             rows, width);
    }
  }
  const std::string bytes = outputs.empty() ? std::string() : DiffJson(group, diff);
  for (const ReportOutput& output : outputs) {
    // The first failed write ends the command; outputs written before it stay, and the text has
    // already been printed.
    if (com::Status s = WriteOutput(output, bytes, "", io.out, printed); !s.ok()) {
      return Failure(self, io, s);
    }
  }
  return kExitOk;
}

}  // namespace

// The minimum number of arguments stays 0 because --repo can name the repository; the maximum of 3
// is REPO, RUN-A and RUN-B.
Command DiffCommand() {
  return {
      .name = "diff",
      .summary = "what changed between two runs: new failures, fixed, still failing, new and gone tests",
      .usage = "REPO [RUN-A [RUN-B]] [--group PATH] [--json F]",
      .description =
          "Compares run RUN-A with the later run RUN-B, below PATH (group names from the top joined by "
          "\"/\"; the whole repository without --group), test by test, matched by path: the new "
          "failures (failing in RUN-B and not in RUN-A, a new test that fails among them), the tests "
          "fixed (failing in RUN-A, passing in RUN-B), those still failing, the new tests (in RUN-B "
          "only) and the gone ones (in RUN-A only), each list with its count. Without runs named, "
          "RUN-A and RUN-B are the last two runs with results below PATH; with RUN-A alone, RUN-B is "
          "the latest of them. A run is named by its number (kiv runs lists them) or by its label.\n"
          "\n"
          "F is a file, or '-' for standard output (which then carries the JSON alone). REPO may "
          "also be named by --repo, and may be a PostgreSQL connection.",
      .options = {{"repo", "REPO", "the repository to read (instead of the argument REPO)"},
                  {"group", "PATH", "compare the results below this group"},
                  {"json", "F", "write the lists as JSON to F"}},
      .max_arguments = 3,
      .run = RunDiff,
      .example = "kiv diff ci.kiv 41 42 --group surefire-reports",
  };
}

}  // namespace kiv::cli
