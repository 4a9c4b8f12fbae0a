/*
 * Fills a RunDigest from one open Lists, stopping at the first step that fails, which leaves the
 * digest partly filled. An unknown group ends the read early with NoGroup's failure. After the
 * totals and the failing tests, the number of runs below the group decides the diff: a single run
 * has its failures copied by FirstRunFailures, two or more go to DiffRuns, and none takes only the
 * note of DiffRuns. The slowest, flaky and trend reads follow whichever way that went.
 */
#include "kiv/cli/run_digest.h"

#include <utility>
#include <vector>

#include "kiv/cli/list_names.h"

namespace kiv::cli {
namespace {

// With one run below the group there is no run before it: each of its
// failures is a test that was not there, failing, so a new failure.
com::Status FirstRunFailures(history::Lists& lists, const std::string& group, int64_t run, std::size_t most,
                             history::DiffList* list) {
  history::TestQuery query;
  query.group = group;
  query.failed = true;
  query.run = run;
  query.most = most;
  history::TestList failed;
  COM_RETURN_IF_ERROR(history::ListTests(lists, query, &failed));
  // The count in all, not the rows kept: 1500 failures under a bound of 1000 give a total of 1500
  // and 1000 rows.
  list->total = failed.total;
  for (history::TestRow& row : failed.rows) {
    history::DiffRow diff_row;
    diff_row.path = std::move(row.path);
    diff_row.after = row.status;
    diff_row.duration = row.duration;
    diff_row.message = std::move(row.message);
    diff_row.detail = row.detail;
    list->rows.push_back(std::move(diff_row));
  }
  return com::Status::Ok();
}

}  // namespace

com::Status ReadDigest(store::Repository& repository, history::Lists& lists, const std::string& group,
                       const DigestBounds& bounds, RunDigest* digest) {
  *digest = {};
  digest->group = group;
  bool known = false;
  COM_RETURN_IF_ERROR(lists.GroupKnown(group, &known));
  if (!known) return NoGroup(repository, group);
  COM_RETURN_IF_ERROR(lists.HasRuns(&digest->has_runs));
  COM_RETURN_IF_ERROR(history::CurrentTotals(lists, group, &digest->totals));

  history::TestQuery failing;
  failing.group = group;
  failing.failed = true;
  failing.most = bounds.failing;
  COM_RETURN_IF_ERROR(history::ListTests(lists, failing, &digest->failing));

  if (digest->has_runs) {
    std::vector<store::RunTally> below;
    COM_RETURN_IF_ERROR(lists.RunsBelow(group, &below));
    // The last entry is taken as the latest run; with no entry, latest stays empty and the test
    // further down takes the note alone.
    if (!below.empty()) digest->latest = below.back().run;
    if (below.size() == 1) {
      COM_RETURN_IF_ERROR(
          FirstRunFailures(lists, group, below.back().run.number, bounds.changes, &digest->diff.new_failures));
      // Also the mark that the single run is dealt with: it sends the code below past the full
      // diff, which would overwrite these rows.
      digest->diff.after = below.back().run;
    }
  }
  if (!digest->latest || digest->diff.after) {
    // Nothing to compare: DiffRuns words why, and its lists stay as filled.
    history::RunDiff why;
    history::DiffQuery query;
    query.group = group;
    // Only the note is wanted from this call, so no rows are asked for.
    query.most = 0;
    COM_RETURN_IF_ERROR(history::DiffRuns(lists, query, &why));
    digest->diff.note = why.note;
  } else {
    history::DiffQuery query;
    query.group = group;
    query.most = bounds.changes;
    COM_RETURN_IF_ERROR(history::DiffRuns(lists, query, &digest->diff));
  }

  COM_RETURN_IF_ERROR(history::SlowestTests(lists, group, bounds.slowest, history::kDefaultRecentRuns,
                                            &digest->slowest));
  COM_RETURN_IF_ERROR(history::FindFlaky(lists, group, history::kDefaultFlakyWindow, bounds.flaky,
                                         &digest->flaky));
  COM_RETURN_IF_ERROR(history::RunTrend(lists, group, bounds.trend_runs, &digest->trend));
  return com::Status::Ok();
}

}  // namespace kiv::cli
