// What a build publishes about its tests below a group, read once from one
// snapshot (history/lists.h): the totals now, the latest run, the failing
// tests, what changed against the run before, the slowest and the flaky
// tests, and the trend. `kiv summary`, `kiv check` and `kiv html` each
// show a part of it, so that the three agree when a pipeline runs them
// one after the other.
//
// Lists are bounded (DigestBounds) because a run may fail 10^4 tests and a
// page or a comment must stay readable; each keeps its count in all, so
// that the reader says "and N more".
//
// No Qt: the commands that draw nothing use it.
#ifndef TALLYSCOPE_KIV_CLI_RUN_DIGEST_H_
#define TALLYSCOPE_KIV_CLI_RUN_DIGEST_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "com/status.h"
#include "kiv/history/flaky.h"
#include "kiv/history/lists.h"
#include "kiv/history/run_diff.h"
#include "kiv/history/slowest.h"
#include "kiv/history/test_list.h"
#include "kiv/history/totals.h"
#include "kiv/history/trend.h"

namespace kiv::cli {

struct DigestBounds {
  std::size_t failing = 1000;  // failing tests
  std::size_t changes = 1000;  // new failures, fixed
  std::size_t slowest = 10;
  std::size_t flaky = 20;
  std::size_t trend_runs = history::kDefaultTrendRuns;
};

struct RunDigest {
  std::string group;  // "" for the whole repository
  bool has_runs = false;
  std::optional<store::Run> latest;  // the latest run with results below the group
  history::Totals totals;            // of the current records
  history::TestList failing;         // the current records that fail
  // Against the run before the latest; with one run, every failure of it
  // is new (nothing was there before), and `diff.note` says so.
  history::RunDiff diff;
  history::SlowList slowest;
  history::FlakyList flaky;
  history::Trend trend;
};

// Reads the digest of `group`. A group the repository does not know is
// NoGroup's failure (list_names.h), with the nearest groups.
com::Status ReadDigest(store::Repository& repository, history::Lists& lists, const std::string& group,
                       const DigestBounds& bounds, RunDigest* digest);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_RUN_DIGEST_H_
