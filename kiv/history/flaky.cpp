/*
 * Finds the tests that both passed and failed within their own last N runs and ranks them by how
 * often the outcome changed. FindFlaky feeds results run by run, newest first, into one Track per
 * test; Take keeps each Track to the window and RanOf sorts out results that did not run. Tests
 * still short of N runs are topped up from older runs, read whole or test by test, whichever costs
 * less. The filled tracks then become scored, sorted rows.
 */
#include "kiv/history/flaky.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kiv::history {
namespace {

enum class Ran : uint8_t { kPass, kFail, kRetry };

// Gives nothing for a verdict other than passed or failed, so that a test that did not run takes
// no place in the window.
std::optional<Ran> RanOf(const store::Result& r) {
  switch (store::VerdictOf(r.status)) {
    case store::Verdict::kPassed:
      return r.outcome == store::Outcome::kPassedOnRetry ? Ran::kRetry : Ran::kPass;
    case store::Verdict::kFailed:
      return Ran::kFail;
    default:
      return std::nullopt;
  }
}

// One test's window while it fills; it has to be fed newest run first, as the order in
// newest_first is the order of the calls.
struct Track {
  std::vector<Ran> newest_first;
  com::Text status;  // of the latest result seen
  int64_t latest_run = 0;
  bool seen = false;
  std::unordered_set<int64_t> runs;  // the runs taken, so that none is taken twice
};

// The first result seen sets status and latest_run even if the test did not run in it, so the
// status shown can be of a run that the window leaves out. A run already taken is ignored, which
// lets the same results be offered twice.
void Take(Track& t, const store::Result& r, std::size_t window) {
  if (!t.seen) {
    t.seen = true;
    t.status = r.status;
    t.latest_run = r.run;
  }
  if (t.newest_first.size() >= window || !t.runs.insert(r.run).second) return;
  if (const std::optional<Ran> ran = RanOf(r)) t.newest_first.push_back(*ran);
}

}  // namespace

com::Status FindFlaky(Lists& lists, const std::string& group, int64_t window, std::size_t most,
                      FlakyList* list) {
  *list = {};
  list->window = window;
  COM_RETURN_IF_ERROR(lists.GroupKnown(group, &list->group_found));
  if (!list->group_found) return com::Status::Ok();
  bool has_runs = false;
  COM_RETURN_IF_ERROR(lists.HasRuns(&has_runs));
  if (!has_runs) {
    list->note = lists.NoRunsSentence("no test can be seen to pass in one run and fail in another");
    return com::Status::Ok();
  }
  // Held to at least 1: a negative window cast to size_t would become a huge one.
  const auto n = static_cast<std::size_t>(std::max<int64_t>(window, 1));
  std::vector<store::RunTally> below;
  COM_RETURN_IF_ERROR(lists.RunsBelow(group, &below));

  // The last N runs below the group, newest first: which tests ran, and
  // their results there.
  std::vector<std::vector<store::Result>> recent;
  std::vector<int64_t> ids;
  for (std::size_t k = 0; k < std::min(n, below.size()); ++k) {
    recent.emplace_back();
    // The runs are in order from oldest to newest, so k = 0 reads the last of them.
    COM_RETURN_IF_ERROR(lists.history().ResultsOfRun(below[below.size() - 1 - k].run.number,
                                                     [&](const store::Result& r) {
                                                       recent.back().push_back(r);
                                                       return com::Status::Ok();
                                                     }));
    for (const store::Result& r : recent.back()) ids.push_back(r.case_id);
  }
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  std::unordered_map<int64_t, std::string> paths;
  COM_RETURN_IF_ERROR(lists.history().CasesById(ids, [&](const store::Case& c) {
    // A run's results cover more than the group, so tests outside it, or no longer in the tree,
    // get no path and hence no track.
    if (c.in_tree && Below(c.path, group)) paths.emplace(c.id, c.path);
    return com::Status::Ok();
  }));
  std::unordered_map<int64_t, Track> tracks;
  for (const std::vector<store::Result>& run : recent) {
    for (const store::Result& r : run) {
      if (paths.count(r.case_id)) Take(tracks[r.case_id], r, n);
    }
  }
  recent.clear();
  // Only tests that ran in those runs are considered.
  for (auto it = tracks.begin(); it != tracks.end();) {
    // A track is empty here when the test has results in the recent runs but neither passed nor
    // failed in them.
    it = it->second.newest_first.empty() ? tracks.erase(it) : std::next(it);
  }

  // Tests that ran fewer than N times there reach further back: older runs
  // are read whole while that is cheaper than reading those tests' results
  // one by one, and then the rest one by one.
  std::vector<int64_t> short_of;
  for (const auto& [id, t] : tracks) {
    if (t.newest_first.size() < n) short_of.push_back(id);
  }
  // The count of runs not read yet, which are the first ones in below. With 25 runs and N = 10 it
  // is 15, and the next to read is below[14].
  std::size_t older = below.size() > n ? below.size() - n : 0;
  while (!short_of.empty() && older > 0) {
    const store::RunTally& next = below[older - 1];
    // Reading test by test costs about one result per short test and older run. With 3 short tests
    // and 15 older runs that is 45, so a run of 5000 results is not read whole.
    if (static_cast<int64_t>(short_of.size() * older) < next.tally->results()) break;
    COM_RETURN_IF_ERROR(lists.history().ResultsOfRun(next.run.number, [&](const store::Result& r) {
      // Looked up with find, not [], so that a test that ran only in older runs gets no track.
      if (const auto it = tracks.find(r.case_id); it != tracks.end()) Take(it->second, r, n);
      return com::Status::Ok();
    }));
    --older;
    short_of.erase(std::remove_if(short_of.begin(), short_of.end(),
                                  [&](int64_t id) { return tracks[id].newest_first.size() >= n; }),
                   short_of.end());
  }
  if (older > 0) {
    const std::vector<store::Run>* all = nullptr;
    COM_RETURN_IF_ERROR(lists.Runs(&all));
    for (int64_t id : short_of) {
      std::vector<store::Result> results;
      COM_RETURN_IF_ERROR(lists.history().ResultsOfCase(id, all->size(), &results));
      // These results include runs read above; Take skips those by their number.
      for (const store::Result& r : results) Take(tracks[id], r, n);
    }
  }

  for (const auto& [id, t] : tracks) {
    FlakyRow row;
    for (Ran r : t.newest_first) {
      // A retry adds to both passed and failed. Pass, retry, fail gives 2 passed, 2 failed and 1
      // retried.
      row.passed += r != Ran::kFail;
      row.failed += r != Ran::kPass;
      row.retried += r == Ran::kRetry;
    }
    if (row.passed == 0 || row.failed == 0) continue;
    row.path = paths[id];
    row.runs = static_cast<int64_t>(t.newest_first.size());
    for (std::size_t k = 1; k < t.newest_first.size(); ++k) {
      const Ran p = t.newest_first[k - 1], q = t.newest_first[k];
      // Two retries in a row count as a change too, since each holds both a failure and a pass.
      row.changes += !(p == q && p != Ran::kRetry);
    }
    // With a single run only a retry gets past the check above, and there is no pair to divide by.
    row.score = row.runs > 1 ? static_cast<double>(row.changes) / static_cast<double>(row.runs - 1) : 1.0;
    row.status = t.status;
    row.latest_run = t.latest_run;
    list->rows.push_back(std::move(row));
  }
  // The tracks come out of a hash map in no fixed order; the path as last key makes the list the
  // same each time.
  std::sort(list->rows.begin(), list->rows.end(), [](const FlakyRow& a, const FlakyRow& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.changes != b.changes) return a.changes > b.changes;
    return a.path < b.path;
  });
  list->total = static_cast<int64_t>(list->rows.size());
  if (list->rows.size() > most) list->rows.resize(most);
  return com::Status::Ok();
}

}  // namespace kiv::history
