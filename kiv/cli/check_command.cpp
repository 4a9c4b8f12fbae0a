// check: a build's gate over the tests below a group. Each rule the command
// line names is one line with its figure and whether it holds; the exit
// status says whether all did (kExitRulesBroken when one did not), so
// that a pipeline's step fails on it without reading the text.
//
// The figures are those of the digest (run_digest.h), as `kiv summary`
// and `kiv html` show them: the failed tests and the pass rate of the
// current records, the new failures against the run before the latest,
// the flaky tests of the last runs.
#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "kiv/cli/commands.h"
#include "kiv/cli/list_names.h"
#include "kiv/cli/run_digest.h"
#include "kiv/cli/run_words.h"
#include "kiv/cli/terminal_text.h"

namespace kiv::cli {
namespace {

// The largest N that --max-failed and --max-flaky take. ParseInteger refuses 2^53 + 1 with the
// same usage error as a word that is no number.
constexpr int64_t kMaxCount = int64_t{1} << 53;

// PERCENT as thousandths of a percent: "99", "99.5", "99.125", from 0 to
// 100; three decimals at most, so that a rate compares exactly.
bool ParsePercent(const std::string& text, int64_t* thousandths) {
  // The part before the dot must be there and, once a dot is written, so must the part after it:
  // "99", "99.5" and "0.5" pass this test, while ".5", "99." and "99.1234" do not.
  const std::size_t dot = text.find('.');
  const std::string whole = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  if (whole.empty() || (dot != std::string::npos && fraction.empty()) || fraction.size() > 3) return false;
  int64_t w = 0, f = 0;
  if (!ParseInteger(whole, 0, 100, &w)) return false;
  while (fraction.size() < 3) fraction += '0';
  // The fraction was filled up with zeros on the right, so its digits count as thousandths
  // whatever their number: "99.5" becomes "500" and gives 99 * 1000 + 500 = 99500, and "99.05"
  // gives 99050.
  if (!ParseInteger(fraction, 0, 999, &f)) return false;
  *thousandths = w * 1000 + f;
  // Whole part and fraction are each in range by now, but their sum may not be: "100.001" gives
  // 100001 and is refused here. The result is already stored then, so a caller must not use it
  // after false.
  return *thousandths <= 100'000;
}

// The way back from ParsePercent, without needless zeros: 99500 gives "99.5 %", 100000 gives "100
// %".
std::string PercentBound(int64_t thousandths) {
  std::string text = std::to_string(thousandths / 1000);
  if (int64_t f = thousandths % 1000; f != 0) {
    // Adding 1000 and dropping the first digit keeps the zeros in front: 5 becomes "1005", then
    // "005", so 99005 shows as "99.005 %". As f is not 0, some digit stops the loop that strips
    // zeros at the end.
    std::string digits = std::to_string(f + 1000).substr(1);
    while (digits.back() == '0') digits.pop_back();
    text += "." + digits;
  }
  return text + " %";
}

// One line of the report without its verdict. All rules are worked out before the first is
// printed, and the verdict is kept as a bool so that the broken ones can be counted.
struct Rule {
  std::string line;
  bool holds = false;
};

std::string Verdict(bool holds) { return holds ? "holds" : "does not hold"; }

// Checks the whole command line before it opens the repository, so a mistyped option costs no
// connection. Then one digest is read and every rule given is judged on it.
int RunCheck(const Command& self, const Invocation& in, Io& io) {
  std::string problem;
  const std::string* repo = NamedRepository(in, 0, &problem);
  if (!repo) return UsageError(self, io, problem);
  std::string group;
  if (!ListGroup(in, &group, &problem)) return UsageError(self, io, problem);

  // -1 stands for a rule that was not given. The parsers below yield nothing under 0, so 0 stays a
  // real bound ("no failed test at all").
  int64_t max_failed = -1, max_flaky = -1, min_rate = -1;
  if (const std::string* v = in.value("max-failed"); v && !ParseInteger(*v, 0, kMaxCount, &max_failed)) {
    return UsageError(self, io, "--max-failed takes a whole number from 0, not " + QuotedForTerminal(*v));
  }
  if (const std::string* v = in.value("max-flaky"); v && !ParseInteger(*v, 0, kMaxCount, &max_flaky)) {
    return UsageError(self, io, "--max-flaky takes a whole number from 0, not " + QuotedForTerminal(*v));
  }
  if (const std::string* v = in.value("min-pass-rate"); v && !ParsePercent(*v, &min_rate)) {
    return UsageError(self, io,
                      "--min-pass-rate takes a percentage from 0 to 100 (at most three decimals, no "
                      "sign), not " + QuotedForTerminal(*v));
  }
  const bool no_new_failures = in.flag("no-new-failures");
  // Without a rule nothing could be broken, and a pipeline that lost its options would pass every
  // time.
  if (max_failed < 0 && max_flaky < 0 && min_rate < 0 && !no_new_failures) {
    return UsageError(self, io,
                      "name at least one rule: --max-failed N, --no-new-failures, --min-pass-rate "
                      "PERCENT or --max-flaky N");
  }

  std::unique_ptr<store::Repository> repository;
  // Failures to open go through InputFailure, which answers the usage status for nearly
  // everything, since the command line named the repository. A failure of ReadDigest below goes
  // through Failure instead, where the status code decides.
  if (com::Status s = store::ResolveRepository(*repo, &repository); !s.ok()) return InputFailure(self, io, s);
  std::unique_ptr<history::Lists> lists;
  if (com::Status s = history::Lists::Open(*repository, &lists); !s.ok()) return InputFailure(self, io, s);
  // The rules need totals only, such as d.diff.new_failures.total and d.flaky.total, and no single
  // entries are printed, so these bounds are all 0.
  DigestBounds bounds;
  bounds.failing = 0;
  bounds.changes = 0;
  bounds.slowest = 0;
  bounds.flaky = 0;
  bounds.trend_runs = 0;
  RunDigest d;
  if (com::Status s = ReadDigest(*repository, *lists, group, bounds, &d); !s.ok()) return Failure(self, io, s);
  // Tested before the first output, so that this usage error leaves no half report on io.out. The
  // message tells a group without results from a repository that keeps no runs.
  if (no_new_failures && !d.latest) {
    return UsageError(self, io,
                      "--no-new-failures needs runs to compare: " +
                          (d.has_runs ? "no run has results below " + ShownGroup(group)
                                      : MessageForTerminal(*repo) +
                                            " keeps no runs of test results (a run is one import of JUnit "
                                            "XML or of CSV test records)"));
  }
  io.out << ShownGroup(group);
  if (d.latest) io.out << ", " << MessageForTerminal(RunWords(*d.latest));
  io.out << ": " << Counted(d.totals.records, "test") << "\n";

  std::vector<Rule> rules;
  if (max_failed >= 0) {
    rules.push_back({"failed tests: " + std::to_string(d.totals.failed) + ", at most " +
                         std::to_string(max_failed),
                     d.totals.failed <= max_failed});
  }
  if (no_new_failures) {
    // Without a run before the latest there is nothing to compare with, and the line says "in the
    // first run" instead of naming a run number.
    const int64_t n = d.diff.new_failures.total;
    const std::string against =
        d.diff.before ? " against run " + std::to_string(d.diff.before->number) : " in the first run";
    rules.push_back({"new failures: " + std::to_string(n) + against + ", none allowed", n == 0});
  }
  if (min_rate >= 0) {
    const int64_t ran = d.totals.passed + d.totals.failed;
    // passed / ran >= min_rate / 100000, in whole numbers (which hold
    // them for up to 9 * 10^13 tests).
    const bool holds = ran > 0 && d.totals.passed * 100'000 >= min_rate * ran;
    rules.push_back({"pass rate: " + (ran > 0 ? PercentText(d.totals.pass_rate) : std::string("none, no test ran")) +
                         ", at least " + PercentBound(min_rate),
                     holds});
  }
  if (max_flaky >= 0) {
    rules.push_back({"flaky tests: " + std::to_string(d.flaky.total) + " in the last " +
                         std::to_string(d.flaky.window) + " runs, at most " + std::to_string(max_flaky),
                     d.flaky.total <= max_flaky});
  }
  std::size_t broken = 0;
  for (const Rule& r : rules) {
    io.out << r.line << ": " << Verdict(r.holds) << '\n';
    // The bool adds 1 for a rule that does not hold.
    broken += !r.holds;
  }
  if (broken == 0) {
    // At least one rule is in the list here, since a command line without any was turned away
    // above.
    io.out << (rules.size() == 1 ? "the rule holds\n" : "all " + std::to_string(rules.size()) + " rules hold\n");
    return kExitOk;
  }
  io.out << broken << " of " << rules.size() << (rules.size() == 1 ? " rule does" : " rules do")
         << " not hold\n";
  return kExitRulesBroken;
}

}  // namespace

// The option names here must match those RunCheck asks for. An option with an empty value name is
// a flag to the parser. REPO is no required argument in this table because --repo may name it
// instead; NamedRepository reports when neither or both do.
Command CheckCommand() {
  return {
      .name = "check",
      .summary = "a build's gate: rules over the tests below a group, exit status 3 when one does not hold",
      .usage = "REPO [--group PATH] [--max-failed N] [--no-new-failures] [--min-pass-rate PERCENT] "
               "[--max-flaky N]",
      .description =
          "Checks the rules given over the tests below PATH (group names from the top joined by \"/\"; "
          "the whole repository without --group) and prints one line per rule with its figure and "
          "whether it holds. --max-failed: at most N of the test records fail (what the \"Tests\" "
          "report counts as failed). --no-new-failures: no test fails in the latest run below PATH "
          "that did not fail in the run before it (in the first run, every failure is new); it needs "
          "runs, and without them it is a usage error. --min-pass-rate: of the tests that ran "
          "(passed or failed), at least PERCENT passed; when none ran, the rule does not hold. "
          "--max-flaky: at most N tests both passed and failed within the last 10 runs that ran "
          "them (kiv tests --flaky lists them).\n"
          "\n"
          "Exit status 0 when every rule holds, 3 when one does not; 2 for a command line that "
          "cannot be used, an unknown group among them; 1 when the repository cannot be read. "
          "REPO may also be named by --repo, and may be a PostgreSQL connection.",
      .options = {{"repo", "REPO", "the repository to read (instead of the argument REPO)"},
                  {"group", "PATH", "check the tests below this group (/ for the whole repository)"},
                  {"max-failed", "N", "at most N failed tests"},
                  {"no-new-failures", "", "no test fails that did not fail in the run before"},
                  {"min-pass-rate", "PERCENT", "at least PERCENT of the tests that ran passed"},
                  {"max-flaky", "N", "at most N flaky tests"}},
      .max_arguments = 1,
      .run = RunCheck,
      .example = "kiv check ci.kiv --group CI/main --no-new-failures --min-pass-rate 99.5",
  };
}

}  // namespace kiv::cli
