// The slowest tests of the latest run below a group, with their durations
// over the last runs: what `kiv tests --slowest N` lists. (`kiv runs` has
// each run's total.)
//
// The latest run is the latest in the runs' order with results below the
// group; of its results there that have a duration, the N longest, the
// longest first (equal ones by path), each with its results over its last
// runs, latest first, so that a test that got slow shows as one.
#ifndef TALLYSCOPE_KIV_HISTORY_SLOWEST_H_
#define TALLYSCOPE_KIV_HISTORY_SLOWEST_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "kiv/history/lists.h"

namespace kiv::history {

inline constexpr std::size_t kDefaultRecentRuns = 10;

struct RecentDuration {
  int64_t run = 0;
  std::optional<int64_t> duration;  // microseconds; none when that result had none
};

struct SlowRow {
  std::string path;
  int64_t duration = 0;  // in the latest run, microseconds
  com::Text status;
  std::vector<RecentDuration> recent;  // its last results, latest first (the run's own first)
};

struct SlowList {
  bool group_found = true;
  std::string note;
  std::optional<store::Run> run;  // the latest run below the group
  std::vector<SlowRow> rows;      // at most N
  int64_t timed = 0;              // the run's results below the group with a duration
};

com::Status SlowestTests(Lists& lists, const std::string& group, std::size_t n,
                         std::size_t recent_runs, SlowList* list);

}  // namespace kiv::history

#endif  // TALLYSCOPE_KIV_HISTORY_SLOWEST_H_
