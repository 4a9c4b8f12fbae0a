/*
 * Finds the latest run with results below a group and ranks its timed results, the longest first.
 * Results name their test by case id, so they are joined to the cases' paths, which also decide
 * what lies below the group. Each row that is kept then gets its own recent history.
 */
#include "kiv/history/slowest.h"

#include <algorithm>
#include <unordered_map>

namespace kiv::history {

com::Status SlowestTests(Lists& lists, const std::string& group, std::size_t n,
                         std::size_t recent_runs, SlowList* list) {
  *list = {};
  COM_RETURN_IF_ERROR(lists.GroupKnown(group, &list->group_found));
  if (!list->group_found) return com::Status::Ok();
  bool has_runs = false;
  COM_RETURN_IF_ERROR(lists.HasRuns(&has_runs));
  if (!has_runs) {
    list->note = lists.NoRunsSentence("no test has a duration");
    return com::Status::Ok();
  }
  std::vector<store::RunTally> below;
  COM_RETURN_IF_ERROR(lists.RunsBelow(group, &below));
  if (below.empty()) return com::Status::Ok();
  // The runs come oldest first, so the last is the latest.
  list->run = below.back().run;
  std::vector<store::Result> timed;
  COM_RETURN_IF_ERROR(lists.history().ResultsOfRun(list->run->number, [&](const store::Result& r) {
    if (r.duration) timed.push_back(r);
    return com::Status::Ok();
  }));
  std::vector<int64_t> ids;
  ids.reserve(timed.size());
  for (const store::Result& r : timed) ids.push_back(r.case_id);
  std::unordered_map<int64_t, std::string> paths;
  COM_RETURN_IF_ERROR(lists.history().CasesById(ids, [&](const store::Case& c) {
    // Cases outside the group are left out of the map, so their results find no path below and
    // drop out.
    if (Below(c.path, group)) paths.emplace(c.id, c.path);
    return com::Status::Ok();
  }));
  // These point into timed and paths, so neither may change from here on.
  std::vector<std::pair<const store::Result*, const std::string*>> candidates;
  for (const store::Result& r : timed) {
    if (const auto it = paths.find(r.case_id); it != paths.end()) candidates.push_back({&r, &it->second});
  }
  // Counted before the cut to n, so it can exceed the number of rows.
  list->timed = static_cast<int64_t>(candidates.size());
  const auto slower = [](const auto& a, const auto& b) {
    if (*a.first->duration != *b.first->duration) return *a.first->duration > *b.first->duration;
    return *a.second < *b.second;
  };
  const std::size_t keep = std::min(n, candidates.size());
  // Only the first keep places are put in order. With n = 2 and durations 5, 9, 9 for a, c, b the
  // rows are b, then c.
  std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(keep), candidates.end(),
                    slower);
  for (std::size_t k = 0; k < keep; ++k) {
    SlowRow row;
    row.path = *candidates[k].second;
    row.duration = *candidates[k].first->duration;
    row.status = candidates[k].first->status;
    std::vector<store::Result> results;
    COM_RETURN_IF_ERROR(lists.history().ResultsOfCase(candidates[k].first->case_id, recent_runs, &results));
    for (const store::Result& r : results) row.recent.push_back({r.run, r.duration});
    list->rows.push_back(std::move(row));
  }
  return com::Status::Ok();
}

}  // namespace kiv::history
