// The trend below a group: how many tests passed, failed and did not run
// in each of the last N runs with results there, oldest first. What the
// trend chart draws (kiv trend, the "Runs" view) and the HTML page and the
// summary show.
//
// The counts are the runs' tallies, written with each run (history.h), so
// a trend of thirty runs reads thirty rows and no result. A repository
// without runs has one point, its current records, and says so.
#ifndef TALLYSCOPE_KIV_HISTORY_TREND_H_
#define TALLYSCOPE_KIV_HISTORY_TREND_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "com/status.h"
#include "kiv/history/lists.h"

namespace kiv::history {

inline constexpr std::size_t kDefaultTrendRuns = 30;

struct TrendPoint {
  std::optional<store::Run> run;  // none: the current records
  store::Tally tally;             // passed, failed, not run, other, durations
};

struct Trend {
  bool group_found = true;
  bool from_records = false;
  std::string note;
  std::vector<TrendPoint> points;  // oldest first
};

com::Status RunTrend(Lists& lists, const std::string& group, std::size_t runs, Trend* trend);

}  // namespace kiv::history

#endif  // TALLYSCOPE_KIV_HISTORY_TREND_H_
