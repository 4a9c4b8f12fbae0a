/*
 * Compares two runs and sorts the tests that differ or fail into five lists. DiffRuns settles on
 * the two runs, reads both into Sides and merges them by test id, keeping only the tests that can
 * land in a list. Paths are then looked up for those alone, which also drops tests outside the
 * group. Finally the rows are sorted by path, dealt out to their lists up to the bound, and given
 * message lines.
 */
#include "kiv/history/run_diff.h"

#include <algorithm>
#include <unordered_map>

#include "kiv/history/message_line.h"

namespace kiv::history {
namespace {

// The part of a result the comparison needs; a run can hold very many.
struct Side {
  int64_t case_id = 0;
  com::Text status;
  std::optional<int64_t> duration;
  int64_t detail = 0;
};

// Keeps the order the history gives the results in; the merge in DiffRuns relies on that being
// ascending by case id.
com::Status ReadRun(Lists& lists, int64_t run, std::vector<Side>* sides) {
  return lists.history().ResultsOfRun(run, [&](const store::Result& r) {
    sides->push_back({r.case_id, r.status, r.duration, r.detail});
    return com::Status::Ok();
  });
}

// A null side, meaning the run has no result of the test, neither fails nor passes. So a test that
// is new and failing counts as not failing before.
bool Fails(const Side* s) { return s && store::VerdictOf(s->status) == store::Verdict::kFailed; }
bool Passes(const Side* s) { return s && store::VerdictOf(s->status) == store::Verdict::kPassed; }

// Turns the null that FindRun gives for an unknown number into a failure, so that callers can use
// the run unchecked.
com::Status Named(Lists& lists, int64_t number, const store::Run** run) {
  COM_RETURN_IF_ERROR(lists.FindRun(number, run));
  if (!*run) return com::Status::InvalidArgument(lists.repository() + ": no run " + std::to_string(number));
  return com::Status::Ok();
}

}  // namespace

com::Status DiffRuns(Lists& lists, const DiffQuery& query, RunDiff* diff) {
  *diff = {};
  COM_RETURN_IF_ERROR(lists.GroupKnown(query.group, &diff->group_found));
  if (!diff->group_found) return com::Status::Ok();
  bool has_runs = false;
  COM_RETURN_IF_ERROR(lists.HasRuns(&has_runs));
  if (!has_runs) {
    diff->note = lists.NoRunsSentence("there are no two runs to compare; these are its current records");
    Totals now;
    COM_RETURN_IF_ERROR(CurrentTotals(lists, query.group, &now));
    diff->current = now;
    return com::Status::Ok();
  }
  const std::string where = query.group.empty() ? "in the repository" : "below " + query.group;
  std::vector<store::RunTally> below;
  COM_RETURN_IF_ERROR(lists.RunsBelow(query.group, &below));
  const store::Run* before = nullptr;
  const store::Run* after = nullptr;
  // A later run is looked at only when an earlier one is given; without it the last two runs below
  // the group are taken.
  if (query.before) {
    COM_RETURN_IF_ERROR(Named(lists, *query.before, &before));
    if (query.after) {
      COM_RETURN_IF_ERROR(Named(lists, *query.after, &after));
    } else if (!below.empty()) {
      COM_RETURN_IF_ERROR(Named(lists, below.back().run.number, &after));
    } else {
      diff->note = "No run has results " + where + ".";
      return com::Status::Ok();
    }
  } else if (below.size() < 2) {
    diff->note = below.empty() ? "No run has results " + where + "."
                               : "Only run " + std::to_string(below.front().run.number) + " has results " +
                                     where + ": there is no other run to compare it with.";
    return com::Status::Ok();
  } else {
    COM_RETURN_IF_ERROR(Named(lists, below[below.size() - 2].run.number, &before));
    COM_RETURN_IF_ERROR(Named(lists, below.back().run.number, &after));
  }
  diff->before = *before;
  diff->after = *after;

  std::vector<Side> a, b;
  // The runs' tallies below the group say about how many results each has.
  for (const store::RunTally& r : below) {
    // Only a hint for the size: a run picked by number may have no results below the group, and
    // then nothing is reserved.
    if (r.run.number == before->number) a.reserve(static_cast<std::size_t>(r.tally->results()));
    if (r.run.number == after->number) b.reserve(static_cast<std::size_t>(r.tally->results()));
  }
  COM_RETURN_IF_ERROR(ReadRun(lists, before->number, &a));
  COM_RETURN_IF_ERROR(ReadRun(lists, after->number, &b));
  // Which tests changed, by id alone: the paths of those few are read
  // after, not those of every test of both runs.
  struct Change {
    int64_t id;
    const Side* before;
    const Side* after;
  };
  std::vector<Change> changes;
  // Walks both sides in step by the smaller id. Ids 1, 3 before and 2, 3 after give 1 with no
  // after, 2 with no before, then 3 with both. The Changes point into a and b, so neither vector
  // may grow from here on.
  for (std::size_t i = 0, j = 0; i < a.size() || j < b.size();) {
    const bool take_a = j == b.size() || (i < a.size() && a[i].case_id <= b[j].case_id);
    const int64_t id = take_a ? a[i].case_id : b[j].case_id;
    const Side* x = i < a.size() && a[i].case_id == id ? &a[i] : nullptr;
    const Side* y = j < b.size() && b[j].case_id == id ? &b[j] : nullptr;
    if (x) ++i;
    if (y) ++j;
    // A test in both runs that fails in neither belongs to no list, so its path is never read.
    if (!x || !y || Fails(x) || Fails(y)) changes.push_back({id, x, y});
  }
  std::vector<int64_t> ids;
  ids.reserve(changes.size());
  for (const Change& c : changes) ids.push_back(c.id);
  std::unordered_map<int64_t, std::string> paths;
  COM_RETURN_IF_ERROR(lists.history().CasesById(ids, [&](const store::Case& c) {
    // Unlike FindFlaky this does not ask for in_tree, so a test that has left the tree can still
    // be listed.
    if (Below(c.path, query.group)) paths.emplace(c.id, c.path);
    return com::Status::Ok();
  }));

  // A row with the list it is bound for, so that one sort puts all five lists in order.
  struct Found {
    DiffList* list;
    DiffRow row;
  };
  std::vector<Found> found;
  for (const Change& c : changes) {
    const Side* x = c.before;
    const Side* y = c.after;
    const auto path = paths.find(c.id);
    if (path == paths.end()) continue;
    DiffRow row;
    row.path = path->second;
    if (x) row.before = x->status;
    if (y) {
      row.after = y->status;
      row.duration = y->duration;
    }
    // Only the failure lists carry the detail; in the other rows it stays 0, which MessageLines
    // passes over.
    DiffRow failing = row;
    if (y) failing.detail = y->detail;
    // These tests are not exclusive: a test missing before and failing after goes into
    // new_failures and new_tests. One that failed before and did not run after goes into none.
    if (Fails(y) && !Fails(x)) found.push_back({&diff->new_failures, failing});
    if (Fails(x) && Passes(y)) found.push_back({&diff->fixed, row});
    if (Fails(x) && Fails(y)) found.push_back({&diff->still_failing, failing});
    if (!x) found.push_back({&diff->new_tests, row});
    if (!y) found.push_back({&diff->gone_tests, row});
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Found& p, const Found& q) { return p.row.path < q.row.path; });
  std::vector<int64_t> details;
  for (Found& f : found) {
    // Counted before the bound is applied, so with a bound of 10 and 25 rows found the total is
    // 25. Details are gathered only for rows that are kept, so no message is read for the rest.
    ++f.list->total;
    if (f.list->rows.size() >= query.most) continue;
    details.push_back(f.row.detail);
    f.list->rows.push_back(std::move(f.row));
  }
  std::unordered_map<int64_t, std::string> lines;
  COM_RETURN_IF_ERROR(MessageLines(lists.history(), details, &lines));
  for (DiffList* list : {&diff->new_failures, &diff->still_failing}) {
    for (DiffRow& row : list->rows) {
      if (const auto it = lines.find(row.detail); it != lines.end()) row.message = it->second;
    }
  }
  return com::Status::Ok();
}

}  // namespace kiv::history
