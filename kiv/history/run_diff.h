// What changed between two runs below a group: what `kiv diff` prints and
// the window's "Runs" view shows for the two runs picked.
//
// Tests are matched by their path. Of the tests below the group that the
// earlier run (before) or the later one (after) has a result of:
//   - new failures: failing after, and not failing before (passed, did
//     not run, or was not there: a new test that fails is both a new test
//     and a new failure);
//   - fixed: failing before and passing after;
//   - still failing: failing in both;
//   - new tests: in the later run only;
//   - gone tests: in the earlier run only (the tree may still hold them:
//     a test that stops running keeps its last records).
// Failing and passing are the store's verdicts ("Fail", "Pass"); a test
// that did not run after is neither fixed nor still failing. Each list is
// in the order of the tests' paths, bounded, with its count in all.
//
// By default the runs are the last two that have results below the group
// in the runs' order; given only the earlier, the later is the latest such
// run. With fewer than two runs there is nothing to compare, and the
// answer says why in one sentence (and, in a repository without runs,
// gives the totals of the current records instead).
#ifndef TALLYSCOPE_KIV_HISTORY_RUN_DIFF_H_
#define TALLYSCOPE_KIV_HISTORY_RUN_DIFF_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "kiv/history/lists.h"
#include "kiv/history/totals.h"

namespace kiv::history {

struct DiffQuery {
  std::string group;  // "" for the whole repository
  std::optional<int64_t> before;
  std::optional<int64_t> after;  // only with `before`
  std::size_t most = std::numeric_limits<std::size_t>::max();  // per list
};

struct DiffRow {
  std::string path;
  std::optional<com::Text> before;  // the statuses; none where the run has no result
  std::optional<com::Text> after;
  std::optional<int64_t> duration;  // after's, microseconds
  std::string message;              // after's line (message_line.h), for failures
  int64_t detail = 0;               // after's detail, for failures (History::DetailOf)
};

struct DiffList {
  std::vector<DiffRow> rows;  // at most `most`
  int64_t total = 0;
};

struct RunDiff {
  bool group_found = true;
  std::optional<store::Run> before, after;  // both, or neither with `note`
  DiffList new_failures, fixed, still_failing, new_tests, gone_tests;
  std::string note;
  // A repository without runs: its current records below the group, which
  // is what there is to say instead.
  std::optional<Totals> current;
};

// Fails with InvalidArgument for a run that is not there.
com::Status DiffRuns(Lists& lists, const DiffQuery& query, RunDiff* diff);

}  // namespace kiv::history

#endif  // TALLYSCOPE_KIV_HISTORY_RUN_DIFF_H_
