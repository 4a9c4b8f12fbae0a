// info: what a repository holds, in all, below each top-level group, and
// record by record text: the statuses, kinds and categories below a group,
// which a report counts only when it lists them.
#include <algorithm>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "kiv/cli/commands.h"
#include "kiv/cli/group_option.h"
#include "kiv/hostobj/session.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/model/model.h"
#include "kiv/model/record_tally.h"
#include "kiv/store/repository.h"

namespace kiv::cli {
namespace {

// Counts for one group's subtree, or for all top-level groups together. When subtrees are
// combined, depth takes the maximum and the other fields are added. It counts levels, so a group
// without subgroups has depth 1.
struct Totals {
  int64_t groups = 0;
  int64_t items = 0;
  int64_t tests = 0;
  int64_t maintenance = 0;
  int depth = 0;
};

// Counts below group `g` (itself included), without recursion: trees may be
// deep.
Totals Below(const model::Model& model, int32_t g, const std::vector<uint32_t>& tests,
             const std::vector<uint32_t>& maintenance) {
  Totals t;
  // Each entry is a group still to visit and its level, the starting group being level 1. The last
  // one pushed is visited first, which does not matter to sums and a maximum.
  std::vector<std::pair<int32_t, int>> stack = {{g, 1}};
  while (!stack.empty()) {
    // The pair is copied, not referenced: the pop and the later pushes would leave a reference
    // into the vector dangling.
    const auto [at, depth] = stack.back();
    stack.pop_back();
    ++t.groups;
    t.depth = std::max(t.depth, depth);
    const model::Model::Group& group = model.group(at);
    for (int32_t i : group.items) {
      ++t.items;
      // Both tables are indexed by item number and were filled once for the whole model by
      // CountRecords, so walking a subtree reads no record.
      t.tests += tests[static_cast<std::size_t>(i)];
      t.maintenance += maintenance[static_cast<std::size_t>(i)];
    }
    for (int32_t sub : group.groups) stack.push_back({sub, depth + 1});
  }
  return t;
}

// Widths in characters, not bytes, so that names beyond ASCII line up.
std::size_t Width(const std::string& utf8) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so code points are counted:
  // "é" is C3 A9, A9 & C0 gives 80, and the width is 1.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

// Pads on the left, for numbers. A text wider than its column is printed whole and pushes the rest
// of the row along; the comparison comes first because the unsigned subtraction would wrap around.
std::string Right(const std::string& text, std::size_t width) {
  return std::string(width > Width(text) ? width - Width(text) : 0, ' ') + text;
}

std::string Left(const std::string& text, std::size_t width) {
  return text + std::string(width > Width(text) ? width - Width(text) : 0, ' ');
}

// Prints one row for each top-level group with the counts of its whole subtree. The name column
// grows with the longest name, while the number columns have fixed widths.
void PrintTopGroups(const model::Model& model, const std::vector<std::pair<int32_t, Totals>>& tops,
                    std::ostream& out) {
  // Starts at the 15 characters of the heading, so that short names do not leave the heading wider
  // than its column.
  std::size_t name_width = std::string("top-level group").size();
  // Names are measured and printed in their escaped form: a control character may take several
  // columns once escaped, and measuring the raw name would break the alignment.
  const auto shown_name = [&](int32_t g) { return ForTerminal(model.group(g).name.ToUtf8()); };
  for (const auto& [g, t] : tops) name_width = std::max(name_width, Width(shown_name(g)));
  const auto row = [&](const std::string& name, const std::string& groups, const std::string& items,
                       const std::string& tests, const std::string& maintenance) {
    // The widths leave at least two spaces before each heading: "test records" has 12 characters
    // in a column of 14, "maintenance records" 19 in one of 21.
    out << "  " << Left(name, name_width) << Right(groups, 8) << Right(items, 9)
        << Right(tests, 14) << Right(maintenance, 21) << '\n';
  };
  out << '\n';
  row("top-level group", "groups", "items", "test records", "maintenance records");
  for (const auto& [g, t] : tops) {
    row(shown_name(g), std::to_string(t.groups), std::to_string(t.items), std::to_string(t.tests),
        std::to_string(t.maintenance));
  }
}

// One breakdown: a heading, then each value and its count, most first
// unless they come in an order of their own.
void PrintCounts(const std::string& heading, std::vector<std::pair<std::string, int64_t>> counts,
                 bool most_first, std::ostream& out) {
  // A breakdown with nothing to count leaves out its heading too, so a repository without
  // maintenance records shows no maintenance sections.
  if (counts.empty()) return;
  if (most_first) {
    // The sort has to be stable: ByText delivers its values sorted by text, and equal counts keep
    // that order. The vector is a copy, so the caller's order is untouched.
    std::stable_sort(counts.begin(), counts.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
  }
  // A first pass finds the widest value and the widest number, since both columns must be known
  // before the first line is written.
  std::size_t width = 0, count_width = 0;
  for (const auto& [shown, n] : counts) {
    width = std::max(width, Width(shown));
    count_width = std::max(count_width, std::to_string(n).size());
  }
  out << '\n' << heading << '\n';
  for (const auto& [shown, n] : counts) {
    out << "  " << Left(shown, width) << "  " << Right(std::to_string(n), count_width) << '\n';
  }
}

// Record texts as a reader tells them apart: always quoted, so that "" and
// " " show; a missing text is (none).
std::vector<std::pair<std::string, int64_t>> ByText(const model::Model& model,
                                                    const std::vector<int64_t>& counts) {
  std::vector<std::pair<std::string, int64_t>> shown;
  for (std::size_t id = 0; id < counts.size(); ++id) {
    // The counts are indexed by text id over texts of every use, so a 0 marks a text that no
    // counted record has in this role, such as an item's name.
    if (counts[id] == 0) continue;
    const com::Text& text = model.texts()[static_cast<model::TextId>(id)];
    // The missing text is the only one shown without quotes, so a status that really reads (none)
    // appears as "(none)" in quotes and stays distinct.
    shown.emplace_back(id == model::kNullText ? std::string("(none)")
                                              : QuotedForTerminal(text.ToUtf8()),
                       counts[id]);
  }
  // Equal counts in the order of the texts themselves, not of their ids.
  std::stable_sort(shown.begin(), shown.end());
  return shown;
}

// Prints four breakdowns of one tally. Texts are ranked by count; kinds are numbers and keep the
// order in which the tally holds them.
void PrintTally(const model::Model& model, const model::RecordTally& tally,
                const std::string& where, std::ostream& out) {
  PrintCounts("test records " + where + ", by status:", ByText(model, tally.test_statuses), true,
              out);
  std::vector<std::pair<std::string, int64_t>> kinds;
  for (const auto& [kind, n] : tally.test_kinds) kinds.emplace_back(std::to_string(kind), n);
  PrintCounts("test records " + where + ", by kind:", kinds, false, out);
  PrintCounts("maintenance records " + where + ", by category:",
              ByText(model, tally.maintenance_categories), true, out);
  PrintCounts("maintenance records " + where + ", by status:",
              ByText(model, tally.maintenance_statuses), true, out);
}

// Gathers everything before it prints, so a failure on the way leaves no half-written description.
// The totals cover the whole repository whatever --group says; only the breakdowns and the
// "group:" line are limited to the chosen group.
int RunInfo(const Command& self, const Invocation& in, Io& io) {
  std::string problem;
  // A null result means that the command line did not settle on one repository; the problem text
  // then says why, and it is reported as a usage error.
  const std::string* repo = NamedRepository(in, 0, &problem);
  if (!repo) return UsageError(self, io, problem);
  std::unique_ptr<store::Repository> repository;
  std::shared_ptr<const model::Model> model;
  // Resolving and opening are reported as input failures; once the model is open, errors go
  // through Failure instead.
  if (com::Status s = store::ResolveRepository(*repo, &repository); !s.ok()) {
    return InputFailure(self, io, s);
  }
  if (com::Status s = repository->Open(&model); !s.ok()) return InputFailure(self, io, s);
  int32_t group = -1;  // the whole repository
  if (const std::string* path = in.value("group")) {
    if (com::Status s = FindGroupOption(*model, *repo, *path, &group); !s.ok()) {
      return Failure(self, io, s);
    }
    // "--group /" is folded into the same -1 as no option at all, so both print no "group:" line
    // and say "in the repository".
    if (group == hostobj::kWholeRepository) group = -1;
  }
  // Counted in the file's tables: the overview loads no records.
  std::vector<uint32_t> tests;
  std::vector<uint32_t> maintenance;
  if (com::Status s = model->CountRecords(&tests, &maintenance); !s.ok()) {
    return Failure(self, io, s);
  }
  Totals all;
  std::vector<std::pair<int32_t, Totals>> tops;
  // The totals are the sums over the top-level groups, whose subtrees do not overlap. Two groups
  // with 3 and 5 levels give a depth of 5, not 8.
  for (int32_t g : model->top_groups()) {
    const Totals t = Below(*model, g, tests, maintenance);
    tops.push_back({g, t});
    all.groups += t.groups;
    all.items += t.items;
    all.tests += t.tests;
    all.maintenance += t.maintenance;
    all.depth = std::max(all.depth, t.depth);
  }
  // The breakdown reads the records themselves.
  model::RecordTally tally;
  // This pass takes the group as -1 for the whole repository, and its result feeds both the
  // "group:" line and the breakdowns.
  if (com::Status s = model::TallyRecordsBelow(*model, group, model::Tallied::kBoth, &tally);
      !s.ok()) {
    return Failure(self, io, s);
  }

  std::ostream& out = io.out;
  // Labels are padded to 22 characters so that the values line up; a new label has to keep that
  // width. The text table has an entry for the missing text, which the count of distinct texts
  // subtracts.
  out << (store::NamesFile(*repo) ? "file:                 " : "repository:           ")
      << repository->Describe() << '\n'
      << "name:                 "
      << (model->name().is_null() ? std::string("(none)") : ForTerminal(model->name().ToUtf8()))
      << '\n'
      << "groups:               " << model->group_count() << " (" << model->top_groups().size()
      << " at the top, " << Counted(all.depth, "level") << ")\n"
      << "items:                " << model->item_count() << '\n'
      << "test records:         " << all.tests << '\n'
      << "maintenance records:  " << all.maintenance << '\n'
      << "distinct texts:       " << model->texts().size() - 1 << '\n';
  // These counts come from the tally, not from Below, because the chosen group may lie at any
  // level and need not be among the top groups.
  if (group >= 0) {
    out << "group:                " << QuotedForTerminal(model->GroupPath(group).ToUtf8()) << ": "
        << Counted(tally.groups, "group") << ", " << Counted(tally.items, "item") << ", "
        << Counted(tally.tests, "test record") << ", "
        << Counted(tally.maintenance, "maintenance record") << " (itself and below)\n";
  }
  // A repository without groups would otherwise show a table of headings alone.
  if (!tops.empty()) PrintTopGroups(*model, tops, out);
  const std::string where =
      group >= 0 ? "below " + QuotedForTerminal(model->GroupPath(group).ToUtf8())
                 : std::string("in the repository");
  PrintTally(*model, tally, where, out);
  return kExitOk;
}

}  // namespace

// The repository may come as the one argument or by --repo, so neither is marked as required here;
// RunInfo settles which was given through NamedRepository.
Command InfoCommand() {
  return {
      .name = "info",
      .summary = "describe a repository: its groups, items and records",
      .usage = "REPO [--group PATH]",
      .description =
          "Reads the repository REPO and tells its name and how many groups, items "
          "and records it holds, in all and below each top-level group. Then it counts the "
          "records below PATH (group names from the top joined by \"/\"; the whole repository "
          "without --group, or with --group /) by what they hold: test records by status text and by kind, "
          "maintenance records by category and by status text, each text quoted and a "
          "missing one shown as (none) (which a report takes for the empty text \"\"); "
          "kinds in their order, texts the most frequent first.\n"
          "\n"
          "A report draws only the statuses, kinds and categories it lists, exactly as they "
          "are spelled: a test record whose status is \"pass\" or \"Not run\", or whose kind "
          "is 7, is counted by no cell of its chart. These counts show what a chart leaves "
          "out, and why. The repository is only read; REPO may also be named by --repo, "
          "and may be a PostgreSQL connection, as for import.",
      .options = {{"repo", "REPO", "the repository to read (instead of the argument REPO)"},
                  {"group", "PATH",
                   "count the records below this group (default: the whole repository, as /)"}},
      .max_arguments = 1,
      .run = RunInfo,
      .example = "kiv info my.kiv --group Billing",
  };
}

}  // namespace kiv::cli
