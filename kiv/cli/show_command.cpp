// show: one test in full (kiv/history/test_detail.h): its records now, its
// latest result with every detail its file gave, and its results over the
// last runs.
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/cli/commands.h"
#include "kiv/cli/list_names.h"
#include "kiv/cli/list_table.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/history/slowest.h"
#include "kiv/history/test_detail.h"
#include "kiv/store/run_time.h"

namespace kiv::cli {
namespace {

// Keeps three cases apart that would otherwise look alike: no status at all, a status that is the
// empty string, shown as two quotes, and a status with text, escaped for the terminal.
std::string StatusText(const com::Text& status) {
  if (status.is_null()) return "(no status)";
  if (status.view().empty()) return "\"\"";
  return ForTerminal(status.ToUtf8());
}

// A long text as lines, each escaped where it must be and indented; how
// much was cut when it was stored is said after it.
void PrintText(std::ostream& out, std::string_view heading, const store::LongText& text, std::string_view indent) {
  // A single line that was kept whole goes beside its heading. A text that was cut takes the long
  // form even without a newline, so that the note on the missing bytes has its place.
  if (text.text.find('\n') == std::string::npos && text.cut == 0) {
    out << indent << heading << ": " << MessageForTerminal(text.text) << '\n';
    return;
  }
  out << indent << heading << ":\n";
  std::string_view rest = text.text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // Lines that end in CR LF lose the CR too, which would otherwise be handed on as part of the
    // text.
    if (line.ends_with('\r')) line.remove_suffix(1);
    out << indent << "  " << MessageForTerminal(line) << '\n';
    // The last line has no newline to step over. A text that does end in one leaves the rest empty
    // instead, so "a\n" prints one line and no blank one after it.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (text.cut > 0) out << indent << "  (" << text.cut << " more bytes were cut when it was kept)\n";
}

// One line from the parts that are there: the status and kind always, the outcome unless it is
// kNone, the time if one was recorded, and the number of attempts only when the run named the test
// more than once.
std::string ResultSummary(const history::TestResultLine& r) {
  std::string text = StatusText(r.status);
  if (r.outcome != store::Outcome::kNone) text += " (" + std::string(store::OutcomeName(r.outcome)) + ")";
  text += ", kind " + KindText(r.kind);
  if (r.duration) text += ", " + Seconds(*r.duration) + " s";
  if (r.attempts > 1) text += ", named " + std::to_string(r.attempts) + " times in the run";
  return text;
}

// The form of RunWords, but with the label quoted for the terminal here, since this line is
// printed as it is.
std::string RunLine(const store::Run& run) {
  std::string text = "run " + std::to_string(run.number) + " (" + store::FormatIsoTime(run.time);
  if (!run.label.empty()) text += ", " + QuotedForTerminal(run.label);
  return text + ")";
}

// Resolves the two forms of the arguments, reads everything about the test with one ShowTest call,
// and then only prints. All failures return before the first line of output.
int RunShow(const Command& self, const Invocation& in, Io& io) {
  std::string problem;
  const std::vector<std::string>& args = in.arguments();
  // REPO TEST-PATH, or TEST-PATH with --repo REPO.
  const std::string* repo = NamedRepository(in, args.size() == 2 ? 0 : args.size(), &problem);
  if (!repo) return UsageError(self, io, problem);
  // With --repo exactly one argument may remain, the test path; without it there must be two. Two
  // arguments beside --repo would leave it open which repository is meant.
  if (args.empty() || (in.value("repo") ? args.size() != 1 : args.size() != 2)) {
    return UsageError(self, io, "name the repository and one test's path (groups and name joined by \"/\")");
  }
  // The path comes last in both forms.
  const std::string& path = args.back();
  int64_t runs = static_cast<int64_t>(history::kDefaultRecentRuns);
  if (const std::string* r = in.value("runs"); r && !ParseInteger(*r, 1, 100000, &runs)) {
    return UsageError(self, io, "--runs takes a whole number of runs from 1");
  }
  std::unique_ptr<store::Repository> repository;
  if (com::Status s = store::ResolveRepository(*repo, &repository); !s.ok()) return InputFailure(self, io, s);
  std::unique_ptr<history::Lists> lists;
  if (com::Status s = history::Lists::Open(*repository, &lists); !s.ok()) return InputFailure(self, io, s);
  history::TestDetail detail;
  if (com::Status s = history::ShowTest(*lists, path, static_cast<std::size_t>(runs), &detail); !s.ok()) {
    return Failure(self, io, s);
  }
  // A test that is not found is no failed status from ShowTest but a flag, so it needs its own
  // check before the detail is printed.
  if (!detail.found) return Failure(self, io, NoTest(*lists, path));

  std::ostream& out = io.out;
  out << ForTerminal(detail.path) << '\n';
  // A test can be found through its kept results alone, with no record in the present tree.
  // Several records for one path each get a line of their own.
  if (detail.records.empty()) {
    out << "  not in the tree now: its item is gone (its results are kept)\n";
  } else {
    for (const history::TestRecordNow& r : detail.records) {
      out << "  now: " << StatusText(r.status) << ", kind " << KindText(r.kind) << '\n';
    }
  }
  if (detail.test) {
    const store::Case& c = *detail.test;
    // Run number 0 stands for "none" in these fields: the first two lines are then left out, while
    // the last says that the test never passed.
    if (c.current_run) out << "  its records are from run " << c.current_run << '\n';
    if (c.fail_since_run) out << "  fails since run " << c.fail_since_run << '\n';
    out << "  " << (c.last_pass_run ? "last passed in run " + std::to_string(c.last_pass_run) : std::string("never passed"))
        << '\n';
  }
  if (!detail.note.empty()) out << MessageForTerminal(detail.note) << '\n';
  if (detail.latest) {
    out << "\nlatest result, " << RunLine(detail.latest->run) << ":\n  " << ResultSummary(*detail.latest) << '\n';
    for (const store::Message& m : detail.detail.messages) {
      out << "  " << store::ElementName(m.element) << ":\n";
      if (m.type) PrintText(out, "type", *m.type, "    ");
      // The message of a skipped element is the reason for the skip, so it is headed that way; for
      // the other elements it stays "message".
      if (m.message) PrintText(out, m.element == store::Element::kSkipped ? "reason" : "message", *m.message, "    ");
      if (m.trace) PrintText(out, "text", *m.trace, "    ");
    }
    if (detail.detail.file || detail.detail.line) {
      out << "  file: " << (detail.detail.file ? MessageForTerminal(detail.detail.file->text) : std::string("-"))
          << (detail.detail.line ? ", line " + std::to_string(*detail.detail.line) : std::string()) << '\n';
    }
    if (detail.detail.system_out) PrintText(out, "system-out", *detail.detail.system_out, "  ");
    if (detail.detail.system_err) PrintText(out, "system-err", *detail.detail.system_err, "  ");
  }
  if (!detail.results.empty()) {
    // Counts the results found, which may be fewer than --runs asked for: a test with 4 results
    // says 4 even when 10 were wanted.
    out << "\nresults over the last " << Counted(static_cast<int64_t>(detail.results.size()), "run")
        << " that have one, latest first:\n";
    std::vector<std::vector<std::string>> rows;
    for (const history::TestResultLine& r : detail.results) {
      // The cells must follow the order of the six headings passed to FormatTable below. Missing
      // labels, outcomes and times become dashes so that no cell is blank.
      rows.push_back({std::to_string(r.run.number), store::FormatIsoTime(r.run.time),
                      r.run.label.empty() ? "-" : ForTerminal(r.run.label), StatusText(r.status),
                      r.outcome == store::Outcome::kNone ? "-" : std::string(store::OutcomeName(r.outcome)),
                      r.duration ? Seconds(*r.duration) : "-"});
    }
    out << FormatTable({{"run", true}, {"time"}, {"label"}, {"status"}, {"outcome"}, {"time s", true}}, rows,
                       TableWidth(1));
  }
  return kExitOk;
}

}  // namespace

// The entry for show. One argument is enough with --repo and two are needed without it; the limits
// here admit both, and RunShow checks which of them applies.
Command ShowCommand() {
  return {
      .name = "show",
      .summary = "show one test in full: its latest result and its results over the last runs",
      .usage = "REPO TEST-PATH [--runs N]",
      .description =
          "Shows the test at TEST-PATH (its groups' names and its name joined by \"/\", as kiv tests "
          "lists it): its records now; since when it fails and when it last passed; its latest result "
          "in full, as its file gave it (each failure, error or skip with its type, message and text, "
          "the file and line, the output); and its results over the last N runs that have one (10 "
          "unless --runs says), latest first: run, time, label, status, outcome and duration. A "
          "repository without runs has the records alone, and says so. REPO may also be named by "
          "--repo, and may be a PostgreSQL connection.",
      .options = {{"repo", "REPO", "the repository to read (instead of the argument REPO)"},
                  {"runs", "N", "the results of the last N runs (10)"}},
      .min_arguments = 1,
      .max_arguments = 2,
      .run = RunShow,
      .example = "kiv show ci.kiv surefire-reports/com/example/CalcTest/addsTwoNumbers",
  };
}

}  // namespace kiv::cli
