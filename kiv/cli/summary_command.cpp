// summary: the digest of the tests below a group as GitHub-flavoured
// Markdown (summary_markdown.h), for a step summary or a comment on a
// change under review.
#include <ostream>
#include <string>
#include <vector>

#include "kiv/cli/commands.h"
#include "kiv/cli/list_names.h"
#include "kiv/cli/report_outputs.h"
#include "kiv/cli/run_digest.h"
#include "kiv/cli/summary_markdown.h"

namespace kiv::cli {
namespace {

// The name is that of the --markdown option in SummaryCommand, and the suffixes are the ones its
// description lists for F, so a change to either has to be made in both places.
constexpr OutputFormat kSummaryFormats[] = {{"markdown", "Markdown", ".md .markdown"}};

// Checks the arguments first, opens the repository next and writes last: a usage mistake ends the
// run before any connection is made, and a failed read ends it before WriteOutput is called.
int RunSummary(const Command& self, const Invocation& in, Io& io) {
  std::string problem;
  const std::string* repo = NamedRepository(in, 0, &problem);
  if (!repo) return UsageError(self, io, problem);
  std::vector<ReportOutput> outputs;
  // CheckOutputs answers with the text of the problem, and an empty text means the outputs are
  // accepted.
  if (problem = CheckOutputs(in, kSummaryFormats, *repo, &outputs); !problem.empty()) {
    return UsageError(self, io, problem);
  }
  std::string group;
  if (!ListGroup(in, &group, &problem)) return UsageError(self, io, problem);

  std::unique_ptr<store::Repository> repository;
  if (com::Status s = store::ResolveRepository(*repo, &repository); !s.ok()) return InputFailure(self, io, s);
  // Declared after `repository`, so destroyed before it: the lists are opened on that repository
  // and must not outlive it.
  std::unique_ptr<history::Lists> lists;
  if (com::Status s = history::Lists::Open(*repository, &lists); !s.ok()) return InputFailure(self, io, s);
  RunDigest digest;
  DigestBounds bounds;
  bounds.changes = 4000;  // more than 64 KiB of names: the room decides
  // SummaryMarkdown has no section for a trend, so no runs are asked for one.
  bounds.trend_runs = 0;
  if (com::Status s = ReadDigest(*repository, *lists, group, bounds, &digest); !s.ok()) {
    return Failure(self, io, s);
  }
  const std::string markdown = SummaryMarkdown(digest);
  // Without --markdown the text itself is the output, with no line about its size, so a shell can
  // append it to a file as it is.
  if (outputs.empty()) {
    io.out << markdown;
    return kExitOk;
  }
  // When F is "-", standard output carries the Markdown, and what is said about the writing moves
  // to standard error so as not to mix with it.
  std::ostream& printed = AnyToStandardOutput(outputs) ? io.err : io.out;
  // One output is enough here, since kSummaryFormats has a single format.
  if (com::Status s = WriteOutput(outputs.front(), markdown, std::to_string(markdown.size()) + " bytes", io.out,
                                  printed);
      !s.ok()) {
    return Failure(self, io, s);
  }
  return kExitOk;
}

}  // namespace

// The description repeats kSummaryLimit in words as 65,535 bytes; a new limit needs a new text
// here.
Command SummaryCommand() {
  return {
      .name = "summary",
      .summary = "the tests below a group as Markdown, for a pipeline's summary or a review comment",
      .usage = "REPO [--group PATH] [--markdown F]",
      .description =
          "Writes, in GitHub-flavoured Markdown, the tests below PATH (group names from the top joined "
          "by \"/\"; the whole repository without --group): the totals and the pass rate of the "
          "current records, the latest run, the new failures and the fixed tests against the run "
          "before it (with their names; in the first run every failure is new), the slowest tests of "
          "the latest run and the flaky ones of the last 10 runs. It is at most 65,535 bytes however "
          "large the run: long lists end in \"and N more\". Names and messages from result files are "
          "escaped, so that none makes a link, a mention or markup.\n"
          "\n"
          "Without --markdown the Markdown goes to standard output; F is a file (named .md, "
          ".markdown or without a suffix), or '-' for standard output. REPO may also be named by "
          "--repo, and may be a PostgreSQL connection.",
      .options = {{"repo", "REPO", "the repository to read (instead of the argument REPO)"},
                  {"group", "PATH", "summarise the tests below this group (/ for the whole repository)"},
                  {"markdown", "F", "write the Markdown to F"}},
      .max_arguments = 1,
      .run = RunSummary,
      .example = "kiv summary ci.kiv --group CI/main >> \"$GITHUB_STEP_SUMMARY\"",
  };
}

}  // namespace kiv::cli
