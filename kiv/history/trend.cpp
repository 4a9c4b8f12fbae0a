/*
 * Turns the tallies kept with the runs into points, or, when there are no runs, makes one point
 * from the current totals.
 */
#include "kiv/history/trend.h"

#include "kiv/history/totals.h"

namespace kiv::history {

com::Status RunTrend(Lists& lists, const std::string& group, std::size_t runs, Trend* trend) {
  *trend = {};
  bool has_runs = false;
  COM_RETURN_IF_ERROR(lists.HasRuns(&has_runs));
  if (!has_runs) {
    Totals now;
    COM_RETURN_IF_ERROR(CurrentTotals(lists, group, &now));
    trend->group_found = now.group_found;
    if (!now.group_found) return com::Status::Ok();
    trend->from_records = true;
    trend->note = lists.NoRunsSentence("there is no trend over runs; its one point is the current records");
    TrendPoint point;
    // Only the four counts are set; the point has no run.
    point.tally.passed = now.passed;
    point.tally.failed = now.failed;
    point.tally.not_run = now.not_run;
    point.tally.other = now.other;
    trend->points.push_back(point);
    return com::Status::Ok();
  }
  COM_RETURN_IF_ERROR(lists.GroupKnown(group, &trend->group_found));
  if (!trend->group_found) return com::Status::Ok();
  std::vector<store::RunTally> below;
  COM_RETURN_IF_ERROR(lists.RunsBelow(group, &below));
  // Keeps the last entries: of 40 with runs = 30 it starts at 10, of 12 at 0. The sizes are
  // compared first because the unsigned difference would wrap.
  const std::size_t first = below.size() > runs ? below.size() - runs : 0;
  for (std::size_t k = first; k < below.size(); ++k) {
    trend->points.push_back({below[k].run, *below[k].tally});
  }
  return com::Status::Ok();
}

}  // namespace kiv::history
